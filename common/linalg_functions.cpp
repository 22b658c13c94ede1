#include "common/linalg_functions.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mirvo::la {

namespace {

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
    if (X < 0.0) r += Y >= 0.0 ? kPi : -kPi;
    return r;
  }
  if (std::fabs(Y) >= kArcTan2Zero) return Y > 0.0 ? kPi / 2.0 : -kPi / 2.0;
  return 0.0;
}

double ClampedArcCos(double X) { return std::acos(std::clamp(X, -1.0, 1.0)); }

double ClampedArcSin(double X) { return std::asin(std::clamp(X, -1.0, 1.0)); }

double Det3(const Mat3& A) {
  return A[0][0] * A[1][1] * A[2][2] + A[0][1] * A[1][2] * A[2][0] + A[0][2] * A[1][0] * A[2][1] -
         A[0][2] * A[1][1] * A[2][0] - A[0][1] * A[1][0] * A[2][2] - A[0][0] * A[1][2] * A[2][1];
}

double Det3FirstRow(const Mat3& A) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

Mat3 AdjugateOver(const Mat3& A, double D) {
  Mat3 R;
  R[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) / D;
  R[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) / D;
  R[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) / D;
  R[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) / D;
  R[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / D;
  R[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) / D;
  R[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) / D;
  R[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) / D;
  R[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / D;
  return R;
}

InverseFailure InverseFailureOf(const Mat3& A) {
  if (!AllFinite(A)) return InverseFailure::NotFinite;
  const double d = Det3(A);
  if (d != 0.0 && std::isfinite(d))
    return AllFinite(AdjugateOver(A, d)) ? InverseFailure::None : InverseFailure::InverseBeyondRange;
  // Each row scaled exactly to a largest magnitude in [1, 2): the determinant of the scaled rows
  // is at most 6 · 8 and the rows' own proportions decide whether it is 0.
  Mat3 scaled = A;
  for (auto& row : scaled) {
    const double largest = std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2])});
    if (largest == 0.0) return InverseFailure::Singular;
    const int exponent = std::ilogb(largest);
    for (double& v : row) v = std::scalbn(v, -exponent);
  }
  const double s = Det3(scaled);
  return s != 0.0 && std::isfinite(s) ? InverseFailure::DeterminantBeyondRange : InverseFailure::Singular;
}

namespace {

[[noreturn]] void RefuseInverse(const Mat3& A) {
  const char* why = "its determinant is zero";
  switch (InverseFailureOf(A)) {
    case InverseFailure::NotFinite:
      why = "an element is not a finite number";
      break;
    case InverseFailure::DeterminantBeyondRange:
      why = "its determinant cannot be computed within the range of double-precision numbers";
      break;
    case InverseFailure::InverseBeyondRange:
      why = "its inverse cannot be computed within the range of double-precision numbers";
      break;
    case InverseFailure::None:
    case InverseFailure::Singular:
      break;
  }
  throw MathError(std::string("The 3 x 3 matrix cannot be inverted: ") + why + ".");
}

}  // namespace

void MatInverse3(const Mat3& A, Mat3& Inv) {
  const double d = Det3(A);
  if (d == 0.0 || !std::isfinite(d)) RefuseInverse(A);
  const Mat3 R = AdjugateOver(A, d);
  // A tiny determinant can overflow the quotients even when it is not exactly zero.
  if (!AllFinite(R)) RefuseInverse(A);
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

namespace {

double ArcTan2Of(AngleRule Rule, double Y, double X) {
  return Rule == AngleRule::MainProgram ? ArcTan2(Y, X) : std::atan2(Y, X);
}

// The angle of a pair of elements of size sin Phi. ArcTan2 takes an element below kArcTan2Zero
// for zero, which is harmless when the other is of size 1 but turns the angle by up to
// kArcTan2Zero / sin Phi when sin Phi is small: beside an element of 1.1e-7 the other of 5e-8
// would give phi2 = pi/2 instead of 1.12, and the rotation phi1 + phi2 would be lost with it.
// Where ArcTan2 would take just one of them for zero, the library's atan2 resolves the pair.
double PairAngle(AngleRule Rule, double Y, double X) {
  if (Rule == AngleRule::MainProgram && (std::fabs(X) < kArcTan2Zero) != (std::fabs(Y) < kArcTan2Zero))
    return std::atan2(Y, X);
  return ArcTan2Of(Rule, Y, X);
}
double ArcCosOf(AngleRule Rule, double X) { return Rule == AngleRule::MainProgram ? ArcCos(X) : ClampedArcCos(X); }
double ArcSinOf(AngleRule Rule, double X) { return Rule == AngleRule::MainProgram ? ArcSin(X) : ClampedArcSin(X); }

// Both elements of a pair too small to carry an angle.
bool BothNegligible(AngleRule Rule, double a, double b) {
  if (Rule == AngleRule::MainProgram) return std::fabs(a) < kArcTan2Zero && std::fabs(b) < kArcTan2Zero;
  return std::fabs(a) <= kEulerDegenerate && std::fabs(b) <= kEulerDegenerate;
}

}  // namespace

void MatrixToEuler(const Mat3& G, double& phi1, double& Phi, double& phi2, AngleRule Rule) {
  // The main program's threshold is ArcTan2's own zero: whenever ArcTan2 would return 0 for a
  // pair, that pair carries no angle, and phi1 + phi2 is recovered from G11, G12. (A smaller
  // threshold here would send 1e−10 < Phi < 1e−7 to ArcTan2(≈0, ≈0) = 0 and lose the rotation
  // altogether.)
  const bool column3 = BothNegligible(Rule, G[0][2], G[1][2]);
  const bool row3 = BothNegligible(Rule, G[2][0], G[2][1]);
  if (column3 || row3) {
    phi1 = ArcTan2Of(Rule, G[0][1], G[0][0]);
    phi2 = 0.0;
  } else {
    phi1 = PairAngle(Rule, G[2][0], -G[2][1]);
    phi2 = PairAngle(Rule, G[0][2], G[1][2]);
  }
  Phi = ArcCosOf(Rule, G[2][2]);
  if (phi1 < 0.0) phi1 += kTwoPi;
  if (phi2 < 0.0) phi2 += kTwoPi;
}

void NormalToTilts(const Vec3& N, double& TiltX, double& TiltY, AngleRule Rule) {
  const double d = N[0] * N[0] + N[2] * N[2];
  if (Rule == AngleRule::MainProgram && (!(d > 0.0) || !(std::fabs(N[1]) <= 1.0)))
    throw MathError("The specimen normal has no tilt angles: it lies along the second axis.");
  TiltX = ArcSinOf(Rule, N[1]);
  if (Rule == AngleRule::Solver && d < kNormalAlongSecondAxis) {
    TiltY = 0.0;
    return;
  }
  TiltY = -ArcSinOf(Rule, std::sqrt(1.0 - N[1] * N[1]) * N[0] / d);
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
}  // namespace mirvo::la
