// Lattice-parameter convention, strained lattice, specimen-frame strain and the calculator's box
// rules, checked against textbook cell formulas and frame invariants.
#include "common/number_syntax.h"
#include "common/real_text.h"
#include "core/calculator_text.h"
#include "core/lattice_calculator.h"
#include "core/orientation_conversion.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace mirvo::core {
namespace {

// Exercises the unit-cell and strain calculator from the math up to the text in its input boxes.
// Cell parameters go through ParamToAbas into a basis whose rows are the lattice vectors, and
// AbasToParam closes the loop; strains are applied to such a basis or rotated into the specimen
// frame. Expected values come from closed formulas, rotation invariants or the standard library's
// number formatting, so the code under test is not compared with itself. Random tests use fixed
// seeds and therefore repeat the same sequence on each run.
constexpr double kDeg = Pi / 180;

// Rows of expected are the vectors a, b and c: a lies along x, b in the xy plane, and c takes the
// remaining direction with positive z.
struct CellCase {
  LatticeParameters p;
  Mat3 expected;
};

class ParamToAbasExamples : public ::testing::TestWithParam<CellCase> {};

TEST_P(ParamToAbasExamples, GivesTheConventionalVectors) {
  Mat3 basis{};
  ASSERT_EQ(ParamToAbas(GetParam().p, basis), CellStatus::Ok);
  // The tolerance matches expected values typed to six decimals: 3·sin 120° is 2.5980762 but is
  // written 2.598076.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(basis[i][j], GetParam().expected[i][j], 5e-7) << i << "," << j;
  // The components the convention fixes are exact zeros, not rounding noise.
  EXPECT_EQ(basis[0][1], 0.0);
  EXPECT_EQ(basis[0][2], 0.0);
  EXPECT_EQ(basis[1][2], 0.0);
}

// The third cell has no right angle, so each formula for c is exercised: x = 7·cos 85° = 0.610090,
// y = 7·(cos 80° − cos 85°·cos 95°)/sin 95° = 1.273556, and z is what is left of the length 7.
INSTANTIATE_TEST_SUITE_P(
    Cells, ParamToAbasExamples,
    ::testing::Values(CellCase{{3.62, 3.62, 3.62, 90, 90, 90}, Mat3{{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}}},
                      CellCase{{3, 3, 5, 90, 90, 120}, Mat3{{{3, 0, 0}, {-1.5, 2.598076, 0}, {0, 0, 5}}}},
                      CellCase{{5, 6, 7, 80, 85, 95},
                               Mat3{{{5, 0, 0},
                                     {6 * std::cos(95 * kDeg), 6 * std::sin(95 * kDeg), 0},
                                     {0.610090, 1.273556, 6.856081}}}}),
    [](const auto& info) { return mirvo::test::CaseName(info.param.p); });

// Random valid cells: the metric tensor and the volume are the textbook ones, the basis is
// right-handed, and AbasToParam gives the parameters back.
TEST(ParamToAbas, MetricVolumeAndRoundTripOverRandomCells) {
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<double> length(0.5, 30), angle(35, 145);
  int tested = 0;
  // Only cells that reach the full checks are counted, so rejected draws do not thin out the
  // coverage.
  while (tested < 500) {
    const LatticeParameters p{length(rng), length(rng), length(rng), angle(rng), angle(rng), angle(rng)};
    const double ca = std::cos(p[3] * kDeg), cb = std::cos(p[4] * kDeg), cg = std::cos(p[5] * kDeg);
    // This is (V/abc)²: 1 for three right angles, and zero or negative when the angles cannot
    // close a cell. Angles 30°, 30°, 90° give 1 − 0.75 − 0.75 = −0.5.
    const double volumeFactor = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
    Mat3 L{};
    const CellStatus status = ParamToAbas(p, L);
    if (volumeFactor <= 1e-6) {  // too flat to test the round trip
      // Between 0 and 1e-6 no status is asserted, because rounding decides the outcome there.
      if (volumeFactor <= 0) {
        EXPECT_EQ(status, CellStatus::NoCell);
      }
      continue;
    }
    ASSERT_EQ(status, CellStatus::Ok);
    ++tested;
    // Entry (i, j) is the dot product of vectors i and j, for example a·b = |a||b|cos γ. It does
    // not depend on how the basis is oriented, so the orientation needs the checks further down.
    const double metric[3][3] = {{p[0] * p[0], p[0] * p[1] * cg, p[0] * p[2] * cb},
                                 {p[0] * p[1] * cg, p[1] * p[1], p[1] * p[2] * ca},
                                 {p[0] * p[2] * cb, p[1] * p[2] * ca, p[2] * p[2]}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(Dot(L[i], L[j]), metric[i][j], 1e-9 * (1 + std::fabs(metric[i][i])));
    const double volume = p[0] * p[1] * p[2] * std::sqrt(volumeFactor);
    // Det3 is signed, so comparing it with a positive volume also proves that the basis is
    // right-handed.
    EXPECT_NEAR(Det3(L), volume, 1e-9 * volume);
    EXPECT_GT(L[2][2], 0);
    LatticeParameters back{};
    ASSERT_TRUE(AbasToParam(L, back));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], p[i], 1e-8 * (1 + p[i]));
  }
}

struct BadCell {
  const char* name;
  LatticeParameters p;
  CellStatus status;
};

class ParamToAbasRefuses : public ::testing::TestWithParam<BadCell> {};

TEST_P(ParamToAbasRefuses, WithAStatusAndTheBasisUntouched) {
  Mat3 basis{};
  // The sevens are a marker: any write to the basis before a refusal would show up in the
  // comparison below.
  for (auto& row : basis) row = {7, 7, 7};
  const Mat3 before = basis;
  EXPECT_EQ(ParamToAbas(GetParam().p, basis), GetParam().status);
  EXPECT_EQ(basis, before);
  EXPECT_FALSE(CellStatusMessage(GetParam().status).empty());
}

// Gamma of 0° or 180° makes a and b parallel and has its own status. The NoCell angles each look
// valid alone, but two of them add up to less than the third: 60 + 60 < 150.
INSTANTIATE_TEST_SUITE_P(Degenerate, ParamToAbasRefuses,
                         ::testing::Values(BadCell{"GammaZero", {3, 3, 3, 90, 90, 0}, CellStatus::FlatGamma},
                                           BadCell{"Gamma180", {3, 3, 3, 90, 90, 180}, CellStatus::FlatGamma},
                                           BadCell{"AnglesCloseNoCell", {3, 4, 5, 30, 30, 90}, CellStatus::NoCell},
                                           BadCell{"AngleSumTooSmall", {3, 4, 5, 60, 60, 150}, CellStatus::NoCell},
                                           BadCell{"ZeroLength", {0, 4, 5, 90, 90, 90}, CellStatus::BadLength},
                                           BadCell{"NegativeLength", {3, -4, 5, 90, 90, 90}, CellStatus::BadLength}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AbasToParam, ZeroVectorGivesLengthsAndZeroAngles) {
  const Mat3 basis{{{3, 0, 0}, {0, 0, 0}, {0, 1, 4}}};
  LatticeParameters p{9, 9, 9, 9, 9, 9};
  // False does not mean untouched here: the nines must be overwritten. All three angles become 0,
  // even the one between the first and third vectors, which are both nonzero and perpendicular.
  EXPECT_FALSE(AbasToParam(basis, p));
  EXPECT_DOUBLE_EQ(p[0], 3);
  EXPECT_DOUBLE_EQ(p[1], 0);
  EXPECT_DOUBLE_EQ(p[2], std::sqrt(17.0));
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[4], 0);
  EXPECT_EQ(p[5], 0);
}

TEST(StrainedLattice, ShearOfACubicCell) {
  Mat3 L{};
  ASSERT_EQ(ParamToAbas({3.62, 3.62, 3.62, 90, 90, 90}, L), CellStatus::Ok);
  // The sixth component is the tensor shear e12, not the doubled engineering shear: the x vector
  // gains 3.62 · 0.001 = 0.00362 along y.
  const Mat3 strained = StrainedLattice(L, StrainFromComponents({0, 0, 0, 0, 0, 10e-4}));
  EXPECT_NEAR(strained[0][0], 3.62, 1e-12);
  EXPECT_NEAR(strained[0][1], 0.00362, 1e-12);
  EXPECT_NEAR(strained[0][2], 0, 1e-12);
  LatticeParameters p{};
  ASSERT_TRUE(AbasToParam(strained, p));
  // The length grows only in second order, 3.62·√(1 + 1e-6) = 3.6200018, while the angle changes
  // in first order, to arccos 0.002 = 89.88541°.
  EXPECT_EQ(MaskText(p[0], 6), "3.620002");
  EXPECT_EQ(MaskText(p[5], 5), "89.88541");
  // Textbook: cos gamma' = 2 e12 / (1 + e12²) for a pure shear of two equal vectors.
  EXPECT_NEAR(std::cos(p[5] * kDeg), 2 * 10e-4 / (1 + 1e-6), 1e-12);
}

double Trace(const Mat3& m) { return m[0][0] + m[1][1] + m[2][2]; }
// Together with the trace and the determinant, this fixes the eigenvalues of a symmetric tensor,
// so a rotation must keep all three.
double Frobenius(const Mat3& m) {
  double s = 0;
  for (auto& r : m)
    for (double v : r) s += v * v;
  return std::sqrt(s);
}

// Any orientation and any pair of tilts: the specimen-frame strain has the invariants of the
// crystal-frame one, and its (3,3) element is the strain along the specimen normal.
TEST(StrainInSpecimen, KeepsInvariantsAndMeasuresAlongTheNormal) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> euler(0, 360), tilt(-60, 60), e(-0.01, 0.01);
  for (int n = 0; n < 300; ++n) {
    // The middle Euler angle is halved because its range is 0° to 180°.
    const Vec3 angles{euler(rng), euler(rng) / 2, euler(rng)};
    const double tX = tilt(rng), tY = tilt(rng);
    const Vec3 normal = TiltsToNormal(tX, tY);
    const Mat3 eps = StrainFromComponents({e(rng), e(rng), e(rng), e(rng), e(rng), e(rng)});
    const Mat3 es = StrainInSpecimen(eps, angles, normal);
    EXPECT_NEAR(Trace(es), Trace(eps), 1e-15);
    EXPECT_NEAR(Det3(es), Det3(eps), 1e-17);
    EXPECT_NEAR(Frobenius(es), Frobenius(eps), 1e-15);
    // EulerToMatrix takes radians, whereas StrainInSpecimen above received the same angles in
    // degrees.
    const Mat3 G = EulerToMatrix(angles[0] * kDeg, angles[1] * kDeg, angles[2] * kDeg);
    const Vec3 nc = MatVec(G, normal);  // the normal in crystal components
    EXPECT_NEAR(es[2][2], Dot(nc, MatVec(eps, nc)), 1e-15);
  }
}

TEST(StrainInSpecimen, IdentityOrientationUntiltedKeepsTheTensor) {
  // Six different components, so that swapped axes or a lost sign would be noticed.
  const Mat3 eps = StrainFromComponents({1e-3, -2e-3, 5e-4, 3e-4, -7e-4, 2e-4});
  const Mat3 es = StrainInSpecimen(eps, {0, 0, 0}, {0, 0, 1});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(es[i][j], eps[i][j], 1e-18);
}

struct BoxCase {
  CalcBox kind;
  const char* typed;
  const char* shown;
  int beeps;
};

class CalculatorBoxRule : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CalculatorBoxRule, CorrectsWithABeep) {
  const BoxCheck check = CheckCalculatorBox(GetParam().kind, GetParam().typed);
  EXPECT_EQ(check.text, GetParam().shown);
  EXPECT_EQ(check.beeps, GetParam().beeps);
}

// GoogleTest needs unique names, and typed texts may be empty or differ only in punctuation, so
// the index and the box kind go in as well.
std::string BoxCaseName(const ::testing::TestParamInfo<BoxCase>& info) {
  std::string kind;
  switch (info.param.kind) {
    case CalcBox::Vector:
      kind = "Vector";
      break;
    case CalcBox::Length:
      kind = "Length";
      break;
    case CalcBox::Angle:
      kind = "Angle";
      break;
    case CalcBox::Strain:
      kind = "Strain";
      break;
  }
  return mirvo::test::CaseName(info.index, kind + " " + info.param.typed);
}

// Each correction beeps once: "12345q" beeps for the stray letter and again for exceeding 9999.
// Accepted text stays exactly as typed, decimal comma included.
INSTANTIATE_TEST_SUITE_P(
    Boxes, CalculatorBoxRule,
    ::testing::Values(BoxCase{CalcBox::Vector, "", "0.000000", 1}, BoxCase{CalcBox::Vector, "1,5", "1,5", 0},
                      BoxCase{CalcBox::Vector, "2.5x", "2.500000", 1},
                      BoxCase{CalcBox::Vector, "-10000", "-9999.000000", 1},
                      BoxCase{CalcBox::Vector, "12345q", "9999.000000", 2}, BoxCase{CalcBox::Length, "-5", "0", 1},
                      BoxCase{CalcBox::Length, "10000", "9999.000000", 1},
                      BoxCase{CalcBox::Angle, "200", "180.00000", 1}, BoxCase{CalcBox::Angle, "90", "90", 0},
                      BoxCase{CalcBox::Angle, "-1", "0", 1}, BoxCase{CalcBox::Strain, "1000", "999.9", 1},
                      BoxCase{CalcBox::Strain, "-1000", "-999.9", 1}, BoxCase{CalcBox::Strain, "-", "0.0", 1}),
    BoxCaseName);

TEST(CalculatorText, MasksAndShortTexts) {
  // A negative value that rounds to zero must lose its minus sign.
  EXPECT_EQ(MaskText(-1e-9, 6), "0.000000");
  EXPECT_EQ(MaskText(-1.5, 1, ','), "-1,5");
  EXPECT_EQ(ShortRealText(22.356918f), "22.35692");
  // The literal is already exactly 20 as a float, so no trailing digits can appear.
  EXPECT_EQ(ShortRealText(20.000000000000004f), "20");
  EXPECT_EQ(ShortRealText(-0.0000123f), "-1.23E-05");
  EXPECT_EQ(ShortRealText(1.5e8f), "1.5E+08");
  EXPECT_EQ(LongRealText(45.123456789012345), "45.1234567890123");
  EXPECT_TRUE(IsNumberText(" -2e3 ", NumberSource::Typed));
  EXPECT_FALSE(IsNumberText("1.2.3", NumberSource::Typed));
  EXPECT_FALSE(IsNumberText("e5", NumberSource::Typed));
}

// The short texts follow printf's %G (std::to_chars general form, exponent in capitals): the
// choice between fixed and exponent form is made on the value as rounded to the digits shown, so
// the single nearest 0.0001 (9.99999975e-05) reads "0.0001". Values on both sides of every decade.
TEST(CalculatorText, ShortTextsAgreeWithTheGeneralFormAtEveryDecade) {
  auto general = [](double v, int digits) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits);
    std::string text(buffer, r.ptr);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // The factors just below 1 and 10 round up into the next decade at 7 or 15 digits, where the
  // choice of form can flip: 9999999.6 becomes the float 10000000 and needs the exponent form.
  for (int e = -9; e <= 9; ++e)
    for (double m : {1.0, 0.99999999, 1.00000001, 0.9999999999999999, 9.9999996, 1.5})
      for (double sign : {1.0, -1.0}) {
        const double v = sign * m * std::pow(10.0, e);
        const float f = static_cast<float>(v);
        // The float is widened without loss, so both sides round the same value; passing v instead
        // would compare different numbers.
        EXPECT_EQ(ShortRealText(f), general(static_cast<double>(f), 7)) << v;
        EXPECT_EQ(LongRealText(v), general(v, 15)) << v;
      }
  EXPECT_EQ(ShortRealText(0.0001f), "0.0001");
}

}  // namespace
}  // namespace mirvo::core
