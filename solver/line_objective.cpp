#include "solver/line_objective.h"

#include "common/processors.h"
#include "common/worker_pool.h"
#include "solver/cone_geometry.h"
#include "solver/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The point loops keep kLanes partial sums, point k of a line going to lane k mod kLanes, and
// combine them in one fixed tree (LaneTotal). The partition is written into the code rather than left to
// the vectoriser, so the sums are the same bits in every clone (solver/vector_clones.h): one
// vector of eight lanes with AVX-512, two of four with AVX2, four of two in the baseline.
constexpr int kLanes = 8;
static_assert(kMaxPoints % kLanes == 0, "a line's point rows are whole blocks of lanes");

inline double LaneTotal(const double* v) {
  // Halves added lane by lane, twice, then the last two: ((v0 + v4) + (v2 + v6)) + ((v1 + v5) +
  // (v3 + v7)), the tree a vector unit folds with two vertical additions.
  double h[kLanes / 2], q[kLanes / 4];
  for (int j = 0; j < kLanes / 2; ++j) h[j] = v[j] + v[j + kLanes / 2];
  for (int j = 0; j < kLanes / 4; ++j) q[j] = h[j] + h[j + kLanes / 4];
  return q[0] + q[1];
}

// C(i, j) = A(i, k) B(k, j) + C(i, j) over k in ascending order, from 0: the sum of la::MatMul.
inline double MulSum(double a0, double b0, double a1, double b1, double a2, double b2) {
  double c = 0.0;
  c = a0 * b0 + c;
  c = a1 * b1 + c;
  c = a2 * b2 + c;
  return c;
}

// The line constants of a pattern, one array entry per line (side by side, for the vector
// lanes). The point loops of a line read the first kLanes entries past its last point (its row
// has kMaxPoints of them) and leave them out of the sums.
struct LineConstants {
  double c0[kMaxLines], c1[kMaxLines], c2[kMaxLines], c3[kMaxLines], c4[kMaxLines];
};

// Strategy 3: r = 2 (M' u) . g' - |g'|^2 with u = e / (|e| lambda); with the line's
// h2 = 2 M'^T g' / lambda a point costs one scalar product, one square root and one division.
// Adds r^2 of the points of one line to acc.
inline __attribute__((always_inline)) void ExactLinePoints(const double* px, const double* py, int n, double h0,
                                                           double h1, double cz, double Q, double pcx, double pcy,
                                                           double cl2, double* acc) {
  auto point = [&](int k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy;
    const double r = (ex * h0 + ey * h1 + cz) / std::sqrt(ex * ex + ey * ey + cl2) - Q;
    return r * r;
  };
  // Whole blocks in pairs, the second of each pair into its own lanes (two chains of
  // additions, not one), then a last whole block and the part of one.
  const int full = n / kLanes * kLanes, pairs = n / (2 * kLanes) * (2 * kLanes);
  for (int k0 = 0; k0 < pairs; k0 += 2 * kLanes) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      acc[j] += point(k0 + j);
      acc[kLanes + j] += point(k0 + kLanes + j);
    }
  }
  if (pairs < full) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) acc[j] += point(pairs + j);
  }
  if (full < n) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      const double rr = point(full + j);
      acc[kLanes + j] += full + j < n ? rr : 0.0;
    }
  }
}

// 1 / |e| of strategy 4's ray e = (x - PC_X, y - PC_Y, CAMLEN) of a point: it depends on the
// data alone, so a fit works it out once per point (LineObjective) rather than per evaluation.
inline double InverseRayLength(const PatternData& P, double x, double y) {
  const double ex = x - P.PC_X, ey = y - P.PC_Y, ez = P.CAMLEN;
  return 1.0 / std::sqrt(ex * ex + ey * ey + ez * ez);
}

// Strategy 4 over the points of one line: a = A^T g with A = M + M W - E M, b = M^T g, t the
// corrections, cbt = CAMLEN (b . t); inv the points' 1 / |e|. Adds r^2 to acc.
inline __attribute__((always_inline)) void LinearLinePoints(const PatternData& P, int m, const double* a,
                                                            const double* b, const Vec3& t, double cbt, double Pm,
                                                            const double* inv, double* acc) {
  const int n = P.NPTS[m];
  const double* px = P.PT_X[m];
  const double* py = P.PT_Y[m];
  const double cl = P.CAMLEN, two_over_lam = 2.0 / P.WAVELEN, pcx = P.PC_X, pcy = P.PC_Y;
  const double a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2], t0 = t[0], t1 = t[1], t2 = t[2];
  auto point = [&](int k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy, ez = cl;
    const double iv = inv[k];
    const double ae = ex * a0 + ey * a1 + ez * a2;
    const double et = ex * t0 + ey * t1 + ez * t2;
    const double be = ex * b0 + ey * b1 + ez * b2;
    const double r = two_over_lam * iv * (ae + cbt - cl * et * be * (iv * iv)) - Pm;
    return r * r;
  };
  // Whole blocks in pairs, the second of each pair into its own lanes (two chains of
  // additions, not one), then a last whole block and the part of one.
  const int full = n / kLanes * kLanes, pairs = n / (2 * kLanes) * (2 * kLanes);
  for (int k0 = 0; k0 < pairs; k0 += 2 * kLanes) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      acc[j] += point(k0 + j);
      acc[kLanes + j] += point(k0 + kLanes + j);
    }
  }
  if (pairs < full) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) acc[j] += point(pairs + j);
  }
  if (full < n) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      const double rr = point(full + j);
      acc[kLanes + j] += full + j < n ? rr : 0.0;
    }
  }
}

// Strategy 5: the nine sums (u u^T and u) of a line's detector-frame directions
// u = e / (|e| lambda), each over kLanes lanes, into sums[q][m] (the lines side by side).
inline __attribute__((always_inline)) void AxisLinePoints(const double* px, const double* py, int n, double pcx,
                                                          double pcy, double cl, double lam, int m,
                                                          double (*sums)[kMaxLines]) {
  double sxx[kLanes] = {}, sxy[kLanes] = {}, sxz[kLanes] = {}, syy[kLanes] = {}, syz[kLanes] = {},
         szz[kLanes] = {}, bx[kLanes] = {}, by[kLanes] = {}, bz[kLanes] = {};
  const int full = n / kLanes * kLanes;
  for (int k0 = 0; k0 < full; k0 += kLanes) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      const double ex = px[k0 + j] - pcx, ey = py[k0 + j] - pcy, ez = cl;
      const double f = 1.0 / (std::sqrt(ex * ex + ey * ey + ez * ez) * lam);
      const double ux = ex * f, uy = ey * f, uz = ez * f;
      sxx[j] += ux * ux;
      sxy[j] += ux * uy;
      sxz[j] += ux * uz;
      syy[j] += uy * uy;
      syz[j] += uy * uz;
      szz[j] += uz * uz;
      bx[j] += ux;
      by[j] += uy;
      bz[j] += uz;
    }
  }
  if (full < n) {
#pragma omp simd
    for (int j = 0; j < kLanes; ++j) {
      const double ex = px[full + j] - pcx, ey = py[full + j] - pcy, ez = cl;
      const double f = 1.0 / (std::sqrt(ex * ex + ey * ey + ez * ez) * lam);
      const bool in = full + j < n;
      const double fx = ex * f, fy = ey * f, fz = ez * f;
      const double ux = in ? fx : 0.0, uy = in ? fy : 0.0, uz = in ? fz : 0.0;
      sxx[j] += ux * ux;
      sxy[j] += ux * uy;
      sxz[j] += ux * uz;
      syy[j] += uy * uy;
      syz[j] += uy * uz;
      szz[j] += uz * uz;
      bx[j] += ux;
      by[j] += uy;
      bz[j] += uz;
    }
  }
  const double* all[9] = {sxx, sxy, sxz, syy, syz, szz, bx, by, bz};
  for (int q = 0; q < 9; ++q) sums[q][m] = LaneTotal(all[q]);
}

// Strategy 5, the lines side by side: from each line's lane sums its cone axis in the crystal
// frame, AXIS = 2 v / |v|^2 with v = N^-1 b, N = M' Nu M'^T and b = M' bu (M' is a rotation,
// so the least-squares axis turns with it), and its term |g' - AXIS|^2. The formulas are
// those of la::MatMul, la::MatVec, la::Dot, DET3, INVMAT and ConeAxisFromSums, written out so
// that they run in vector lanes; a line whose normal matrix is singular or whose v is null or
// not finite at this trial point contributes as if its axis were null (|g'|^2), never with
// another line's axis.
inline __attribute__((always_inline)) void AxisTerms(int lines, const double (*sums)[kMaxLines], const Mat3& Mp,
                                                     const LineConstants& gp, double* terms) {
  const double m00 = Mp[0][0], m01 = Mp[0][1], m02 = Mp[0][2], m10 = Mp[1][0], m11 = Mp[1][1], m12 = Mp[1][2],
               m20 = Mp[2][0], m21 = Mp[2][1], m22 = Mp[2][2];
#pragma omp simd
  for (int m = 0; m < lines; ++m) {
    const double sxx = sums[0][m], sxy = sums[1][m], sxz = sums[2][m], syy = sums[3][m], syz = sums[4][m],
                 szz = sums[5][m], bx = sums[6][m], by = sums[7][m], bz = sums[8][m];
    // T = Nu M'^T, then N = M' T.
    const double t00 = MulSum(sxx, m00, sxy, m01, sxz, m02), t01 = MulSum(sxx, m10, sxy, m11, sxz, m12),
                 t02 = MulSum(sxx, m20, sxy, m21, sxz, m22);
    const double t10 = MulSum(sxy, m00, syy, m01, syz, m02), t11 = MulSum(sxy, m10, syy, m11, syz, m12),
                 t12 = MulSum(sxy, m20, syy, m21, syz, m22);
    const double t20 = MulSum(sxz, m00, syz, m01, szz, m02), t21 = MulSum(sxz, m10, syz, m11, szz, m12),
                 t22 = MulSum(sxz, m20, syz, m21, szz, m22);
    const double a11 = MulSum(m00, t00, m01, t10, m02, t20), a12 = MulSum(m00, t01, m01, t11, m02, t21),
                 a13 = MulSum(m00, t02, m01, t12, m02, t22);
    const double a21 = MulSum(m10, t00, m11, t10, m12, t20), a22 = MulSum(m10, t01, m11, t11, m12, t21),
                 a23 = MulSum(m10, t02, m11, t12, m12, t22);
    const double a31 = MulSum(m20, t00, m21, t10, m22, t20), a32 = MulSum(m20, t01, m21, t11, m22, t21),
                 a33 = MulSum(m20, t02, m21, t12, m22, t22);
    const double b0 = m00 * bx + m01 * by + m02 * bz, b1 = m10 * bx + m11 * by + m12 * bz,
                 b2 = m20 * bx + m21 * by + m22 * bz;
    const double det = a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
    const double r00 = (a22 * a33 - a23 * a32) / det, r01 = (a13 * a32 - a12 * a33) / det,
                 r02 = (a12 * a23 - a13 * a22) / det;
    const double r10 = (a23 * a31 - a21 * a33) / det, r11 = (a11 * a33 - a13 * a31) / det,
                 r12 = (a13 * a21 - a11 * a23) / det;
    const double r20 = (a21 * a32 - a22 * a31) / det, r21 = (a12 * a31 - a11 * a32) / det,
                 r22 = (a11 * a22 - a12 * a21) / det;
    const double v0 = r00 * b0 + r01 * b1 + r02 * b2, v1 = r10 * b0 + r11 * b1 + r12 * b2,
                 v2 = r20 * b0 + r21 * b1 + r22 * b2;
    const double c0 = v0 / 2, c1 = v1 / 2, c2 = v2 / 2;
    const double cc = c0 * c0 + c1 * c1 + c2 * c2;
    const bool ok = std::fabs(det) >= kTiny && cc > 0 && cc <= std::numeric_limits<double>::max();
    const double x0 = ok ? c0 / cc : 0.0, x1 = ok ? c1 / cc : 0.0, x2 = ok ? c2 / cc : 0.0;
    const double d0 = gp.c0[m] - x0, d1 = gp.c1[m] - x1, d2 = gp.c2[m] - x2;
    terms[m] = d0 * d0 + d1 * d1 + d2 * d2;
  }
}

// The sum of pattern p (1-based): over its points for strategies 3 and 4, over its lines for
// strategy 5. E and Finv are the call's strain and its inverse deformation (recomputed here in
// plane stress); inv_len the pattern's 1 / |e| of strategy 4 (kMaxPoints per line) or null.
// False when the pattern's I + E is singular. Built for the machine's vector width
// (solver/vector_clones.h); the per-line products are formed for all lines side by side first.
MIRVO_VECTOR_CLONES bool PatternSum(const SolverWork& w, int p, const double* X, const Mat3& T, Mat3 E, Mat3 Finv,
                                    const double* inv_len, double& sum) {
  const int N = w.NPAT;
  const PatternData& P = w.pat[p - 1];
  const int lines = P.NLINES_IDX;
  const double pcx = P.PC_X + P.CAMLEN * X[3 * p + 3];
  const double pcy = P.PC_Y + P.CAMLEN * X[3 * p + 4];
  const double cl = P.CAMLEN * (1 + X[3 * p + 5]);
  const Vec3 q{X[3 * N + 3 * p + 3], X[3 * N + 3 * p + 4], X[3 * N + 3 * p + 5]};
  LineConstants k;
  double acc[2 * kLanes] = {};  // the lanes of the points' sums, two sets
  if (w.STRATEGY == 4) {
    const Mat3& M = P.ORIENT;
    if (w.MODE == 2) STRESS_TO_CRYSTAL_STRAIN(T, M, P.NORMAL, 0.0, w.STIFF, E);
    const Mat3 W{{{0, -q[2], q[1]}, {q[2], 0, -q[0]}, {-q[1], q[0], 0}}};  // [q]x
    const Mat3 MW = la::MatMul(M, W), EM = la::MatMul(E, M);
    Mat3 A{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] + MW[i][j] - EM[i][j];
    const Vec3 t{-X[3 * p + 3], -X[3 * p + 4], X[3 * p + 5]};
    // Per line, side by side: P = |g|^2 - 2 g . (E g), a = A^T g, b = M^T g and CAMLEN (b . t),
    // written out in the order of la::Dot, la::MatVec and la::MatTVec.
    double a[kMaxLines][3], b[kMaxLines][3];
    const double e00 = E[0][0], e01 = E[0][1], e02 = E[0][2], e10 = E[1][0], e11 = E[1][1], e12 = E[1][2],
                 e20 = E[2][0], e21 = E[2][1], e22 = E[2][2];
    const double A00 = A[0][0], A01 = A[0][1], A02 = A[0][2], A10 = A[1][0], A11 = A[1][1], A12 = A[1][2],
                 A20 = A[2][0], A21 = A[2][1], A22 = A[2][2];
    const double M00 = M[0][0], M01 = M[0][1], M02 = M[0][2], M10 = M[1][0], M11 = M[1][1], M12 = M[1][2],
                 M20 = M[2][0], M21 = M[2][1], M22 = M[2][2];
    const double t0 = t[0], t1 = t[1], t2 = t[2], camlen = P.CAMLEN;
#pragma omp simd
    for (int m = 0; m < lines; ++m) {
      const double g0 = P.GVEC[m][0], g1 = P.GVEC[m][1], g2 = P.GVEC[m][2];
      const double x0 = e00 * g0 + e01 * g1 + e02 * g2, x1 = e10 * g0 + e11 * g1 + e12 * g2,
                   x2 = e20 * g0 + e21 * g1 + e22 * g2;
      k.c0[m] = (g0 * g0 + g1 * g1 + g2 * g2) - 2 * (g0 * x0 + g1 * x1 + g2 * x2);
      a[m][0] = A00 * g0 + A10 * g1 + A20 * g2;
      a[m][1] = A01 * g0 + A11 * g1 + A21 * g2;
      a[m][2] = A02 * g0 + A12 * g1 + A22 * g2;
      const double b0 = M00 * g0 + M10 * g1 + M20 * g2, b1 = M01 * g0 + M11 * g1 + M21 * g2,
                   b2 = M02 * g0 + M12 * g1 + M22 * g2;
      b[m][0] = b0, b[m][1] = b1, b[m][2] = b2;
      k.c1[m] = camlen * (b0 * t0 + b1 * t1 + b2 * t2);
    }
    // Without the fit's 1 / |e| of every point, this evaluation works them out (the padding of
    // the last block of lanes set to 0, as in the fit's).
    double own[kMaxLines][kMaxPoints];
    if (inv_len == nullptr) {
      for (int m = 0; m < lines; ++m) {
        const int n = P.NPTS[m], padded = (n + kLanes - 1) / kLanes * kLanes;
        for (int j = 0; j < padded; ++j) own[m][j] = j < n ? InverseRayLength(P, P.PT_X[m][j], P.PT_Y[m][j]) : 0.0;
      }
    }
    for (int m = 0; m < lines; ++m)
      LinearLinePoints(P, m, a[m], b[m], t, k.c1[m], k.c0[m], inv_len != nullptr ? inv_len + kMaxPoints * m : own[m],
                       acc);
    sum = LaneTotal(acc) + LaneTotal(acc + kLanes);
    return true;
  }
  const Mat3 Mp = la::MatMul(P.ORIENT, ExactRotation(q));
  if (w.MODE == 2) {
    STRESS_TO_CRYSTAL_STRAIN(T, Mp, P.NORMAL, 0.0, w.STIFF, E);
    if (!InvertStrain(E, Finv)) return false;
  }
  // g' = Finv g of every line, side by side (la::MatVec written out).
  {
    const double f00 = Finv[0][0], f01 = Finv[0][1], f02 = Finv[0][2], f10 = Finv[1][0], f11 = Finv[1][1],
                 f12 = Finv[1][2], f20 = Finv[2][0], f21 = Finv[2][1], f22 = Finv[2][2];
#pragma omp simd
    for (int m = 0; m < lines; ++m) {
      const double g0 = P.GVEC[m][0], g1 = P.GVEC[m][1], g2 = P.GVEC[m][2];
      k.c0[m] = f00 * g0 + f01 * g1 + f02 * g2;
      k.c1[m] = f10 * g0 + f11 * g1 + f12 * g2;
      k.c2[m] = f20 * g0 + f21 * g1 + f22 * g2;
    }
  }
  if (w.STRATEGY == 5) {
    double sums[9][kMaxLines];
    for (int m = 0; m < lines; ++m) AxisLinePoints(P.PT_X[m], P.PT_Y[m], P.NPTS[m], pcx, pcy, cl, P.WAVELEN, m, sums);
    double terms[kMaxLines];
    AxisTerms(lines, sums, Mp, k, terms);
    double s = 0;
    for (int m = 0; m < lines; ++m) s += terms[m];
    sum = s;
    return true;
  }
  const double f = 2.0 / P.WAVELEN, cl2 = cl * cl;
  for (int m = 0; m < lines; ++m) {
    const Vec3 gp{k.c0[m], k.c1[m], k.c2[m]};
    const Vec3 h = la::MatTVec(Mp, gp);
    const double Q = la::Dot(gp, gp);
    ExactLinePoints(P.PT_X[m], P.PT_Y[m], P.NPTS[m], h[0] * f, h[1] * f, cl * (h[2] * f), Q, pcx, pcy, cl2, acc);
  }
  sum = LaneTotal(acc) + LaneTotal(acc + kLanes);
  return true;
}

// One evaluation, the patterns spread over at most `threads` participants of the worker pool
// (serial for 1). Every pattern's sum has a slot of its own and S sums them in pattern order,
// exactly as one thread walking the patterns in turn would, so the value does not depend on
// the number of threads.
double EvaluateLines(const SolverWork& w, const double* X, int threads, const double* inv_len) {
  const int N = w.NPAT;
  const Mat3 T = TensorParameters(w, X);
  Mat3 Finv = w.IDENTITY;
  if (w.STRATEGY != 4 && w.MODE != 2 && !InvertStrain(T, Finv)) return kObjectiveCeiling;

  double sums[kMaxPatterns];
  bool ok[kMaxPatterns];
  auto task = [&](int i) {
    const double* inv = inv_len != nullptr ? inv_len + kMaxLines * kMaxPoints * i : nullptr;
    ok[i] = PatternSum(w, i + 1, X, T, T, Finv, inv, sums[i]);
  };
  RunTasks(N, task, threads);
  double S = 0;
  for (int p = 1; p <= N; ++p) {
    if (!ok[p - 1]) return kObjectiveCeiling;
    S += sums[p - 1];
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
