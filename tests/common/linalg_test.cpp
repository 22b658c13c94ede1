// The shared linear algebra against independent oracles: the Bunge matrix as the product of its
// three axis rotations, the cross product's right-handedness, the Cholesky factor rebuilding its
// matrix, the column-after-column layout of the solver's export, and the constants derived from
// pi as correctly rounded doubles.
#include "common/linalg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mirvo::la {
namespace {

// Z(a) and X(a) of the header's convention, written out here.
Mat3 Z(double a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
Mat3 X(double a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }

double MaxDiff(const Mat3& A, const Mat3& B) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

TEST(Linalg, EulerMatrixIsTheProductOfItsAxisRotations) {
  const double angles[][3] = {{0, 0, 0}, {0.3, 1.1, -0.7}, {2.9, 0.2, 4.4}, {-1.2, 3.0, 0.5}};
  for (const auto& a : angles) {
    const Mat3 G = EulerToMatrix(a[0], a[1], a[2]);
    EXPECT_LT(MaxDiff(G, MatMul(Z(a[2]), MatMul(X(a[1]), Z(a[0])))), 1e-15);
    EXPECT_LT(MaxDiff(MatMul(G, Transposed(G)), Identity<3>()), 1e-15);
    // v_c = G v_m and back with Gᵀ.
    const Vec3 v{0.2, -1.5, 0.7};
    const Vec3 back = MatTVec(G, MatVec(G, v));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-15);
  }
}

TEST(Linalg, CrossProductIsRightHandedAndOrthogonal) {
  EXPECT_EQ(Cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_EQ(Cross({0, 1, 0}, {0, 0, 1}), (Vec3{1, 0, 0}));
  const Vec3 a{0.3, -2.0, 1.25}, b{4.0, 0.5, -0.75};
  const Vec3 c = Cross(a, b);
  EXPECT_NEAR(Dot(c, a), 0, 1e-14);
  EXPECT_NEAR(Dot(c, b), 0, 1e-14);
  // |a x b|² = |a|²|b|² − (a·b)² (Lagrange's identity).
  EXPECT_NEAR(Dot(c, c), Dot(a, a) * Dot(b, b) - Dot(a, b) * Dot(a, b), 1e-12);
  const Vec3 r = Cross(b, a);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], -c[i]);
}

// A dynamic matrix indexed as m(i, j), the kind the minimiser hands to CholeskyLower.
struct Dense {
  int n;
  std::vector<double> a;
  explicit Dense(int size) : n(size), a(static_cast<size_t>(size * size), 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<size_t>(i * n + j)]; }
  double operator()(int i, int j) const { return a[static_cast<size_t>(i * n + j)]; }
};

TEST(Linalg, CholeskyFactorRebuildsItsMatrixAndRefusesOthers) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {1, 2, 5, 12}) {
    // A = B Bᵀ + n I is symmetric positive definite.
    Dense B(n), A(n), L(n);
    for (double& v : B.a) v = u(rng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = i == j ? n : 0.0;
        for (int k = 0; k < n; ++k) s += B(i, k) * B(j, k);
        A(i, j) = s;
      }
    ASSERT_TRUE(CholeskyLower(n, A, L)) << n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (j > i) {
          EXPECT_EQ(L(i, j), 0.0) << "upper triangle written";
        }
        double s = 0;
        for (int k = 0; k < n; ++k) s += L(i, k) * L(j, k);
        EXPECT_NEAR(s, A(i, j), 1e-12 * n) << n << " " << i << " " << j;
      }
  }
  // Indefinite, singular and infinite matrices have no factor.
  const double refused[][4] = {{1, 2, 2, 1}, {1, 1, 1, 1}, {INFINITY, 0, 0, 1}, {-1, 0, 0, 1}};
  for (const auto& r : refused) {
    Dense A(2), L(2);
    A.a.assign(r, r + 4);
    EXPECT_FALSE(CholeskyLower(2, A, L)) << r[0] << " " << r[1] << " " << r[3];
  }
}

// The solver's export stores a matrix column after column: element (i, j) at i + N j.
TEST(Linalg, ColumnMajorLayoutPutsElementIJAtIPlusNJ) {
  SquareMatrix<6> M;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) M[i][j] = 10 * i + j;
  double columns[36];
  ToColumnMajor(M, columns);
  EXPECT_EQ(columns[1], 10.0);  // (2, 1): second element of the first column
  EXPECT_EQ(columns[6], 1.0);   // (1, 2): first element of the second column
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(columns[i + 6 * j], 10.0 * i + j);
  EXPECT_EQ(FromColumnMajor<6>(columns), M);
}

// The constants derived from kPi are the doubles nearest to 2 pi, pi / 2, the degree and its
// inverse, and 1 / (4 pi), written out to 17 significant digits: every module that computes with
// them gets these bits.
TEST(Linalg, DerivedConstantsAreTheCorrectlyRoundedValues) {
  EXPECT_EQ(kPi, 4 * std::atan(1.0));
  EXPECT_EQ(kTwoPi, 6.2831853071795862);
  EXPECT_EQ(kHalfPi, 1.5707963267948966);
  EXPECT_EQ(kDegree, 0.017453292519943295);
  EXPECT_EQ(kDegreesPerRadian, 57.295779513082323);
  EXPECT_EQ(1.0 / (4.0 * kPi), 0.079577471545947673);
}

}  // namespace
}  // namespace mirvo::la
