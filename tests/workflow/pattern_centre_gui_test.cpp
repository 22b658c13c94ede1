// "PCL" and "PC" in the composed program, offscreen: a pattern simulated at the start geometry,
// its lines placed by "M" along the simulated cones, then the pattern centre, camera length and
// orientation put off by hand. "PCL" brings all three back and draws the simulation through the
// marks; "PC" brings a displaced centre back alone. A pattern with too few lines is refused
// with a message and nothing changes.
#include "app/composition_root.h"
#include "app/form1.h"
#include "core/qimage_canvas.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/workflow/marked_pattern.h"
#include "workspace/gui/form_pattern.h"
#include "workspace/marked_lines.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo::workflow {
namespace {

using la::kDegree;

class PatternCentreInProgram : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    binding = &root->Workspace();
    tuning = &root->Tuning();
    ASSERT_NO_FATAL_FAILURE(OpenGreyPattern(1024));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }

  // Simulates at the state's geometry and places points along the simulated cones ("M").
  void MarkAlongTheSimulation() {
    QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
    services.messageAnswers.push_back(MessageAnswer::Yes);
    QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
    services.messages.clear();
  }

  // The orientation turned by Angle degrees about a fixed general axis, on the right.
  static std::array<double, 3> Turned(const std::array<double, 3>& euler, double angle) {
    const core::Mat3 G = core::EulerToMatrix(euler[0] * kDegree, euler[1] * kDegree, euler[2] * kDegree);
    const double t = std::tan(angle * kDegree / 2) / std::sqrt(14.0);
    core::Mat3 R;
    core::RodriguesToMatrix({1 * t, -2 * t, 3 * t}, R);
    double a = 0, b = 0, c = 0;
    core::MatrixToEuler(core::MatMul(G, R), a, b, c);
    return {a / kDegree, b / kDegree, c / kDegree};
  }

  PatternWindowBinding* binding = nullptr;
  core::SimulationTuning* tuning = nullptr;
};

TEST_F(PatternCentreInProgram, ButtonsCarryTheirTooltips) {
  EXPECT_EQ(Button("cmdCorrect_PC_CL")->toolTip(),
            "Fitting of pattern center, sample-to-detector distance and orientation");
  EXPECT_EQ(Button("cmdCorrect_PC_CL0")->toolTip(), "Fitting of patern center; CL and orientation fixed");
}

TEST_F(PatternCentreInProgram, PclBringsAPerturbedGeometryBackOntoTheMarks) {
  state->EulerAngles = {27, 38, 61};
  const auto truthEuler = state->EulerAngles;
  const auto truthCentre = state->PatternCenter;
  const double truthLength = state->CameraLength;
  MarkAlongTheSimulation();
  ASSERT_GE(state->CurrentLineCount, 8);

  state->PatternCenter = {truthCentre[0] + 0.3, truthCentre[1] - 0.4};
  state->CameraLength = truthLength * 1.02;
  state->EulerAngles = Turned(truthEuler, 0.3);
  tuning->DrawSimulation(false);
  ASSERT_LT(MarksOnTheSimulation(), 0.5) << "the perturbation must move the cones off the marks";
  // A successful line indexing enables "PCL"; the marks carry the indices of the list here.
  binding->Controls().SetEnabled(Control::cmdCorrect_PC_CL, true);
  QTest::mouseClick(Button("cmdCorrect_PC_CL"), Qt::LeftButton);

  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_NEAR(state->PatternCenter[0], truthCentre[0], 0.01);
  EXPECT_NEAR(state->PatternCenter[1], truthCentre[1], 0.01);
  EXPECT_NEAR(state->CameraLength / truthLength, 1.0, 0.0005);
  EXPECT_LT(test::MisorientationDegrees(state->EulerAngles, truthEuler), 0.005);
  EXPECT_GE(MarksOnTheSimulation(), 0.99);
  EXPECT_EQ(Button("cmdPatternSimulation")->text(), "Remove diagram");
  EXPECT_TRUE(form->findChild<QWidget*>("frmTune")->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdClear()->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdShowHide()->isEnabled());
}

TEST_F(PatternCentreInProgram, PcBringsADisplacedCentreBackAlone) {
  state->EulerAngles = {27, 38, 61};
  const auto truthEuler = state->EulerAngles;
  const auto truthCentre = state->PatternCenter;
  const double truthLength = state->CameraLength;
  MarkAlongTheSimulation();
  ASSERT_GE(state->CurrentLineCount, 8);
  state->PatternCenter = {truthCentre[0] - 0.4, truthCentre[1] + 0.3};
  ASSERT_TRUE(Button("cmdCorrect_PC_CL0")->isEnabled());  // the redraw of three or more lines
  QTest::mouseClick(Button("cmdCorrect_PC_CL0"), Qt::LeftButton);

  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_NEAR(state->PatternCenter[0], truthCentre[0], 0.01);
  EXPECT_NEAR(state->PatternCenter[1], truthCentre[1], 0.01);
  EXPECT_EQ(state->CameraLength, truthLength);
  EXPECT_EQ(state->EulerAngles, truthEuler);
  EXPECT_FALSE(form->findChild<QWidget*>("frmTune")->isEnabled());
  EXPECT_EQ(Button("cmdPatternSimulation")->text(), "Simulate pattern");
}

TEST_F(PatternCentreInProgram, TooFewLinesAreRefusedAndNothingChanges) {
  // The simulation writes the reflection list; three short lines of no listed reflection are
  // enough for "PC" to be offered and too few points for either fit.
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(program / "List.HKL"));
  for (int i = 0; i < 3; ++i)
    AppendMarkedLine(*state, {{100.0 + 200 * i, 100}, {130.0 + 200 * i, 110}, {160.0 + 200 * i, 130}}, nullptr);
  binding->Workspace().CanvasRedrawAll();
  binding->Controls().SetEnabled(Control::cmdCorrect_PC_CL, true);
  const auto centre = state->PatternCenter;
  const double length = state->CameraLength;
  const auto euler = state->EulerAngles;
  ASSERT_TRUE(Button("cmdCorrect_PC_CL0")->isEnabled());
  QTest::mouseClick(Button("cmdCorrect_PC_CL0"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdCorrect_PC_CL"), Qt::LeftButton);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].text, kTooFewLinesForCentre);
  EXPECT_EQ(services.messages[1].text, kTooFewIndexedLines);
  EXPECT_EQ(state->PatternCenter, centre);
  EXPECT_EQ(state->CameraLength, length);
  EXPECT_EQ(state->EulerAngles, euler);
  EXPECT_FALSE(std::filesystem::exists(program / "PC_CL.dat"));
}

}  // namespace
}  // namespace mirvo::workflow
