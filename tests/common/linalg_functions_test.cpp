// The orientation conversions under both rules against the round trip through their forward
// forms (the Bunge matrix, the normal of two tilts), at the degenerate inputs where the rules
// part: Phi near 0 and pi, a normal along the second axis. The six-component layout of symmetric
// tensors, and the two forms of the determinant.
#include "common/linalg_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

namespace mirvo::la {
namespace {

double MaxDiff(const Mat3& A, const Mat3& B) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

const char* RuleName(AngleRule rule) { return rule == AngleRule::MainProgram ? "MainProgram" : "Solver"; }

struct EulerCase {
  const char* name;
  double phi1, Phi, phi2;
};

// Around the threshold 1e-7 of both rules, and at the poles themselves. "Split" cases put one
// element of a pair above the threshold and the other below it.
const EulerCase kEulerCases[] = {
    {"Regular", 0.7, 1.1, 2.3},
    {"NegativeAnglesComeBackIncreasedByTwoPi", -0.3, 1.0, -0.5},
    {"PhiZero", 0.3, 0.0, 0.5},
    {"PhiOneEMinus13", 0.3, 1e-13, 0.5},
    {"PhiOneEMinus9", 0.3, 1e-9, 0.5},
    {"PhiFiveEMinus8", 0.3, 5e-8, 0.5},
    {"PhiJustAboveTheThreshold", 0.3, 1.5e-7, 0.5},
    {"PhiJustAboveTheThresholdSplit", 0.3, 1.2e-7, 1.12},
    {"PhiTwoEMinus7", 2.0, 2e-7, 4.0},
    {"PhiOneEMinus6", 0.3, 1e-6, 0.5},
    {"PhiOneEMinus3Split", 0.3, 1e-3, kHalfPi - 5e-5},
    {"PhiQuarterTurnSplit", 0.3, kHalfPi, kHalfPi - 5e-8},
    {"PhiPi", 0.9, kPi, 0.5},
    {"PhiPiLessOneEMinus9", 0.9, kPi - 1e-9, 0.5},
    {"PhiPiLessThresholdSplit", 0.3, kPi - 1.2e-7, 1.12},
    {"PhiPiLessOneEMinus6", 5.0, kPi - 1e-6, 3.0},
};

class EulerRules : public ::testing::TestWithParam<std::tuple<EulerCase, AngleRule>> {};

TEST_P(EulerRules, AnglesInRangeRebuildTheMatrix) {
  const auto& [c, rule] = GetParam();
  const Mat3 G = EulerToMatrix(c.phi1, c.Phi, c.phi2);
  double phi1 = -1, Phi = -1, phi2 = -1;
  MatrixToEuler(G, phi1, Phi, phi2, rule);
  EXPECT_GE(phi1, 0.0);
  EXPECT_LT(phi1, kTwoPi);
  EXPECT_GE(Phi, 0.0);
  EXPECT_LE(Phi, kPi);
  EXPECT_GE(phi2, 0.0);
  EXPECT_LT(phi2, kTwoPi);
  // Within the threshold the angles cannot tell phi1 from phi2 and the rebuilt matrix misses the
  // elements of size sin Phi (below 1.5e-7); elsewhere only the arc cosine's rounding is left,
  // eps / sin Phi.
  const double tol = std::fabs(std::sin(c.Phi)) > 1e-3 ? 1e-12 : 3e-7;
  EXPECT_LT(MaxDiff(EulerToMatrix(phi1, Phi, phi2), G), tol) << phi1 << " " << Phi << " " << phi2;
}

INSTANTIATE_TEST_SUITE_P(Table, EulerRules,
                         ::testing::Combine(::testing::ValuesIn(kEulerCases),
                                            ::testing::Values(AngleRule::MainProgram, AngleRule::Solver)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + RuleName(std::get<1>(info.param));
                         });

TEST(EulerRules, AgreeAwayFromThePoles) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> full(0.0, kTwoPi), mid(1e-3, kPi - 1e-3);
  for (int i = 0; i < 500; ++i) {
    const double a = full(gen), b = mid(gen), c = full(gen);
    const Mat3 G = EulerToMatrix(a, b, c);
    double m[3], s[3];
    MatrixToEuler(G, m[0], m[1], m[2], AngleRule::MainProgram);
    MatrixToEuler(G, s[0], s[1], s[2], AngleRule::Solver);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], s[k], 1e-12 / std::sin(b)) << a << " " << b << " " << c;
  }
}

// The normal of two tilts (radians), written out from its definition: (0, 0, 1) turned by −tX
// about the first axis, then by −tY about the second.
Vec3 NormalOfTilts(double tX, double tY) {
  return {-std::cos(tX) * std::sin(tY), std::sin(tX), std::cos(tX) * std::cos(tY)};
}

struct TiltCase {
  const char* name;
  Vec3 normal;
  bool alongSecondAxis;  // no second tilt: the rules part
  double tol;            // of the rebuilt normal
};

std::vector<TiltCase> TiltCases() {
  const double d = kDegree;
  const double n = std::sqrt(1.0 + 2e-18);
  return {
      {"Untilted", {0, 0, 1}, false, 1e-15},
      {"TiltX30", NormalOfTilts(30 * d, 0), false, 1e-15},
      {"TiltY30", NormalOfTilts(0, 30 * d), false, 1e-15},
      {"BothTilts", NormalOfTilts(30 * d, 20 * d), false, 1e-15},
      {"BothTiltsNegative", NormalOfTilts(-12 * d, -45 * d), false, 1e-15},
      {"SteepTilts", NormalOfTilts(70 * d, -35 * d), false, 1e-15},
      {"TiltX90", NormalOfTilts(90 * d, 0), false, 1e-15},
      // 1e-9 off the second axis: N2 rounds to 1, so TiltX = 90° carries the normal within 1.5e-9.
      {"NearlyAlongSecondAxis", {1e-9 / n, 1 / n, 1e-9 / n}, false, 2e-9},
      {"AlongSecondAxis", {0, 1, 0}, true, 1e-16},
      {"AlongMinusSecondAxis", {0, -1, 0}, true, 1e-16},
  };
}

class TiltRules : public ::testing::TestWithParam<std::tuple<TiltCase, AngleRule>> {};

TEST_P(TiltRules, RebuildTheNormalOrRefuseIt) {
  const auto& [c, rule] = GetParam();
  double tX = 7, tY = 7;
  if (c.alongSecondAxis && rule == AngleRule::MainProgram) {
    // The windows catch it and say that the normal gives no tilts; nothing is written.
    EXPECT_THROW(NormalToTilts(c.normal, tX, tY, rule), MathError);
    EXPECT_EQ(tX, 7);
    EXPECT_EQ(tY, 7);
    return;
  }
  NormalToTilts(c.normal, tX, tY, rule);
  EXPECT_LE(std::fabs(tX), kHalfPi);
  EXPECT_LE(std::fabs(tY), kHalfPi);
  // Along the second axis the solver's tilts are (±90°, 0), whose normal is that axis.
  if (c.alongSecondAxis) {
    EXPECT_EQ(tY, 0.0);
  }
  const Vec3 back = NormalOfTilts(tX, tY);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.normal[i], c.tol) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, TiltRules,
                         ::testing::Combine(::testing::ValuesIn(TiltCases()),
                                            ::testing::Values(AngleRule::MainProgram, AngleRule::Solver)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + RuleName(std::get<1>(info.param));
                         });

TEST(TiltRules, AgreeOnTiltedNormals) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> tilt(-1.5, 1.5);
  for (int i = 0; i < 500; ++i) {
    const Vec3 N = NormalOfTilts(tilt(gen), tilt(gen));
    double mx, my, sx, sy;
    NormalToTilts(N, mx, my, AngleRule::MainProgram);
    NormalToTilts(N, sx, sy, AngleRule::Solver);
    EXPECT_NEAR(mx, sx, 1e-12);
    EXPECT_NEAR(my, sy, 1e-12);
  }
}

// Component k of the six stands at the (row, column) pairs of its name, and nowhere else.
TEST(SixComponents, StandAtThePlacesOfTheirNamesAndComeBack) {
  const int places[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};  // 11 22 33 23 13 12
  for (int k = 0; k < 6; ++k) {
    std::array<double, 6> unit{};
    unit[k] = 1.0;
    const Mat3 S = SymmetricFromSix(unit);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const bool here = (i == places[k][0] && j == places[k][1]) || (i == places[k][1] && j == places[k][0]);
        EXPECT_EQ(S[i][j], here ? 1.0 : 0.0) << k << " " << i << " " << j;
      }
  }
  const std::array<double, 6> s{1.5, -2.0, 0.25, 3.0, -0.75, 4.5};
  EXPECT_EQ(SixFromSymmetric(SymmetricFromSix(s)), s);
  // The double contraction S:S counts each shear component twice.
  const Mat3 S = SymmetricFromSix(s.data());
  double contraction = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) contraction += S[i][j] * S[i][j];
  EXPECT_DOUBLE_EQ(contraction,
                   s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + 2 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

// The determinant in both of its forms: exact where every product and sum is (small integers,
// powers of two), and within rounding of each other elsewhere.
struct DeterminantCase {
  const char* name;
  Mat3 A;
  double det;
};

const DeterminantCase kDeterminants[] = {
    {"Identity", Identity<3>(), 1},
    {"OddPermutation", {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, -1},
    {"CyclicPermutation", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, 1},
    {"UpperTriangular", {{{2, 3, 5}, {0, 7, 11}, {0, 0, 13}}}, 182},
    {"LowerTriangular", {{{-2, 0, 0}, {4, 3, 0}, {1, -6, 5}}}, -30},
    {"General", {{{2, -1, 3}, {4, 0, -2}, {1, 5, 1}}}, 86},
    {"SingularRowsInProgression", {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 0},
    {"TinyPowersOfTwo", {{{0x1p-40, 0x1p-41, 0}, {0, 0x1p-40, 0}, {0x1p-42, 0, 0x1p-40}}}, 0x1p-120},
};

class Determinants : public ::testing::TestWithParam<DeterminantCase> {};

TEST_P(Determinants, BothFormsGiveTheExactValue) {
  const DeterminantCase& c = GetParam();
  EXPECT_EQ(Det3(c.A), c.det);
  EXPECT_EQ(Det3FirstRow(c.A), c.det);
  // Swapping two rows changes the sign, in either form.
  const Mat3 swapped{c.A[1], c.A[0], c.A[2]};
  EXPECT_EQ(Det3(swapped), -c.det);
  EXPECT_EQ(Det3FirstRow(swapped), -c.det);
}

INSTANTIATE_TEST_SUITE_P(Table, Determinants, ::testing::ValuesIn(kDeterminants),
                         [](const auto& info) { return std::string(info.param.name); });

// Why MatInverse3 refuses a matrix: singular rows, at any scale, are told from regular ones whose
// determinant or inverse leaves the range of double, and MatInverse3's message says which.
struct InverseFailureCase {
  const char* name;
  Mat3 A;
  InverseFailure failure;
  const char* words;  // of MatInverse3's message; none for an invertible matrix
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const InverseFailureCase kInverseFailures[] = {
    {"Regular", {{{2, -1, 3}, {4, 0, -2}, {1, 5, 1}}}, InverseFailure::None, nullptr},
    {"RegularAtTheEdgesOfTheRange", {{{1e150, 0, 0}, {0, 1e150, 0}, {0, 0, 1e-290}}}, InverseFailure::None, nullptr},
    {"NotANumber", {{{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}}}, InverseFailure::NotFinite, "not a finite number"},
    {"Infinite", {{{1, 0, 0}, {0, 1, 0}, {0, 0, -kInf}}}, InverseFailure::NotFinite, "not a finite number"},
    {"ZeroRow", {{{12.5, -0.25, 0}, {0, 0, 0}, {0, 0, 25.75}}}, InverseFailure::Singular, "its determinant is zero"},
    {"RowsInProgression", {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, InverseFailure::Singular, "its determinant is zero"},
    // Terms of 2^3000 overflow, and their difference is no number; scaled, the rows are those of
    // the progression, and singular.
    {"HugeRowsInProgression",
     {{{0x1p1000, 0x1p1001, 3 * 0x1p1000},
       {4 * 0x1p1000, 5 * 0x1p1000, 6 * 0x1p1000},
       {7 * 0x1p1000, 8 * 0x1p1000, 9 * 0x1p1000}}},
     InverseFailure::Singular,
     "its determinant is zero"},
    {"TinyRowsInProgression",
     {{{0x1p-1000, 0x1p-999, 3 * 0x1p-1000},
       {4 * 0x1p-1000, 5 * 0x1p-1000, 6 * 0x1p-1000},
       {7 * 0x1p-1000, 8 * 0x1p-1000, 9 * 0x1p-1000}}},
     InverseFailure::Singular,
     "its determinant is zero"},
    {"VolumeOverflows",
     {{{12.5, -0.25, 0}, {0, 1e308, 0}, {0, 0, 25.75}}},
     InverseFailure::DeterminantBeyondRange,
     "its determinant cannot be computed"},
    {"VolumeUnderflowsToZero",
     {{{1e-120, 0, 0}, {0, 1e-120, 0}, {0, 0, 1e-120}}},
     InverseFailure::DeterminantBeyondRange,
     "its determinant cannot be computed"},
    // Two terms of opposite signs overflow: the sum is no number, the matrix regular.
    {"OpposedTermsOverflow",
     {{{1e200, 1e200, 0}, {1e200, 2e200, 0}, {0, 0, 1e200}}},
     InverseFailure::DeterminantBeyondRange,
     "its determinant cannot be computed"},
    {"ReciprocalOfASubnormalVolume",
     {{{12.5, -0.25, 0}, {0, 1e-320, 0}, {0, 0, 25.75}}},
     InverseFailure::InverseBeyondRange,
     "its inverse cannot be computed"},
    // The determinant 1e20 (1e-300 times 1e160, then times 1e160) is a double, and so is the inverse
    // diag(1e300, 1e-160, 1e-160); the cofactor 1e320 is not.
    {"CofactorOverflows",
     {{{1e-300, 0, 0}, {0, 1e160, 0}, {0, 0, 1e160}}},
     InverseFailure::InverseBeyondRange,
     "its inverse cannot be computed"},
};

class InverseFailures : public ::testing::TestWithParam<InverseFailureCase> {};

TEST_P(InverseFailures, NameTheCauseOfARefusedInverse) {
  const InverseFailureCase& c = GetParam();
  EXPECT_EQ(InverseFailureOf(c.A), c.failure);
  const Mat3 untouched{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}};
  Mat3 Inv = untouched;
  if (c.words == nullptr) {
    ASSERT_NO_THROW(MatInverse3(c.A, Inv));
    for (const auto& row : Inv)
      for (double v : row) EXPECT_TRUE(std::isfinite(v));
    return;
  }
  try {
    MatInverse3(c.A, Inv);
    ADD_FAILURE() << "no refusal";
  } catch (const MathError& e) {
    EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
  }
  EXPECT_EQ(Inv, untouched);
}

INSTANTIATE_TEST_SUITE_P(Table, InverseFailures, ::testing::ValuesIn(kInverseFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Determinants, FormsAgreeWithinRoundingOnRandomMatrices) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 0; n < 200; ++n) {
    Mat3 A;
    for (auto& row : A)
      for (double& v : row) v = u(gen);
    // Each form is within a few rounding units of the product of the row lengths (Hadamard's
    // bound on every term), and so of each other.
    const double bound = 16 * 2.220446049250313e-16 * Norm(A[0]) * Norm(A[1]) * Norm(A[2]);
    EXPECT_NEAR(Det3FirstRow(A), Det3(A), bound) << n;
  }
}

}  // namespace
}  // namespace mirvo::la
