// The simulation and tuning composed with the real main window, pattern window and workspace as
// the program composes them, on a real picture and the reflection list of the default crystal.
#include "app/form1.h"
#include "workspace/gui/form_pattern.h"
#include "core/qimage_canvas.h"
#include "core/simulation_tuning.h"
#include "core/gui/tuning_widgets.h"
#include "tests/app/gui_support.h"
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

class SimulationInProgram : public test::ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    CopyScatteringTable();
    QImage image(512, 512, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
    image.setColorTable(grey);
    image.fill(90);
    ASSERT_TRUE(image.save(QString::fromStdString((Folder() / "pattern.bmp").string()), "BMP"));

    form = std::make_unique<Form1>(*state, services, *shell);
    binding = std::make_unique<PatternWindowBinding>(form.get(), form->Pattern(), *state, services, *shell, neighbours);
    tuningNeighbours.canvasRedrawAll = [this] { binding->Workspace().CanvasRedrawAll(); };
    tuningNeighbours.eraseAllLineDisks = [this] { binding->Workspace().EraseAllLineDisks(); };
    tuningNeighbours.markLineAlongCone = [this](const Vec3& cone) {
      return MarkLineAlongCone(*state, cone, &binding->Workspace().Canvas());
    };
    tuning = std::make_unique<SimulationTuning>(*state, binding->Workspace().Canvas(), services, *shell,
                                                binding->Controls(), tuningNeighbours);
    tuningBinding = std::make_unique<SimulationTuningBinding>(form.get(), *tuning, services, [] {});
    form->setTuningControls = [this](bool on) { tuning->SetTuningControls(on); };
    neighbours.disablePatternSimulation = [this] { tuning->DisablePatternSimulation(); };
    ASSERT_TRUE(form->Form_Load({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    ASSERT_TRUE(fs::exists(program / "List.HKL"));
    services.openAnswers.push_back({(Folder() / "pattern.bmp").string()});
    auto* open = form->findChild<QAction*>("mnuFileOpen");
    ASSERT_NE(open, nullptr);
    open->trigger();
  }
  void TearDown() override {
    tuningBinding.reset();
    tuning.reset();
    binding.reset();
    form.reset();
    ShellGuiTest::TearDown();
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

  HookedNeighbourServices neighbours;
  HookedTuningNeighbours tuningNeighbours;
  std::unique_ptr<Form1> form;
  std::unique_ptr<PatternWindowBinding> binding;
  std::unique_ptr<SimulationTuning> tuning;
  std::unique_ptr<SimulationTuningBinding> tuningBinding;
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
