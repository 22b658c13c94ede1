// "Indexing" in the composed program, offscreen: a pattern simulated at a known orientation, its
// lines placed by "M", the orientation turned by 3° in the Settings dialog, then "Indexing" with
// the real stand-ins as children. The orientation comes back modulo the Laue group and the
// simulation drawn afterwards runs through the marks. With the chain's output missing, nothing
// changes and a message says why.
#include "app/child_process.h"
#include "app/composition_root.h"
#include "workspace/gui/form_pattern.h"
#include "core/qimage_canvas.h"
#include "outside/chain/chain_files.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/outside/chain_fixtures.h"
#include "workspace/marked_lines.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvo::workflow {
namespace {

namespace fs = std::filesystem;

class IndexingInProgram : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    for (const char* name : {"Pendrax1", "Brisolt_2", "Falvon2"}) fs::copy_file(test::ProgramDir() / name, program / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) { services.processResults.push_back(RunChildProcess(r)); };
    QImage image(1024, 1024, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
    image.setColorTable(grey);
    image.fill(90);
    ASSERT_TRUE(image.save(QString::fromStdString((Folder() / "pattern.bmp").string()), "BMP"));

    ASSERT_TRUE(form->Form_Load({"\"" + (Folder() / "none.mcpr").string() + "\""}, Folder().string()));
    services.openAnswers.push_back({(Folder() / "pattern.bmp").string()});
    form->findChild<QAction*>("mnuFileOpen")->trigger();
    ASSERT_EQ(state->PatternSize, (std::array<std::int32_t, 2>{1024, 1024}));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }

  // φ1 set in the orientation page of the Settings dialog, then OK.
  void SetPhi1InSettings(double phi1) {
    test::WithModal([&] { Button("cmdSettings")->click(); },
                    [&](QDialog* dialog) {
                      auto* box = dialog->findChild<QLineEdit*>("txtEulerAngles_0");
                      ASSERT_NE(box, nullptr);
                      box->selectAll();
                      QTest::keyClicks(box, QString::number(phi1, 'f', 4));
                      dialog->findChild<QPushButton*>("cmdOK")->click();
                    });
  }

  double MisorientationFromTruth() const {
    const double d = core::Pi / 180;
    const auto& a = state->EulerAngles;
    return test::MisorientationDegrees(core::EulerToMatrix(a[0] * d, a[1] * d, a[2] * d),
                                       core::EulerToMatrix(truth[0] * d, truth[1] * d, truth[2] * d),
                                       outside::ReadSymmetryFile(program / "symmetry.prp"));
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

  const std::array<double, 3> truth{27.0, 38.0, 61.0};
};

TEST_F(IndexingInProgram, FindsTheOrientationOfMarkedLinesAndDrawsItThroughTheMarks) {
  state->EulerAngles = truth;
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  ASSERT_GE(state->CurrentLineCount, 8);
  const int lines = state->CurrentLineCount;

  SetPhi1InSettings(truth[0] + 3);
  EXPECT_NEAR(state->EulerAngles[0], truth[0] + 3, 1e-9);
  ASSERT_TRUE(Button("cmdIndexLines")->isEnabled());
  EXPECT_EQ(Button("cmdIndexLines")->toolTip(), "Ascribes Miller indices to drawn lines");
  services.messages.clear();
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);

  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_LT(MisorientationFromTruth(), 0.05);
  EXPECT_EQ(state->CurrentLineCount, lines);
  EXPECT_TRUE(Button("cmdCorrect_PC_CL")->isEnabled());
  EXPECT_TRUE(Button("cmdSaveCurrentPattern")->isEnabled());
  EXPECT_EQ(Button("cmdPatternSimulation")->text(), "Remove diagram");
  EXPECT_TRUE(form->findChild<QWidget*>("frmTune")->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdClear()->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdShowHide()->isEnabled());
  EXPECT_GE(MarksOnTheSimulation(), 0.99);
}

TEST_F(IndexingInProgram, ChangesNothingWhenTheChainLeavesNoResult) {
  state->EulerAngles = truth;
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  ASSERT_GE(state->CurrentLineCount, 8);
  // A first run leaves a good result file behind; then Falvon2 is replaced by a program that
  // ends well but writes nothing.
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(program / "Falvon2_fv2.res"));
  fs::remove(program / "Falvon2");
  test::WriteFile(program / "Falvon2", "#!/bin/sh\nexit 0\n");
  fs::permissions(program / "Falvon2", fs::perms::owner_all);

  SetPhi1InSettings(truth[0] + 3);
  const auto turned = state->EulerAngles;
  const QImage before = root->Workspace().Workspace().Canvas().Image().copy();
  const bool pcl = Button("cmdCorrect_PC_CL")->isEnabled();
  services.messages.clear();
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);

  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("Falvon2 wrote no \"Falvon2_fv2.res\""), std::string::npos)
      << services.messages[0].text;
  EXPECT_EQ(state->EulerAngles, turned);
  EXPECT_EQ(root->Workspace().Workspace().Canvas().Image(), before);
  EXPECT_EQ(Button("cmdCorrect_PC_CL")->isEnabled(), pcl);
}

}  // namespace
}  // namespace mirvo::workflow
