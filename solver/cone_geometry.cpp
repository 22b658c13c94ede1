#include "solver/cone_geometry.h"

#include "common/cone_geometry.h"

#include <algorithm>
#include <cmath>

namespace mirvo::solver {

void ConeAxisFromSums(const Mat3& N, const Vec3& b, Vec3& AXIS, int& STATUS) {
  RayMoments moments;
  moments.M = N;
  moments.S = b;
  const std::optional<ConeVector> axis = LeastSquaresConeAxis(moments, kSolverConeFit);
  STATUS = axis ? 0 : -1;
  if (axis) AXIS = *axis;
}

void FIT_CONE_AXIS(int n, const double* dx, const double* dy, const double* dz, Vec3& AXIS, int& STATUS) {
  RayMoments moments;
  for (int i = 0; i < n; ++i) moments.Add({dx[i], dy[i], dz[i]});
  ConeAxisFromSums(moments.M, moments.S, AXIS, STATUS);
}

void CONE_PAIR_DIRECTIONS(const Vec3& a, const Vec3& b, int& STATUS, Vec3& d1, Vec3& d2) {
  STATUS = -1;
  Vec3 w{};
  CROSS3(a, b, w);
  const double A = la::Dot(a, a), B = la::Dot(b, b);
  const Vec3 v{B * a[0] - A * b[0], B * a[1] - A * b[1], B * a[2] - A * b[2]};
  const double w2 = la::Dot(w, w);
  const double S = 2 * w2;
  const double D = 4 * w2 - la::Dot(v, v);
  if (D > 0 && std::fabs(S) > kTiny) {
    Vec3 u{};
    CROSS3(w, v, u);
    const double r = std::sqrt(D);
    for (int i = 0; i < 3; ++i) {
      d1[i] = (u[i] + r * w[i]) / S;
      d2[i] = (u[i] - r * w[i]) / S;
    }
    STATUS = 0;
  }
}

void ConesMeetWithin(const Vec3& a, const Vec3& b, double tol, int& STATUS) {
  const double la = std::sqrt(la::Dot(a, a)), lb = std::sqrt(la::Dot(b, b));
  const double cosg = la::Dot(a, b) / (la * lb);
  const double gamma = SAFE_ACOS(cosg);
  const double alpha = SAFE_ACOS(la * 0.5), beta = SAFE_ACOS(lb * 0.5);
  double margin = 0;
  if (gamma <= std::max(alpha, beta))
    margin = gamma - std::fabs(alpha - beta);  // distance from internal tangency
  else
    margin = alpha + beta - gamma;  // distance from external tangency
  // Written so that a margin that is not a number (a null axis) counts as "do not meet".
  STATUS = (margin >= tol) ? 0 : -1;
}

void STRAINED_CONE_DIRECTIONS(const Vec3& h1, const Vec3& h2, const Mat3& G, const Mat3& GINV, double DETG,
                              double lambda, Vec3& d1, Vec3& d2, int& STATUS) {
  STATUS = -1;
  Vec3 c{};
  CROSS3(h1, h2, c);
  const double q1 = la::Dot(h1, la::MatVec(G, h1));
  const double q2 = la::Dot(h2, la::MatVec(G, h2));
  const Vec3 w{q2 * h1[0] - q1 * h2[0], q2 * h1[1] - q1 * h2[1], q2 * h1[2] - q1 * h2[2]};
  const Vec3 v = la::MatVec(G, w);
  Vec3 z{};
  CROSS3(c, v, z);
  const Vec3 gc = la::MatVec(GINV, c);
  const double t = la::Dot(c, gc);
  const double disc = 4 * DETG * t / (lambda * lambda) - la::Dot(v, w);
  // A negative discriminant: the two strained cones have no common ray. The caller keeps the
  // intersection's last good position instead of taking the square root of a negative number.
  if (!(disc >= 0)) return;
  const double sigma = std::sqrt(DETG) * std::sqrt(disc);
  const double den = 2 * DETG * t;
  Vec3 r1{}, r2{};
  for (int i = 0; i < 3; ++i) {
    r1[i] = (z[i] + sigma * gc[i]) / den;
    r2[i] = (z[i] - sigma * gc[i]) / den;
  }
  if (!std::isfinite(r1[0] + r1[1] + r1[2] + r2[0] + r2[1] + r2[2])) return;
  d1 = r1;
  d2 = r2;
  STATUS = 0;
}

}  // namespace mirvo::solver
