#include "outside/lepage/cell_reduction.h"

#include "common/linalg_functions.h"

#include <spglib.h>

#include <algorithm>
#include <cmath>

namespace mirvo::lepage {
namespace {

double Norm2(const la::Vec3& v) { return la::Dot(v, v); }

// The rows being reduced, each with its integer coefficients on the given basis (row = m · Basis).
struct Rows {
  la::Mat3 b{}, m{};
  void Subtract(int k, int j, double x) {
    for (int c = 0; c < 3; ++c) {
      b[k][c] -= x * b[j][c];
      m[k][c] -= x * m[j][c];
    }
  }
  void Move(int from, int to) {  // row from to place to (to < from), the rows between one down
    for (int i = from; i > to; --i) {
      std::swap(b[i], b[i - 1]);
      std::swap(m[i], m[i - 1]);
    }
  }
};

// The greedy reduction: rows 0 .. k-1 are reduced and ascending, row k is taken to its nearest
// point of their lattice. In a reduced pair (the angle between the rows 60° to 120°) the nearest
// point lies within one step of the rounded coordinates of the projection, so nine points are tried.
ReductionStatus Greedy(Rows& r, double shortest2) {
  for (int i = 0; i < 3; ++i)
    if (!(Norm2(r.b[i]) >= shortest2)) return ReductionStatus::ShortRow;
  for (int i = 1; i < 3; ++i)
    for (int j = i; j > 0 && Norm2(r.b[j]) < Norm2(r.b[j - 1]); --j) r.Move(j, j - 1);
  int k = 1;
  for (int step = 0; k < 3; ++step) {
    if (step == kMostReductionSteps) return ReductionStatus::TooManySteps;
    if (k == 1) {
      r.Subtract(1, 0, std::nearbyint(la::Dot(r.b[1], r.b[0]) / Norm2(r.b[0])));
    } else {
      const double g00 = Norm2(r.b[0]), g01 = la::Dot(r.b[0], r.b[1]), g11 = Norm2(r.b[1]);
      const double p0 = la::Dot(r.b[2], r.b[0]), p1 = la::Dot(r.b[2], r.b[1]);
      const double det = g00 * g11 - g01 * g01;
      const double y0 = std::nearbyint((g11 * p0 - g01 * p1) / det);
      const double y1 = std::nearbyint((g00 * p1 - g01 * p0) / det);
      double best0 = y0, best1 = y1, best = -1;
      for (double x0 = y0 - 1; x0 <= y0 + 1; ++x0)
        for (double x1 = y1 - 1; x1 <= y1 + 1; ++x1) {
          la::Vec3 v;
          for (int c = 0; c < 3; ++c) v[c] = r.b[2][c] - x0 * r.b[0][c] - x1 * r.b[1][c];
          if (best < 0 || Norm2(v) < best) {
            best = Norm2(v);
            best0 = x0;
            best1 = x1;
          }
        }
      r.Subtract(2, 0, best0);
      r.Subtract(2, 1, best1);
    }
    const double length2 = Norm2(r.b[k]);
    if (!(length2 >= shortest2)) return ReductionStatus::ShortRow;  // NaN too
    // Shorter than the row before it by more than the rounding: its place is further up, and the
    // rows after that place are reduced again. A tie stays where it is, so no pair of rows of
    // equal length is swapped for ever.
    if (length2 < Norm2(r.b[k - 1]) * (1 - 1e-12)) {
      int place = 0;
      while (Norm2(r.b[place]) <= length2) ++place;
      r.Move(k, place);
      k = place + 1;
    } else {
      ++k;
    }
  }
  return ReductionStatus::Reduced;
}

// spglib's Niggli reduction of the reduced rows b: the integer unimodular Q with Q b Niggli-reduced,
// or the identity when it fails.
la::Mat3 NiggliStep(const la::Mat3& b) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = b[j][i];  // spglib: basis vectors as columns
  if (!spg_niggli_reduce(lattice, 1e-5 * Norm2(b[0]))) return la::Identity<3>();
  la::Mat3 niggli;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) niggli[i][j] = lattice[j][i];
  la::Mat3 Q = la::MatMul(niggli, la::MatInverse3(b));
  for (auto& row : Q)
    for (double& x : row) {
      const double whole = std::nearbyint(x);
      if (!(std::fabs(whole - x) < 1e-6)) return la::Identity<3>();
      x = whole;
    }
  if (std::fabs(std::fabs(la::Det3(Q)) - 1) > 0.5) return la::Identity<3>();
  return Q;
}

}  // namespace

CellReduction ReduceCell(const la::Mat3& Basis, double ShortestRow) {
  CellReduction out;
  // λ₁³ ≤ √2 V: a lattice of smaller volume has a row shorter than ShortestRow.
  const double volume = std::fabs(la::Det3(Basis));
  if (!(volume * std::sqrt(2.0) >= ShortestRow * ShortestRow * ShortestRow)) {
    out.Status = ReductionStatus::ShortRow;
    return out;
  }
  Rows r{Basis, la::Identity<3>()};
  out.Status = Greedy(r, ShortestRow * ShortestRow);
  if (out.Status != ReductionStatus::Reduced) return out;
  la::Mat3 N = la::MatMul(NiggliStep(r.b), r.m);
  if (la::Det3(N) < 0)  // the inversion maps the lattice onto itself: keep right-handed
    for (auto& row : N)
      for (double& x : row) x = -x;
  out.N = N;
  out.R = la::MatMul(N, Basis);
  return out;
}

}  // namespace mirvo::lepage
