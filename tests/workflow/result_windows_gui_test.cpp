// The results and scan windows through their widgets (offscreen), a rendered scan checked by its
// pixels, and a whole run from the composed program's "Strain" button through the real dialogs
// and the solver library, each modal window answered as it opens.
#include "workflow/gui/frm_one_d_scans.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workflow/gui/strain_determination_binding.h"

#include "app/composition_root.h"

#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "core/crystal_math.h"
#include "tests/app/gui_support.h"
#include "tests/solver/forward_model.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <deque>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace mirvo::workflow {
namespace {

template <typename T>
T* Child(QWidget* parent, const QString& name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

QString Text(QWidget* parent, const QString& label) { return Child<QLabel>(parent, label)->text(); }

class ResultWindows : public mirvo::test::ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    state->FitMode = 1;
    state->FitPatternCount = 3;
    state->PatternCentersFitted = true;
    state->CameraLengthsFitted = true;
    state->ResultCameraLengths = {20, 20, 20};
    state->FittedParameters = {};
    state->FittedParameters[0] = 0.01;
    state->FittedParameters[1] = 0.01;
    state->FittedParameters[2] = 0.01;
    state->FittedParameters[6] = 0.0012;  // FP(7): centre x of pattern 1
  }
  std::string ScanFile() const { return (program / "Sensitivity.res").string(); }
};

TEST_F(ResultWindows, ViewsRowsAndButtons) {
  FrmResultAnalysis window(*state, services, ScanFile());
  EXPECT_EQ(window.windowTitle(), "Results");
  EXPECT_EQ(Text(&window, "lblResTitle"), "Strain tensor (CCS) x10000:");
  EXPECT_EQ(Text(&window, "lblResTensor_0"), "100");
  EXPECT_EQ(Text(&window, "lblResTensor_5"), "0");
  EXPECT_EQ(Text(&window, "lblResVoltage_0"), "Shift of PC/CL 1 x10000: 12, 0");
  EXPECT_EQ(Text(&window, "lblResCL_2"), "Relative CL 3 x10000:   0");
  // Rows in twips / 15: pattern rows 2150, 2500, 2850, camera lengths 3400, 3750, 4100; window 5800.
  EXPECT_EQ(Child<QLabel>(&window, "lblResVoltage_1")->y(), 2500 / 15);
  EXPECT_EQ(Child<QLabel>(&window, "lblResCL_0")->y(), 3400 / 15);
  EXPECT_FALSE(Child<QLabel>(&window, "lblResVoltage_3")->isVisibleTo(&window));
  EXPECT_EQ(window.height(), 5800 / 15);
  EXPECT_EQ(Child<QPushButton>(&window, "cmdUpdate")->y(), 4700 / 15);
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdStressMPa")->isVisibleTo(&window));
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdTestSensitivity")->isVisibleTo(&window));

  Child<QRadioButton>(&window, "optResShowing_3")->click();
  EXPECT_EQ(Text(&window, "lblResTitle"), "Stress tensor (CCS) x10000 / C_11 :");
  EXPECT_EQ(Text(&window, "lblResTensor_0"), "177");
  EXPECT_TRUE(Child<QPushButton>(&window, "cmdStressMPa")->isVisibleTo(&window));
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdCalculator")->isVisibleTo(&window));
  Child<QPushButton>(&window, "cmdStressMPa")->click();
  EXPECT_EQ(Text(&window, "lblResTensor_1"), "2940");
  EXPECT_EQ(Text(&window, "lblResTitle"), "Stress tensor (CCS) [in units of C] :");

  Child<QRadioButton>(&window, "optResShowing_2")->click();
  EXPECT_EQ(Text(&window, "lblResTitle"), "Lattice parameters:");
  EXPECT_EQ(Text(&window, "lblResCL_0"), "CL 1 :   20");

  window.close();  // the title bar
  EXPECT_FALSE(state->UpdateRequested);
}

TEST_F(ResultWindows, AValueThatIsNotANumberLocksTheStrainViewAndUpdate) {
  state->FittedParameters[7] = std::numeric_limits<double>::quiet_NaN();
  FrmResultAnalysis window(*state, services, ScanFile());
  EXPECT_EQ(Text(&window, "lblResVoltage_0"), "Shift of PC/CL 1 x10000: Err., Err.");
  for (int v = 1; v < 4; ++v)
    EXPECT_FALSE(Child<QRadioButton>(&window, QString("optResShowing_%1").arg(v))->isEnabled());
  EXPECT_TRUE(Child<QRadioButton>(&window, "optResShowing_0")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(&window, "cmdUpdate")->isEnabled());
}

TEST_F(ResultWindows, UpdateAsksAndAcceptsOnYes) {
  FrmResultAnalysis window(*state, services, ScanFile());
  services.messageAnswers = {MessageAnswer::No, MessageAnswer::Yes};
  Child<QPushButton>(&window, "cmdUpdate")->click();
  EXPECT_FALSE(state->UpdateRequested);
  EXPECT_EQ(window.result(), QDialog::Rejected);
  Child<QPushButton>(&window, "cmdUpdate")->click();
  EXPECT_TRUE(state->UpdateRequested);
  EXPECT_EQ(window.result(), QDialog::Accepted);
  // The window hands the checked update to the driver, which writes it; it writes nothing itself.
  ASSERT_TRUE(window.Model().AcceptedUpdate().has_value());
  EXPECT_DOUBLE_EQ(window.Model().AcceptedUpdate()->ResultPatternCenters[0][0], 20 * 0.0012);
  EXPECT_EQ(state->ResultPatternCenters[0][0], 0.0);
}

TEST_F(ResultWindows, CalcOpensTheCalculatorWithTheLatticeAndTheStrain) {
  FrmResultAnalysis window(*state, services, ScanFile());
  mirvo::test::WithModal([&] { Child<QPushButton>(&window, "cmdCalculator")->click(); },
                         [](QDialog* calculator) {
                           EXPECT_EQ(calculator->objectName(), "frmLatticeParamCalc");
                           calculator->reject();
                         });
  EXPECT_EQ(state->CalcLattice, state->LatticeBasis);
  EXPECT_DOUBLE_EQ(state->CalcStrain[1][1], 0.01);
}

std::string Real(double v) {
  char buffer[40];
  auto done = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 16);
  return std::string(buffer, done.ptr);
}

// The scan of the picture: a parabola with its minimum 1 at the centre, of height 2 at the ends;
// the second scan only reaches 3.
void WriteScans(const std::filesystem::path& file) {
  std::string t = " 2\r\n epsilon11\r\n epsilon22\r\n\r\n";
  for (double depth : {1.0, 3.0}) {
    t += depth == 1.0 ? " epsilon11\r\n" : " epsilon22\r\n";
    t += " " + Real(0.002) + "\r\n";
    for (int j = 0; j < 51; ++j) t += " " + Real(depth + (j - 25) * (j - 25) / 625.0) + "\r\n";
  }
  mirvo::test::WriteFile(file, t);
}

TEST_F(ResultWindows, TheScanIsDrawnWhereItsValuesSay) {
  WriteScans(ScanFile());
  state->ColorDetected = RgbToColour(255, 0, 0);
  state->ColorSimulated = RgbToColour(0, 0, 255);
  FrmOneDScans window(*state, services, ScanFile());
  auto* list = Child<QComboBox>(&window, "cmbOneDScans");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(1), "epsilon22");
  EXPECT_EQ(Text(&window, "lblOneDScan"), "Min: 1   Max: 2");
  EXPECT_NE(Child<QLabel>(&window, "lblOneDScan")->styleSheet(), "");  // red: the lowest of all scans
  const QImage& image = window.Picture();
  ASSERT_EQ(image.size(), QSize(377, 281));
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
  EXPECT_EQ(image.pixel(5, 5), qRgb(245, 245, 245));      // background
  EXPECT_EQ(image.pixel(175, 245), red);                  // the curve's centre, on the bottom line
  EXPECT_EQ(image.pixel(30, 45), red);                    // j = 0: the top of the normalised curve
  EXPECT_EQ(image.pixel(320, 45), red);                   // j = 50
  EXPECT_EQ(image.pixel(100, 25), black);                 // the plot frame's top edge
  EXPECT_EQ(image.pixel(25, 150), black);                 // its left edge
  EXPECT_EQ(image.pixel(200, 150), qRgb(245, 245, 245));  // inside the frame, off the curve
  // The range bar at x = 350, 0 .. 4 (the largest value of all) on y = 255 .. 25: this scan from
  // 1 to 2 (y 198 .. 140), all scans from 4 down to 1 (y 25 .. 197).
  EXPECT_EQ(image.pixel(350, 170), red);
  EXPECT_EQ(image.pixel(350, 100), blue);
  EXPECT_EQ(image.pixel(350, 240), black);

  list->setCurrentIndex(1);
  EXPECT_EQ(Text(&window, "lblOneDScan"), "Min: 3   Max: 4");
  EXPECT_EQ(Child<QLabel>(&window, "lblOneDScan")->styleSheet(), "");
  EXPECT_EQ(window.Picture().pixel(350, 60), red);  // this scan now spans 3 .. 4 (y 83 .. 25)
  EXPECT_EQ(window.Picture().pixel(350, 170), blue);
}

// "1D scans" of the results window shows the scans of the solver call whose results it shows:
// a file older than the call, or one that another copy of the program in the folder rewrote
// after it while the window was open, is refused with a warning and no scan window opens.
TEST_F(ResultWindows, ScansNotWrittenByTheRunAreNotShown) {
  namespace fs = std::filesystem;
  state->OneDScanState = 2;  // the call scanned: the button is shown
  const struct {
    const char* name;
    int shiftSeconds;  // of the file's time after the call, 0: as written during it
    const char* says;  // "": the scans are shown
  } cases[] = {{"written_by_the_call", 0, ""},
               {"older_than_the_call", -60, "\"Sensitivity.res\" is older than this run of the solver library"},
               {"rewritten_after_the_call", 60, "\"Sensitivity.res\" was changed after the solver library had ended"}};
  for (const auto& c : cases) {
    services.messages.clear();
    RunOutputs call;
    WriteScans(ScanFile());
    call.Ended();
    if (c.shiftSeconds != 0)
      fs::last_write_time(ScanFile(), fs::last_write_time(ScanFile()) + std::chrono::seconds(c.shiftSeconds));
    FrmResultAnalysis window(*state, services, ScanFile());
    window.ShowScansOnlyOf(call);
    ASSERT_TRUE(Child<QPushButton>(&window, "cmdTestSensitivity")->isVisibleTo(&window));
    const bool shown = std::string(c.says).empty();
    mirvo::test::ModalScript script(
        shown ? std::deque<mirvo::test::ModalScript::Step>{{"frmOneDScans", [](QDialog* d) { d->reject(); }}}
              : std::deque<mirvo::test::ModalScript::Step>{});
    Child<QPushButton>(&window, "cmdTestSensitivity")->click();
    EXPECT_EQ(script.seen.size(), shown ? 1u : 0u) << c.name;
    if (shown) {
      EXPECT_TRUE(services.messages.empty()) << c.name;
    } else {
      ASSERT_EQ(services.messages.size(), 1u) << c.name;
      EXPECT_EQ(services.messages[0].text.rfind("The one-dimensional scans cannot be shown: " + std::string(c.says), 0),
                0u)
          << services.messages[0].text;
    }
  }
}

TEST_F(ResultWindows, AMissingScanFileGivesTheMessageAndAnEmptyList) {
  FrmOneDScans window(*state, services, ScanFile());
  EXPECT_EQ(Child<QComboBox>(&window, "cmbOneDScans")->count(), 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Error 53 reading file 'Sensitivity.res'\nFile not found");
}

TEST_F(ResultWindows, StrainRunsTheWholeLoopFromTheButton) {
  // A synthetic project of two patterns of a known strain, and the library in the program folder.
  std::vector<solver::test::PatternTruth> patterns(2);
  patterns[1].euler_deg = {80, 50, 110};
  for (auto& p : patterns) {
    p.lines = 20;
    p.cl_true = 18;
    p.q0 = {1e-3, -1e-3, 2e-3};
  }
  const std::array<double, 6> strain = {1.23e-3, -8.2e-4, 5.7e-4, 2.2e-4, -3.8e-4, 4.1e-4};
  solver::test::WriteDataset(solver::test::MakeDataset(patterns, strain), "synthetic.mcpr");
  const ProjectReadResult read = ReadProjectFile("synthetic.mcpr");
  ASSERT_TRUE(read.Ok);
  ApplyProject(*state, read.Data);
  std::filesystem::copy_file(mirvo::test::ProgramDir() / "libMirvoCalc.so", program / "libMirvoCalc.so");

  // The program as main() composes it; the button is enabled as opening a project enables it.
  CompositionRoot root(*state, services, *shell);
  auto* strainButton = root.MainWindow().findChild<QPushButton*>("cmdStrainDetermination");
  ASSERT_NE(strainButton, nullptr);
  strainButton->setEnabled(true);
  ASSERT_TRUE(root.MainWindow().findChild<QRadioButton*>("optStrainDetType_0")->isChecked());
  EXPECT_EQ(strainButton->toolTip(), "Strain determination based on saved lines for all patterns");

  services.messageAnswers = {MessageAnswer::Yes};
  std::string shown;
  mirvo::test::ModalScript script({{"Form2", [](QDialog* d) { Child<QPushButton>(d, "cmdOneDScans")->click(); }},
                                   {"frmOneDScans",
                                    [](QDialog* d) {
                                      EXPECT_EQ(Child<QComboBox>(d, "cmbOneDScans")->count(), 12);  // 3 N + 6 free
                                      Child<QPushButton>(d, "cmdCancel")->click();
                                    }},
                                   {"Form2", [](QDialog* d) { Child<QPushButton>(d, "cmdOK")->click(); }},
                                   {"frmResultAnalysis", [&shown](QDialog* d) {
                                      EXPECT_TRUE(Child<QPushButton>(d, "cmdTestSensitivity")->isVisibleTo(d));
                                      shown = Text(d, "lblResTensor_0").toStdString() + " " +
                                              Text(d, "lblResTensor_1").toStdString();
                                      Child<QPushButton>(d, "cmdUpdate")->click();
                                    }}});
  strainButton->click();
  EXPECT_EQ(script.seen, (std::vector<QString>{"Form2", "frmOneDScans", "Form2", "frmResultAnalysis"}));
  EXPECT_EQ(shown, "12 -8");
  EXPECT_TRUE(state->UpdateRequested);
  EXPECT_EQ(root.Strain().Library().Opens(), 1);
  // The lattice now carries the strain: a = a0 (I + E).
  EXPECT_NEAR(state->LatticeBasis[0][0], 3.61 * (1 + strain[0]), 2e-4);
}

}  // namespace
}  // namespace mirvo::workflow
