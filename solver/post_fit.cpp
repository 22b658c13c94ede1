#include "solver/post_fit.h"

#include "solver/intersection_objective.h"
#include "solver/line_objective.h"
#include "solver/strain_solver.h"

namespace mirvo::solver {

void STRESS_RESULTS(SolverWork& w, double stress_out[6]) {
  for (int i = 0; i < 6; ++i) stress_out[i] = w.PARVAL[i];
  const Mat3 S = SymFromSix(w.PARVAL.data());
  Mat3 sum{};
  for (int p = 1; p <= w.NPAT; ++p) {
    Mat3 E{};
    STRESS_TO_CRYSTAL_STRAIN(S, w.pat[p - 1].ORIENT, w.pat[p - 1].NORMAL, 0.0, w.STIFF, E);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) sum[i][j] += E[i][j];
  }
  for (auto& row : sum)
    for (double& v : row) v /= w.NPAT;
  w.PARVAL[0] = sum[0][0];
  w.PARVAL[1] = sum[1][1];
  w.PARVAL[2] = sum[2][2];
  w.PARVAL[3] = sum[1][2];
  w.PARVAL[4] = sum[0][2];
  w.PARVAL[5] = sum[0][1];
}

void ESTIMATE_ROTATIONS(SolverWork& w) {
  const int N = w.NPAT;
  double e[6];
  for (int i = 1; i <= 6; ++i) {
    if (w.MODE == 1) {
      double s = 0;
      for (int j = 1; j <= 6; ++j) s += w.TMATRIX[i - 1][j - 1] * w.PARVAL[j - 1];
      e[i - 1] = s;
    } else {
      e[i - 1] = w.PARVAL[i - 1];
    }
  }
  Mat3 Finv{};
  if (!InvertStrain(SymFromSix(e), Finv)) return;  // no estimate rather than a stale inverse
  for (int p = 1; p <= N; ++p) {
    PatternData& P = w.pat[p - 1];
    const double clp = (1 + w.PARVAL[fit::Slot(fit::CameraLength(p))]) * P.CAMLEN;
    // The camera length the objective measured the crossings with: the fitted one for
    // strategy 0, the file's for strategies 1 and 2. The measured directions use it too, so
    // a fitted camera-length change does not distort them radially.
    const double cl_measured = (w.STRATEGY == 0) ? clp : P.CAMLEN;
    UPDATE_MEASURED_INTERSECTIONS(w, p, P.PC_X + P.CAMLEN * w.PARVAL[fit::Slot(fit::CentreX(p))],
                                  P.PC_Y + P.CAMLEN * w.PARVAL[fit::Slot(fit::CentreY(p))], cl_measured);
    w.CUR_ORIENT = P.ORIENT;
    w.CUR_WAVELEN = P.WAVELEN;
    Mat3 M{};
    int used = 0;
    for (int n = 0; n < P.NINTS; ++n) {
      const double measured[2] = {P.INT_X[n], P.INT_Y[n]};
      const Vec3 h1{double(P.INT_HKL1[n][0]), double(P.INT_HKL1[n][1]), double(P.INT_HKL1[n][2])};
      const Vec3 h2{double(P.INT_HKL2[n][0]), double(P.INT_HKL2[n][1]), double(P.INT_HKL2[n][2])};
      double model[2];
      if (!MODEL_INTERSECTION(w, measured, h1, h2, Finv, clp, model)) continue;
      const double ur[3] = {P.INT_X[n], P.INT_Y[n], cl_measured};
      const double vr[3] = {model[0], model[1], clp};
      double u[3], v[3], len = 0;
      int su = 0, sv = 0;
      NORMALIZE(ur, 3, u, len, su);
      NORMALIZE(vr, 3, v, len, sv);
      if (su != 0 || sv != 0) continue;
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) M[i - 1][j - 1] += v[i - 1] * u[j - 1];
      ++used;
    }
    int status = 0;
    if (used > 0)
      NEAREST_ROTATION(M, status);
    else
      status = -1;
    if (status != 0) M = w.IDENTITY;
    std::array<double, 4> q{};
    MATRIX_TO_QUATERNION(M, q);
    for (int k = 1; k <= 3; ++k) w.PARVAL[fit::Slot(fit::Rotation(N, p, k))] = -q[k] / q[0];
  }
}

}  // namespace mirvo::solver
