// Tests of the solver's orientation and tensor mathematics against independent oracles.
#include "solver/orientation_math.h"

#include "core/crystal_math.h"
#include "solver/eispack_eigen.h"
#include "solver/linpack_lu.h"
#include "tests/solver/rotation_oracle.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Element (i, j), 1-based, of LINPACK's 6 x 6 arrays, stored column after column.
constexpr int At6(int i, int j) { return (i - 1) + 6 * (j - 1); }

using test::ActiveRotation;

// The specimen normal of the program's tilt convention (crystallography core): (0, 0, 1) turned
// by -tX about the first axis, then by -tY about the second.
Vec3 TiltsToNormal(double tx, double ty) {
  return {-std::cos(tx) * std::sin(ty), std::sin(tx), std::cos(tx) * std::cos(ty)};
}

double MaxDiff(const Mat3& a, const Mat3& b) {
  double m = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m = std::max(m, std::fabs(a[i][j] - b[i][j]));
  return m;
}

Mat3 RandomRotation(std::mt19937& rng, double max_angle) {
  std::uniform_real_distribution<double> u(-1, 1);
  Vec3 axis{u(rng), u(rng), u(rng) + 0.01};
  return ActiveRotation(axis, max_angle * (u(rng) + 1) / 2);
}

struct EulerCase {
  double in[3];
  double out[3];
};

class EulerRoundTrip : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerRoundTrip, ReturnsBungeAnglesInRange) {
  const EulerCase& c = GetParam();
  Mat3 G{};
  EULER_TO_MATRIX(c.in[0] * kDeg, c.in[1] * kDeg, c.in[2] * kDeg, G);
  EXPECT_NEAR(DET3(G), 1.0, 1e-14);
  EXPECT_LT(MaxDiff(la::MatMul(G, la::Transposed(G)), la::Identity<3>()), 1e-14);
  double a = 0, b = 0, d = 0;
  MATRIX_TO_EULER(G, a, b, d);
  EXPECT_NEAR(a / kDeg, c.out[0], 1e-9);
  EXPECT_NEAR(b / kDeg, c.out[1], 1e-9);
  EXPECT_NEAR(d / kDeg, c.out[2], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, EulerRoundTrip,
                         ::testing::Values(EulerCase{{0, 0, 0}, {0, 0, 0}}, EulerCase{{30, 40, 50}, {30, 40, 50}},
                                           EulerCase{{-30, 40, -50}, {330, 40, 310}},
                                           EulerCase{{200, 179.5, 10}, {200, 179.5, 10}},
                                           // Phi = 0: phi1 and phi2 add up, phi2 := 0
                                           EulerCase{{20, 0, 15}, {35, 0, 0}}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.in); });

TEST(OrientationMath, EulerMatrixOfZeroIsIdentity) {
  Mat3 G{};
  EULER_TO_MATRIX(0, 0, 0, G);
  EXPECT_EQ(G, la::Identity<3>());
}

TEST(OrientationMath, EulerMatrixIsPhi2AfterPhiAfterPhi1) {
  // Bunge: g = Rz(phi2) Rx(Phi) Rz(phi1) as passive rotations (transposes of active ones).
  const double p1 = 0.3, P = 0.7, p2 = -1.1;
  const Mat3 ref = la::Transposed(la::MatMul(ActiveRotation({0, 0, 1}, p1),
                                             la::MatMul(ActiveRotation({1, 0, 0}, P), ActiveRotation({0, 0, 1}, p2))));
  Mat3 G{};
  EULER_TO_MATRIX(p1, P, p2, G);
  EXPECT_LT(MaxDiff(G, ref), 1e-15);
}

TEST(OrientationMath, SafeArcFunctionsClamp) {
  EXPECT_EQ(SAFE_ACOS(1.0000001), 0.0);
  EXPECT_DOUBLE_EQ(SAFE_ACOS(-3.0), std::numbers::pi);
  EXPECT_DOUBLE_EQ(SAFE_ASIN(-1.5), -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(SAFE_ASIN(0.5), std::asin(0.5));
}

TEST(OrientationMath, InvmatToleranceIsStrict) {
  Mat3 A{};
  A[0][0] = kTiny;
  A[1][1] = 1;
  A[2][2] = 1;
  Mat3 inv{};
  int status = 5;
  INVMAT(A, inv, kTiny, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(inv[0][0], 1 / kTiny);

  Mat3 singular{{{1, 2, 0}, {2, 4, 1}, {3, 6, 1}}};
  Mat3 untouched;
  for (auto& row : untouched) row.fill(7.0);
  INVMAT(singular, untouched, kTiny, status);
  EXPECT_EQ(status, -1);
  for (const auto& row : untouched)
    for (double v : row) EXPECT_EQ(v, 7.0);
}

TEST(OrientationMath, InvmatInvertsGeneralMatrices) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int n = 0; n < 50; ++n) {
    Mat3 A{};
    for (auto& row : A)
      for (double& v : row) v = u(rng);
    if (std::fabs(DET3(A)) < 0.05) continue;
    Mat3 inv{};
    int status = 0;
    INVMAT(A, inv, kTiny, status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(MaxDiff(la::MatMul(A, inv), la::Identity<3>()), 1e-12);
  }
}

TEST(OrientationMath, NormalizeRefusesNullVectors) {
  double y[3] = {9, 9, 9};
  double length = -1;
  int status = 0;
  const double zero[3] = {0, 0, 0};
  NORMALIZE(zero, 3, y, length, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(length, 0.0);
  EXPECT_EQ(y[0], 9.0);
  const double x[3] = {3, 0, 4};
  NORMALIZE(x, -2, y, length, status);  // a negative count means no components
  EXPECT_EQ(status, -1);
  EXPECT_EQ(length, 0.0);
  NORMALIZE(x, 3, y, length, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(length, 5.0);
  EXPECT_DOUBLE_EQ(y[2], 0.8);
}

TEST(OrientationMath, QuaternionToMatrixNormalisesACopy) {
  std::array<double, 4> q{2, 0, 0, 0};
  Mat3 R{};
  QUATERNION_TO_MATRIX(q, R);
  EXPECT_EQ(R, la::Identity<3>());
  EXPECT_EQ(q, (std::array<double, 4>{2, 0, 0, 0}));
  std::array<double, 4> null{0, 0, 0, 0};
  for (auto& row : R) row.fill(3);
  QUATERNION_TO_MATRIX(null, R);
  EXPECT_EQ(R, la::Identity<3>());
  EXPECT_EQ(null, (std::array<double, 4>{1, 0, 0, 0}));
}

TEST(OrientationMath, QuaternionMatrixIsTheActiveRotation) {
  // q = (cos a/2, sin a/2 u) rotates actively by a about u.
  const Vec3 u{1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  const double a = 0.8;
  std::array<double, 4> q{std::cos(a / 2), std::sin(a / 2) * u[0], std::sin(a / 2) * u[1], std::sin(a / 2) * u[2]};
  Mat3 R{};
  QUATERNION_TO_MATRIX(q, R);
  EXPECT_LT(MaxDiff(R, ActiveRotation(u, a)), 1e-15);
}

TEST(OrientationMath, MatrixToQuaternionSpecialCases) {
  Mat3 R{};
  R[0][1] = -1;
  R[1][0] = 1;
  R[2][2] = 1;
  std::array<double, 4> q{};
  MATRIX_TO_QUATERNION(R, q);
  EXPECT_DOUBLE_EQ(q[0], 0.7071067811865476);
  EXPECT_DOUBLE_EQ(q[3], 0.7071067811865476);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], 0.0);

  const Mat3 flip{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  MATRIX_TO_QUATERNION(flip, q);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(q[1], 1.0);
  EXPECT_EQ(q[2], 0.0);
  EXPECT_TRUE(std::signbit(q[2]));
  EXPECT_TRUE(std::signbit(q[3]));
}

TEST(OrientationMath, QuaternionRoundTripOnRandomRotations) {
  std::mt19937 rng(11);
  for (int n = 0; n < 200; ++n) {
    const Mat3 R = RandomRotation(rng, 179 * kDeg);
    std::array<double, 4> q{};
    MATRIX_TO_QUATERNION(R, q);
    Mat3 back{};
    QUATERNION_TO_MATRIX(q, back);
    EXPECT_LT(MaxDiff(back, R), 1e-10) << "case " << n;
  }
}

TEST(OrientationMath, AxisAngleMatrixTurnsTheFrame) {
  double theta = std::numbers::pi / 2;
  Vec3 axis{0, 0, 2};
  Mat3 R{};
  AXIS_ANGLE_TO_MATRIX(theta, axis, R);
  EXPECT_NEAR(R[0][1], 1, 1e-15);
  EXPECT_NEAR(R[1][0], -1, 1e-15);
  EXPECT_NEAR(R[2][2], 1, 1e-15);
  EXPECT_NEAR(R[0][0], 0, 1e-15);
  // The transpose of the active rotation, for any axis.
  double t2 = 0.4;
  Vec3 a2{0.3, -0.2, 0.9};
  AXIS_ANGLE_TO_MATRIX(t2, a2, R);
  EXPECT_LT(MaxDiff(R, la::Transposed(ActiveRotation({0.3, -0.2, 0.9}, 0.4))), 1e-15);

  double t0 = 1.0;
  Vec3 null{0, 0, 0};
  AXIS_ANGLE_TO_MATRIX(t0, null, R);
  EXPECT_EQ(R, la::Identity<3>());
  EXPECT_EQ(t0, 0.0);
  EXPECT_EQ(null, (Vec3{0, 0, 1}));
}

// Specimen frame: the crystal-frame image of specimen z must be G times the normal of the tilts,
// also with both tilts non-zero, and NORMAL_TO_TILTS must invert the tilt convention.
struct TiltCase {
  double tx_deg, ty_deg;
};

class SpecimenFrame : public ::testing::TestWithParam<TiltCase> {};

TEST_P(SpecimenFrame, MapsSpecimenZOntoTheNormalOfTheTilts) {
  const double tx = GetParam().tx_deg * kDeg, ty = GetParam().ty_deg * kDeg;
  const Vec3 n = TiltsToNormal(tx, ty);
  double t1 = 0, t2 = 0;
  NORMAL_TO_TILTS(n, t1, t2);
  EXPECT_NEAR(t1, tx, 1e-12);
  EXPECT_NEAR(t2, ty, 1e-12);

  Mat3 G{};
  EULER_TO_MATRIX(0.5, 0.9, 2.2, G);
  Mat3 T{};
  SAMPLE_TO_CRYSTAL_MATRIX(0.0, t1, t2, G, T);
  const Vec3 z_crystal = la::MatVec(T, {0, 0, 1});
  const Vec3 expected = la::MatVec(G, n);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(z_crystal[i], expected[i], 1e-12) << i;
  EXPECT_LT(MaxDiff(la::MatMul(T, la::Transposed(T)), la::Identity<3>()), 1e-14);
  EXPECT_NEAR(DET3(T), 1.0, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Tilts, SpecimenFrame,
                         ::testing::Values(TiltCase{0, 0}, TiltCase{30, 0}, TiltCase{0, 30}, TiltCase{30, 20},
                                           TiltCase{-12, 45}, TiltCase{70, -35}),
                         [](const auto& info) {
                           return "X" + mirvo::test::CaseName(info.param.tx_deg) + "Y" +
                                  mirvo::test::CaseName(info.param.ty_deg);
                         });

// The same against the main program's own tilt routine, so that the solver's plane-stress frame
// and the program's specimen normal cannot drift apart.
TEST(OrientationMath, SpecimenFrameAgreesWithTheProgramsTiltsToNormal) {
  for (const TiltCase& c : {TiltCase{30, 20}, TiltCase{-15, 40}, TiltCase{5, -60}}) {
    const core::Vec3 normal = core::TiltsToNormal(c.tx_deg, c.ty_deg);
    const Vec3 n{normal[0], normal[1], normal[2]};
    double t1 = 0, t2 = 0;
    NORMAL_TO_TILTS(n, t1, t2);
    Mat3 G{};
    EULER_TO_MATRIX(2.0, 1.2, 0.3, G);
    Mat3 T{};
    SAMPLE_TO_CRYSTAL_MATRIX(0.0, t1, t2, G, T);
    const Vec3 z = la::MatVec(T, {0, 0, 1});
    const Vec3 expected = la::MatVec(G, n);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], expected[i], 1e-12);
  }
}

TEST(OrientationMath, NormalAlongSecondAxisHasZeroSecondTilt) {
  double t1 = 1, t2 = 1;
  NORMAL_TO_TILTS({0, 1, 0}, t1, t2);
  EXPECT_DOUBLE_EQ(t1, std::numbers::pi / 2);
  EXPECT_EQ(t2, 0.0);
}

// The specimen frame where the Euler angles (Phi near 0 or pi) or the second tilt (a normal along
// the second axis) are degenerate: T stays a rotation and turns specimen z onto the crystal-frame
// normal G n, so a plane-stress fit there works in the plane of the specimen. T is built on an
// Euler round trip of G, which within the threshold of 1e-7 misses elements of size sin Phi.
struct DegenerateFrameCase {
  const char* name;
  double euler[3];  // radians
  Vec3 n;
  double tol;
};

const DegenerateFrameCase kDegenerateFrames[] = {
    {"UntiltedPhiZero", {0.3, 0, 0.5}, {0, 0, 1}, 1e-14},
    {"UntiltedPhiOneEMinus9", {0.3, 1e-9, 0.5}, {0, 0, 1}, 3e-7},
    {"TiltedPhiAtTheThreshold", {0.3, 1.2e-7, 1.12}, TiltsToNormal(20 * kDeg, -10 * kDeg), 3e-7},
    {"TiltedPhiPi", {0.9, std::numbers::pi, 0.5}, TiltsToNormal(-30 * kDeg, 15 * kDeg), 1e-14},
    {"NormalAlongSecondAxis", {0.5, 0.9, 2.2}, {0, 1, 0}, 1e-14},
    {"NormalAlongMinusSecondAxis", {2.0, 1.2, 0.3}, {0, -1, 0}, 1e-14},
    {"NormalAlongSecondAxisPhiZero", {0.3, 0, 0.5}, {0, 1, 0}, 1e-14},
    {"NormalOfTiltX90", {1.0, 2.0, 3.0}, TiltsToNormal(90 * kDeg, 0), 1e-14},
};

class DegenerateSpecimenFrame : public ::testing::TestWithParam<DegenerateFrameCase> {};

TEST_P(DegenerateSpecimenFrame, IsARotationTurningSpecimenZOntoTheNormal) {
  const DegenerateFrameCase& c = GetParam();
  double t1 = 0, t2 = 0;
  NORMAL_TO_TILTS(c.n, t1, t2);
  ASSERT_TRUE(std::isfinite(t1) && std::isfinite(t2));
  Mat3 G{};
  EULER_TO_MATRIX(c.euler[0], c.euler[1], c.euler[2], G);
  Mat3 T{};
  SAMPLE_TO_CRYSTAL_MATRIX(0.0, t1, t2, G, T);
  EXPECT_LT(MaxDiff(la::MatMul(T, la::Transposed(T)), la::Identity<3>()), 1e-14);
  EXPECT_NEAR(DET3(T), 1.0, 1e-14);
  const Vec3 z = la::MatVec(T, {0, 0, 1});
  const Vec3 expected = la::MatVec(G, c.n);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], expected[i], c.tol) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, DegenerateSpecimenFrame, ::testing::ValuesIn(kDegenerateFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// Isotropic compliance for tensor shear: e = ((1 + nu) s - nu tr(s) I) / E, written as 6 x 6.
Mat6 IsotropicCompliance(double E, double nu) {
  Mat6 S{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) S[i - 1][j - 1] = (i == j ? 1.0 : -nu) / E;
  for (int i = 4; i <= 6; ++i) S[i - 1][i - 1] = (1 + nu) / E;
  return S;
}

TEST(OrientationMath, StressToCrystalStrainFollowsHookesLaw) {
  const double E = 2.5, nu = 0.3;
  const Mat6 compliance = IsotropicCompliance(E, nu);
  const Mat3 S{{{0.002, 0.0005, 0}, {0.0005, -0.001, 0.0003}, {0, 0.0003, 0.0007}}};
  // The last with the normal along the second axis, whose second tilt is taken as 0.
  for (const TiltCase& tilt : {TiltCase{0, 0}, TiltCase{25, -15}, TiltCase{90, 0}}) {
    const double tx = tilt.tx_deg * kDeg, ty = tilt.ty_deg * kDeg;
    Mat3 G{};
    EULER_TO_MATRIX(1.1, 0.4, -0.6, G);
    // Hooke's law in the specimen frame, then rotated into the crystal frame with the specimen
    // frame built independently from the tilts.
    const double tr = S[0][0] + S[1][1] + S[2][2];
    Mat3 eps_specimen{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) eps_specimen[i][j] = (1 + nu) * S[i][j] / E;
    for (int i = 1; i <= 3; ++i) eps_specimen[i - 1][i - 1] -= nu * tr / E;
    const Mat3 frame = la::MatMul(G, la::MatMul(ActiveRotation({0, 1, 0}, -ty), ActiveRotation({1, 0, 0}, -tx)));
    const Mat3 expected = la::MatMul(frame, la::MatMul(eps_specimen, la::Transposed(frame)));
    Mat3 strain{};
    STRESS_TO_CRYSTAL_STRAIN(S, G, TiltsToNormal(tx, ty), 0.0, compliance, strain);
    EXPECT_LT(MaxDiff(strain, expected), 1e-16) << tilt.tx_deg << " " << tilt.ty_deg;
  }
}

TEST(OrientationMath, LuInverseOfStiffnessWithDoubledShearIsTensorCompliance) {
  // Isotropic Voigt stiffness (engineering shear), divided by C11 as the solver reads it.
  const double E = 200, nu = 0.28;
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  double C[36] = {};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) C[At6(i, j)] = lam + (i == j ? 2 * mu : 0);
  for (int i = 4; i <= 6; ++i) C[At6(i, i)] = mu;
  const double c11 = C[0];
  for (double& v : C) v /= c11;
  for (int j = 4; j <= 6; ++j)
    for (int i = 1; i <= 6; ++i) C[At6(i, j)] *= 2;
  int ipvt[6];
  int info = -1;
  LU_FACTOR(C, 6, 6, ipvt, info);
  ASSERT_EQ(info, 0);
  double det[2], work[6];
  LU_INVERT(C, 6, 6, ipvt, det, work, 1);
  double expected[36];
  la::ToColumnMajor(IsotropicCompliance(E / c11, nu), expected);
  for (int i = 0; i < 36; ++i) EXPECT_NEAR(C[i], expected[i], 1e-13) << i;
}

TEST(OrientationMath, LuInvertGivesInverseAndScaledDeterminant) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  double A[36], M[36];
  for (int i = 0; i < 36; ++i) A[i] = M[i] = u(rng) + (i % 7 == 0 ? 3 : 0);
  int ipvt[6], info = 0;
  LU_FACTOR(M, 6, 6, ipvt, info);
  ASSERT_EQ(info, 0);
  // Determinant from the factors by the product of the pivots with row-exchange signs.
  double det[2] = {0, 0}, work[6];
  double LU[36];
  std::copy(M, M + 36, LU);
  LU_INVERT(M, 6, 6, ipvt, det, work, 11);
  EXPECT_GE(std::fabs(det[0]), 1.0);
  EXPECT_LT(std::fabs(det[0]), 10.0);
  double prod = 1;
  for (int i = 1; i <= 6; ++i) prod *= (ipvt[i - 1] != i ? -1 : 1) * LU[At6(i, i)];
  EXPECT_NEAR(det[0] * std::pow(10.0, det[1]), prod, 1e-12 * std::fabs(prod));
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) {
      double s = 0;
      for (int k = 1; k <= 6; ++k) s += A[At6(i, k)] * M[At6(k, j)];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
}

class LuZeroColumn : public ::testing::TestWithParam<int> {};

TEST_P(LuZeroColumn, ReportsTheZeroPivot) {
  const int k = GetParam();
  std::mt19937 rng(k);
  std::uniform_real_distribution<double> u(-1, 1);
  double A[36];
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= 6; ++i) A[At6(i, j)] = (j == k) ? 0.0 : u(rng) + (i == j ? 2 : 0);
  int ipvt[6], info = 0;
  LU_FACTOR(A, 6, 6, ipvt, info);
  EXPECT_EQ(info, k);
}

INSTANTIATE_TEST_SUITE_P(Columns, LuZeroColumn, ::testing::Range(1, 7),
                         [](const auto& info) { return "Column" + std::to_string(info.param); });

TEST(OrientationMath, SymmetricEigenSolverDiagonalises) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 0; n < 20; ++n) {
    double A[16];
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= i; ++j) A[At4(i, j)] = A[At4(j, i)] = u(rng);
    double D[4], E[4], Z[16];
    TRED2(4, 4, A, D, E, Z);
    int ierr = -1;
    TQL2(4, 4, D, E, Z, ierr);
    ASSERT_EQ(ierr, 0);
    for (int c = 1; c <= 4; ++c) {
      if (c > 1) {
        EXPECT_LE(D[c - 2], D[c - 1]);
      }
      for (int i = 1; i <= 4; ++i) {
        double az = 0;
        for (int k = 1; k <= 4; ++k) az += A[At4(i, k)] * Z[At4(k, c)];
        EXPECT_NEAR(az, D[c - 1] * Z[At4(i, c)], 1e-13);
      }
      for (int c2 = 1; c2 <= 4; ++c2) {
        double dot = 0;
        for (int k = 1; k <= 4; ++k) dot += Z[At4(k, c)] * Z[At4(k, c2)];
        EXPECT_NEAR(dot, c == c2 ? 1.0 : 0.0, 1e-13);
      }
    }
  }
}

TEST(OrientationMath, NearestRotationOfIdentityIsIdentity) {
  Mat3 M = la::Identity<3>();
  std::array<double, 16> K{};
  BUILD_QUATERNION_MATRIX(M, K);
  EXPECT_EQ(K[At4(1, 1)], 3.0);
  EXPECT_EQ(K[At4(2, 2)], -1.0);
  int status = -1;
  NEAREST_ROTATION(M, status);
  EXPECT_EQ(status, 0);
  EXPECT_LT(MaxDiff(M, la::Identity<3>()), 1e-14);
}

TEST(OrientationMath, NearestRotationRecoversTheRotationOfPairedDirections) {
  std::mt19937 rng(23);
  std::normal_distribution<double> g(0, 1);
  for (int trial = 0; trial < 10; ++trial) {
    const Mat3 R0 = RandomRotation(rng, 2.5);
    Mat3 M{};
    for (int n = 0; n < 20; ++n) {
      Vec3 u{g(rng), g(rng), g(rng)};
      const double len = std::sqrt(la::Dot(u, u));
      for (double& c : u) c /= len;
      const Vec3 v = la::MatVec(R0, u);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] += v[i] * u[j];
    }
    int status = -1;
    NEAREST_ROTATION(M, status);
    EXPECT_EQ(status, 0);
    EXPECT_LT(MaxDiff(M, R0), 1e-12) << trial;
  }
}

// Which fitted components a strain transform leaves undetermined: columns in the span of the
// other free ones (zero columns included), whatever the scale of a column or of the whole
// transform, within a tolerance of 1e-6 on the angle between a column and that span.
struct TransformColumnsCase {
  const char* name;
  std::function<void(Mat6&)> edit;  // of the identity, T[i - 1][j - 1] = entry (i, j)
  std::vector<int> fixed;           // components (1..6) that are not free
  std::vector<int> undetermined;
};

void PrintTo(const TransformColumnsCase& c, std::ostream* os) { *os << c.name; }

// Column j (1-based) of T := a * column i + b * unit vector k.
void SetColumn(Mat6& T, int j, double a, int i, double b = 0.0, int k = 1) {
  for (int r = 0; r < 6; ++r) T[r][j - 1] = a * T[r][i - 1] + (r == k - 1 ? b : 0.0);
}

const TransformColumnsCase kTransformColumns[] = {
    {"Identity", [](Mat6&) {}, {}, {}},
    {"IdentityTimes1e300",
     [](Mat6& T) {
       for (auto& row : T)
         for (double& v : row) v *= 1e300;
     },
     {},
     {}},
    {"IdentityTimes1eMinus300",
     [](Mat6& T) {
       for (auto& row : T)
         for (double& v : row) v *= 1e-300;
     },
     {},
     {}},
    {"SecondAsFirst", [](Mat6& T) { SetColumn(T, 2, 1.0, 1); }, {}, {1, 2}},
    {"SecondATinyMultipleOfFirst", [](Mat6& T) { SetColumn(T, 2, 1e-200, 1); }, {}, {1, 2}},
    {"SecondAsFirstSecondFixed", [](Mat6& T) { SetColumn(T, 2, 1.0, 1); }, {2}, {}},
    {"ThirdFromFirstAndSecond",
     [](Mat6& T) {
       for (int r = 0; r < 6; ++r) T[r][2] = 2.0 * T[r][0] - 3.0 * T[r][1];
     },
     {},
     {1, 2, 3}},
    // A small share of a column in the dependence still leaves it undetermined.
    {"ThirdFirstPlusAThousandthOfSecond",
     [](Mat6& T) {
       for (int r = 0; r < 6; ++r) T[r][2] = T[r][0] + 1e-3 * T[r][1];
     },
     {},
     {1, 2, 3}},
    // Second column 1e-9 and 1e-4 (radians) off the first: within and beyond the tolerance.
    {"SecondWithinTheToleranceOfFirst", [](Mat6& T) { SetColumn(T, 2, 1.0, 1, 1e-9, 2); }, {}, {1, 2}},
    {"SecondBeyondTheToleranceOfFirst", [](Mat6& T) { SetColumn(T, 2, 1.0, 1, 1e-4, 2); }, {}, {}},
    {"ZeroFifth", [](Mat6& T) { SetColumn(T, 5, 0.0, 5); }, {}, {5}},
    {"ZeroFifthFixed", [](Mat6& T) { SetColumn(T, 5, 0.0, 5); }, {5}, {}},
    // The program's "a" matrix: the first component in the three normal strains, the rest zero.
    {"AParameterMatrix",
     [](Mat6& T) {
       T = Mat6{};
       for (int r = 0; r < 3; ++r) T[r][0] = 1.0;
     },
     {},
     {2, 3, 4, 5, 6}},
    {"AParameterMatrixOthersFixed",
     [](Mat6& T) {
       T = Mat6{};
       for (int r = 0; r < 3; ++r) T[r][0] = 1.0;
     },
     {2, 3, 4, 5, 6},
     {}},
    {"DenseFullRank",
     [](Mat6& T) {
       std::mt19937 rng(7);
       std::uniform_real_distribution<double> u(-1, 1);
       for (auto& row : T)
         for (double& v : row) v = u(rng);
     },
     {},
     {}},
};

class TransformColumns : public ::testing::TestWithParam<TransformColumnsCase> {};

TEST_P(TransformColumns, UndeterminedAreThoseInTheSpanOfTheOthers) {
  const TransformColumnsCase& c = GetParam();
  Mat6 T = la::Identity<6>();
  c.edit(T);
  bool free[6], undetermined[6];
  for (int j = 0; j < 6; ++j) free[j] = std::find(c.fixed.begin(), c.fixed.end(), j + 1) == c.fixed.end();
  const int count = UndeterminedTransformColumns(T, free, undetermined);
  std::vector<int> got;
  for (int j = 0; j < 6; ++j)
    if (undetermined[j]) got.push_back(j + 1);
  EXPECT_EQ(got, c.undetermined);
  EXPECT_EQ(count, static_cast<int>(got.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformColumns, ::testing::ValuesIn(kTransformColumns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::solver
