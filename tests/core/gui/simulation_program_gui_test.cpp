// The simulation and tuning in the composed program (the real main window, pattern window and
// workspace), on a real picture and the reflection list of the default crystal.
#include "app/form1.h"
#include "workspace/gui/form_pattern.h"
#include "core/qimage_canvas.h"
#include "core/simulation_tuning.h"
#include "core/gui/tuning_widgets.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "workspace/gui/pattern_window_binding.h"
#include "workspace/marked_lines.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvo::core {
namespace {

namespace fs = std::filesystem;

class SimulationInProgram : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    binding = &root->Workspace();
    ASSERT_NO_FATAL_FAILURE(OpenGreyPattern(512));
    ASSERT_TRUE(fs::exists(program / "List.HKL"));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }
  int SimulatedPixels() {
    const QImage& image = binding->Workspace().Canvas().Image();
    const QRgb simulated = ToQColor(state->ColorSimulated).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == simulated;
    return n;
  }

  PatternWindowBinding* binding = nullptr;
};

TEST_F(SimulationInProgram, SimulateTuneAndMark) {
  QPushButton* simulate = Button("cmdPatternSimulation");
  ASSERT_NE(simulate, nullptr);
  ASSERT_TRUE(simulate->isEnabled());
  EXPECT_EQ(SimulatedPixels(), 0);
  QTest::mouseClick(simulate, Qt::LeftButton);
  EXPECT_EQ(simulate->text(), "Remove diagram");
  const int drawn = SimulatedPixels();
  EXPECT_GT(drawn, 200);

  // The right arrow turns the orientation and the pattern moves.
  const QImage before = binding->Workspace().Canvas().Image().copy();
  const auto angles = state->EulerAngles;
  QTest::mouseClick(Button("cmdTuneLeftRight_1"), Qt::LeftButton);
  EXPECT_NE(state->EulerAngles, angles);
  EXPECT_NE(binding->Workspace().Canvas().Image(), before);
  EXPECT_TRUE(form->findChild<QLabel*>("lblCurrentParam")->text().startsWith("Z.A.: [ "));
  QTest::mouseClick(Button("cmdTuneCL"), Qt::LeftButton);
  EXPECT_EQ(form->findChild<QLabel*>("lblCurrentParam")->text(), "C.L.: 22.35692");

  // "M", confirmed: the simulation goes off and the lines are placed along the cones.
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  EXPECT_GT(state->CurrentLineCount, 0);
  EXPECT_EQ(simulate->text(), "Simulate pattern");
  EXPECT_FALSE(form->findChild<QWidget*>("frmTune")->isEnabled());
  EXPECT_TRUE(Button("cmdIndexLines")->isEnabled());
  EXPECT_EQ(SimulatedPixels(), 0);
}

}  // namespace
}  // namespace mirvo::core
