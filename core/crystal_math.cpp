#include "core/crystal_math.h"

#include <algorithm>
#include <cmath>

namespace mirvo::core {

namespace {

// ε of MatrixToAxisAngle: below it q0 counts as zero (a rotation by about pi).
constexpr double kAxisAngleEpsilon = 1e-10;

template <std::size_t N>
bool AllFinite(const SquareMatrix<N>& A) {
  for (const auto& row : A)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

double ArcCos(double X) {
  if (std::fabs(X) >= 1.0) return X >= 1.0 ? 0.0 : 4.0 * std::atan(1.0);
  return std::atan(-X / std::sqrt(1.0 - X * X)) + 2.0 * std::atan(1.0);
}

double ArcSin(double X) {
  if (std::fabs(X) < 1.0) return std::atan(X / std::sqrt(1.0 - X * X));
  return X >= 1.0 ? 2.0 * std::atan(1.0) : -2.0 * std::atan(1.0);
}

double ArcTan2(double Y, double X) {
  if (std::fabs(X) >= kArcTan2Zero) {
    double r = std::atan(Y / X);
    if (X < 0.0) r += Y >= 0.0 ? Pi : -Pi;
    return r;
  }
  if (std::fabs(Y) >= kArcTan2Zero) return Y > 0.0 ? Pi / 2.0 : -Pi / 2.0;
  return 0.0;
}

double Det3(const Mat3& A) {
  return A[0][0] * A[1][1] * A[2][2] + A[0][1] * A[1][2] * A[2][0] + A[0][2] * A[1][0] * A[2][1] -
         A[0][2] * A[1][1] * A[2][0] - A[0][1] * A[1][0] * A[2][2] - A[0][0] * A[1][2] * A[2][1];
}

void MatInverse3(const Mat3& A, Mat3& Inv) {
  const double d = Det3(A);
  if (d == 0.0 || !std::isfinite(d))
    throw MathError("The 3 x 3 matrix cannot be inverted: its determinant is zero.");
  Mat3 R;
  R[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) / d;
  R[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) / d;
  R[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) / d;
  R[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) / d;
  R[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / d;
  R[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) / d;
  R[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) / d;
  R[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) / d;
  R[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / d;
  // A tiny determinant can overflow the quotients even when it is not exactly zero.
  if (!AllFinite(R))
    throw MathError("The 3 x 3 matrix cannot be inverted: its determinant is zero.");
  Inv = R;
}

Mat3 MatInverse3(const Mat3& A) {
  Mat3 Inv;
  MatInverse3(A, Inv);
  return Inv;
}

bool InvertGaussJordan(int n, const Mat6& A, Mat6& Inv) {
  if (n < 1 || n > 6) return false;
  const auto N = static_cast<std::size_t>(n);
  double largest = 0.0;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      if (!std::isfinite(A[i][j])) return false;
      largest = std::max(largest, std::fabs(A[i][j]));
    }
  // Pivots at or below this are taken as zero: the inverse would be dominated by rounding.
  const double tiny = 1e-12 * largest;

  // Work area [A | I], n × 2n.
  std::array<std::array<double, 12>, 6> W{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) W[i][j] = A[i][j];
    W[i][N + i] = 1.0;
  }
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t pivotRow = k;
    for (std::size_t r = k + 1; r < N; ++r)
      if (std::fabs(W[r][k]) > std::fabs(W[pivotRow][k])) pivotRow = r;
    if (!(std::fabs(W[pivotRow][k]) > tiny)) return false;
    if (pivotRow != k) std::swap(W[pivotRow], W[k]);
    const double p = W[k][k];
    for (std::size_t j = k; j < 2 * N; ++j) W[k][j] /= p;
    for (std::size_t i = 0; i < N; ++i) {
      if (i == k || W[i][k] == 0.0) continue;
      const double f = W[i][k];
      for (std::size_t j = k; j < 2 * N; ++j) W[i][j] -= f * W[k][j];
    }
  }
  Mat6 R = Inv;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      if (!std::isfinite(W[i][N + j])) return false;
      R[i][j] = W[i][N + j];
    }
  Inv = R;
  return true;
}

void EulerToMatrix(double phi1, double Phi, double phi2, Mat3& G) { la::EulerToMatrix(phi1, Phi, phi2, G); }

Mat3 EulerToMatrix(double phi1, double Phi, double phi2) {
  Mat3 G;
  EulerToMatrix(phi1, Phi, phi2, G);
  return G;
}

void MatrixToEuler(const Mat3& G, double& phi1, double& Phi, double& phi2) {
  // The degenerate branch is decided with ArcTan2's own zero threshold: whenever ArcTan2 would
  // return 0 for a pair, that pair carries no angle, and phi1 + phi2 is recovered from G11, G12.
  // (A smaller threshold here would send 1e−10 < Phi < 1e−7 to ArcTan2(≈0, ≈0) = 0 and lose the
  // rotation altogether.)
  const bool first = std::fabs(G[0][2]) < kArcTan2Zero && std::fabs(G[1][2]) < kArcTan2Zero;
  const bool second = std::fabs(G[2][0]) < kArcTan2Zero && std::fabs(G[2][1]) < kArcTan2Zero;
  if (first || second) {
    phi1 = ArcTan2(G[0][1], G[0][0]);
    phi2 = 0.0;
  } else {
    phi1 = ArcTan2(G[2][0], -G[2][1]);
    phi2 = ArcTan2(G[0][2], G[1][2]);
  }
  Phi = ArcCos(G[2][2]);
  if (phi1 < 0.0) phi1 += 2.0 * Pi;
  if (phi2 < 0.0) phi2 += 2.0 * Pi;
}

void RodriguesToMatrix(const Vec3& R, Mat3& M) {
  const double q = R[0] * R[0] + R[1] * R[1] + R[2] * R[2];
  const double w = 1.0 + q;
  for (std::size_t i = 0; i < 3; ++i) M[i][i] = (1.0 - q + 2.0 * R[i] * R[i]) / w;
  M[0][1] = (2.0 * R[0] * R[1] - 2.0 * R[2]) / w;
  M[1][0] = (2.0 * R[1] * R[0] + 2.0 * R[2]) / w;
  M[0][2] = (2.0 * R[0] * R[2] + 2.0 * R[1]) / w;
  M[2][0] = (2.0 * R[2] * R[0] - 2.0 * R[1]) / w;
  M[1][2] = (2.0 * R[1] * R[2] - 2.0 * R[0]) / w;
  M[2][1] = (2.0 * R[2] * R[1] + 2.0 * R[0]) / w;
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
  const double d = N[2] * N[2] + N[0] * N[0];
  if (!(d > 0.0) || !(std::fabs(N[1]) <= 1.0))
    throw MathError("The specimen normal has no tilt angles: it lies along the second axis.");
  const double tX = ArcSin(N[1]);
  // The divisor is N1² + N3² (not its root): for a unit normal that equals (1 − N2²).
  const double tY = -ArcSin(std::sqrt(1.0 - N[1] * N[1]) * N[0] / d);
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

void UnitCrossProduct(const Vec3& A, const Vec3& B, Vec3& C, bool& Failed) {
  Failed = false;
  const Vec3 c = Cross(A, B);
  const double len = Norm(c);
  if (len < 0.00001) {
    Failed = true;
    return;
  }
  C = {c[0] / len, c[1] / len, c[2] / len};
}

}  // namespace mirvo::core
