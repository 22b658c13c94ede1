// Tests of the orientation and matrix mathematics against definitions and textbook formulas.
#include "core/crystal_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

namespace core = mirvo::core;

using core::Mat3;
using core::Mat6;
using core::Pi;
using core::Vec3;

// R(n, w) = cos w·I + (1 − cos w)·n nᵀ + sin w·[n]×, the textbook active rotation.
Mat3 AxisAngleRotation(const Vec3& axis, double w) {
  // Scales the axis to unit length, so the length passed does not matter as long as it is not
  // zero.
  const Vec3 n = {axis[0] / core::Norm(axis), axis[1] / core::Norm(axis), axis[2] / core::Norm(axis)};
  const double c = std::cos(w), s = std::sin(w);
  const Mat3 cross = {{{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}}};
  Mat3 R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j] + s * cross[i][j];
  return R;
}

// Frame rotations: Z(a) and X(a) are the transposes of the active rotations by a about the same
// axes. Their signs fix the convention that EulerToMatrix is tested against.
Mat3 Z(double a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
Mat3 X(double a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }

double MaxDiff(const Mat3& A, const Mat3& B) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

// Euler angles in radians, in the order in which the frame is turned: about z, about the new x,
// about the new z.
struct Angles {
  double phi1, Phi, phi2;
};

// The outer angles cover a full turn, while the caller limits Phi, since near 0 and pi the outer
// angles cannot be told apart. The fixed seed makes a failure repeatable.
std::vector<Angles> RandomAngles(int count, unsigned seed, double PhiMin, double PhiMax) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> full(0.0, 2 * Pi), mid(PhiMin, PhiMax);
  std::vector<Angles> out;
  for (int i = 0; i < count; ++i) out.push_back({full(gen), mid(gen), full(gen)});
  return out;
}

// ---- guarded inverse trigonometry ----

struct TrigCase {
  const char* name;
  double (*f)(double, double);
  double y, x, expected;
};

double CallArcTan2(double y, double x) { return core::ArcTan2(y, x); }
// The arc cosine and arc sine take one argument; the unused first parameter gives the three
// functions one signature for the table.
double CallArcCos(double, double x) { return core::ArcCos(x); }
double CallArcSin(double, double x) { return core::ArcSin(x); }

class GuardedTrig : public ::testing::TestWithParam<TrigCase> {};

TEST_P(GuardedTrig, GivesFixedValuesAtTheGuards) {
  const TrigCase& c = GetParam();
  EXPECT_NEAR(c.f(c.y, c.x), c.expected, 1e-15) << c.name;
}

// Arguments beyond ±1 are clamped, so acos(1.5) is 0 instead of NaN. ArcTan2 treats values below
// 1e-7 as zero: atan2(1, 5e-8) is exactly pi/2, and with both arguments at 5e-8 the result is 0,
// where the library would give pi/4.
INSTANTIATE_TEST_SUITE_P(
    Table, GuardedTrig,
    ::testing::Values(
        TrigCase{"acos(1)", CallArcCos, 0, 1, 0}, TrigCase{"acos(1.5)", CallArcCos, 0, 1.5, 0},
        TrigCase{"acos(-1)", CallArcCos, 0, -1, Pi}, TrigCase{"acos(-3)", CallArcCos, 0, -3, Pi},
        TrigCase{"acos(0)", CallArcCos, 0, 0, Pi / 2}, TrigCase{"acos(0.5)", CallArcCos, 0, 0.5, Pi / 3},
        TrigCase{"asin(2)", CallArcSin, 0, 2, Pi / 2}, TrigCase{"asin(-1)", CallArcSin, 0, -1, -Pi / 2},
        TrigCase{"asin(0.5)", CallArcSin, 0, 0.5, Pi / 6}, TrigCase{"atan2(0,-1)", CallArcTan2, 0, -1, Pi},
        TrigCase{"atan2(-0.5,-1)", CallArcTan2, -0.5, -1, std::atan(0.5) - Pi},
        TrigCase{"atan2(1,5e-8)", CallArcTan2, 1, 5e-8, Pi / 2}, TrigCase{"atan2(-1,0)", CallArcTan2, -1, 0, -Pi / 2},
        TrigCase{"atan2(5e-8,5e-8)", CallArcTan2, 5e-8, 5e-8, 0}, TrigCase{"atan2(1,1)", CallArcTan2, 1, 1, Pi / 4}),
    [](const ::testing::TestParamInfo<TrigCase>& info) { return "case" + std::to_string(info.index); });

TEST(GuardedTrig, AgreesWithTheLibraryAwayFromTheGuards) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-3.0, 3.0);
  for (int i = 0; i < 1000; ++i) {
    const double y = d(gen), x = d(gen);
    // Near the axes ArcTan2 replaces small arguments by zero and differs from the library on
    // purpose.
    if (std::fabs(x) < 1e-6 || std::fabs(y) < 1e-6) continue;
    double expected = std::atan2(y, x);
    EXPECT_NEAR(core::ArcTan2(y, x), expected, 1e-14);
    // Keeps |u| at or below 0.999, away from ±1, where the inverse functions are clamped and lose
    // accuracy.
    const double u = 0.999 * std::sin(y);
    EXPECT_NEAR(core::ArcCos(u), std::acos(u), 1e-13);
    EXPECT_NEAR(core::ArcSin(u), std::asin(u), 1e-13);
  }
}

// ---- Euler angles ----

TEST(EulerToMatrix, EqualsTheProductOfItsElementaryRotations) {
  for (const Angles& a : RandomAngles(200, 1, 0.0, Pi)) {
    // Applied to a column vector, the rightmost factor Z(phi1) acts first.
    const Mat3 expected = core::MatMul(core::MatMul(Z(a.phi2), X(a.Phi)), Z(a.phi1));
    const Mat3 G = core::EulerToMatrix(a.phi1, a.Phi, a.phi2);
    EXPECT_LT(MaxDiff(G, expected), 1e-15);
    EXPECT_NEAR(core::Det3(G), 1.0, 1e-14);
    EXPECT_LT(MaxDiff(core::MatMul(G, core::Transposed(G)), core::Identity<3>()), 1e-15);
  }
}

TEST(MatrixToEuler, ReturnsTheAnglesAwayFromThePoles) {
  for (const Angles& a : RandomAngles(500, 2, 1e-6, Pi - 1e-6)) {
    double phi1, Phi, phi2;
    core::MatrixToEuler(core::EulerToMatrix(a.phi1, a.Phi, a.phi2), phi1, Phi, phi2);
    // Closer to the poles the angles themselves are ill-conditioned (error ~ eps / sin Phi).
    const double tol = 1e-13 / std::sin(a.Phi);
    EXPECT_NEAR(phi1, a.phi1, tol);
    EXPECT_NEAR(Phi, a.Phi, 1e-9);
    EXPECT_NEAR(phi2, a.phi2, tol);
  }
}

// Angles put in and the angles expected back where the decomposition is not unique or needs
// wrapping.
struct DegenerateCase {
  Angles in, out;
};

class MatrixToEulerDegenerate : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(MatrixToEulerDegenerate, FoldsTheRotationIntoPhi1) {
  const DegenerateCase& c = GetParam();
  double phi1, Phi, phi2;
  core::MatrixToEuler(core::EulerToMatrix(c.in.phi1, c.in.Phi, c.in.phi2), phi1, Phi, phi2);
  EXPECT_NEAR(phi1, c.out.phi1, 1e-12);
  EXPECT_NEAR(Phi, c.out.Phi, 1e-12);
  EXPECT_NEAR(phi2, c.out.phi2, 1e-12);
}

// At Phi = 0 the matrix holds the sum of the outer angles, 0.3 + 0.5 = 0.8, and at Phi = pi their
// difference, 0.9 - 0.5 = 0.4; phi2 is then set to zero. The last row shows that negative angles
// come back raised by a full turn.
INSTANTIATE_TEST_SUITE_P(Table, MatrixToEulerDegenerate,
                         ::testing::Values(DegenerateCase{{0.3, 0, 0.5}, {0.8, 0, 0}},
                                           DegenerateCase{{0.9, Pi, 0.5}, {0.4, Pi, 0}},
                                           // Phi = 1e-9, below ArcTan2's zero (1e-7): the sum phi1 + phi2
                                           // survives, where a threshold of 1e-10 would lose it.
                                           DegenerateCase{{0.3, 1e-9, 0.5}, {0.8, 0, 0}},
                                           DegenerateCase{{-0.3, 1.0, -0.5}, {2 * Pi - 0.3, 1.0, 2 * Pi - 0.5}}),
                         [](const ::testing::TestParamInfo<DegenerateCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(MatrixToEuler, KeepsTheRotationForEveryTinyPhi) {
  // Whatever branch is taken, the angles must describe the same rotation.
  for (double Phi = 1e-13; Phi < 1e-4; Phi *= 1.7) {
    const Mat3 G = core::EulerToMatrix(0.3, Phi, 0.5);
    double phi1, Phi2, phi2;
    core::MatrixToEuler(G, phi1, Phi2, phi2);
    EXPECT_LT(MaxDiff(core::EulerToMatrix(phi1, Phi2, phi2), G), 3e-7) << "Phi = " << Phi;
    // The same distance from the other pole, where the difference of the outer angles matters
    // instead of their sum.
    const Mat3 Gpi = core::EulerToMatrix(0.3, Pi - Phi, 0.5);
    core::MatrixToEuler(Gpi, phi1, Phi2, phi2);
    EXPECT_LT(MaxDiff(core::EulerToMatrix(phi1, Phi2, phi2), Gpi), 3e-7) << "Phi = pi - " << Phi;
  }
}

// ---- Rodrigues vectors, matrix exponential, axis and angle ----

std::vector<std::pair<Vec3, double>> AxisAngleCases() {
  std::vector<std::pair<Vec3, double>> cases;
  std::mt19937 gen(3);
  std::normal_distribution<double> n(0.0, 1.0);
  // Angles stay clear of 0, where the axis is undefined, and below pi, where tan(w / 2) grows
  // without limit and the sign of the axis becomes free.
  std::uniform_real_distribution<double> w(0.01, 3.0);
  for (int i = 0; i < 100; ++i) {
    Vec3 a = {n(gen), n(gen), n(gen)};
    const double L = core::Norm(a);
    cases.push_back({{a[0] / L, a[1] / L, a[2] / L}, w(gen)});
  }
  return cases;
}

TEST(RodriguesToMatrix, IsTheRotationByTwiceTheArcTangentOfItsLength) {
  for (const auto& [n, w] : AxisAngleCases()) {
    // A Rodrigues vector is the unit axis times tan(w / 2). The length 1 used below therefore
    // means 2 * 45 = 90 degrees.
    const double t = std::tan(w / 2);
    Mat3 M;
    core::RodriguesToMatrix({n[0] * t, n[1] * t, n[2] * t}, M);
    EXPECT_LT(MaxDiff(M, AxisAngleRotation(n, w)), 1e-14);
  }
  Mat3 M;
  core::RodriguesToMatrix({0, 0, 1}, M);
  EXPECT_LT(MaxDiff(M, Mat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}), 1e-16);
  core::RodriguesToMatrix({0, 0, 0}, M);
  EXPECT_EQ(M, core::Identity<3>());
}

TEST(MatExp3, OfAnAntisymmetricMatrixIsTheRotation) {
  for (const auto& [n, w] : AxisAngleCases()) {
    // The cross-product matrix of the axis times the angle. Its exponential series sums to the
    // rotation formula of AxisAngleRotation.
    const Mat3 A = {{{0, -w * n[2], w * n[1]}, {w * n[2], 0, -w * n[0]}, {-w * n[1], w * n[0], 0}}};
    Mat3 E;
    core::MatExp3(A, E);
    EXPECT_LT(MaxDiff(E, AxisAngleRotation(n, w)), 1e-13);
  }
  Mat3 E;
  // The zero matrix must give exactly the identity, so this comparison has no tolerance.
  core::MatExp3(Mat3{}, E);
  EXPECT_EQ(E, core::Identity<3>());
}

TEST(MatrixToAxisAngle, InvertsTheTransposedRotation) {
  auto cases = AxisAngleCases();
  // Angles at and near pi, where the quaternion's scalar part vanishes.
  for (double w : {Pi, Pi - 1e-12, Pi - 1e-9, Pi - 1e-6})
    for (const Vec3& n : {Vec3{1, 0, 0}, Vec3{0, 0.6, 0.8}, Vec3{0.48, -0.6, 0.64}, Vec3{-0.36, 0.48, 0.8}})
      cases.push_back({n, w});
  for (const auto& [n, w] : cases) {
    // The function describes a frame rotation, the transpose of the active one. Without the
    // transposition the axis would come back with the opposite sign.
    const Mat3 G = core::Transposed(AxisAngleRotation(n, w));
    Vec3 axis;
    double angle;
    core::MatrixToAxisAngle(G, axis, angle);
    EXPECT_NEAR(angle, w, 1e-6) << "w = " << w;
    EXPECT_NEAR(core::Norm(axis), 1.0, 1e-12);
    // Near pi the sign of the axis is free; the rotation must still be the same.
    EXPECT_LT(MaxDiff(core::Transposed(AxisAngleRotation(axis, angle)), G), 3e-6) << "w = " << w;
    // Below pi the axis is unique, so it can be compared directly; at pi both n and -n describe
    // the same rotation.
    if (w < 3.0) {
      EXPECT_NEAR(core::Dot(axis, n), 1.0, 1e-12);
    }
  }
}

TEST(MatrixToAxisAngle, GivesTheDocumentedAxesOfSimpleMatrices) {
  struct Case {
    Mat3 G;
    Vec3 axis;
    double angle;
  };
  // The identity has no axis of its own, and z is the fixed choice. The second matrix turns
  // vectors by +90 degrees about z, which read as a frame rotation has the axis -z. For the half
  // turn either sign would be valid, and the table pins the one returned.
  const Case cases[] = {
      {core::Identity<3>(), {0, 0, 1}, 0},
      {{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, -1}, Pi / 2},
      {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {-1, 0, 0}, Pi},
  };
  for (const Case& c : cases) {
    Vec3 axis;
    double angle;
    core::MatrixToAxisAngle(c.G, axis, angle);
    EXPECT_NEAR(angle, c.angle, 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], c.axis[i], 1e-15);
  }
}

// ---- inverses ----

TEST(MatInverse3, GivesTheInverse) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> d(-5, 5);
  for (int t = 0; t < 200; ++t) {
    Mat3 A;
    for (auto& row : A)
      for (double& v : row) v = d(gen);
    // Nearly singular matrices magnify rounding in the inverse, so the bound of 1e-10 could fail
    // without any error in the method.
    if (std::fabs(core::Det3(A)) < 1e-3) continue;
    EXPECT_LT(MaxDiff(core::MatMul(A, core::MatInverse3(A)), core::Identity<3>()), 1e-10);
  }
}

TEST(MatInverse3, RefusesASingularMatrixAndLeavesTheOutputAlone) {
  const Mat3 coplanar = {{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}};
  // Starts as the identity so that a partial write before the exception would be noticed.
  Mat3 Inv = core::Identity<3>();
  EXPECT_THROW(core::MatInverse3(coplanar, Inv), core::MathError);
  EXPECT_EQ(Inv, core::Identity<3>());
  EXPECT_THROW(core::MatInverse3(Mat3{}, Inv), core::MathError);
}

// Stiffness of a cubic crystal in 6 x 6 form: C11 and C12 fill the block of normal components, C44
// the shear diagonal, and the two parts are not coupled.
Mat6 CubicStiffness(double C11, double C12, double C44) {
  Mat6 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[i][j] = i == j ? C11 : C12;
  for (int i = 3; i < 6; ++i) C[i][i] = C44;
  return C;
}

TEST(InvertGaussJordan, GivesTheClosedFormCubicCompliance) {
  const double C11 = 166000, C12 = 64000, C44 = 79600;
  Mat6 S{};
  ASSERT_TRUE(core::InvertGaussJordan(6, CubicStiffness(C11, C12, C44), S));
  // Closed-form inverse of the normal block. D = 102000 * 294000, so S11 = 230000 / D is about
  // 7.7e-6; the tolerance is scaled by S11 because a fixed one near 1e-12 would be loose for
  // numbers this small.
  const double D = (C11 - C12) * (C11 + 2 * C12);
  const double S11 = (C11 + C12) / D, S12 = -C12 / D, S44 = 1 / C44;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double expected = 0;
      if (i < 3 && j < 3) expected = i == j ? S11 : S12;
      if (i >= 3 && i == j) expected = S44;
      EXPECT_NEAR(S[i][j], expected, 1e-12 * S11) << i << "," << j;
    }
}

// Checks A * Inv within the leading n x n block, as smaller systems are stored in the corner of a
// 6 x 6 matrix.
double MaxDiffFromIdentity(int n, const Mat6& A, const Mat6& Inv) {
  double worst = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += A[i][k] * Inv[k][j];
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
  return worst;
}

TEST(InvertGaussJordan, PivotsByMagnitude) {
  // A zero and a tiny leading element: elimination without exchange divides by them.
  struct Case {
    int n;
    Mat6 A;
  };
  Mat6 zeroCorner{}, tinyCorner{};
  const double z[4][4] = {{0, 2, 1, 0}, {1, 1, 0, 3}, {4, 0, 1, 1}, {0, 1, 5, 2}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) zeroCorner[i][j] = z[i][j];
  // Using 1e-17 as pivot would multiply the first row by 1e17, and the 1 in the second row would
  // be lost to rounding. Exchanging the rows avoids this.
  tinyCorner[0] = {1e-17, 1, 0, 0, 0, 0};
  tinyCorner[1] = {1, 1, 0, 0, 0, 0};
  for (const Case& c : {Case{4, zeroCorner}, Case{2, tinyCorner}}) {
    Mat6 Inv{};
    ASSERT_TRUE(core::InvertGaussJordan(c.n, c.A, Inv));
    EXPECT_LT(MaxDiffFromIdentity(c.n, c.A, Inv), 1e-14);
  }
}

TEST(InvertGaussJordan, ReportsSingularMatricesAndLeavesTheOutputAlone) {
  Mat6 zeroColumn = CubicStiffness(166000, 64000, 79600);
  for (auto& row : zeroColumn) row[4] = 0;
  Mat6 nearlyDependent = CubicStiffness(166000, 64000, 79600);
  nearlyDependent[1] = nearlyDependent[0];
  // The 1e-9 adds no rank, since the last row has its one entry in the same column. The matrix
  // stays singular although no two rows are equal.
  nearlyDependent[1][5] = 1e-9;  // rows 1 and 2 differ only by rounding noise
  // Comparisons with NaN are false, so a test for a pivot that is too small can let it pass; this
  // case makes sure that it is refused.
  Mat6 notFinite = CubicStiffness(166000, 64000, NAN);
  for (const Mat6& A : {zeroColumn, nearlyDependent, notFinite, Mat6{}}) {
    Mat6 Inv = CubicStiffness(1, 2, 3);
    EXPECT_FALSE(core::InvertGaussJordan(6, A, Inv));
    EXPECT_EQ(Inv, CubicStiffness(1, 2, 3));
  }
  Mat6 Inv{};
  // Sizes outside 1 to 6 do not fit the fixed storage and are refused rather than read out of
  // bounds.
  EXPECT_FALSE(core::InvertGaussJordan(7, core::Identity<6>(), Inv));
  EXPECT_FALSE(core::InvertGaussJordan(0, core::Identity<6>(), Inv));
}

// ---- specimen tilts ----

TEST(TiltsToNormal, TurnsTheThirdAxisByMinusTheTilts) {
  // tX stops at ±80 because at ±90 the normal lies along the y axis and tY can no longer be
  // recovered. tY may reach ±90.
  for (double tX = -80; tX <= 80; tX += 20)
    for (double tY = -90; tY <= 90; tY += 15) {
      // The tilt about x is applied first, then the one about y; the other order gives a different
      // normal when both are nonzero.
      const Vec3 expected = core::MatVec(AxisAngleRotation({0, 1, 0}, -tY * Pi / 180),
                                         core::MatVec(AxisAngleRotation({1, 0, 0}, -tX * Pi / 180), Vec3{0, 0, 1}));
      const Vec3 N = core::TiltsToNormal(tX, tY);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(N[i], expected[i], 1e-15);
      double backX, backY;
      core::NormalToTilts(N, backX, backY);
      EXPECT_NEAR(backX, tX, 1e-9);
      EXPECT_NEAR(backY, tY, 1e-6);  // arcsin is ill-conditioned at ±90°
    }
  // These single tilts fix the signs by hand: +30 about x moves the normal towards +y, and +30
  // about y moves it towards -x.
  const Vec3 n30 = core::TiltsToNormal(30, 0);
  EXPECT_NEAR(n30[1], 0.5, 1e-15);
  EXPECT_NEAR(n30[2], std::sqrt(0.75), 1e-15);
  const Vec3 m30 = core::TiltsToNormal(0, 30);
  EXPECT_NEAR(m30[0], -0.5, 1e-15);
}

TEST(NormalToTilts, RefusesANormalWithoutTilts) {
  double tX = 7, tY = 8;
  EXPECT_THROW(core::NormalToTilts({0, 1, 0}, tX, tY), core::MathError);
  // A second component above 1 has no arc sine, so the normal is refused instead of being clamped.
  EXPECT_THROW(core::NormalToTilts({0, 1.5, 0.1}, tX, tY), core::MathError);
  core::NormalToTilts({0, 0, 1}, tX, tY);
  EXPECT_EQ(tX, 0);
  EXPECT_EQ(tY, 0);
}

// ---- reciprocal-vector helpers ----

TEST(MillerToReciprocal, GivesVectorsDualToTheLattice) {
  // The lattice is oblique, so its inverse differs from the inverse of its transpose and a mix-up
  // of rows and columns would show.
  const Mat3 L = {{{3, 0, 0}, {-1.5, 2.598076211353316, 0}, {0.4, 0.3, 5}}};  // rows a, b, c
  const Mat3 Rec = core::MatInverse3(L);
  for (core::Hkl hkl : {core::Hkl{1, 0, 0}, core::Hkl{1, -1, 2}, core::Hkl{-3, 4, 7}}) {
    Vec3 g;
    core::MillerToReciprocal(Rec, hkl, g);
    // a_i · g = h_i: the defining property of the reciprocal basis.
    const Vec3 back = core::MatVec(L, g);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], hkl[i], 1e-13);
  }
}

TEST(RotateVector, TakesCrystalVectorsIntoTheMicroscopeFrame) {
  // With a symmetric matrix, G and its transpose would give the same result and the direction of
  // the rotation would go untested.
  const Mat3 G = core::EulerToMatrix(0.4, 1.1, 2.3);  // not symmetric
  const Vec3 microscope = {0.3, -0.7, 0.2};
  Vec3 v = core::MatVec(G, microscope);  // crystal components
  // Works in place and applies the transpose of G, which undoes the product above.
  core::RotateVector(v, G);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], microscope[i], 1e-15);
}

TEST(UnitCrossProduct, FailsBelowItsThresholdAndLeavesTheOutput) {
  Vec3 C = {9, 9, 9};
  bool failed = true;
  core::UnitCrossProduct({2, 0, 0}, {0, 0, 3}, C, failed);
  EXPECT_FALSE(failed);
  // The cross product is (0, -6, 0), so the result shows both the scaling to unit length and the
  // sign given by the order of the factors.
  EXPECT_EQ(C, (Vec3{0, -1, 0}));

  C = {9, 9, 9};
  // The product has length 0.99e-5 here and 1.01e-5 in the next case, which brackets the limit
  // below which the vectors count as parallel. The 9s show that C is not touched on failure.
  core::UnitCrossProduct({1, 0, 0}, {1, 0.99e-5, 0}, C, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(C, (Vec3{9, 9, 9}));

  core::UnitCrossProduct({1, 0, 0}, {1, 1.01e-5, 0}, C, failed);
  EXPECT_FALSE(failed);
  EXPECT_NEAR(C[2], 1.0, 1e-15);
}

}  // namespace
