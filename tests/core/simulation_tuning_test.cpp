// The tuning controller against a recording control panel, a recording canvas, a recording
// drawing of the cones and a recording screen rotation.
#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "core/lattice_calculator.h"
#include "core/orientation_conversion.h"
#include "core/reflection_list.h"
#include "core/simulation_tuning.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"
#include "workspace/cone_fit.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace mirvo::core {
namespace {

constexpr double kDeg = Pi / 180;
constexpr int kMiddle = 4;

// The tuning's neighbours, counting their calls; lines along cones are marked by the workspace's
// own routine, as in the program.
struct Neighbours : TuningNeighbours {
  // Both references must outlive this object; the fixture declares state and canvas ahead of it
  // for that reason.
  Neighbours(ProgramState& s, Canvas& c) : state(s), canvas(c) {}
  void CanvasRedrawAll() override {
    ++redraws;
    // Records the setting at the moment of the redraw, because an overlay switches it off only for
    // a while and a later look would find it restored.
    deviationsAtRedraw = state.ShowDeviations;
  }
  void EraseAllLineDisks() override {
    ++erases;
    // The count has to fall to 0 as in a real erase, since marking appends lines at
    // CurrentLineCount.
    state.CurrentLineCount = 0;
  }
  bool MarkLineAlongCone(const Vec3& Cone) override {
    ++markCalls;
    return markLine ? markLine(Cone) : mirvo::MarkLineAlongCone(state, Cone, &canvas);
  }
  void ClearProfilesLoaded() override { ++profileClears; }
  ProgramState& state;
  Canvas& canvas;
  std::function<bool(const Vec3&)> markLine;  // in place of the workspace's routine when set
  int redraws = 0, erases = 0, profileClears = 0, markCalls = 0;
  bool deviationsAtRedraw = false;
};

// What the cone drawer found when it was called. The settings are a copy, because the strain
// preview puts the basis back right after drawing.
struct Draw {
  SimulationSettings settings;
  CanvasColour colour;
  bool showDeviations;
  int clearsBefore;
};

class TuningTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetDefaults(state);
    // The camera length bounds depend on this size through half the diagonal, 256·√2 pixels.
    state.PatternSize = {512, 512};
    tuning.SetConeDrawer([this](Canvas& c, const SimulationSettings& s, const std::filesystem::path&) {
      // The entry is stored before any failure is thrown, so a failed drawing counts as a drawing
      // too.
      draws.push_back({s, c.DrawColour(), state.ShowDeviations, canvas.ClearCount()});
      // Failure 1 is the kind the controller turns into a message; failure 2 is one it lets
      // through to its caller.
      if (drawFailure == 1) throw ReflectionListError("The reflection list \"List.HKL\" is missing.");
      if (drawFailure == 2) throw std::runtime_error("drawing failed");
    });
    // Leaves the three angles as they are, so the orientation does not change in tests that keep
    // this rotator.
    tuning.SetScreenRotator([this](double&, double&, double&, double angle, int axis) {
      rotations.push_back({angle, static_cast<double>(axis)});
    });
    tuning.SetTuningControls(false);  // as the start-up does
    // 21 is the caption that belongs to step exponent 0; the step button and the mark density both
    // work from this number.
    controls.SetCaption(Control::cmdTuneStepSize, "21");
  }
  ProgramState state;
  RecordingCanvas canvas{512, 512};
  RecordingPlatformServices services;
  ModuleShell shell{services, "./"};  // the case's own folder is current
  RecordingControlPanel controls;
  Neighbours neighbours{state, canvas};
  // Comes after everything it refers to: members are built in order of declaration and destroyed
  // in reverse, so its references are valid for its whole life.
  SimulationTuning tuning{state, canvas, services, shell, controls, neighbours};
  std::vector<Draw> draws;
  std::vector<std::array<double, 2>> rotations;
  int drawFailure = 0;
};

// ---- "Simulate pattern": button × state × marks shown ----

struct PressCase {
  const char* name;
  bool startOn;
  bool marksShown;
  bool deviations;
  int lines;
  int button;
  const char* captionWhileHeld;
  bool onWhileHeld;
  int draws;
  bool overlay;
  const char* captionAfter;
  int redraws;
  bool showHideEnabled;
  bool clearEnabled;
};

class SimulatePatternButton : public TuningTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(SimulatePatternButton, PressAndRelease) {
  const PressCase& c = GetParam();
  controls.SetCaption(Control::cmdShowHide, c.marksShown ? "Hide" : "Show");
  state.ShowDeviations = c.deviations;
  state.CurrentLineCount = c.lines;
  // The simulation is switched on by a real press, and the drawing it causes is dropped so that
  // draws holds only what the tested press does.
  if (c.startOn) {
    tuning.cmdPatternSimulation_MouseDown(kLeftButton, 0, 0, 0);
    draws.clear();
  }
  // Show/Hide starts disabled, so finding it enabled later is the work of the release or press
  // under test.
  controls.SetEnabled(Control::cmdShowHide, false);
  // Clear starts enabled when the simulation is off, so "OffLeft" shows that the press disables
  // it; when on, it starts disabled and must stay so.
  controls.SetEnabled(Control::cmdClear, !c.startOn);
  // Taken after the preparing press, whose own clearing must not be counted.
  const int clears = canvas.ClearCount();

  tuning.cmdPatternSimulation_MouseDown(c.button, 0, 0, 0);
  EXPECT_EQ(controls.Caption(Control::cmdPatternSimulation), c.captionWhileHeld);
  EXPECT_EQ(tuning.SimulationOn(), c.onWhileHeld);
  EXPECT_EQ(controls.IsEnabled(Control::frmTune), c.onWhileHeld);
  EXPECT_EQ(controls.IsEnabled(Control::cmdMarkSimLines), c.onWhileHeld);
  // Stops the test on a mismatch, because draws[0] is read next.
  ASSERT_EQ(static_cast<int>(draws.size()), c.draws);
  if (c.draws > 0) {
    // An overlay draws over the present canvas; a new simulation clears it first.
    EXPECT_EQ(draws[0].clearsBefore - clears, c.overlay ? 0 : 1);
    EXPECT_EQ(draws[0].colour, state.ColorSimulated);
    EXPECT_FALSE(draws[0].showDeviations);  // never drawn over deviation figures
    // The simulated colour applies only during the drawing; afterwards the pen must be back at the
    // colour for detected lines.
    EXPECT_EQ(canvas.DrawColour(), state.ColorDetected);
  }

  tuning.cmdPatternSimulation_MouseUp(c.button, 0, 0, 0);
  EXPECT_EQ(controls.Caption(Control::cmdPatternSimulation), c.captionAfter);
  EXPECT_EQ(neighbours.redraws, c.redraws);
  EXPECT_EQ(controls.IsEnabled(Control::cmdShowHide), c.showHideEnabled);
  EXPECT_EQ(controls.IsEnabled(Control::cmdClear), c.clearEnabled);
  EXPECT_EQ(state.ShowDeviations, c.deviations);  // a temporary overlay changes no setting
  EXPECT_EQ(static_cast<int>(draws.size()), c.draws);
}

// From off, left switches the simulation on, right overlays it until the release and middle does
// nothing. From on, each button switches it off. The two "MarksHidden" overlays differ only in the
// line count: with 0 lines Show/Hide stays disabled. An overlay with deviation figures needs 2
// redraws, one without the figures and one to bring them back, against 1 otherwise.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatePatternButton,
    ::testing::Values(PressCase{"OffLeft", false, true, false, 2, kLeftButton, "Remove diagram", true, 1, false,
                                "Remove diagram", 0, false, false},
                      PressCase{"OffRightMarksShownWithDeviations", false, true, true, 2, kRightButton, "Overlap",
                                false, 1, true, "Simulate pattern", 2, false, true},
                      PressCase{"OffRightMarksShown", false, true, false, 2, kRightButton, "Overlap", false, 1, true,
                                "Simulate pattern", 1, false, true},
                      PressCase{"OffRightMarksHidden", false, false, false, 2, kRightButton, "Remove diagram", false, 1,
                                true, "Simulate pattern", 0, true, true},
                      PressCase{"OffRightMarksHiddenNoLines", false, false, false, 0, kRightButton, "Remove diagram",
                                false, 1, true, "Simulate pattern", 0, false, true},
                      PressCase{"OffMiddle", false, true, false, 2, kMiddle, "Simulate pattern", false, 0, false,
                                "Simulate pattern", 0, false, true},
                      PressCase{"OnLeftMarksShown", true, true, false, 2, kLeftButton, "Simulate pattern", false, 0,
                                false, "Simulate pattern", 1, false, false},
                      PressCase{"OnRightMarksShownRedrawsAgainOnRelease", true, true, false, 2, kRightButton,
                                "Simulate pattern", false, 0, false, "Simulate pattern", 2, false, false},
                      PressCase{"OnMiddleMarksHidden", true, false, false, 1, kMiddle, "Simulate pattern", false, 0,
                                false, "Simulate pattern", 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The marks are shown here, so the press redraws them first without their figures and then draws
// the cones over them.
TEST_F(TuningTest, OverlayHidesDeviationFiguresOnlyWhileHeld) {
  controls.SetCaption(Control::cmdShowHide, "Hide");
  state.ShowDeviations = true;
  tuning.cmdPatternSimulation_MouseDown(kRightButton, 0, 0, 0);
  EXPECT_FALSE(neighbours.deviationsAtRedraw);
  tuning.cmdPatternSimulation_MouseUp(kRightButton, 0, 0, 0);
  EXPECT_TRUE(neighbours.deviationsAtRedraw);  // the release redraws them with their figures
}

// The four presses switch on, switch off, overlay and do nothing to the pattern, yet each plays
// the sound. Four sounds for four presses with their releases also shows that a release is silent.
TEST_F(TuningTest, EveryButtonOnSimulatePatternPlaysSoundEightWhenSoundsAreOn) {
  state.BeepOn = true;
  for (int button : {kLeftButton, kLeftButton, kRightButton, kMiddle}) {
    tuning.cmdPatternSimulation_MouseDown(button, 0, 0, 0);
    tuning.cmdPatternSimulation_MouseUp(button, 0, 0, 0);
  }
  ASSERT_EQ(services.sounds.size(), 4u);
  for (const auto& s : services.sounds) EXPECT_NE(s.find("sound8.wav"), std::string::npos) << s;
  state.BeepOn = false;
  tuning.cmdPatternSimulation_MouseDown(kLeftButton, 0, 0, 0);
  EXPECT_EQ(services.sounds.size(), 4u);
}

TEST_F(TuningTest, SwitchingOffHidesTheLabelAndKeepsTheStrainButtons) {
  tuning.SetTuningControls(true);
  // The double-click reveals the strain buttons only while the simulation is on, so
  // SetTuningControls(true) has to come first.
  tuning.frmTune_DblClick();
  controls.SetVisible(Control::lblCurrentParam, true);
  tuning.DisablePatternSimulation();
  EXPECT_FALSE(controls.IsVisible(Control::lblCurrentParam));
  for (Control c : kTuningButtons) EXPECT_FALSE(controls.IsEnabled(c)) << ControlName(c);
  // Switching off disables the strain buttons with the others but does not hide them, so switching
  // on again brings them back ready for use.
  EXPECT_TRUE(tuning.StrainButtonsShown());
  EXPECT_TRUE(controls.IsVisible(Control::cmdTuneEpsilon_0));
  tuning.SetTuningControls(true);
  for (Control c : kTuningButtons) EXPECT_TRUE(controls.IsEnabled(c)) << ControlName(c);
}

// ---- step button ----

struct StepCase {
  const char* presses;  // L left, R right, M middle
  const char* caption;
  double factor;
};

class StepButton : public TuningTest, public ::testing::WithParamInterface<StepCase> {};

// Plays the string one press per letter, starting from caption 21 and the default factor 1.03.
TEST_P(StepButton, CaptionAndFactor) {
  for (const char* p = GetParam().presses; *p; ++p)
    tuning.cmdTuneStepSize_MouseDown(*p == 'L' ? kLeftButton : *p == 'R' ? kRightButton : kMiddle, 0, 0, 0);
  EXPECT_EQ(controls.Caption(Control::cmdTuneStepSize), GetParam().caption);
  EXPECT_NEAR(state.TuneStepFactor, GetParam().factor, 1e-13);
  // Caption and exponent must move together: caption 27 is exponent 6 and caption 1 is exponent
  // -20.
  EXPECT_EQ(state.TuneStepExponent + 21, std::stoi(GetParam().caption));
}

// The step down multiplies by 2/3 in single precision, about 0.66666669. Taking the double value
// here would give expectations that drift from the real factor over many presses.
const double kTwoThirdsSingle = static_cast<double>(2.0f / 3.0f);

// A left press raises the power of 1.03 by 1.5 and a right press lowers it by 2/3; the middle
// button acts as the right one. At the ends the factor is a fixed value: the seventh left press
// keeps caption 27 and sets 1.5, and the twentieth right press reaches caption 1 and sets 1.00001.
// Further presses change nothing.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StepButton,
    ::testing::Values(StepCase{"LLLLLL", "27", std::pow(1.03, std::pow(1.5, 6))}, StepCase{"LLLLLLL", "27", 1.5},
                      StepCase{"LLLLLLLLL", "27", 1.5},
                      StepCase{"RRRRRRRRRRRRRRRRRRR", "2", std::pow(1.03, std::pow(kTwoThirdsSingle, 19))},
                      StepCase{"RRRRRRRRRRRRRRRRRRRR", "1", 1.00001}, StepCase{"RRRRRRRRRRRRRRRRRRRRRR", "1", 1.00001},
                      StepCase{"M", "20", std::pow(1.03, kTwoThirdsSingle)},
                      StepCase{"LR", "21", std::pow(1.03, 1.5 * kTwoThirdsSingle)}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.presses); });

// The power becomes 1.5 · 0.66666669, about 1.00000003, which moves the factor by roughly 1e-9:
// enough to differ from 1.03, yet well within the 1e-8 allowed.
TEST_F(TuningTest, LeftThenRightReturnsTheCounterButNotTheFactor) {
  tuning.cmdTuneStepSize_MouseDown(kLeftButton, 0, 0, 0);
  tuning.cmdTuneStepSize_MouseDown(kRightButton, 0, 0, 0);
  EXPECT_EQ(state.TuneStepExponent, 0);
  EXPECT_NE(state.TuneStepFactor, 1.03);  // 2/3 is taken in single precision
  EXPECT_NEAR(state.TuneStepFactor, 1.03, 1e-8);
  // The last regular factor is about 1.4003. The next power would give about 1.66, so the 1.5 at
  // the upper end is a set limit, not a step of the series.
  EXPECT_NEAR(std::pow(1.03, std::pow(1.5, 6)), 1.4003, 5e-5);
}

// In these rows each step above 21 adds 3 and each step below takes 1 away: 27 gives 20 + 3·6 =
// 38, and 1 gives 20 - 20 = 0.
TEST(MarkDensity, FromTheStepCaption) {
  const int table[][2] = {{21, 20}, {20, 19}, {22, 23}, {27, 38}, {1, 0}};
  for (const auto& row : table) EXPECT_EQ(MarkDensityFromCaption(row[0]), row[1]) << row[0];
}

// ---- arrows and rotation ----

struct ArrowCase {
  const char* name;
  bool leftRight;
  int index;
  int button;
  double sign;
};

class ArrowButtons : public TuningTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowButtons, AngleSignAxisLabelAndPcl) {
  const ArrowCase& c = GetParam();
  // Enabled beforehand so that the check below proves the arrow disabled it.
  controls.SetEnabled(Control::cmdCorrect_PC_CL, true);
  state.EulerAngles = {0, 0, 0};  // the beam along [0 0 1] of the cubic cell
  if (c.leftRight) {
    tuning.cmdTuneLeftRight_MouseDown(c.index, c.button, 0, 0, 0);
  } else {
    tuning.cmdTuneUpDown_MouseDown(c.index, c.button, 0, 0, 0);
  }
  ASSERT_EQ(rotations.size(), 1u);
  // Defaults: pixel size 0.048, camera length 21.77, f = 1.03: about 0.6 degrees.
  EXPECT_NEAR(rotations[0][0], c.sign * 0.598705862987, 1e-9);
  // Left and right arrows turn about axis 1, up and down arrows about axis 0.
  EXPECT_EQ(rotations[0][1], c.leftRight ? 1 : 0);
  // The two handlers differ by one space after the bracket. The beam direction [0 0 1] is shown as
  // 0 0 999, and it stays so because the recording rotator leaves the angles at zero.
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), c.leftRight ? "Z.A.: [ 0  0  999 ]" : "Z.A.: [0  0  999 ]");
  EXPECT_TRUE(controls.IsVisible(Control::lblCurrentParam));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  EXPECT_EQ(draws.size(), 1u);
}

// The left button gives an arrow its own sign and the other buttons reverse it; the middle one
// counts as a right press, as the row for the right arrow shows.
INSTANTIATE_TEST_SUITE_P(Table, ArrowButtons,
                         ::testing::Values(ArrowCase{"LeftArrowLeftButton", true, 0, kLeftButton, -1},
                                           ArrowCase{"LeftArrowRightButton", true, 0, kRightButton, +1},
                                           ArrowCase{"RightArrowLeftButton", true, 1, kLeftButton, +1},
                                           ArrowCase{"RightArrowMiddleButton", true, 1, kMiddle, -1},
                                           ArrowCase{"UpArrowLeftButton", false, 0, kLeftButton, +1},
                                           ArrowCase{"UpArrowRightButton", false, 0, kRightButton, -1},
                                           ArrowCase{"DownArrowLeftButton", false, 1, kLeftButton, -1},
                                           ArrowCase{"DownArrowRightButton", false, 1, kRightButton, +1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TuningTest, ZoneAxisFollowsTheRealRotation) {
  // Replaces the recorder by the real rotation, which writes the new angles back through its
  // references, so the label now has to follow them.
  tuning.SetScreenRotator([](double& a, double& b, double& c, double angle, int axis) {
    std::int32_t status = 0;
    XYRotat(a, b, c, angle, axis, status);
  });
  state.EulerAngles = {0, 54.735610317245346, 45};  // beam along [1 1 1]
  // The middle button turns by the same angle as the left one but the other way, so the left press
  // after it returns to the start.
  tuning.cmdTuneUpDown_MouseDown(0, kMiddle, 0, 0, 0);
  EXPECT_NE(controls.Caption(Control::lblCurrentParam), "Z.A.: [999  999  999 ]");
  tuning.cmdTuneUpDown_MouseDown(0, kLeftButton, 0, 0, 0);  // and back
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "Z.A.: [999  999  999 ]");
}

struct ZCase {
  int button;
  double change;
};

// The middle button turns nothing but still counts as a full press: it draws again and disables
// the correction button, which makes three drawings for three presses.
TEST_F(TuningTest, BeamRotationMovesPhi1ByTheStepAndKeepsTheLabel) {
  // A foreign text in the label shows that this button leaves it alone, unlike the arrows.
  controls.SetCaption(Control::lblCurrentParam, "C.L.: 1");
  const ZCase table[] = {{kLeftButton, -1.5}, {kRightButton, +1.5}, {kMiddle, 0}};
  for (const ZCase& c : table) {
    // Read anew in each round, because every press starts from the angle the last one left.
    const double before = state.EulerAngles[0];
    controls.SetEnabled(Control::cmdCorrect_PC_CL, true);
    tuning.cmdTuneZRotation_MouseDown(c.button, 0, 0, 0);
    EXPECT_NEAR(state.EulerAngles[0] - before, c.change, 1e-12);
    EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  }
  EXPECT_EQ(draws.size(), 3u);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "C.L.: 1");
}

// ---- camera length ----

TEST_F(TuningTest, CameraLengthGrowsByTheStepWithItsLabel) {
  tuning.cmdTuneCL_MouseDown(kLeftButton, 0, 0, 0);
  // The length is multiplied by f to the power 0.9, here 1.03^0.9, about 1.027. The right button
  // divides by the same amount, so the next press comes back to 21.77.
  EXPECT_NEAR(state.CameraLength, 21.77 * std::pow(1.03, 0.9), 1e-12);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "C.L.: 22.35692");
  EXPECT_FALSE(controls.IsEnabled(Control::cmdCorrect_PC_CL));
  tuning.cmdTuneCL_MouseDown(kRightButton, 0, 0, 0);
  EXPECT_NEAR(state.CameraLength, 21.77, 1e-12);
  // The middle button keeps the length but still draws, hence three drawings below.
  tuning.cmdTuneCL_MouseDown(kMiddle, 0, 0, 0);
  EXPECT_NEAR(state.CameraLength, 21.77, 1e-12);
  EXPECT_EQ(draws.size(), 3u);
}

TEST_F(TuningTest, CameraLengthBoundsAreTestedBeforeTheStep) {
  // Half the diagonal of the 512 by 512 pattern in units of length, about 17.38 at pixel size
  // 0.048. The bounds tested are 100 times and a tenth of it, about 1738 and 1.738.
  const double h = std::sqrt(2.0) * 256 * state.PixelSize;
  // Just inside the upper bound, so the press is still accepted and a full step carries the length
  // beyond it.
  state.CameraLength = h * 100 * (1 - 1e-9);
  tuning.cmdTuneCL_MouseDown(kLeftButton, 0, 0, 0);
  EXPECT_GT(state.CameraLength, h * 100);  // one step may pass the bound
  const double above = state.CameraLength;
  // Now the length is past the bound before the step, so the press must change nothing, down to
  // the last bit.
  tuning.cmdTuneCL_MouseDown(kLeftButton, 0, 0, 0);
  EXPECT_EQ(state.CameraLength, above);
  // The same at the lower bound: just above it one step down is accepted, and the next one is
  // refused.
  state.CameraLength = h / 10 * (1 + 1e-9);
  tuning.cmdTuneCL_MouseDown(kRightButton, 0, 0, 0);
  EXPECT_LT(state.CameraLength, h / 10);
  const double below = state.CameraLength;
  tuning.cmdTuneCL_MouseDown(kRightButton, 0, 0, 0);
  EXPECT_EQ(state.CameraLength, below);
}

// ---- frame double-click, options and the strain preview ----

TEST_F(TuningTest, DoubleClickRevealsTheStrainButtonsOnlyWhileTheSimulationIsOn) {
  // With the simulation off the double-click has no effect, so the one after switching on is the
  // first that counts.
  tuning.frmTune_DblClick();
  EXPECT_FALSE(tuning.StrainButtonsShown());
  tuning.SetTuningControls(true);
  tuning.frmTune_DblClick();
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(controls.IsVisible(ArrayMember(Control::cmdTuneEpsilon_0, i)));
    EXPECT_TRUE(controls.IsEnabled(ArrayMember(Control::cmdTuneEpsilon_0, i)));
  }
  // The label names the current strain mode as soon as the buttons appear. Option 1 and option 2
  // share one text.
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), kCcsModeText);
  tuning.optStrainDetType_Click(1);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), kPStsModeText);
  tuning.optStrainDetType_Click(2);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), kPStsModeText);
  // A second double-click hides and disables the buttons again and also empties the label.
  tuning.frmTune_DblClick();
  EXPECT_FALSE(controls.IsVisible(Control::cmdTuneEpsilon_3));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdTuneEpsilon_3));
  EXPECT_FALSE(controls.IsVisible(Control::lblCurrentParam));
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "");
  tuning.optStrainDetType_Click(1);  // buttons hidden: the label stays
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "");
  EXPECT_EQ(std::string(kCcsModeText).size(), 31u);
  EXPECT_EQ(std::string(kPStsModeText).size(), 31u);
}

struct EpsilonCase {
  int index;
  int button;
  const char* label;
};

class StrainPreview : public TuningTest, public ::testing::WithParamInterface<EpsilonCase> {};

// CCS: the drawing sees the reciprocal basis of the strained lattice L·(I + ε), computed here
// through the calculator's path, and the basis is back bit for bit after the press.
TEST_P(StrainPreview, DrawsTheStrainedLatticeAndRestoresTheBasis) {
  const EpsilonCase& c = GetParam();
  // Kept as a copy and compared exactly, because a basis recomputed by undoing the strain could
  // differ in its last bits and drift over many presses.
  const Mat3 saved = state.ReciprocalBasis;
  tuning.cmdTuneEpsilon_MouseDown(c.index, c.button, 0, 0, 0);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), c.label);
  ASSERT_EQ(draws.size(), 1u);
  // The label counts in units of 1e-4, so 0.002 shows as 20. The left button stretches and the
  // others in this table shorten or shear the opposite way.
  const double amount = (c.button == kLeftButton ? 1 : -1) * 0.002;
  // The index runs over 11, 22, 33, 23, 13 and 12, the same order as in the labels.
  std::array<double, 6> components{};
  components[c.index] = amount;
  const Mat3 expected = MatInverse3(StrainedLattice(state.LatticeBasis, StrainFromComponents(components)));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(draws[0].settings.ReciprocalBasis[i][j], expected[i][j], 1e-15);
  // Already true while the button is held: the strained basis exists in the state only during the
  // drawing.
  EXPECT_TRUE(state.ReciprocalBasis == saved);
  // The release draws the unstrained pattern again and clears the label.
  tuning.cmdTuneEpsilon_MouseUp(c.index, c.button, 0, 0, 0);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[1].settings.ReciprocalBasis == saved);
  EXPECT_FALSE(controls.IsVisible(Control::lblCurrentParam));
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "");
}

INSTANTIATE_TEST_SUITE_P(
    Components, StrainPreview,
    ::testing::Values(EpsilonCase{0, kLeftButton, "e_c_11: 20"}, EpsilonCase{0, kRightButton, "e_c_11: -20"},
                      EpsilonCase{1, kLeftButton, "e_c_22: 20"}, EpsilonCase{2, kRightButton, "e_c_33: -20"},
                      EpsilonCase{3, kLeftButton, "e_c_23: 20"}, EpsilonCase{4, kLeftButton, "e_c_13: 20"},
                      EpsilonCase{5, kRightButton, "e_c_12: -20"}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.label); });

TEST_F(TuningTest, AFailedDrawingStillRestoresTheBasis) {
  const Mat3 saved = state.ReciprocalBasis;
  // The controller catches the list error itself, so the basis is restored along the normal way
  // out.
  drawFailure = 1;  // the list cannot be read: a message, the press ends
  tuning.cmdTuneEpsilon_MouseDown(2, kLeftButton, 0, 0, 0);
  EXPECT_EQ(services.messages.size(), 1u);
  EXPECT_TRUE(state.ReciprocalBasis == saved);
  drawFailure = 2;  // any other failure passes through, and the basis is still restored
  // Here the exception leaves the handler, so the restoring must also happen while the stack
  // unwinds.
  EXPECT_THROW(tuning.cmdTuneEpsilon_MouseDown(4, kRightButton, 0, 0, 0), std::runtime_error);
  EXPECT_TRUE(state.ReciprocalBasis == saved);
  EXPECT_EQ(canvas.DrawColour(), state.ColorSimulated);  // the throw came from inside the drawing
}

// The crystal-frame strain that the drawn basis stands for: F⁻¹ = RB′·L.
Mat3 DrawnStrain(const Mat3& drawnReciprocal, const Mat3& lattice) {
  Mat3 E = MatInverse3(MatMul(drawnReciprocal, lattice));
  for (int i = 0; i < 3; ++i) E[i][i] -= 1;
  return E;
}

TEST_F(TuningTest, PlaneStressAlongCubeAxisGivesThePoissonRatio) {
  // With zero angles and the normal along z, specimen and crystal axes coincide, so no turning of
  // the stress enters the result.
  state.EulerAngles = {0, 0, 0};
  state.SpecimenNormal = {0, 0, 1};
  tuning.SetTuningControls(true);
  tuning.frmTune_DblClick();
  tuning.optStrainDetType_Click(1);
  tuning.cmdTuneEpsilon_MouseDown(0, kLeftButton, 0, 0, 0);
  EXPECT_EQ(controls.Caption(Control::lblCurrentParam), "s_s_11: 20");
  ASSERT_EQ(draws.size(), 1u);
  const Mat3 E = DrawnStrain(draws[0].settings.ReciprocalBasis, state.LatticeBasis);
  const double C11 = state.StiffnessTensor[0][0], C12 = state.StiffnessTensor[0][1];
  // The size of the stress cancels in the ratio. For a cubic crystal under stress along a cube
  // axis it is S12/S11, which in stiffnesses equals -C12/(C11 + C12), the same for both cross
  // directions.
  EXPECT_NEAR(E[1][1] / E[0][0], -C12 / (C11 + C12), 1e-9);
  EXPECT_NEAR(E[2][2] / E[0][0], -C12 / (C11 + C12), 1e-9);
  EXPECT_NEAR(E[0][1], 0, 1e-15);
}

// A crystal turned 45° about the beam: uniaxial stress along specimen x acts along <110>, whose
// compliance is S11 − (S11 − S12 − S44/2)/2 for a cubic crystal (direction-dependent Young's
// modulus). Applying the compliance before turning the stress would give S11 instead.
TEST_F(TuningTest, PlaneStressIsTurnedIntoTheCrystalFrameBeforeTheCompliance) {
  // At zero angles both orders of turning and compliance agree; 45° about the beam is where they
  // part.
  state.EulerAngles = {45, 0, 0};
  state.SpecimenNormal = {0, 0, 1};
  tuning.optStrainDetType_Click(1);
  tuning.cmdTuneEpsilon_MouseDown(0, kLeftButton, 0, 0, 0);
  ASSERT_EQ(draws.size(), 1u);
  const Mat3 E = DrawnStrain(draws[0].settings.ReciprocalBasis, state.LatticeBasis);
  const Mat3 G = EulerToMatrix(45 * kDeg, 0, 0);
  // E comes out in the crystal frame, while the stress was set along specimen x, so the strain is
  // turned back before its first component is read.
  const Mat3 Es = MatMul(Transposed(G), MatMul(E, G));  // specimen frame
  const Mat6& S = state.ComplianceTensor;
  // The plane stress step is the strain step 0.002 times C11, which gives it the size of a stress.
  const double sigma = 0.002 * state.StiffnessTensor[0][0];
  EXPECT_NEAR(Es[0][0], sigma * (S[0][0] - (S[0][0] - S[0][1] - S[3][3] / 2) / 2), 1e-12);
  // Makes sure the two orders give clearly different numbers for this crystal; otherwise the check
  // above could not tell them apart.
  EXPECT_GT(std::fabs(Es[0][0] - sigma * S[0][0]), 1e-5);
}

// ---- "M" ----

TEST_F(TuningTest, NoToTheMarkQuestionChangesNothing) {
  tuning.SetTuningControls(true);
  // The answer must be queued before the click, since the question is asked and answered inside
  // the handler.
  services.messageAnswers.push_back(MessageAnswer::No);
  tuning.cmdMarkSimLines_Click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kMarkSimLinesQuestion);
  EXPECT_EQ(services.messages[0].title, kWarningTitle);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(services.messages[0].icon, MessageIcon::Question);
  EXPECT_TRUE(tuning.SimulationOn());
  EXPECT_EQ(neighbours.erases, 0);
}

// Every line placed along a simulated cone fits back to that cone's reciprocal vector.
TEST_F(TuningTest, MarksPointsAlongTheSimulatedCones) {
  // The families {111}, {200} and {220}, one member of each Friedel pair.
  std::vector<Hkl> list = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                           {2, 2, 0}, {2, -2, 0}, {2, 0, 2},  {2, 0, -2}, {0, 2, 2}, {0, 2, -2}};
  // The count in the header must match the length of the list above, or reading ends early or with
  // an error.
  std::string text = "Reflections\r\n13 reflections\r\nh k l\r\n";
  for (const Hkl& h : list)
    text += std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + " x\r\n";
  // The case's own folder is current, so the marking finds the list there by its relative name.
  test::WriteFile(Folder() / "List.HKL", text);
  state.EulerAngles = {10, 20, 30};
  tuning.SetTuningControls(true);
  // Disabled first, so that finding it enabled shows the new lines made indexing possible.
  controls.SetEnabled(Control::cmdIndexLines, false);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  tuning.cmdMarkSimLines_Click();
  // The step caption is still "21", which stands for a density of 20.
  EXPECT_EQ(state.MarkDensityExtra, 20);
  EXPECT_EQ(neighbours.erases, 1);
  EXPECT_EQ(neighbours.redraws, 1);
  EXPECT_EQ(neighbours.profileClears, 1);
  EXPECT_FALSE(tuning.SimulationOn());
  EXPECT_TRUE(controls.IsEnabled(Control::cmdIndexLines));
  // Each wait cursor that was set has been taken back.
  EXPECT_EQ(services.waitCursorDepth, 0);
  ASSERT_EQ(services.messages.size(), 1u) << services.messages.back().text;  // the question only
  // Without a line the loop below would check nothing.
  ASSERT_GT(state.CurrentLineCount, 0);
  // The same turn as the Euler angles set above, given in radians.
  const Mat3 M = EulerToMatrix(10 * kDeg, 20 * kDeg, 30 * kDeg);
  for (int line = 1; line <= state.CurrentLineCount; ++line) {
    // Fits a cone to the marked points alone, without using the reflection they came from, so a
    // misplaced point shows up as a vector that matches no entry.
    const auto cone = FitLineCone(LinePoints(state, line), 0, state.Wavelength, DisplayedGeometry(state));
    ASSERT_TRUE(cone.has_value()) << line;
    double best = 1e9;
    for (const Hkl& hkl : list)
      for (int sign : {1, -1}) {
        // The list holds one member of each Friedel pair, but the marking also asks for the
        // opposite cone, so both signs are candidates.
        Vec3 G{};
        MillerToReciprocal(state.ReciprocalBasis, {sign * hkl[0], sign * hkl[1], sign * hkl[2]}, G);
        RotateVector(G, M);
        // Fitting frame = simulation frame negated.
        best = std::fmin(best, Norm({(*cone)[0] + G[0], (*cone)[1] + G[1], (*cone)[2] + G[2]}) / Norm(G));
      }
    // The distance is relative to the length of the reciprocal vector, so the bound is the same
    // 0.1 % for short and long ones.
    EXPECT_LT(best, 1e-3) << line;
  }
}

// The marking stops as soon as 32 lines exist, also between a reflection's cone and its
// opposite: with every cone but the first giving a line, the cone of the 17th reflection fills
// line 32 and its opposite is never asked for.
TEST_F(TuningTest, MarkingStopsAtThirtyTwoLinesBetweenAConeAndItsOpposite) {
  // Twenty reflections offer 40 cones, more than the 32 lines need, so the marking must stop by
  // its own count and not at the end of the list.
  std::string text = "Reflections\r\n20 reflections\r\nh k l\r\n";
  for (int k = 1; k <= 20; ++k) text += std::to_string(k) + " 1 1 x\r\n";
  test::WriteFile(Folder() / "List.HKL", text);
  std::vector<Vec3> asked;
  neighbours.markLine = [&](const Vec3& cone) {
    asked.push_back(cone);
    if (asked.size() == 1 || state.CurrentLineCount >= 32) return false;
    // The slot is addressed with the count before it grows, so the first line goes to index 0.
    state.LinePointCount[state.CurrentLineCount] = 4;
    state.CurrentLineCount += 1;
    return true;
  };
  tuning.SetTuningControls(true);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  tuning.cmdMarkSimLines_Click();
  EXPECT_EQ(state.CurrentLineCount, 32);
  // Reflection n is asked for in calls 2n - 1 and 2n. One refusal and 32 lines make 33 calls, and
  // call 33 is the first of reflection 17; a 34th would be its opposite.
  ASSERT_EQ(asked.size(), 33u);
  // The last cone asked for is the 17th reflection's own, not its opposite.
  Vec3 G{};
  MillerToReciprocal(state.ReciprocalBasis, {17, 1, 1}, G);
  RotateVector(G, EulerToMatrix(state.EulerAngles[0] * kDeg, state.EulerAngles[1] * kDeg, state.EulerAngles[2] * kDeg));
  // The opposite cone would lie 2·|G| away, far outside this bound.
  EXPECT_LT(Norm({asked.back()[0] - G[0], asked.back()[1] - G[1], asked.back()[2] - G[2]}), 1e-12 * Norm(G));
}

TEST_F(TuningTest, MarkingWithoutAListSaysSoAndStillRedraws) {
  // Six left presses take the caption from 21 to 27, so the density is read at the click and not
  // fixed at the start.
  for (int i = 0; i < 6; ++i) tuning.cmdTuneStepSize_MouseDown(kLeftButton, 0, 0, 0);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  tuning.cmdMarkSimLines_Click();
  EXPECT_EQ(state.MarkDensityExtra, 38);  // caption "27"
  // The first message is the question, the second reports the list that could not be read.
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(state.CurrentLineCount, 0);
  // The redraw and the return of the cursor below must happen on the failing path as well, or the
  // canvas and the pointer would stay as they were during the marking.
  EXPECT_EQ(neighbours.redraws, 1);
  EXPECT_EQ(services.waitCursorDepth, 0);
}

}  // namespace
}  // namespace mirvo::core
