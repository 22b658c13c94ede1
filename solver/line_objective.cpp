#include "solver/line_objective.h"

#include "common/processors.h"
#include "common/worker_pool.h"
#include "solver/cone_geometry.h"

#include <algorithm>
#include <cmath>

namespace mirvo::solver {

Mat3 TensorParameters(const SolverWork& w, const double* X) {
  if (w.MODE == 0) {
    const Mat3& O = w.pat[0].ORIENT;
    return la::MatMul(O, la::MatMul(SymFromSix(X), la::Transposed(O)));
  }
  if (w.MODE == 1) {
    double e[6];
    for (int i = 1; i <= 6; ++i) {
      double s = 0;
      for (int j = 1; j <= 6; ++j) s += w.TMATRIX[i - 1][j - 1] * X[j - 1];
      e[i - 1] = s;
    }
    return SymFromSix(e);
  }
  return SymFromSix(X);  // plane stress: the stress over C11 in the specimen frame
}

bool InvertStrain(const Mat3& E, Mat3& Finv) {
  Mat3 F = E;
  F[0][0] += 1;
  F[1][1] += 1;
  F[2][2] += 1;
  int status = 0;
  INVMAT(F, Finv, kTiny, status);
  return status == 0;
}

Mat3 ExactRotation(const Vec3& q) {
  const double q1 = q[0], q2 = q[1], q3 = q[2];
  const double s = q1 * q1 + q2 * q2 + q3 * q3;
  const double f = 1.0 / (1.0 + s);
  Mat3 R{};
  R[0][0] = (1 - s + 2 * q1 * q1) * f;
  R[0][1] = (2 * q1 * q2 + 2 * q3) * f;
  R[0][2] = (2 * q1 * q3 - 2 * q2) * f;
  R[1][0] = (2 * q1 * q2 - 2 * q3) * f;
  R[1][1] = (1 - s + 2 * q2 * q2) * f;
  R[1][2] = (2 * q2 * q3 + 2 * q1) * f;
  R[2][0] = (2 * q1 * q3 + 2 * q2) * f;
  R[2][1] = (2 * q2 * q3 - 2 * q1) * f;
  R[2][2] = (1 - s + 2 * q3 * q3) * f;
  return R;
}

namespace {

// Strategy 3 over one line: r = 2 (M' u) . g' - |g'|^2 with u = e / (|e| lambda). The
// per-line vector h2 = 2 M'^T g' / lambda is formed once, so a point costs one scalar product,
// one square root and one division.
double ExactLineSum(const PatternData& P, int m, const Vec3& h2, double Q, double pcx, double pcy,
                    double cl) {
  const int n = P.NPTS[m];
  const double* px = P.PT_X[m];
  const double* py = P.PT_Y[m];
  const double cz = cl * h2[2], cl2 = cl * cl;
  double s = 0;
#pragma omp simd reduction(+ : s)
  for (int k = 0; k < n; ++k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy;
    const double r = (ex * h2[0] + ey * h2[1] + cz) / std::sqrt(ex * ex + ey * ey + cl2) - Q;
    s += r * r;
  }
  return s;
}

// 1 / |e| of strategy 4's ray e = (x - PC_X, y - PC_Y, CAMLEN) of a point: it depends on the
// data alone, so a fit works it out once per point (LineObjective) rather than per evaluation.
inline double InverseRayLength(const PatternData& P, double x, double y) {
  const double ex = x - P.PC_X, ey = y - P.PC_Y, ez = P.CAMLEN;
  return 1.0 / std::sqrt(ex * ex + ey * ey + ez * ez);
}

// Strategy 4 over one line; a = A^T g with A = M + M W - E M, b = M^T g, t the corrections;
// inv_len the points' 1 / |e| when known already (null: worked out here).
double LinearLineSum(const PatternData& P, int m, const Vec3& a, const Vec3& b, const Vec3& t,
                     double Pm, const double* inv_len) {
  const int n = P.NPTS[m];
  const double* px = P.PT_X[m];
  const double* py = P.PT_Y[m];
  const double cl = P.CAMLEN, two_over_lam = 2.0 / P.WAVELEN;
  const double bt = la::Dot(b, t);
  const auto r = [&](double ex, double ey, double inv) {
    const double ez = cl;
    const double ae = ex * a[0] + ey * a[1] + ez * a[2];
    const double et = ex * t[0] + ey * t[1] + ez * t[2];
    const double be = ex * b[0] + ey * b[1] + ez * b[2];
    return two_over_lam * inv * (ae + cl * bt - cl * et * be * (inv * inv)) - Pm;
  };
  double s = 0;
  if (inv_len != nullptr) {
#pragma omp simd reduction(+ : s)
    for (int k = 0; k < n; ++k) {
      const double rk = r(px[k] - P.PC_X, py[k] - P.PC_Y, inv_len[k]);
      s += rk * rk;
    }
  } else {
#pragma omp simd reduction(+ : s)
    for (int k = 0; k < n; ++k) {
      const double rk = r(px[k] - P.PC_X, py[k] - P.PC_Y, InverseRayLength(P, px[k], py[k]));
      s += rk * rk;
    }
  }
  return s;
}

// Strategy 5 over one line: the cone axis of the crystal-frame directions M' u of its points.
// The sums are formed in the detector frame and turned once by M' (M' is a rotation, so the
// least-squares axis turns with it).
double AxisLineTerm(const PatternData& P, int m, const Mat3& Mp, const Vec3& gp, double pcx,
                    double pcy, double cl) {
  const int n = P.NPTS[m];
  const double* px = P.PT_X[m];
  const double* py = P.PT_Y[m];
  const double lam = P.WAVELEN;
  double sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0, bx = 0, by = 0, bz = 0;
#pragma omp simd reduction(+ : sxx, sxy, sxz, syy, syz, szz, bx, by, bz)
  for (int k = 0; k < n; ++k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy, ez = cl;
    const double f = 1.0 / (std::sqrt(ex * ex + ey * ey + ez * ez) * lam);
    const double ux = ex * f, uy = ey * f, uz = ez * f;
    sxx += ux * ux;
    sxy += ux * uy;
    sxz += ux * uz;
    syy += uy * uy;
    syz += uy * uz;
    szz += uz * uz;
    bx += ux;
    by += uy;
    bz += uz;
  }
  const Mat3 Nu{{{sxx, sxy, sxz}, {sxy, syy, syz}, {sxz, syz, szz}}};
  const Mat3 N = la::MatMul(Mp, la::MatMul(Nu, la::Transposed(Mp)));
  const Vec3 b = la::MatVec(Mp, {bx, by, bz});
  Vec3 axis{0, 0, 0};
  int status = 0;
  // A line whose points have become degenerate at this trial point contributes as if its axis
  // were null (|g'|^2), never with another line's axis.
  ConeAxisFromSums(N, b, axis, status);
  if (status != 0) axis = {0, 0, 0};
  const Vec3 d{gp[0] - axis[0], gp[1] - axis[1], gp[2] - axis[2]};
  return la::Dot(d, d);
}

// The terms of pattern p (1-based), one per indexed line, into terms[0..NLINES_IDX-1]. E and
// Finv are the call's strain and its inverse deformation (recomputed here in plane stress);
// inv_len the pattern's 1 / |e| of strategy 4 (kMaxPoints per line) or null. False when the
// pattern's I + E is singular.
bool PatternTerms(const SolverWork& w, int p, const double* X, const Mat3& T, Mat3 E, Mat3 Finv,
                  const double* inv_len, double* terms) {
  const int N = w.NPAT;
  const bool linear = (w.STRATEGY == 4);
  const bool axis_path = (w.STRATEGY == 5);
  const PatternData& P = w.pat[p - 1];
  const double pcx = P.PC_X + P.CAMLEN * X[3 * p + 3];
  const double pcy = P.PC_Y + P.CAMLEN * X[3 * p + 4];
  const double cl = P.CAMLEN * (1 + X[3 * p + 5]);
  const Vec3 q{X[3 * N + 3 * p + 3], X[3 * N + 3 * p + 4], X[3 * N + 3 * p + 5]};
  if (linear) {
    const Mat3& M = P.ORIENT;
    if (w.MODE == 2) STRESS_TO_CRYSTAL_STRAIN(T, M, P.NORMAL, 0.0, w.STIFF, E);
    const Mat3 W{{{0, -q[2], q[1]}, {q[2], 0, -q[0]}, {-q[1], q[0], 0}}};  // [q]x
    const Mat3 MW = la::MatMul(M, W), EM = la::MatMul(E, M);
    Mat3 A{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] + MW[i][j] - EM[i][j];
    const Vec3 t{-X[3 * p + 3], -X[3 * p + 4], X[3 * p + 5]};
    for (int m = 0; m < P.NLINES_IDX; ++m) {
      const Vec3& g = P.GVEC[m];
      const double Pm = la::Dot(g, g) - 2 * la::Dot(g, la::MatVec(E, g));
      terms[m] = LinearLineSum(P, m, la::MatTVec(A, g), la::MatTVec(M, g), t, Pm,
                               inv_len != nullptr ? inv_len + kMaxPoints * m : nullptr);
    }
    return true;
  }
  const Mat3 Mp = la::MatMul(P.ORIENT, ExactRotation(q));
  if (w.MODE == 2) {
    STRESS_TO_CRYSTAL_STRAIN(T, Mp, P.NORMAL, 0.0, w.STIFF, E);
    if (!InvertStrain(E, Finv)) return false;
  }
  for (int m = 0; m < P.NLINES_IDX; ++m) {
    const Vec3 gp = la::MatVec(Finv, P.GVEC[m]);
    if (axis_path) {
      terms[m] = AxisLineTerm(P, m, Mp, gp, pcx, pcy, cl);
    } else {
      const Vec3 h = la::MatTVec(Mp, gp);
      const double f = 2.0 / P.WAVELEN;
      terms[m] = ExactLineSum(P, m, {h[0] * f, h[1] * f, h[2] * f}, la::Dot(gp, gp), pcx, pcy, cl);
    }
  }
  return true;
}

// One evaluation, the patterns spread over at most `threads` participants of the worker pool
// (serial for 1). Every line's term has a slot of its own and S sums them in pattern and line
// order, exactly as one thread walking the patterns in turn would, so the value does not depend
// on the number of threads.
double EvaluateLines(const SolverWork& w, const double* X, int threads, const double* inv_len) {
  const int N = w.NPAT;
  const Mat3 T = TensorParameters(w, X);
  Mat3 Finv = w.IDENTITY;
  if (w.STRATEGY != 4 && w.MODE != 2 && !InvertStrain(T, Finv)) return kObjectiveCeiling;

  double terms[kMaxPatterns][kMaxLines];
  bool ok[kMaxPatterns];
  auto task = [&](int i) {
    const double* inv = inv_len != nullptr ? inv_len + kMaxLines * kMaxPoints * i : nullptr;
    ok[i] = PatternTerms(w, i + 1, X, T, T, Finv, inv, terms[i]);
  };
  RunTasks(N, task, threads);
  double S = 0;
  for (int p = 1; p <= N; ++p) {
    if (!ok[p - 1]) return kObjectiveCeiling;
    for (int m = 0; m < w.pat[p - 1].NLINES_IDX; ++m) S += terms[p - 1][m];
  }
  int L = 0;
  for (const PatternData& P : w.pat) L += P.NLINES_IDX;
  const double fval = 1000.0 * S / (L * w.LENGTH_SCALE * w.LENGTH_SCALE);
  return std::isfinite(fval) ? fval : kObjectiveCeiling;
}

}  // namespace

double FCN_LINES(const SolverWork& w, const double* X) { return EvaluateLines(w, X, 1, nullptr); }

LineObjective::LineObjective(const SolverWork& w, int threads) : w_(w) {
  threads_ = threads > 0 ? threads : std::min({UsableProcessors(), kMaxObjectiveThreads, std::max(1, w.NPAT)});
  if (w.STRATEGY == 4) {
    inv_len_.assign(static_cast<size_t>(kMaxPatterns) * kMaxLines * kMaxPoints, 0.0);
    for (int p = 0; p < w.NPAT; ++p) {
      const PatternData& P = w.pat[p];
      for (int m = 0; m < P.NLINES_IDX; ++m)
        for (int k = 0; k < P.NPTS[m]; ++k)
          inv_len_[(p * kMaxLines + m) * kMaxPoints + k] = InverseRayLength(P, P.PT_X[m][k], P.PT_Y[m][k]);
    }
  }
}

int LineObjective::Threads() const {
  return threads_ > 1 ? std::min({threads_, WorkerPool::Shared().Threads(), std::max(1, w_.NPAT)}) : 1;
}

double LineObjective::operator()(const double* X) const { 
  return EvaluateLines(w_, X, threads_, inv_len_.empty() ? nullptr : inv_len_.data());
}

}  // namespace mirvo::solver
