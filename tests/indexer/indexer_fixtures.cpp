/*
 * Builds artificial crystals for the tests, turns them into input files, runs the indexer on them
 * and judges whether two bases span the same lattice. A cell, possibly rotated, passes through
 * Reciprocal to give a reflection list, which IdxText writes out and RunFile processes.
 * SameInvariants compares bases whatever their orientation, SameLatticeExactly within one frame.
 * Basis vectors are matrix rows throughout, and random choices draw on the caller's generator, so
 * adding or reordering draws changes the data that follow.
 */
#include "tests/indexer/indexer_fixtures.h"

#include <algorithm>
#include <cmath>

#include "common/fortran_format.h"
#include "common/linalg.h"
#include "indexer/run_driver.h"

namespace tessal::test {

Mat3 CellFromParameters(double a, double b, double c, double alpha, double beta, double gamma) {
  const double d = mirvo::la::kPi / 180.0;
  const double ca = std::cos(alpha * d), cb = std::cos(beta * d), cg = std::cos(gamma * d), sg = std::sin(gamma * d);
  // With a along x and b in the xy plane, cy follows from b.c = |b||c| cos(alpha). The angles must
  // form a possible cell, or the root below is taken of a negative number.
  const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
  return {{{a, 0, 0}, {b * cg, b * sg, 0}, {cx, cy, std::sqrt(c * c - cx * cx - cy * cy)}}};
}

Mat3 RandomRotation(std::mt19937_64& random) {
  std::normal_distribution<double> n(0, 1);
  // Four normal deviates scaled to unit length give a uniformly distributed quaternion, and so a
  // rotation without preferred directions.
  double q[4];
  double s = 0;
  for (double& x : q) {
    x = n(random);
    s += x * x;
  }
  s = std::sqrt(s);
  for (double& x : q) x /= s;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Mat3 Rotated(const Mat3& rows, const Mat3& r) {
  Mat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = r[j][0] * rows[i][0] + r[j][1] * rows[i][1] + r[j][2] * rows[i][2];
  return out;
}

Mat3 Reciprocal(const Mat3& direct) {
  Mat3 inv{};
  // The tiny tolerance admits extremely flat cells. A singular one leaves inv at zero, so the
  // result is a zero matrix.
  INVERSE3(direct, inv, 1e-300);
  return TRANSPOSE(inv);
}

std::vector<Vec3> LowIndexReflections(const Mat3& direct, int count, int maxIndex, std::mt19937_64& random) {
  const Mat3 R = Reciprocal(direct);
  struct Item {
    Vec3 g;
    double length, key;
  };
  std::vector<Item> all;
  std::uniform_real_distribution<double> u(0, 1);
  for (int h = -maxIndex; h <= maxIndex; ++h)
    for (int k = -maxIndex; k <= maxIndex; ++k)
      for (int l = -maxIndex; l <= maxIndex; ++l) {
        // This drops multiples such as (2,0,0), and also (0,0,0), whose gcd is 0.
        if (std::gcd(std::gcd(std::abs(h), std::abs(k)), std::abs(l)) != 1) continue;  // one per direction
        const Vec3 hkl{double(h), double(k), double(l)};
        const Vec3 g = ROW_TIMES(hkl, R);
        if (h < 0 || (h == 0 && (k < 0 || (k == 0 && l < 0)))) continue;  // +-g: keep one
        // The key differs from the length by at most one part in 1e9: enough to shuffle equal
        // lengths, too little to reorder clearly different ones.
        all.push_back({g, VNORM(g), VNORM(g) * (1 + 1e-9 * u(random))});
      }
  std::sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  std::vector<Vec3> out;
  std::bernoulli_distribution flip(0.5);
  // A small box can yield fewer than count vectors: maxIndex 1 leaves 26 / 2 = 13 directions.
  for (int i = 0; i < count && i < int(all.size()); ++i) {
    Vec3 g = all[i].g;
    if (flip(random))
      for (double& x : g) x = -x;
    out.push_back(g);
  }
  std::shuffle(out.begin(), out.end(), random);
  return out;
}

std::string IdxText(const std::vector<Vec3>& g, const std::string& keys) {
  std::string t = " _NumberOfReflections\n  " + std::to_string(g.size()) + "\n _Reflections\n";
  for (const Vec3& v : g)
    t += "  " + mirvo::fio::FormatF(v[0], 14, 9) + mirvo::fio::FormatF(v[1], 14, 9) + mirvo::fio::FormatF(v[2], 14, 9) +
         "\n";
  return t + keys;
}

void RunFile(InProcessRun& r, const std::string& name) { r.status = RUN_INDEXING_STATUS(r.run, name); }

LatticeInvariants Invariants(const Mat3& rows, int range) {
  // Reduce first (Minkowski-type by repeated pairwise reduction), so that the enumeration box
  // around the reduced basis contains the successive minima.
  Mat3 b = rows;
  // The cap is needed: a ratio of exactly one half rounds to 1 and replaces a vector by another of
  // equal length, so hexagonal cells could go on changing forever.
  for (int pass = 0; pass < 200; ++pass) {
    bool changed = false;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (i == j) continue;
        // The nearest whole number of b[j] in b[i]: for (5.2,1,0) against (1,0,0) it is 5, leaving
        // (0.2,1,0). Such steps keep the lattice.
        const double f = std::round(DOT(b[i], b[j]) / DOT(b[j], b[j]));
        if (f != 0) {
          for (int k = 0; k < 3; ++k) b[i][k] -= f * b[j][k];
          changed = true;
        }
      }
    if (!changed) break;
  }
  std::vector<Vec3> v;
  for (int h = -range; h <= range; ++h)
    for (int k = -range; k <= range; ++k)
      for (int l = -range; l <= range; ++l) {
        if (!h && !k && !l) continue;
        v.push_back(ROW_TIMES(Vec3{double(h), double(k), double(l)}, b));
      }
  std::sort(v.begin(), v.end(), [](const Vec3& x, const Vec3& y) { return DOT(x, x) < DOT(y, y); });
  LatticeInvariants inv{};
  inv.volume = std::fabs(DET3(rows));
  const Vec3 v1 = v[0];
  inv.minima[0] = VNORM(v1);
  Vec3 v2{};
  for (const Vec3& x : v) {
    const Vec3 c{v1[1] * x[2] - v1[2] * x[1], v1[2] * x[0] - v1[0] * x[2], v1[0] * x[1] - v1[1] * x[0]};
    // Skips multiples of v1, so v2 is the shortest independent vector; the determinant test below
    // does the same for the plane of v1 and v2.
    if (VNORM(c) > 1e-9 * VNORM(v1) * VNORM(x)) {
      v2 = x;
      break;
    }
  }
  inv.minima[1] = VNORM(v2);
  for (const Vec3& x : v) {
    const double d = std::fabs(DET3(Mat3{v1, v2, x}));
    if (d > 1e-9 * VNORM(v1) * VNORM(v2) * VNORM(x)) {
      inv.minima[2] = VNORM(x);
      break;
    }
  }
  return inv;
}

bool SameInvariants(const Mat3& p, const Mat3& q, double tolerance) {
  const LatticeInvariants a = Invariants(p), b = Invariants(q);
  if (std::fabs(a.volume - b.volume) > tolerance * a.volume) return false;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a.minima[i] - b.minima[i]) > tolerance * a.minima[i]) return false;
  return true;
}

bool SameLatticeExactly(const Mat3& p, const Mat3& q, double tolerance) {
  Mat3 pinv{};
  if (INVERSE3(p, pinv, 1e-300)) return false;
  const Mat3 T = MATMUL(q, pinv);
  for (const auto& row : T)
    for (double x : row)
      if (std::fabs(x - std::round(x)) > tolerance) return false;
  // Integer entries alone would also admit a sublattice: doubling one row of p gives determinant
  // 2.
  return std::fabs(std::fabs(DET3(T)) - 1) < tolerance;
}

}  // namespace tessal::test
