// The two calculator windows without widgets: what their boxes show after loading and after each
// button, with a recording platform double for beeps and messages.
#include "model/platform_services_double.h"
#include "core/calculator_text.h"
#include "core/lattice_calculator_model.h"
#include "common/number_text.h"
#include "core/orientation_calculator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo::core {
namespace {

// Radians per degree. The window state and its boxes hold degrees, while EulerToMatrix takes
// radians.
constexpr double kDeg = Pi / 180;

class LatticeCalculatorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaults(state);
    state.CalcLattice = Mat3{{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}};
    state.CalcStrain = Mat3{};
  }
  // state and services must be declared before model, which is constructed from them. SetUp runs
  // after that construction, and the tests change state further before Form_Load brings it into
  // the boxes.
  ProgramState state;
  RecordingPlatformServices services;
  LatticeCalculatorModel model{state, services};
};

TEST_F(LatticeCalculatorWindow, ZeroStrainShowsTheInputLatticeAndZeroSpecimenStrain) {
  // An arbitrary orientation and tilt: a zero strain must stay zero in whatever frame it is shown.
  state.EulerAngles = {30, 40, 50};
  state.SpecimenNormal = TiltsToNormal(20, -10);
  model.Form_Load();
  EXPECT_EQ(model.Params[0], "3.620000");
  EXPECT_EQ(model.Params[3], "90.00000");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(model.StrainedVectors[i], model.Vectors[i]) << i;
  for (const auto& text : model.SpecimenStrain) EXPECT_EQ(text, "0.0");
  EXPECT_EQ(model.StrainedParams[5], "gamma = 90.00000");
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(services.beeps, 0);
}

TEST_F(LatticeCalculatorWindow, ShearStrainHandedInByTheResultsWindow) {
  // The strain boxes count in units of 1e-4, so 10e-4 appears as 10.0. Both elements are set
  // because the tensor is symmetric.
  state.CalcStrain[0][1] = state.CalcStrain[1][0] = 10e-4;
  state.EulerAngles = {0, 0, 0};
  state.SpecimenNormal = {0, 0, 1};
  model.Form_Load();
  EXPECT_EQ(model.Strains[5], "10.0");
  EXPECT_EQ(model.StrainMirrors[2], "10.0");
  EXPECT_EQ(model.StrainedVectors[0], "3.620000");
  // The strained a is (3.62, 3.62 * 0.001, 0) = (3.62, 0.00362, 0). Its length grows in second
  // order only, to 3.620002. The a and b vectors each turn by atan(0.001) = 0.0573 degrees towards
  // the other, which leaves gamma = 90 - 0.1146 = 89.88541.
  EXPECT_EQ(model.StrainedVectors[1], "0.003620");
  EXPECT_EQ(model.StrainedParams[0], "a = 3.620002");
  EXPECT_EQ(model.StrainedParams[5], "gamma = 89.88541");
  // Identity orientation, untilted: the specimen system is the crystal system.
  EXPECT_EQ(model.SpecimenStrain[5], "10.0");  // (1,2)
  EXPECT_EQ(model.SpecimenStrain[8], "10.0");  // (2,1)
}

// A specimen normal along the second axis has no tilts (NormalToTilts refuses it): the window
// says so and shows everything else.
TEST_F(LatticeCalculatorWindow, NormalWithoutTiltsIsReportedAndTheRestShown) {
  state.CalcStrain[0][1] = state.CalcStrain[1][0] = 10e-4;
  state.SpecimenNormal = {0, 1, 0};
  // NormalToTilts throws for this normal, so the model has to turn the exception into a message
  // and still fill the crystal-system boxes.
  ASSERT_NO_THROW(model.Form_Load());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "The specimen normal gives no specimen tilts: the strain in the specimen system cannot be shown.");
  EXPECT_EQ(model.StrainedParams[5], "gamma = 89.88541");
  // A repeated calculation meets the same normal and reports it again; the message is not limited
  // to loading.
  ASSERT_NO_THROW(model.cmdStrain_Click());
  EXPECT_EQ(services.messages.size(), 2u);
}

TEST_F(LatticeCalculatorWindow, OffAxisComponentsAreRedUntilRebuilt) {
  state.CalcLattice[0][1] = 0.5;  // a_y
  model.Form_Load();
  EXPECT_TRUE(model.VectorRed[1]);
  EXPECT_FALSE(model.VectorRed[2]);
  // Editing a vector makes what was derived from it stale, the parameters and the strained cell,
  // but not the vectors themselves.
  model.txtInitLatticeVects_Change(5, "0.0000002");  // b_z above 1e-7
  EXPECT_TRUE(model.VectorRed[5]);
  EXPECT_TRUE(model.ParamsStale);
  EXPECT_TRUE(model.StrainedStale);
  EXPECT_FALSE(model.VectorsStale);
  // Index 1 goes from parameters to vectors, index 0 the other way. The rebuilt cell has a along x
  // and b in the xy plane, so the components that can turn red are zero again. The strained cell
  // was computed from the old vectors and stays stale until cmdStrain_Click.
  model.cmdBasisToParam_Click(1);
  for (bool red : model.VectorRed) EXPECT_FALSE(red);
  EXPECT_EQ(model.Vectors[1], "0.000000");
  EXPECT_FALSE(model.ParamsStale);
  EXPECT_TRUE(model.StrainedStale);
  model.cmdStrain_Click();
  EXPECT_FALSE(model.StrainedStale);
}

TEST_F(LatticeCalculatorWindow, ParametersToVectorsAndBack) {
  model.Form_Load();
  const char* params[6] = {"5", "6", "7", "80", "85", "95"};
  for (int i = 0; i < 6; ++i) model.txtParam_Change(i, params[i]);
  EXPECT_TRUE(model.VectorsStale);
  model.cmdBasisToParam_Click(1);
  // The vector c follows from the angles: c_x = 7 cos 85 = 0.610090, c_y = 7 (cos 80 - cos 85 cos
  // 95) / sin 95 = 1.273556, and c_z is what remains of the length 7, 6.856081.
  EXPECT_EQ(model.Vectors[6], "0.610090");
  EXPECT_EQ(model.Vectors[7], "1.273556");
  EXPECT_EQ(model.Vectors[8], "6.856081");
  model.cmdBasisToParam_Click(0);
  EXPECT_EQ(model.Params[0], "5.000000");
  EXPECT_EQ(model.Params[3], "80.00000");
  EXPECT_EQ(model.Params[5], "95.00000");
}

TEST_F(LatticeCalculatorWindow, ACellThatDoesNotCloseIsRefusedWithAMessageAndNothingChanges) {
  model.Form_Load();
  // With gamma = 180 the vectors a and b lie on one line, and sin gamma, by which c_y is divided,
  // vanishes.
  model.txtParam_Change(5, "180");
  const auto vectors = model.Vectors;
  model.cmdBasisToParam_Click(1);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, CellStatusMessage(CellStatus::FlatGamma));
  EXPECT_EQ(model.Vectors, vectors);
  // The refused conversion leaves the old vectors in place, so they still do not match the typed
  // parameters and must stay marked.
  EXPECT_TRUE(model.VectorsStale);
  for (const auto& v : model.Vectors) EXPECT_EQ(v.find("nan"), std::string::npos);
}

TEST_F(LatticeCalculatorWindow, ZeroVectorShowsTheMessageAndZeroAngles) {
  model.Form_Load();
  // Boxes 3 to 5 are the vector b. Angles with a zero vector are undefined, so the window shows 0
  // for them, yet the length of a is still computed.
  for (int i = 3; i < 6; ++i) model.txtInitLatticeVects_Change(i, "0");
  model.cmdBasisToParam_Click(0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kZeroBasisVectorMessage);
  EXPECT_EQ(services.messages[0].title, "");
  EXPECT_EQ(model.Params[0], "3.620000");
  EXPECT_EQ(model.Params[1], "0.000000");
  EXPECT_EQ(model.Params[3], "0.00000");
}

TEST_F(LatticeCalculatorWindow, BoxesBeepAndCorrectAndMirror) {
  model.Form_Load();
  // Out-of-range input is replaced by the nearest allowed value with one beep: 1000 becomes 999.9
  // and, below, the angle 200 becomes 180. The empty box counts as the third correction and
  // becomes zero.
  model.txtEpsilon_Change(4, "1000");
  EXPECT_EQ(services.beeps, 1);
  EXPECT_EQ(model.Strains[4], "999.9");
  EXPECT_EQ(model.StrainMirrors[1], "999.9");
  model.txtParam_Change(4, "200");
  EXPECT_EQ(model.Params[4], "180.00000");
  model.txtInitLatticeVects_Change(0, "");
  EXPECT_EQ(model.Vectors[0], "0.000000");
  EXPECT_EQ(services.beeps, 3);
  // A decimal comma is valid input, so the beep count stays at 3 and the value reaches the state
  // as 1.5.
  model.txtInitLatticeVects_Change(0, "1,5");
  EXPECT_EQ(services.beeps, 3);
  model.cmdStrain_Click();
  EXPECT_DOUBLE_EQ(state.CalcLattice[0][0], 1.5);
  EXPECT_DOUBLE_EQ(state.CalcStrain[0][2], 999.9e-4);
}

class OrientationCalculatorWindow : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaults(state); }
  // Builds the rotation from three boxes starting at first: 0 for the orientation handed in, 6 for
  // the one in the specimen system. Comparing matrices avoids failures where different angle
  // triples describe the same rotation.
  Mat3 Matrix(int first) const {
    return EulerToMatrix(mirvo::ValDot(model.Boxes[first]) * kDeg, mirvo::ValDot(model.Boxes[first + 1]) * kDeg,
                         mirvo::ValDot(model.Boxes[first + 2]) * kDeg);
  }
  ProgramState state;
  RecordingPlatformServices services;
  OrientationCalculatorModel model{state, services};
};

TEST_F(OrientationCalculatorWindow, UntiltedSpecimenKeepsTheOrientation) {
  state.EulerAngles = {10, 20, 30};
  state.SpecimenNormal = {0, 0, 1};
  model.Form_Load();
  const Mat3 m = Matrix(0), s = Matrix(6);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], s[i][j], 1e-6);
}

// The specimen z axis is the specimen normal of both tilts: G_s·e3 = G·TiltsToNormal(tX, tY).
TEST_F(OrientationCalculatorWindow, UsesBothTiltsOfTheNormal) {
  state.EulerAngles = {35, 50, 120};
  state.SpecimenNormal = TiltsToNormal(30, 20);
  model.Form_Load();
  EXPECT_NEAR(mirvo::ValDot(model.Boxes[3]), 30, 1e-9);
  EXPECT_NEAR(mirvo::ValDot(model.Boxes[4]), 20, 1e-9);
  const Mat3 G = EulerToMatrix(35 * kDeg, 50 * kDeg, 120 * kDeg);
  // Expected third column of the specimen orientation: the specimen normal expressed in crystal
  // components.
  const Vec3 expected = MatVec(G, state.SpecimenNormal);
  const Mat3 Gs = Matrix(6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Gs[i][2], expected[i], 1e-6);
}

TEST_F(OrientationCalculatorWindow, NormalWithoutTiltsAsksForTheTilts) {
  state.EulerAngles = {10, 20, 30};
  state.SpecimenNormal = {0, -1, 0};
  ASSERT_NO_THROW(model.Form_Load());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "The specimen normal gives no specimen tilts: enter the tilts by hand.");
  // With tilts typed, the conversion runs.
  model.txtOC_Change(3, "-90");
  model.cmdToSCS_Click();
  EXPECT_EQ(services.messages.size(), 1u);
  EXPECT_FALSE(model.Boxes[6].empty());
}

TEST_F(OrientationCalculatorWindow, ThereAndBackReturnsTheStartOrientation) {
  state.EulerAngles = {200, 75, 310};
  state.SpecimenNormal = TiltsToNormal(-25, 15);
  model.Form_Load();
  // Must be taken before the click, which overwrites boxes 0 to 2 with the orientation computed
  // back from boxes 6 to 8.
  const Mat3 start = Matrix(0);
  model.cmdToMCS_Click();
  const Mat3 back = Matrix(0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], start[i][j], 5e-6);  // 7 digits of 310°
}

TEST_F(OrientationCalculatorWindow, ABoxThatIsNotANumberBeepsAndRefusesTheConversion) {
  state.EulerAngles = {10, 20, 30};
  state.SpecimenNormal = TiltsToNormal(10, 0);
  model.Form_Load();
  const auto before = model.Boxes;
  model.txtOC_Change(3, "ten");
  EXPECT_EQ(services.beeps, 1);
  model.cmdToSCS_Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kAngleNotNumberMessage);
  // The refused conversion keeps the earlier result rather than computing with a partly read
  // number.
  for (int i = 6; i < 9; ++i) EXPECT_EQ(model.Boxes[i], before[i]);
  model.txtOC_Change(3, "10,0");
  EXPECT_EQ(services.beeps, 1);
  model.cmdToSCS_Click();
  EXPECT_EQ(services.messages.size(), 1u);
}

}  // namespace
}  // namespace mirvo::core
