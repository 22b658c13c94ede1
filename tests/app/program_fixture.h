// A case with the whole program composed offscreen, as main() composes it: the shell test's
// program folder, recording double and program state, and the composition root over them.
#pragma once

#include "app/composition_root.h"
#include "app/form1.h"
#include "core/gui/control_lookup.h"
#include "core/qimage_canvas.h"
#include "tests/app/gui_support.h"
#include "workspace/gui/pattern_window_binding.h"
#include "workspace/marked_lines.h"

#include <QAction>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirvo::test {

class ProgramGuiTest : public ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    ClearMissedControls();
    root = std::make_unique<CompositionRoot>(*state, services, *shell);
    form = &root->MainWindow();
  }
  // Every lookup of a binding or of the control panel found its control, whatever the case did.
  void TearDown() override {
    EXPECT_EQ(MissedControls(), std::vector<std::string>{}) << "controls looked up that no widget bears";
    form = nullptr;
    root.reset();
    ShellGuiTest::TearDown();
  }

  // Starts the composed program on a project that is not there: no animation, an empty
  // workspace, the message about the missing project cleared. Call under ASSERT_NO_FATAL_FAILURE.
  void StartWithoutProject() {
    CopyScatteringTable();
    ASSERT_TRUE(root->Start({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    services.messages.clear();
  }

  // Starts the program without a project and opens a uniform grey 8-bit picture of Size × Size
  // pixels, "pattern.bmp" in the case's folder, through "Open". Call under ASSERT_NO_FATAL_FAILURE.
  void OpenGreyPattern(int size) {
    QImage image(size, size, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
    image.setColorTable(grey);
    image.fill(90);
    ASSERT_TRUE(image.save(QString::fromStdString((Folder() / "pattern.bmp").string()), "BMP"));
    ASSERT_TRUE(form->Form_Load({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    services.messages.clear();  // the project that is not there
    services.openAnswers.push_back({(Folder() / "pattern.bmp").string()});
    auto* open = form->findChild<QAction*>("mnuFileOpen");
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{size, size}));
  }

  // The share of marked points with a pixel of the simulation's colour within 2 pixels.
  double MarksOnTheSimulation() {
    const QImage& image = root->Workspace().Workspace().Canvas().Image();
    const QRgb simulated = core::ToQColor(state->ColorSimulated).rgb();
    int points = 0, near = 0;
    for (int line = 1; line <= state->CurrentLineCount; ++line)
      for (const CanvasPoint& p : LinePoints(*state, line)) {
        ++points;
        bool hit = false;
        for (int dy = -2; dy <= 2 && !hit; ++dy)
          for (int dx = -2; dx <= 2 && !hit; ++dx) {
            const int x = static_cast<int>(std::lround(p.X)) + dx, y = static_cast<int>(std::lround(p.Y)) + dy;
            hit = image.valid(x, y) && image.pixel(x, y) == simulated;
          }
        near += hit;
      }
    return points == 0 ? 0.0 : double(near) / points;
  }

  std::unique_ptr<CompositionRoot> root;
  Form1* form = nullptr;
};

}  // namespace mirvo::test
