// The results window's views, texts and "Update", against hand-worked examples: Hooke's law
// with the start stiffness, the strained cubic lattice, and the row layout.
#include "workflow/result_analysis_model.h"

#include "model/platform_services_double.h"
#include "common/linalg_functions.h"
#include "common/real_text.h"
#include "model/program_state.h"
#include "workflow/workflow_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace mirvo::workflow {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds the program state, recording services and decimal sign for one test. The model works on
// this same state object, so a test can change the state between loads and read back what the
// model wrote. The model is declared last and is therefore destroyed before the things it was
// built from.
class Results : public ::testing::Test {
 protected:
  // The base case is a strain fit (mode 1) of a single pattern. The camera length 20 and the
  // centre (0.5, -0.25) are the numbers behind the expected shifts and centres in the tests below.
  void SetUp() override {
    SetDefaults(state);
    state.FitMode = 1;
    state.FitPatternCount = 1;
    state.ResultCameraLengths[0] = 20;
    state.ResultPatternCenters[0] = {0.5, -0.25};
  }
  // Builds a new model each time, so the state and the decimal sign must be set before this call.
  // A second call destroys the previous model, and with it any view, unit choice or accepted
  // update it held.
  ResultAnalysisModel& Load() {
    model = std::make_unique<ResultAnalysisModel>(state, services, decimal);
    model->Form_Load();
    return *model;
  }
  // Copies the first six of the nine cells, in the order 11, 22, 33, 23, 13, 12, so a whole
  // symmetric tensor can be compared at once. The last three cells carry text only in the lattice
  // view.
  std::array<std::string, 6> Six() const {
    std::array<std::string, 6> six;
    for (int i = 0; i < 6; ++i) six[i] = model->Tensor()[i];
    return six;
  }

  ProgramState state;
  RecordingPlatformServices services;
  char decimal = '.';
  std::unique_ptr<ResultAnalysisModel> model;
};

TEST(IntegerTexts, HalvesGoToEven) {
  EXPECT_EQ(IntegerText(12.5), "12");
  EXPECT_EQ(IntegerText(13.5), "14");
  EXPECT_EQ(IntegerText(-12.5), "-12");
  // The value rounds to negative zero, whose sign must not reach the text as "-0".
  EXPECT_EQ(IntegerText(-0.4), "0");
  // 1e20 is beyond the range of a 64-bit integer (about 9.2e18), so the text cannot be made by
  // converting to one.
  EXPECT_EQ(IntegerText(1e20), "100000000000000000000");
  EXPECT_EQ(ShortRealText(3.62362), "3.62362");
  EXPECT_EQ(ShortRealText(0.1, ','), "0,1");
  EXPECT_EQ(LongRealText(1.0 / 3), "0.333333333333333");
}

TEST_F(Results, StrainViewShowsTheFittedValuesAsIntegers) {
  // Times 10000 these are 12.3, -12.7, 13.6, 0.4, -0.4 and 2.49. They cover rounding down,
  // rounding away from zero, and small values of both signs that must show a plain 0.
  state.FittedParameters = {12.3e-4, -12.7e-4, 13.6e-4, 0.4e-4, -0.4e-4, 2.49e-4};
  Load();
  EXPECT_EQ(model->Title(), "Strain tensor (CCS) x10000:");
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"12", "-13", "14", "0", "0", "2"}));
  for (int i = 6; i < 9; ++i) EXPECT_EQ(model->Tensor()[i], "");
  EXPECT_FALSE(state.UpdateRequested);
  EXPECT_TRUE(model->CalcVisible());
  EXPECT_FALSE(model->ScansVisible());  // no scans were shown in this run
  EXPECT_FALSE(model->StressButtonVisible());
  for (int v = 0; v < 4; ++v) EXPECT_TRUE(model->ViewEnabled(v));
  EXPECT_TRUE(model->UpdateEnabled());
}

TEST_F(Results, TheAMatrixGivesThreeEqualNormalStrainsAndNoShear) {
  state.TransformationMatrix = {};
  // The first three rows each pick the first fitted value and the other rows are zero. The
  // remaining five fitted values therefore must not show anywhere, although they are not zero.
  state.TransformationMatrix[0][0] = state.TransformationMatrix[1][0] = state.TransformationMatrix[2][0] = 1;
  state.FittedParameters = {3.2e-4, 7e-4, -5e-4, 1e-4, 2e-4, 4e-4};
  Load();
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"3", "3", "3", "0", "0", "0"}));
  // From here on FP(1..6) are the true components, which Update and "Calc" use.
  EXPECT_DOUBLE_EQ(state.FittedParameters[1], 3.2e-4);
  // The calculator gets the strain as a full 3 x 3 matrix, taken from the transformed components:
  // element 33 is 3.2e-4 although the third fitted value was -5e-4.
  model->cmdCalculator_Click();
  EXPECT_DOUBLE_EQ(state.CalcStrain[2][2], 3.2e-4);
  EXPECT_EQ(state.CalcStrain[0][1], 0.0);
  EXPECT_EQ(state.CalcLattice, state.LatticeBasis);
}

TEST_F(Results, AnAsymmetricTransformIsAppliedRowByRow) {
  state.TransformationMatrix[0][1] = 0.5;  // e11 = v1 + 0.5 v2
  state.TransformationMatrix[3][5] = -1;   // e23 = v4 - v6
  state.FittedParameters = {10e-4, 20e-4, 0, 30e-4, 0, 5e-4};
  Load();
  // Row by row, e11 = 10 + 0.5 * 20 = 20 and e23 = 30 - 5 = 25. Using the transpose instead would
  // change e22 to 20 + 0.5 * 10 = 25 and e12 to 5 - 30 = -25, so the two readings cannot be
  // confused.
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"20", "20", "0", "25", "0", "5"}));
}

TEST_F(Results, PlaneStressShowsTheCrystalStrainAsTheSolverReturnedIt) {
  state.FitMode = 2;
  state.TransformationMatrix[0][1] = 0.5;  // left over from a strain run: not used here
  state.FittedParameters = {10e-4, 20e-4, 0, 30e-4, 0, 5e-4};
  state.StressOverC11 = {1e-3, 2e-3, 0, 0, 0, -5e-4};
  Load();
  // Applying the leftover transform would show 20 in the first cell instead of 10.
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"10", "20", "0", "30", "0", "5"}));
  model->ShowResults(3);
  EXPECT_EQ(model->Title(), "Stress tensor (SCS) x10000 / C_11 :");
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"10", "20", "0", "0", "0", "-5"}));  // the fitted stresses
  model->ShowResults(1);
  EXPECT_EQ(model->Title(), "Error of s(ij) x10000 / C_11 :");
  // Cells 2, 3 and 4 are the components 33, 23 and 13. Plane stress holds these at zero, so they
  // have no fitted error, and dashes keep them apart from an error that is really 0.
  EXPECT_EQ(model->Tensor()[2], "---");
  EXPECT_EQ(model->Tensor()[3], "---");
  EXPECT_EQ(model->Tensor()[4], "---");
}

// One strain with the texts expected in both stress units, each in the cell order 11, 22, 33, 23,
// 13, 12.
struct StressCase {
  const char* name;
  std::array<double, 6> strain;
  std::array<std::string, 6> overC11;  // x 10000
  std::array<std::string, 6> inUnitsOfC;
};

// Results is already a gtest Test, so only the parameter interface is added. Deriving from
// TestWithParam would bring in a second Test base.
class StressView : public Results, public ::testing::WithParamInterface<StressCase> {};

// The start stiffness: C11 = C22 = C33 = 166000, C12 = C13 = C23 = 64000, C44 = C55 = C66 = 79600.
TEST_P(StressView, HookesLawWithDoubledShearAndTheUnitToggle) {
  state.FittedParameters = {};
  // The strain has only six values, fewer than the parameter array. The assignment before this
  // clears the pattern parameters behind them.
  std::copy(GetParam().strain.begin(), GetParam().strain.end(), state.FittedParameters.begin());
  Load();
  model->ShowResults(3);
  EXPECT_EQ(model->Title(), "Stress tensor (CCS) x10000 / C_11 :");
  EXPECT_TRUE(model->StressButtonVisible());
  EXPECT_FALSE(model->CalcVisible());
  EXPECT_EQ(Six(), GetParam().overC11);
  model->cmdStressMPa_Click();
  EXPECT_EQ(model->Title(), "Stress tensor (CCS) [in units of C] :");
  EXPECT_EQ(Six(), GetParam().inUnitsOfC);
  // The second click must bring back the first texts exactly, which shows that the toggle changes
  // the display and does not rescale stored values.
  model->cmdStressMPa_Click();
  EXPECT_EQ(Six(), GetParam().overC11);
  EXPECT_FALSE(model->StressInUnitsOfC());
}

// Isotropic: 166000 * 0.01 + 2 * 64000 * 0.01 = 2940, and 2940 / 166000 * 10000 = 177.1, shown as
// 177. Shear: 2 * 79600 * 0.01 = 1592, which gives 95.9, shown as 96. Without the doubling of the
// tensor shear the second case would show 796 and 48.
INSTANTIATE_TEST_SUITE_P(StartStiffness, StressView,
                         ::testing::Values(StressCase{"IsotropicStrain",
                                                      {0.01, 0.01, 0.01, 0, 0, 0},
                                                      {"177", "177", "177", "0", "0", "0"},
                                                      {"2940", "2940", "2940", "0", "0", "0"}},
                                           StressCase{"ShearStrain23",
                                                      {0, 0, 0, 0.01, 0, 0},
                                                      {"0", "0", "0", "96", "0", "0"},
                                                      {"0", "0", "0", "1592", "0", "0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Results, LatticeViewShowsTheStrainedLatticeToFourDecimals) {
  state.LatticeBasis = {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}};
  state.FittedParameters = {};
  state.FittedParameters[0] = 0.001;
  Load();
  model->ShowResults(2);
  EXPECT_EQ(model->Title(), "Lattice parameters:");
  // Only the 11 element is strained: 3.62 * 1.001 = 3.62362, cut to four decimals as 3.6236. The
  // unstrained 3.62 shows that trailing zeros are dropped. The diagonal fills cells 0 to 2 and the
  // off-diagonal elements follow.
  const std::array<std::string, 9> expected = {"3.6236", "3.62", "3.62", "0", "0", "0", "0", "0", "0"};
  EXPECT_EQ(model->Tensor(), expected);
  // A full matrix goes into the grid at its row and column: a sheared basis shows where.
  state.LatticeBasis = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  // With no strain the view must show the basis itself. Its nine values all differ, so any two
  // swapped cells would fail the comparison.
  state.FittedParameters[0] = 0;
  decimal = ',';
  Load();
  model->ShowResults(2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(model->Tensor()[kTensorLabelAt[r][c]], ShortRealText(state.LatticeBasis[r][c], ',')) << r << c;
}

TEST_F(Results, PatternRowsAppearOnlyForFittedQuantities) {
  // Each pattern takes three parameters from index 6 on: centre x, centre y, relative camera
  // length. Index 11 is therefore the camera length of pattern 2.
  state.FitPatternCount = 2;
  state.ResultCameraLengths[1] = 30;
  state.ResultPatternCenters[1] = {1, 2};
  state.FittedParameters = {};
  state.FittedParameters[6] = 0.01;     // FP(7): pattern 1 centre x
  state.FittedParameters[7] = -0.02;    // FP(8)
  state.FittedParameters[8] = 0.0015;   // FP(9): relative camera length
  state.FittedParameters[11] = -0.001;  // FP(12): pattern 2
  state.PatternCentersFitted = true;
  state.CameraLengthsFitted = false;
  decimal = ',';
  Load();
  EXPECT_EQ(model->CentreRows()[0], "Shift of PC/CL 1 x10000: 100, -200");
  EXPECT_EQ(model->CentreRows()[1], "Shift of PC/CL 2 x10000: 0, 0");
  // The row stays empty although its parameter is 0.0015, because the flag decides and not the
  // value.
  EXPECT_EQ(model->CameraRows()[0], "");
  model->ShowResults(2);
  EXPECT_EQ(model->CentreRows()[0], "PC 1:  0,7, -0,65");  // 20 * 0.01 + 0.5, 20 * -0.02 - 0.25
  state.CameraLengthsFitted = true;
  Load();
  EXPECT_EQ(model->CameraRows()[0], "Relative CL 1 x10000:   15");
  EXPECT_EQ(model->CameraRows()[1], "Relative CL 2 x10000:   -10");
  model->ShowResults(3);
  // Outside the strain and error views the row gives the resulting length, 30 * (1 - 0.001) =
  // 29.97, and no longer the relative change.
  EXPECT_EQ(model->CameraRows()[1], "CL 2 :   29,97");
  model->ShowResults(1);
  EXPECT_EQ(model->CameraRows()[1], "Error of rel. CL 2 x10000:   0");
}

TEST_F(Results, ValuesThatAreNotNumbersShowErrAndBlockEverythingButTheStrainView) {
  state.PatternCentersFitted = true;
  state.FittedParameters = {};
  state.FittedParameters[7] = kNaN;  // FP(8): one of pattern 1's centre values
  Load();
  // One bad value marks both numbers of the row, even though the centre x beside it is a valid 0.
  EXPECT_EQ(model->CentreRows()[0], "Shift of PC/CL 1 x10000: Err., Err.");
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"0", "0", "0", "0", "0", "0"}));
  for (int v = 1; v < 4; ++v) EXPECT_FALSE(model->ViewEnabled(v));
  EXPECT_FALSE(model->UpdateEnabled());
  // Asking for a blocked view directly is ignored, so the model does not rely on the window
  // disabling its buttons.
  model->ShowResults(2);
  EXPECT_EQ(model->View(), 0);

  state.FittedParameters = {};
  state.FittedParameters[0] = std::numeric_limits<double>::infinity();
  Load();
  EXPECT_EQ(model->Tensor()[0], "Err.");
  EXPECT_FALSE(model->UpdateEnabled());
  EXPECT_FALSE(model->cmdUpdate_Click());
  EXPECT_TRUE(services.messages.empty());  // not even asked

  // A rotation the write-back would apply counts as well (one pattern: its rotation is FP(10..12)).
  state.FittedParameters = {};
  // None of the views show the rotation, so they stay open. Only the update, which would store it,
  // is blocked.
  state.FittedParameters[9] = kNaN;
  Load();
  for (int v = 1; v < 4; ++v) EXPECT_TRUE(model->ViewEnabled(v));
  EXPECT_FALSE(model->UpdateEnabled());
}

TEST_F(Results, ErrorViewMarksFixedComponentsAndNamesCombinationsUnderATransform) {
  state.StrainFixedCount = 2;
  // The fixed list counts parameters from 1: entries 2 and 6 mark cells 1 and 5.
  state.StrainFixedParameters[0] = 2;
  state.StrainFixedParameters[1] = 6;
  state.ParameterErrors = {1.26e-4, 0, 3e-5, 4e-4, 5.6e-4, 0};
  Load();
  model->ShowResults(1);
  EXPECT_EQ(model->Title(), "Error of e(ij) x10000:");
  EXPECT_EQ(Six(), (std::array<std::string, 6>{"1", "---", "0", "4", "6", "---"}));
  EXPECT_FALSE(model->CalcVisible());
  // A single off-diagonal element is enough to change the title, because the errors then belong to
  // the fitted values and not to single strain components.
  state.TransformationMatrix[0][1] = 0.5;
  Load();
  model->ShowResults(1);
  EXPECT_EQ(model->Title(), "Error of the fitted combinations (TM) x10000:");
}

TEST_F(Results, ScanButtonOnlyAfterScansWereShown) {
  state.OneDScanState = 2;
  Load();
  EXPECT_TRUE(model->ScansVisible());
  // The button belongs to the strain view, so switching to the errors hides it even though scans
  // exist.
  model->ShowResults(1);
  EXPECT_FALSE(model->ScansVisible());
}

TEST_F(Results, UpdateReplacesTheLatticeAndAddsTheShiftsWithTheOldCameraLength) {
  state.FitPatternCount = 2;
  state.ResultCameraLengths = {20, 30};
  state.ResultPatternCenters[0] = {0.5, -0.25};
  state.ResultPatternCenters[1] = {1, 2};
  state.PatternCentersFitted = true;
  state.CameraLengthsFitted = true;
  state.LatticeBasis = {{{3.6, 0, 0}, {0, 3.6, 0}, {0, 0, 3.6}}};
  state.FittedParameters = {};
  state.FittedParameters[0] = 1e-3;  // e11
  state.FittedParameters[5] = 2e-3;  // e12
  state.FittedParameters[6] = 0.01;  // FP(7), FP(8), FP(9): pattern 1
  state.FittedParameters[7] = 0.02;
  state.FittedParameters[8] = 0.1;
  state.FittedParameters[11] = -0.5;  // FP(12): pattern 2's camera length halves
  Load();

  services.messageAnswers = {MessageAnswer::No};
  EXPECT_FALSE(model->cmdUpdate_Click());
  EXPECT_FALSE(state.UpdateRequested);
  EXPECT_DOUBLE_EQ(state.ResultCameraLengths[0], 20);

  services.messageAnswers = {MessageAnswer::Yes};
  EXPECT_TRUE(model->cmdUpdate_Click());
  // The services keep every message, so the question answered with No is counted here too.
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[1].text, "  Update parameters ?");
  EXPECT_EQ(services.messages[1].title, "Update");
  EXPECT_EQ(services.messages[1].buttons, MessageButtons::YesNo);
  EXPECT_TRUE(state.UpdateRequested);
  // The window accepts the update whole; the driver writes it in one step.
  ASSERT_TRUE(model->AcceptedUpdate().has_value());
  // Up to the commit the state still holds the old values. Only the request flag has changed.
  EXPECT_DOUBLE_EQ(state.LatticeBasis[0][0], 3.6);
  EXPECT_DOUBLE_EQ(state.ResultCameraLengths[0], 20);
  ASSERT_TRUE(CommitFitUpdate(state, *model->AcceptedUpdate()));
  // The shift is scaled by the old length 20, giving 0.7. Writing the new length 22 first would
  // give 0.72.
  EXPECT_DOUBLE_EQ(state.ResultPatternCenters[0][0], 0.5 + 20 * 0.01);
  EXPECT_DOUBLE_EQ(state.ResultPatternCenters[0][1], -0.25 + 20 * 0.02);
  EXPECT_DOUBLE_EQ(state.ResultCameraLengths[0], 22);
  EXPECT_DOUBLE_EQ(state.ResultCameraLengths[1], 15);
  // a = 3.6 (1 + e11, e12, 0); b = 3.6 (e12, 1, 0).
  EXPECT_DOUBLE_EQ(state.LatticeBasis[0][0], 3.6 * 1.001);
  EXPECT_DOUBLE_EQ(state.LatticeBasis[0][1], 3.6 * 2e-3);
  EXPECT_DOUBLE_EQ(state.LatticeBasis[1][0], 3.6 * 2e-3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // Rows of the lattice times columns of the reciprocal basis must give the identity, so the
      // reciprocal basis is the plain inverse without a factor of 2 pi.
      for (int k = 0; k < 3; ++k) sum += state.LatticeBasis[i][k] * state.ReciprocalBasis[k][j];
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-14);
    }
}

// The commit writes the lattice through SetLatticeBasis: the reciprocal basis is the lattice's own
// inverse by MatInverse3, and an update whose lattice has none writes nothing at all.
TEST_F(Results, CommitKeepsTheReciprocalBasisWithTheLatticeOrWritesNothing) {
  state.PatternCentersFitted = true;
  state.CameraLengthsFitted = true;
  state.FittedParameters = {};
  state.FittedParameters[0] = 2e-3;   // e11
  state.FittedParameters[4] = -1e-3;  // e13
  state.FittedParameters[6] = 0.01;   // FP(7): pattern 1's centre x
  state.FittedParameters[8] = 0.05;   // FP(9): its camera length
  const FitUpdatePlan plan = PlanFitUpdate(state, 3);
  ASSERT_TRUE(plan.Update.has_value()) << plan.Refusal;

  // A full copy taken before the refused commit, to compare the state with afterwards.
  const ProgramState before = state;
  FitUpdate flat = *plan.Update;
  // Two equal rows make the lattice singular, while the centres and camera lengths in the update
  // remain valid. A commit that wrote those before checking the lattice would be caught below.
  flat.LatticeBasis[2] = flat.LatticeBasis[0];
  EXPECT_FALSE(CommitFitUpdate(state, flat));
  EXPECT_EQ(state.LatticeBasis, before.LatticeBasis);
  EXPECT_EQ(state.ReciprocalBasis, before.ReciprocalBasis);
  EXPECT_EQ(state.ResultPatternCenters, before.ResultPatternCenters);
  EXPECT_EQ(state.ResultCameraLengths, before.ResultCameraLengths);

  ASSERT_TRUE(CommitFitUpdate(state, *plan.Update));
  EXPECT_EQ(state.LatticeBasis, plan.Update->LatticeBasis);
  // Exact equality is intended: the same function applied to the same lattice gives the same bits.
  EXPECT_EQ(state.ReciprocalBasis, la::MatInverse3(state.LatticeBasis));
  EXPECT_DOUBLE_EQ(state.ResultPatternCenters[0][0], 0.5 + 20 * 0.01);
  EXPECT_DOUBLE_EQ(state.ResultCameraLengths[0], 21);
}

TEST_F(Results, CloseLeavesNothingRequested) {
  Load();
  model->cmdClose_Click();
  EXPECT_FALSE(state.UpdateRequested);
}

// The lists of tops hold only the rows expected to be visible. Positions are in twips.
struct LayoutCase {
  const char* name;
  int patterns;
  bool centres, cameras;
  std::vector<int> centreTops, cameraTops;
  int height, buttons;
};

// Needs no state or model, since the layout depends only on the three arguments.
class RowLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RowLayout, RowsFollowEachOtherAndTheWindowGrowsWithThem) {
  const LayoutCase& c = GetParam();
  const ResultLabelLayout l = ArrangeResultLabels(c.patterns, c.centres, c.cameras);
  // Runs over every row the window can have, so rows beyond the expected lists are checked to be
  // hidden too.
  for (int p = 0; p < kMaxSavedPatterns; ++p) {
    EXPECT_EQ(l.centreTops[p], p < static_cast<int>(c.centreTops.size()) ? c.centreTops[p] : kHiddenRowTop) << p;
    EXPECT_EQ(l.cameraTops[p], p < static_cast<int>(c.cameraTops.size()) ? c.cameraTops[p] : kHiddenRowTop) << p;
  }
  EXPECT_EQ(l.height, c.height);
  EXPECT_EQ(l.buttonsTop, c.buttons);
}

// The numbers follow one running position that starts at 1800. Rows are 350 apart, the first
// camera row comes 550 after the last position, the buttons 600 after it, and the height is the
// button top plus 1100. For three patterns: 2150 to 2850, then 3400 to 4100, buttons at 4700,
// height 5800. With nothing fitted the buttons sit at 1800 + 600 = 2400.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowLayout,
    ::testing::Values(
        LayoutCase{"ThreePatternsBoth", 3, true, true, {2150, 2500, 2850}, {3400, 3750, 4100}, 5800, 4700},
        LayoutCase{"TwoPatternsCameraLengthsOnly", 2, false, true, {}, {2350, 2700}, 4400, 3300},
        LayoutCase{"OnePatternCentresOnly", 1, true, false, {2150}, {}, 3850, 2750},
        LayoutCase{"NothingFitted", 4, false, false, {}, {}, 3500, 2400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::workflow
