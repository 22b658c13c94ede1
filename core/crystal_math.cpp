#include "core/crystal_math.h"

#include <algorithm>
#include <cmath>

namespace mirvo::core {

namespace {

// ε of MatrixToAxisAngle: below it q0 counts as zero (a rotation by about pi).
constexpr double kAxisAngleEpsilon = 1e-10;

}  // namespace

void EulerToMatrix(double phi1, double Phi, double phi2, Mat3& G) { la::EulerToMatrix(phi1, Phi, phi2, G); }

Mat3 EulerToMatrix(double phi1, double Phi, double phi2) {
  Mat3 G;
  EulerToMatrix(phi1, Phi, phi2, G);
  return G;
}

void MatrixToAxisAngle(const Mat3& G, Vec3& Axis, double& Angle) {
  // Unit quaternion (q0, q1, q2, q3) of G by Shepperd's method: the component with the largest
  // square is taken from the diagonal and divides the others, so no component is obtained by
  // dividing by a quantity that rounding dominates. (Deciding only by q0 > 1e-10 breaks near pi:
  // there q0 comes from 1 + trace, whose rounding alone gives q0 ~ 1e-8, and dividing the
  // antisymmetric part by it gives a wrong axis.) Where q0 is the largest this is the usual
  // q0 = sqrt(1 + trace)/2, q1 = (G32 − G23)/(4·q0), q2 = (G13 − G31)/(4·q0), q3 = (G21 − G12)/(4·q0).
  const double eps = kAxisAngleEpsilon;
  const double tr = G[0][0] + G[1][1] + G[2][2];
  const double d[4] = {1.0 + tr, 1.0 + 2.0 * G[0][0] - tr, 1.0 + 2.0 * G[1][1] - tr,
                       1.0 + 2.0 * G[2][2] - tr};  // 4·q_i²
  int m = 0;
  for (int i = 1; i < 4; ++i)
    if (d[i] > d[m]) m = i;
  double q[4];
  const double qm = std::sqrt(std::max(d[m], 0.0)) / 2.0;
  const double f = 4.0 * qm;
  q[m] = qm;
  switch (m) {
    case 0:
      q[1] = (G[2][1] - G[1][2]) / f;
      q[2] = (G[0][2] - G[2][0]) / f;
      q[3] = (G[1][0] - G[0][1]) / f;
      break;
    case 1:
      q[0] = (G[2][1] - G[1][2]) / f;
      q[2] = (G[0][1] + G[1][0]) / f;
      q[3] = (G[0][2] + G[2][0]) / f;
      break;
    case 2:
      q[0] = (G[0][2] - G[2][0]) / f;
      q[1] = (G[0][1] + G[1][0]) / f;
      q[3] = (G[1][2] + G[2][1]) / f;
      break;
    default:
      q[0] = (G[1][0] - G[0][1]) / f;
      q[1] = (G[0][2] + G[2][0]) / f;
      q[2] = (G[1][2] + G[2][1]) / f;
      break;
  }
  // q and −q are the same rotation; keep q0 ≥ 0 so that the angle lies in [0, pi].
  if (q[0] < 0.0)
    for (double& v : q) v = -v;
  Angle = 2.0 * ArcCos(q[0]);
  const Vec3 a{-q[1], -q[2], -q[3]};
  const double L = Norm(a);
  if (L > eps)
    Axis = {a[0] / L, a[1] / L, a[2] / L};
  else
    Axis = {0.0, 0.0, 1.0};
}

void MatExp3(const Mat3& A, Mat3& E) {
  Mat3 T = Identity<3>();
  E = Identity<3>();
  Mat3 W;
  for (int k = 1; k <= 64; ++k) {
    MatMul(T, A, W);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        T[i][j] = W[i][j] / k;
        E[i][j] += T[i][j];
      }
  }
}

void TiltsToNormal(double TiltX, double TiltY, double& N1, double& N2, double& N3) {
  const double tX = Pi * TiltX / 180.0;
  const double tY = Pi * TiltY / 180.0;
  N1 = -std::cos(tX) * std::sin(tY);
  N2 = std::sin(tX);
  N3 = std::cos(tX) * std::cos(tY);
}

Vec3 TiltsToNormal(double TiltX, double TiltY) {
  Vec3 N;
  TiltsToNormal(TiltX, TiltY, N[0], N[1], N[2]);
  return N;
}

void NormalToTilts(const Vec3& N, double& TiltX, double& TiltY) {
  double tX = 0.0, tY = 0.0;
  la::NormalToTilts(N, tX, tY, la::AngleRule::MainProgram);
  TiltX = 180.0 * tX / Pi;
  TiltY = 180.0 * tY / Pi;
}

void MillerToReciprocal(const Mat3& ReciprocalBasis, const Hkl& hkl, Vec3& G) {
  for (std::size_t i = 0; i < 3; ++i) {
    G[i] = 0.0;
    for (std::size_t j = 0; j < 3; ++j) G[i] += ReciprocalBasis[i][j] * hkl[j];
  }
}

void RotateVector(Vec3& V, const Mat3& M) {
  Vec3 t;
  for (std::size_t i = 0; i < 3; ++i) t[i] = M[0][i] * V[0] + M[1][i] * V[1] + M[2][i] * V[2];
  V = t;
}

}  // namespace mirvo::core
