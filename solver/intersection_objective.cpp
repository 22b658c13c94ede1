#include "solver/intersection_objective.h"

#include "common/cone_geometry.h"
#include "common/fortran_format.h"
#include "common/processors.h"
#include "common/record_file.h"
#include "common/worker_pool.h"
#include "solver/cone_geometry.h"
#include "solver/line_objective.h"
#include "solver/strain_solver.h"
#include "solver/vector_clones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace mirvo::solver {

void PrepareMetric(SolverWork& w) {
  w.METRIC = la::MatMul(la::Transposed(w.RECIP), w.RECIP);
  int status = 0;
  INVMAT(w.METRIC, w.METRIC_INV, kTiny, status);
  if (status != 0)
    throw SolverFailure("Determinant in SUBROUTINE INVMAT = 0. Vectors of the crystal basis are coplanar.");
  w.METRIC_DET = DET3(w.METRIC);
}

namespace {

// Projects two directions with camera length cl and takes the one nearer to P (tie: second).
bool Nearer(const Vec3& t1, const Vec3& t2, double cl, const double P[2], double result[2]) {
  const double q1x = cl * t1[0] / t1[2], q1y = cl * t1[1] / t1[2];
  const double q2x = cl * t2[0] / t2[2], q2y = cl * t2[1] / t2[2];
  const double r1 = (q1x - P[0]) * (q1x - P[0]) + (q1y - P[1]) * (q1y - P[1]);
  const double r2 = (q2x - P[0]) * (q2x - P[0]) + (q2y - P[1]) * (q2y - P[1]);
  const double x = (r2 <= r1) ? q2x : q1x;
  const double y = (r2 <= r1) ? q2y : q1y;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  result[0] = x;
  result[1] = y;
  return true;
}

// The model crossing for strained index vectors already expressed in the unstrained
// reciprocal basis (h' = BASIS Finv RECIP h).
bool ModelCrossing(const SolverWork& w, const Mat3& orient, double lambda, const double P[2], const Vec3& h1p,
                   const Vec3& h2p, double cl, double result[2]) {
  Vec3 d1{}, d2{};
  int status = 0;
  STRAINED_CONE_DIRECTIONS(h1p, h2p, w.METRIC, w.METRIC_INV, w.METRIC_DET, lambda, d1, d2, status);
  if (status != 0) return false;
  const Vec3 t1 = la::MatTVec(orient, la::MatVec(w.RECIP, d1));
  const Vec3 t2 = la::MatTVec(orient, la::MatVec(w.RECIP, d2));
  return Nearer(t1, t2, cl, P, result);
}

Vec3 AsVector(const int h[3]) { return {double(h[0]), double(h[1]), double(h[2])}; }

// The pair loops carry most of the cost: they are built for the machine's vector width
// (solver/vector_clones.h), four pairs per instruction with AVX2, eight with AVX-512.
#define MIRVO_PAIR_LOOP MIRVO_VECTOR_CLONES

// Sum over the pairs i < j of (dq - rho dm)^2 for one pattern.
MIRVO_PAIR_LOOP double PairSum(const double* px, const double* py, const double* qx, const double* qy, int n,
                               double rho) {
  double S = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double pxi = px[i], pyi = py[i], qxi = qx[i], qyi = qy[i];
    double s = 0;
#pragma omp simd reduction(+ : s)
    for (int j = i + 1; j < n; ++j) {
      const double mx = pxi - px[j], my = pyi - py[j];
      const double ux = qxi - qx[j], uy = qyi - qy[j];
      const double d = std::sqrt(ux * ux + uy * uy) - rho * std::sqrt(mx * mx + my * my);
      s += d * d;
    }
    S += s;
  }
  return S;
}

// Strategy 1: the ratio of the pair with the largest model distance; the first such pair in
// the order i < j wins a tie.
MIRVO_PAIR_LOOP double LargestPairRatio(const double* px, const double* py, const double* qx, const double* qy, int n) {
  double best = 0, ratio = 1;
  for (int i = 0; i + 1 < n; ++i) {
    const double qxi = qx[i], qyi = qy[i];
    // The largest squared distance of the row; its square root is the largest distance (the
    // root is monotone and correctly rounded), found without a root per pair.
    double rowmax2 = 0;
#pragma omp simd reduction(max : rowmax2)
    for (int j = i + 1; j < n; ++j) {
      const double ux = qxi - qx[j], uy = qyi - qy[j];
      const double d2 = ux * ux + uy * uy;
      rowmax2 = d2 > rowmax2 ? d2 : rowmax2;
    }
    const double rowmax = std::sqrt(rowmax2);
    if (!(rowmax > best)) continue;
    for (int j = i + 1; j < n; ++j) {
      const double ux = qxi - qx[j], uy = qyi - qy[j];
      const double dq = std::sqrt(ux * ux + uy * uy);
      if (dq == rowmax) {
        const double mx = px[i] - px[j], my = py[i] - py[j];
        const double dm = std::sqrt(mx * mx + my * my);
        best = dq;
        // Two measured intersections at one place give no ratio; compare unscaled then.
        ratio = dm > 0 ? dq / dm : 1.0;
        break;
      }
    }
  }
  return ratio;
}

// Strategy 2: sum of the model distances over sum of the measured ones.
MIRVO_PAIR_LOOP double SumRatio(const double* px, const double* py, const double* qx, const double* qy, int n) {
  double sq = 0, sm = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double pxi = px[i], pyi = py[i], qxi = qx[i], qyi = qy[i];
    double a = 0, b = 0;
#pragma omp simd reduction(+ : a, b)
    for (int j = i + 1; j < n; ++j) {
      const double mx = pxi - px[j], my = pyi - py[j];
      const double ux = qxi - qx[j], uy = qyi - qy[j];
      a += std::sqrt(ux * ux + uy * uy);
      b += std::sqrt(mx * mx + my * my);
    }
    sq += a;
    sm += b;
  }
  return sm > 0 ? sq / sm : 1.0;
}

void WriteTrace(fio::RecordWriter& out, double fval, const double* X) {
  out.Write(fio::FreeRecord().Text("FVAL").Real(fval));
  out.Write(fio::FreeRecord().Text("-"));
  // The six tensor parameters as a symmetric array, before any transformation.
  for (const Vec3& r : SymFromSix(X)) out.Write(fio::Record().X(2).F(r[0], 12, 8).F(r[1], 12, 8).F(r[2], 12, 8));
  out.Write(fio::FreeRecord().Text("================"));
}

}  // namespace

bool NEAREST_INTERSECTION(const Vec3& a, const Vec3& b, double cl, const double P[2], double result[2]) {
  Vec3 d1{}, d2{};
  int status = 0;
  CONE_PAIR_DIRECTIONS(a, b, status, d1, d2);
  if (status != 0) return false;
  return Nearer(d1, d2, cl, P, result);
}

bool MODEL_INTERSECTION(const SolverWork& w, const double P[2], const Vec3& h1, const Vec3& h2, const Mat3& Finv,
                        double cl, double result[2]) {
  const Mat3 V = la::MatMul(w.BASIS, la::MatMul(Finv, w.RECIP));
  return ModelCrossing(w, w.CUR_ORIENT, w.CUR_WAVELEN, P, la::MatVec(V, h1), la::MatVec(V, h2), cl, result);
}

void UPDATE_MEASURED_INTERSECTIONS(SolverWork& w, int p, double pcx, double pcy, double cl) {
  PatternData& P = w.pat[p - 1];
  Vec3 axes[kMaxLines];
  bool valid[kMaxLines];
  for (int m = 0; m < P.NLINES_IDX; ++m) {
    const int n = P.NPTS[m];
    double rx[kMaxPoints], ry[kMaxPoints], rz[kMaxPoints];
    for (int k = 0; k < n; ++k) {
      const Vec3 e = RayFromPictureCentre(P.PT_X[m][k], P.PT_Y[m][k], pcx, pcy, cl);
      const double f = 1.0 / std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
      rx[k] = e[0] * f;
      ry[k] = e[1] * f;
      rz[k] = e[2] * f;
    }
    int status = 0;
    FIT_CONE_AXIS(n, rx, ry, rz, axes[m], status);
    valid[m] = (status == 0);
  }
  for (int n = 0; n < P.NINTS; ++n) {
    const int a = P.INT_LINE1[n] - 1, b = P.INT_LINE2[n] - 1;
    if (!valid[a] || !valid[b]) continue;
    const double old[2] = {P.INT_X[n], P.INT_Y[n]};
    double moved[2];
    if (NEAREST_INTERSECTION(axes[a], axes[b], cl, old, moved)) {
      P.INT_X[n] = moved[0];
      P.INT_Y[n] = moved[1];
    }
  }
}

namespace {

struct PatternTerm {
  double S = 0;
  long D = 0;
  bool ok = true;
};

// One pattern's share of the objective: re-measure, model crossings, pair sums. It touches the
// data of pattern p only, so patterns can be evaluated side by side.
PatternTerm EvaluatePattern(SolverWork& w, int p, const double* X, const Mat3& T, const Mat3& common_finv) {
  PatternTerm term;
  PatternData& P = w.pat[p - 1];
  P.MODEL_CROSSINGS = 0;
  const double pcx = P.PC_X + P.CAMLEN * X[fit::Slot(fit::CentreX(p))];
  const double pcy = P.PC_Y + P.CAMLEN * X[fit::Slot(fit::CentreY(p))];
  const double cl = (w.STRATEGY == 0) ? P.CAMLEN * (1 + X[fit::Slot(fit::CameraLength(p))]) : P.CAMLEN;
  UPDATE_MEASURED_INTERSECTIONS(w, p, pcx, pcy, cl);
  Mat3 Finv = common_finv;
  if (w.MODE == 2) {
    Mat3 E{};
    STRESS_TO_CRYSTAL_STRAIN(T, P.ORIENT, P.NORMAL, 0.0, w.STIFF, E);
    if (!InvertStrain(E, Finv)) {
      term.ok = false;
      return term;
    }
  }
  // Each model crossing depends on its own intersection only: computed once here, not once
  // per pair. Where the strained cones have no common ray at this trial point, the last good
  // model position of the intersection stands in (a finite value, never a NaN).
  const Mat3 V = la::MatMul(w.BASIS, la::MatMul(Finv, w.RECIP));
  const int n = P.NINTS;
  for (int k = 0; k < n; ++k) {
    const double Pk[2] = {P.INT_X[k], P.INT_Y[k]};
    double q[2];
    if (ModelCrossing(w, P.ORIENT, P.WAVELEN, Pk, la::MatVec(V, AsVector(P.INT_HKL1[k])),
                      la::MatVec(V, AsVector(P.INT_HKL2[k])), cl, q)) {
      P.MODEL_X[k] = q[0];
      P.MODEL_Y[k] = q[1];
      ++P.MODEL_CROSSINGS;
    }
  }
  double rho = 1.0;
  if (w.STRATEGY == 1) rho = LargestPairRatio(P.INT_X, P.INT_Y, P.MODEL_X, P.MODEL_Y, n);
  if (w.STRATEGY == 2) rho = SumRatio(P.INT_X, P.INT_Y, P.MODEL_X, P.MODEL_Y, n);
  term.S = PairSum(P.INT_X, P.INT_Y, P.MODEL_X, P.MODEL_Y, n, rho);
  term.D = static_cast<long>(n) * (n - 1);
  return term;
}

// Patterns are spread over a few threads of the worker pool when there are enough pairs to pay
// for handing them out. The first split comes late: at 150000 pairs (10 patterns of 174
// intersections) an evaluation takes 0.6 ms on one thread, and two processors take 0.61 of the
// time of one (IntersectionObjectiveThreads, bench/solver_bench.cpp, on the AMD EPYC under KVM
// the line objective's split was measured on). The terms are summed in pattern order
// afterwards, so the value is the same bit for bit however many threads ran.
constexpr long kPairsPerThread = 150000;
constexpr long kMaxIntersectionThreads = 4;

}  // namespace

double FCN_INTERSECTIONS(SolverWork& w, const double* X) { return FCN_INTERSECTIONS(w, X, 0); }

double FCN_INTERSECTIONS(SolverWork& w, const double* X, int maxThreads) {
  const int N = w.NPAT;
  const Mat3 T = TensorParameters(w, X);
  Mat3 Finv = w.IDENTITY;
  const bool strain_ok = (w.MODE == 2) || InvertStrain(T, Finv);

  std::array<PatternTerm, kMaxPatterns> terms{};
  if (strain_ok) {
    long pairs = 0;
    for (int p = 1; p <= N; ++p) pairs += static_cast<long>(w.pat[p - 1].NINTS) * w.pat[p - 1].NINTS / 2;
    long threads = std::min<long>({static_cast<long>(N), kMaxIntersectionThreads, 1 + pairs / kPairsPerThread});
    if (threads > 1) threads = std::min<long>(threads, UsableProcessors());
    if (maxThreads > 0) threads = std::min<long>(threads, maxThreads);
    RunTasks(
        N, [&](int i) { terms[i] = EvaluatePattern(w, i + 1, X, T, Finv); }, static_cast<int>(threads));
  } else {
    for (int p = 1; p <= N; ++p) w.pat[p - 1].MODEL_CROSSINGS = 0;
  }
  double S = 0;
  long D = 0;
  bool ok = strain_ok;
  for (int p = 1; p <= N; ++p) {
    S += terms[p - 1].S;
    D += terms[p - 1].D;
    ok = ok && terms[p - 1].ok;
  }
  if (N >= 1) {
    w.CUR_ORIENT = w.pat[N - 1].ORIENT;
    w.CUR_WAVELEN = w.pat[N - 1].WAVELEN;
  }
  double fval = kObjectiveCeiling;
  if (ok && D > 0) {
    fval = 1000.0 * S / (static_cast<double>(D) * w.LENGTH_SCALE * w.LENGTH_SCALE);
    if (!std::isfinite(fval)) fval = kObjectiveCeiling;
  }
  if (w.report != nullptr && w.REPORT_LEVEL >= 3) WriteTrace(*w.report, fval, X);
  return fval;
}

}  // namespace mirvo::solver
