#include "solver/line_objective.h"

#include "common/processors.h"
#include "common/worker_pool.h"
#include "solver/cone_geometry.h"
#include "solver/strain_solver.h"
#include "solver/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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

// The lines in vector lanes. The points of a pattern's lines are kept transposed by groups of
// kLaneLines lines, point k of line m = g kLaneLines + l at (g kMaxPoints + k) kLaneLines + l of
// the pattern's block, so that one vector holds point k of the group's lines and a group's
// points follow each other in memory; each lane then sums one line's points in their order, whatever
// the vector width, and the value is the same bits in every clone (solver/vector_clones.h).
// Entries past a line's last point, and lines past the last, hold 0 and are left out by a
// select. The data do not change during a fit, so a fit transposes them once (LineObjective).
constexpr int kLaneLines = 8;
static_assert(kMaxLines % kLaneLines == 0, "the lines are whole groups of lanes");
constexpr std::size_t kBlock = static_cast<std::size_t>(kMaxPoints) * kMaxLines;

// 1 / |e| of strategy 4's ray e = (x - PC_X, y - PC_Y, CAMLEN) of a point: it depends on the
// data alone.
inline double InverseRayLength(const PatternData& P, double x, double y) {
  const double ex = x - P.PC_X, ey = y - P.PC_Y, ez = P.CAMLEN;
  return 1.0 / std::sqrt(ex * ex + ey * ey + ez * ez);
}

}  // namespace

struct LinePoints {
  std::vector<double> x, y, inv;  // kBlock per pattern; inv for strategy 4 only
  explicit LinePoints(const SolverWork& w) {
    const std::size_t size = static_cast<std::size_t>(std::max(1, w.NPAT)) * kBlock;
    x.assign(size, 0.0);
    y.assign(size, 0.0);
    if (w.STRATEGY == 4) inv.assign(size, 0.0);
    for (int p = 0; p < w.NPAT; ++p) {
      const PatternData& P = w.pat[p];
      const std::size_t base = static_cast<std::size_t>(p) * kBlock;
      for (int m = 0; m < P.NLINES_IDX; ++m)
        for (int k = 0; k < P.NPTS[m]; ++k) {
          const std::size_t at = base + (static_cast<std::size_t>(m / kLaneLines) * kMaxPoints + k) * kLaneLines +
                                 static_cast<std::size_t>(m % kLaneLines);
          x[at] = P.PT_X[m][k];
          y[at] = P.PT_Y[m][k];
          if (!inv.empty()) inv[at] = InverseRayLength(P, P.PT_X[m][k], P.PT_Y[m][k]);
        }
    }
  }
};

namespace {

// C(i, j) = A(i, k) B(k, j) + C(i, j) over k in ascending order, from 0: the sum of la::MatMul.
inline double MulSum(double a0, double b0, double a1, double b1, double a2, double b2) {
  double c = 0.0;
  c = a0 * b0 + c;
  c = a1 * b1 + c;
  c = a2 * b2 + c;
  return c;
}

// ConeAxisTerms (solver/line_objective.h): the formulas of la::MatMul, la::MatVec, la::Dot, DET3,
// INVMAT and ConeAxisFromSums, written out so that they run in vector lanes, one line to a lane,
// inlined in each clone of PatternSum. Whether a line's rays determine a cone is decided once, as
// the data file is read (ReadKeptLines): the rays of points on one straight line of the picture
// lie in one plane through the source for every pattern centre and camera length, and the rays of
// a line that determines a cone at the file's geometry stay spread under the fit's small
// corrections. Here only INVMAT's tolerance guards the arithmetic, so a line never contributes
// with another line's values.
inline __attribute__((always_inline)) void AxisTerms(int lines, const double (*sums)[kMaxLines], const Mat3& Mp,
                                                     const double* g0, const double* g1, const double* g2,
                                                     double* terms) {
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
    const double d0 = g0[m] - x0, d1 = g1[m] - x1, d2 = g2[m] - x2;
    terms[m] = d0 * d0 + d1 * d1 + d2 * d2;
  }
}

// The lanes built for the machine's width, for ConeAxisTerms: a cloned function is called from
// its own file only (solver/vector_clones.h).
MIRVO_VECTOR_CLONES void AxisTermsClones(int lines, const double (*sums)[kMaxLines], const Mat3& Mp, const double* g0,
                                         const double* g1, const double* g2, double* terms) {
  AxisTerms(lines, sums, Mp, g0, g1, g2, terms);
}

}  // namespace

void ConeAxisTerms(int lines, const double (*sums)[kMaxLines], const Mat3& Mp, const double* g0, const double* g1,
                   const double* g2, double* terms) {
  AxisTermsClones(lines, sums, Mp, g0, g1, g2, terms);
}

namespace {

// The point loops of a group of kLaneLines lines (px, py, pinv: the group's points),
// points k0 ... k1-1 (a lane is a line). kMasked: some lanes' lines end before k1, and a lane adds only points below its
// limit (its point count). The first kmin points of a group are done unmasked, the rest masked.

// Strategy 3: r = 2 (M' u) . g' - |g'|^2 with u = e / (|e| lambda); with the line's
// h2 = 2 M'^T g' / lambda (k[3..5]: h2_x, h2_y, CL' h2_z; k[6]: |g'|^2) a point costs one scalar
// product, one square root and one division.
template <bool kMasked>
inline __attribute__((always_inline)) void ExactPoints(const double* px, const double* py, int k0, int k1,
                                                       const double (*__restrict k)[kLaneLines],
                                                       const double* __restrict limit, double pcx, double pcy,
                                                       double cl2, double* __restrict acc) {
  for (int i = k0; i < k1; ++i) {
    const double* xk = px + i * kLaneLines;
    const double* yk = py + i * kLaneLines;
    const double kd = i;
#pragma omp simd
    for (int l = 0; l < kLaneLines; ++l) {
      const double ex = xk[l] - pcx, ey = yk[l] - pcy;
      const double r = (ex * k[3][l] + ey * k[4][l] + k[5][l]) / std::sqrt(ex * ex + ey * ey + cl2) - k[6][l];
      const double rr = r * r;
      if constexpr (kMasked)
        acc[l] += kd < limit[l] ? rr : 0.0;
      else
        acc[l] += rr;
    }
  }
}

// Strategy 4: r = (2 / lambda) (1 / |e|) (a . e + CAMLEN b . t - CAMLEN (e . t) (b . e) / |e|^2) - P
// with k[0] = P, k[1..3] = a = A^T g, k[4..6] = b = M^T g, k[7] = CAMLEN b . t, and the points'
// 1 / |e| in pinv.
template <bool kMasked>
inline __attribute__((always_inline)) void LinearPoints(const double* px, const double* py, const double* pinv, int k0,
                                                        int k1, const double (*__restrict k)[kLaneLines],
                                                        const double* __restrict limit, const double* t, double pcx,
                                                        double pcy, double cl, double two_over_lam,
                                                        double* __restrict acc) {
  const double t0 = t[0], t1 = t[1], t2 = t[2];
  for (int i = k0; i < k1; ++i) {
    const double* xk = px + i * kLaneLines;
    const double* yk = py + i * kLaneLines;
    const double* ik = pinv + i * kLaneLines;
    const double kd = i;
#pragma omp simd
    for (int l = 0; l < kLaneLines; ++l) {
      const double ex = xk[l] - pcx, ey = yk[l] - pcy, ez = cl, iv = ik[l];
      const double ae = ex * k[1][l] + ey * k[2][l] + ez * k[3][l];
      const double et = ex * t0 + ey * t1 + ez * t2;
      const double be = ex * k[4][l] + ey * k[5][l] + ez * k[6][l];
      const double r = two_over_lam * iv * (ae + k[7][l] - cl * et * be * (iv * iv)) - k[0][l];
      const double rr = r * r;
      if constexpr (kMasked)
        acc[l] += kd < limit[l] ? rr : 0.0;
      else
        acc[l] += rr;
    }
  }
}

// Strategy 5: the nine sums of u u^T (xx, xy, xz, yy, yz, zz) and u (x, y, z) of the
// detector-frame directions u = e / (|e| lambda), s[q][lane].
template <bool kMasked>
inline __attribute__((always_inline)) void AxisPoints(const double* px, const double* py, int k0, int k1,
                                                      const double* limit, double pcx, double pcy, double cl,
                                                      double lam, double* __restrict sxx, double* __restrict sxy,
                                                      double* __restrict sxz, double* __restrict syy,
                                                      double* __restrict syz, double* __restrict szz,
                                                      double* __restrict bx, double* __restrict by,
                                                      double* __restrict bz) {
  for (int i = k0; i < k1; ++i) {
    const double* xk = px + i * kLaneLines;
    const double* yk = py + i * kLaneLines;
    const double kd = i;
#pragma omp simd
    for (int l = 0; l < kLaneLines; ++l) {
      const double ex = xk[l] - pcx, ey = yk[l] - pcy, ez = cl;
      const double f = 1.0 / (std::sqrt(ex * ex + ey * ey + ez * ez) * lam);
      const double fx = ex * f, fy = ey * f, fz = ez * f;
      double ux = fx, uy = fy, uz = fz;
      if constexpr (kMasked) {
        const bool in = kd < limit[l];
        ux = in ? fx : 0.0, uy = in ? fy : 0.0, uz = in ? fz : 0.0;
      }
      sxx[l] += ux * ux;
      sxy[l] += ux * uy;
      sxz[l] += ux * uz;
      syy[l] += uy * uy;
      syz[l] += uy * uz;
      szz[l] += uz * uz;
      bx[l] += ux;
      by[l] += uy;
      bz[l] += uz;
    }
  }
}

// The sum of pattern p (1-based): over its points for strategies 3 and 4, over its lines for
// strategy 5, with pts the pattern's transposed points. E and Finv are the call's strain and
// its inverse deformation (recomputed here in plane stress). False when the pattern's I + E is
// singular. Built for the machine's vector width (solver/vector_clones.h); every line's
// constants are formed for all lines side by side, then the points of kLaneLines lines at a
// time, one line per lane.
MIRVO_VECTOR_CLONES bool PatternSum(const SolverWork& w, int p, const double* X, const Mat3& T, Mat3 E, Mat3 Finv,
                                    const double* px, const double* py, const double* pinv, double& sum) {
  const int N = w.NPAT;
  const PatternData& P = w.pat[p - 1];
  const int lines = P.NLINES_IDX;
  const Vec3 q{X[fit::Slot(fit::Rotation(N, p, 1))], X[fit::Slot(fit::Rotation(N, p, 2))],
               X[fit::Slot(fit::Rotation(N, p, 3))]};
  // Per line: its point count (0 past the last line), its constants (0 past the last line, so
  // that the lanes past it compute finite values, which the select leaves out), its sum.
  int npts[kMaxLines];
  double c[9][kMaxLines];
  double line_sum[kMaxLines];
  for (int m = 0; m < kMaxLines; ++m) npts[m] = m < lines ? P.NPTS[m] : 0;
  const int groups = (lines + kLaneLines - 1) / kLaneLines;
  for (int i = 0; i < 9; ++i)
    for (int m = lines; m < groups * kLaneLines; ++m) c[i][m] = 0.0;
  // A group's constants and point counts in arrays of one vector (kept in registers over its
  // points); the counts as doubles, compared in lanes of the width of the values.
  auto group = [&](int m0, int n, double(*out)[kLaneLines], double* limit) {
    for (int i = 0; i < n; ++i)
      for (int l = 0; l < kLaneLines; ++l) out[i][l] = c[i][m0 + l];
    for (int l = 0; l < kLaneLines; ++l) limit[l] = npts[m0 + l];
  };
  // The points all lanes of group g have (no select needed) and those only some have.
  auto points_of = [&](int g, int& kmin) {
    int kmax = 0;
    kmin = kMaxPoints;
    for (int l = 0; l < kLaneLines; ++l) {
      kmax = std::max(kmax, npts[g * kLaneLines + l]);
      kmin = std::min(kmin, npts[g * kLaneLines + l]);
    }
    return kmax;
  };

  if (w.STRATEGY == 4) {
    const Mat3& M = P.ORIENT;
    if (w.MODE == 2) STRESS_TO_CRYSTAL_STRAIN(T, M, P.NORMAL, 0.0, w.STIFF, E);
    const Mat3 W{{{0, -q[2], q[1]}, {q[2], 0, -q[0]}, {-q[1], q[0], 0}}};  // [q]x
    const Mat3 MW = la::MatMul(M, W), EM = la::MatMul(E, M);
    Mat3 A{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] + MW[i][j] - EM[i][j];
    const double t0 = -X[fit::Slot(fit::CentreX(p))], t1 = -X[fit::Slot(fit::CentreY(p))],
                 t2 = X[fit::Slot(fit::CameraLength(p))];
    // Per line: P = |g|^2 - 2 g . (E g), a = A^T g, b = M^T g and CAMLEN (b . t), written out
    // in the order of la::Dot, la::MatVec and la::MatTVec.
    const double e00 = E[0][0], e01 = E[0][1], e02 = E[0][2], e10 = E[1][0], e11 = E[1][1], e12 = E[1][2],
                 e20 = E[2][0], e21 = E[2][1], e22 = E[2][2];
    const double A00 = A[0][0], A01 = A[0][1], A02 = A[0][2], A10 = A[1][0], A11 = A[1][1], A12 = A[1][2],
                 A20 = A[2][0], A21 = A[2][1], A22 = A[2][2];
    const double M00 = M[0][0], M01 = M[0][1], M02 = M[0][2], M10 = M[1][0], M11 = M[1][1], M12 = M[1][2],
                 M20 = M[2][0], M21 = M[2][1], M22 = M[2][2];
    const double cl = P.CAMLEN, two_over_lam = 2.0 / P.WAVELEN, pcx = P.PC_X, pcy = P.PC_Y;
#pragma omp simd
    for (int m = 0; m < lines; ++m) {
      const double g0 = P.GVEC[m][0], g1 = P.GVEC[m][1], g2 = P.GVEC[m][2];
      const double x0 = e00 * g0 + e01 * g1 + e02 * g2, x1 = e10 * g0 + e11 * g1 + e12 * g2,
                   x2 = e20 * g0 + e21 * g1 + e22 * g2;
      c[0][m] = (g0 * g0 + g1 * g1 + g2 * g2) - 2 * (g0 * x0 + g1 * x1 + g2 * x2);
      c[1][m] = A00 * g0 + A10 * g1 + A20 * g2;
      c[2][m] = A01 * g0 + A11 * g1 + A21 * g2;
      c[3][m] = A02 * g0 + A12 * g1 + A22 * g2;
      const double b0 = M00 * g0 + M10 * g1 + M20 * g2, b1 = M01 * g0 + M11 * g1 + M21 * g2,
                   b2 = M02 * g0 + M12 * g1 + M22 * g2;
      c[4][m] = b0, c[5][m] = b1, c[6][m] = b2;
      c[7][m] = cl * (b0 * t0 + b1 * t1 + b2 * t2);
    }
    for (int g = 0; g < groups; ++g) {
      int kmin = 0;
      const int m0 = g * kLaneLines, kmax = points_of(g, kmin);
      double k8[8][kLaneLines], limit[kLaneLines], acc[kLaneLines] = {};
      group(m0, 8, k8, limit);
      const double t[3] = {t0, t1, t2};
      const std::size_t at = static_cast<std::size_t>(g) * kMaxPoints * kLaneLines;
      const double *x = px + at, *y = py + at, *inv = pinv + at;
      LinearPoints<false>(x, y, inv, 0, kmin, k8, limit, t, pcx, pcy, cl, two_over_lam, acc);
      LinearPoints<true>(x, y, inv, kmin, kmax, k8, limit, t, pcx, pcy, cl, two_over_lam, acc);
      for (int l = 0; l < kLaneLines; ++l) line_sum[m0 + l] = acc[l];
    }
  } else {
    const double pcx = P.PC_X + P.CAMLEN * X[fit::Slot(fit::CentreX(p))];
    const double pcy = P.PC_Y + P.CAMLEN * X[fit::Slot(fit::CentreY(p))];
    const double cl = P.CAMLEN * (1 + X[fit::Slot(fit::CameraLength(p))]);
    const Mat3 Mp = la::MatMul(P.ORIENT, ExactRotation(q));
    if (w.MODE == 2) {
      STRESS_TO_CRYSTAL_STRAIN(T, Mp, P.NORMAL, 0.0, w.STIFF, E);
      if (!InvertStrain(E, Finv)) return false;
    }
    // g' = Finv g of every line (la::MatVec written out).
    const double f00 = Finv[0][0], f01 = Finv[0][1], f02 = Finv[0][2], f10 = Finv[1][0], f11 = Finv[1][1],
                 f12 = Finv[1][2], f20 = Finv[2][0], f21 = Finv[2][1], f22 = Finv[2][2];
#pragma omp simd
    for (int m = 0; m < lines; ++m) {
      const double g0 = P.GVEC[m][0], g1 = P.GVEC[m][1], g2 = P.GVEC[m][2];
      c[0][m] = f00 * g0 + f01 * g1 + f02 * g2;
      c[1][m] = f10 * g0 + f11 * g1 + f12 * g2;
      c[2][m] = f20 * g0 + f21 * g1 + f22 * g2;
    }
    const double lam = P.WAVELEN;
    if (w.STRATEGY == 5) {
      double sums[9][kMaxLines];
      for (int g = 0; g < groups; ++g) {
        int kmin = 0;
        const int m0 = g * kLaneLines, kmax = points_of(g, kmin);
        double sxx[kLaneLines] = {}, sxy[kLaneLines] = {}, sxz[kLaneLines] = {}, syy[kLaneLines] = {},
               syz[kLaneLines] = {}, szz[kLaneLines] = {}, bx[kLaneLines] = {}, by[kLaneLines] = {},
               bz[kLaneLines] = {};
        double limit[kLaneLines];
        group(m0, 0, nullptr, limit);
        const std::size_t at = static_cast<std::size_t>(g) * kMaxPoints * kLaneLines;
        AxisPoints<false>(px + at, py + at, 0, kmin, limit, pcx, pcy, cl, lam, sxx, sxy, sxz, syy, syz, szz, bx, by,
                          bz);
        AxisPoints<true>(px + at, py + at, kmin, kmax, limit, pcx, pcy, cl, lam, sxx, sxy, sxz, syy, syz, szz, bx, by,
                         bz);
        for (int l = 0; l < kLaneLines; ++l) {
          const int m = m0 + l;
          sums[0][m] = sxx[l], sums[1][m] = sxy[l], sums[2][m] = sxz[l], sums[3][m] = syy[l];
          sums[4][m] = syz[l], sums[5][m] = szz[l], sums[6][m] = bx[l], sums[7][m] = by[l], sums[8][m] = bz[l];
        }
      }
      AxisTerms(lines, sums, Mp, c[0], c[1], c[2], line_sum);
    } else {
      const double f = 2.0 / lam, cl2 = cl * cl;
      const double M00 = Mp[0][0], M01 = Mp[0][1], M02 = Mp[0][2], M10 = Mp[1][0], M11 = Mp[1][1], M12 = Mp[1][2],
                   M20 = Mp[2][0], M21 = Mp[2][1], M22 = Mp[2][2];
#pragma omp simd
      for (int m = 0; m < lines; ++m) {
        const double g0 = c[0][m], g1 = c[1][m], g2 = c[2][m];
        const double h0 = M00 * g0 + M10 * g1 + M20 * g2, h1 = M01 * g0 + M11 * g1 + M21 * g2,
                     h2 = M02 * g0 + M12 * g1 + M22 * g2;
        c[3][m] = h0 * f;
        c[4][m] = h1 * f;
        c[5][m] = cl * (h2 * f);
        c[6][m] = g0 * g0 + g1 * g1 + g2 * g2;
      }
      for (int g = 0; g < groups; ++g) {
        int kmin = 0;
        const int m0 = g * kLaneLines, kmax = points_of(g, kmin);
        double k7[7][kLaneLines], limit[kLaneLines], acc[kLaneLines] = {};
        group(m0, 7, k7, limit);
        const std::size_t at = static_cast<std::size_t>(g) * kMaxPoints * kLaneLines;
        ExactPoints<false>(px + at, py + at, 0, kmin, k7, limit, pcx, pcy, cl2, acc);
        ExactPoints<true>(px + at, py + at, kmin, kmax, k7, limit, pcx, pcy, cl2, acc);
        for (int l = 0; l < kLaneLines; ++l) line_sum[m0 + l] = acc[l];
      }
    }
  }
  double s = 0;
  for (int m = 0; m < lines; ++m) s += line_sum[m];
  sum = s;
  return true;
}

// One evaluation, the patterns spread over at most `threads` participants of the worker pool
// (serial for 1). Every pattern's sum has a slot of its own and S sums them in pattern order,
// exactly as one thread walking the patterns in turn would, so the value does not depend on
// the number of threads.
double EvaluateLines(const SolverWork& w, const double* X, int threads, const LinePoints& points) {
  const int N = w.NPAT;
  const Mat3 T = TensorParameters(w, X);
  Mat3 Finv = w.IDENTITY;
  if (w.STRATEGY != 4 && w.MODE != 2 && !InvertStrain(T, Finv)) return kObjectiveCeiling;

  double sums[kMaxPatterns];
  bool ok[kMaxPatterns];
  auto task = [&](int i) {
    const std::size_t base = static_cast<std::size_t>(i) * kBlock;
    ok[i] = PatternSum(w, i + 1, X, T, T, Finv, points.x.data() + base, points.y.data() + base,
                       points.inv.empty() ? nullptr : points.inv.data() + base, sums[i]);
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

// Serial time of one point's share of an evaluation, in nanoseconds, for strategies 3, 4 and
// 5: FitLineObjective at one thread (bench/solver_bench.cpp, the capacity of 20480 points) took
// 27.3, 23.4 and 44.9 us on the machine the split below was measured on (AMD EPYC, 8 processors
// under KVM). The constants of each line and pattern are left out: they add a fifth to a third
// at 16 points per line, so the estimate errs towards one thread.
double PointNanoseconds(int strategy) {
  if (strategy == 4) return 1.14;
  if (strategy == 5) return 2.19;
  return 1.33;
}

// The serial work of an evaluation that pays for one further thread. Handing a part of an
// evaluation to a worker costs the caller a few microseconds that the work does not (reaching or
// waking the worker, handing out the tasks, waiting for the last part, the patterns' data moving
// between the processors' caches), and a worker that loses its processor on a busy machine
// holds up the evaluation it has begun. Measured with LineObjectiveSplit and LineFitSplit
// (bench/solver_bench.cpp, strategy 3, every thread held to two processors and the serial runs
// to one of them, alternately on the same data; forced_two_over_one, the time on two threads
// over the time on one, medians of three) on an AMD EPYC of 8 processors under KVM shared with
// other builds, against the serial time of one evaluation:
// - evaluations in a steady run: 1.0-1.7 at 0.9 us, 1.02-1.07 at 2.1-2.4 us, 0.75-0.91 at
//   2.7 us, 0.57-0.86 from 4 us;
// - whole fits (their workers also fall asleep while the minimiser works and are woken again),
//   at a load of 5: 1.74 at 0.9 us, 1.29 at 2 us, 0.70-0.85 from 2.7 us, 0.55-0.62 from 10 us;
//   at a load of 10 to 20: 1.17-1.57 at 0.9 us, 0.86-1.26 at 2 us, 0.75-1.89 at 4 us, and at
//   any size a run now and then above 1 (1.26 at 14 us), the capacity 0.57-0.69.
// A second thread therefore from 10 us of serial work, a third from 20 us: up to 10 patterns of
// 16 lines of 16 points stay on one thread, where a split gained little and lost often, and
// the capacity (about 27 us) takes three where there are three processors.
constexpr double kSplitNanoseconds = 10000;

}  // namespace

int ObjectiveThreads(const SolverWork& w, int processors) {
  long points = 0;
  for (int p = 0; p < w.NPAT; ++p)
    for (int m = 0; m < w.pat[p].NLINES_IDX; ++m) points += w.pat[p].NPTS[m];
  const double ns = static_cast<double>(points) * PointNanoseconds(w.STRATEGY);
  const double paid = 1 + std::floor(ns / kSplitNanoseconds);
  const double most = std::min(
      {static_cast<double>(processors), static_cast<double>(kMaxObjectiveThreads), static_cast<double>(w.NPAT), paid});
  return std::max(1, static_cast<int>(most));
}

double FCN_LINES(const SolverWork& w, const double* X) { return EvaluateLines(w, X, 1, LinePoints(w)); }

LineObjective::LineObjective(const SolverWork& w, int threads) : w_(w), points_(std::make_unique<LinePoints>(w)) {
  threads_ = threads > 0 ? threads : ObjectiveThreads(w, UsableProcessors());
}

LineObjective::~LineObjective() = default;

int LineObjective::Threads() const {
  return threads_ > 1 ? std::min({threads_, WorkerPool::Shared().Threads(), std::max(1, w_.NPAT)}) : 1;
}

double LineObjective::operator()(const double* X) const { return EvaluateLines(w_, X, threads_, *points_); }

}  // namespace mirvo::solver
