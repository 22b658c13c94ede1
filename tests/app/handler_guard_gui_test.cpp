// An error nobody expected, in the middle of one handler of each window of the composed program:
// the main window, the pattern window, the tuning frame, the workflow buttons, the profile frame,
// the Settings dialog with its ab-initio step, the fit dialogs, the transformation-matrix editor,
// the results and scan windows, the calculators and the stiffness dialog. The error is a platform
// service that throws (the recording double's scripted failure) or a program folder that cannot
// be entered; each ends in the guard's one message, the program goes on and its state is as the
// handler found it.
#include "app/composition_root.h"

#include "app/frm_stiffness.h"
#include "core/gui/calculator_dialogs.h"
#include "model/handler_guard.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/frm_one_d_scans.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workflow/gui/frm_transformation_matrix.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

// The program state as text, every value that a handler of these windows may change, at full
// precision: equal texts are equal states for the purpose of these cases.
std::string StateText(const ProgramState& s) {
  std::ostringstream t;
  t.precision(17);
  const auto put = [&t](const auto& values) {
    for (const auto& v : values) t << v << ' ';
    t << '|';
  };
  const auto matrix = [&put](const auto& rows) {
    for (const auto& row : rows) put(row);
  };
  t << s.Wavelength << ' ' << s.CameraLength << ' ' << s.PixelSize << ' ' << s.MagneticRotation << '|';
  put(s.PatternCenter);
  put(s.EulerAngles);
  put(s.SpecimenNormal);
  put(s.PatternSize);
  matrix(s.LatticeBasis);
  matrix(s.ReciprocalBasis);
  matrix(s.StiffnessTensor);
  matrix(s.TransformationMatrix);
  matrix(s.CalcLattice);
  matrix(s.CalcStrain);
  put(s.ElementNumbers);
  put(s.AtomCount);
  t << s.ElementCount << ' ' << s.LaueGroup << ' ' << s.MaxMillerIndex << ' ' << s.MinIntensityRatio << ' '
    << s.NumberOfReflections << ' ' << s.DiskSize << ' ' << s.ColorDetected << ' ' << s.ColorSimulated << ' '
    << s.ColorMarking << ' ' << s.BeepOn << ' ' << s.IndexingStrategy << ' ' << s.StrainFitStrategy << ' '
    << s.StressFitStrategy << ' ' << s.ReportLevel << ' ' << s.OneDScanState << ' ' << s.FitMode << ' '
    << s.UpdateRequested << ' ' << s.TuneStepExponent << ' ' << s.MarkDensityExtra << ' ' << s.ProfilesLoaded << ' '
    << s.SettingsTab << '|';
  put(s.StrainBounds);
  put(s.StressBounds);
  put(s.FittedParameters);
  put(s.PatternList);
  t << s.CurrentPatternIndex << ' ' << s.SavedPatterns.size() << ' ' << s.PixelBuffer.size() << ' ' << s.PatternBitDepth
    << ' ' << s.CurrentLineCount << '|';
  put(s.PixelBuffer);
  put(s.LinePointCount);
  return t.str();
}

// Types Text over a number box and finishes it with Enter, as a user does.
void Type(QWidget* window, const char* box, const char* text) {
  auto* edit = window->findChild<QLineEdit*>(box);
  ASSERT_NE(edit, nullptr) << box;
  edit->setEnabled(true);
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

class GuardedWindows : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithoutProject());
  }
  void TearDown() override {
    window.reset();
    ProgramGuiTest::TearDown();
  }

 public:
  // What the cases' own steps reach.
  using TempFolderTest::Folder;
  using ShellGuiTest::program;
  using ShellGuiTest::services;
  using ShellGuiTest::state;
  using ProgramGuiTest::form;
  // A control of the two windows, enabled as the steps before it would enable it.
  template <class T>
  T* Find(const char* name) {
    QObject* found = root->Workspace().Controls().FindWidget(name);
    if (found == nullptr) found = root->Workspace().Controls().FindAction(name);
    T* control = qobject_cast<T*>(found);
    EXPECT_NE(control, nullptr) << name;
    if (auto* widget = qobject_cast<QWidget*>(found)) widget->setEnabled(true);
    if (auto* action = qobject_cast<QAction*>(found)) action->setEnabled(true);
    return control;
  }
  // The messages the guard showed.
  std::vector<MessageRequest> GuardMessages() const {
    std::vector<MessageRequest> shown;
    for (const MessageRequest& m : services.messages)
      if (m.title == kWarningTitle && m.text.rfind(kHandlerFailedText, 0) == 0) shown.push_back(m);
    return shown;
  }

  std::unique_ptr<QWidget> window;  // a dialog a case opens on its own
};

// One handler of one window: Prepare brings the program to the handler and gives back the act
// that calls it; Service is the platform service that fails inside it ("" when the failure is
// of another kind), Told what the guard's message must say.
struct GuardedHandler {
  const char* name;
  const char* service;
  const char* told;
  std::function<std::function<void()>(GuardedWindows&)> prepare;
};

class GuardedHandlerCase : public GuardedWindows, public ::testing::WithParamInterface<GuardedHandler> {};

TEST_P(GuardedHandlerCase, AnErrorInsideEndsInTheMessageAndLeavesTheStateAsItWas) {
  const std::function<void()> act = GetParam().prepare(*this);
  ASSERT_TRUE(act);
  const std::string before = StateText(*state);
  services.messages.clear();
  services.failNext = GetParam().service;
  act();
  EXPECT_TRUE(services.failNext.empty()) << "the handler never asked for " << GetParam().service;
  const std::vector<MessageRequest> shown = GuardMessages();
  ASSERT_EQ(shown.size(), 1u) << services.messages.size() << " messages";
  EXPECT_NE(shown[0].text.find(GetParam().told), std::string::npos) << shown[0].text;
  EXPECT_EQ(shown[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(StateText(*state), before);
  EXPECT_EQ(services.waitCursorDepth, 0);
  EXPECT_EQ(form->ShutdownCount(), 0);
}

constexpr char kScripted[] = "service failed (scripted)";
constexpr char kFolder[] = "cannot be made the current folder";

struct Cases {
  static std::vector<GuardedHandler> All() {
    using F = GuardedWindows;
    return {
        {"MainWindowExit", "ShowMessage", kScripted,
         [](F& f) { return std::function<void()>([&f] { f.Find<QAction>("mnuFileExit")->trigger(); }); }},
        {"PatternWindowOpen", "OpenFileDialog", kScripted,
         [](F& f) { return std::function<void()>([&f] { f.Find<QAction>("mnuFileOpen")->trigger(); }); }},
        // The program folder cannot be entered: the step stops before the picture is loaded, and
        // the list, the pixels and the pattern number stay as they were.
        {"PatternWindowOpenWithoutProgramFolder", "", kFolder,
         [](F& f) {
           QImage image(512, 512, QImage::Format_Indexed8);
           QList<QRgb> grey;
           for (int v = 0; v < 256; ++v) grey.push_back(qRgb(v, v, v));
           image.setColorTable(grey);
           image.fill(90);
           EXPECT_TRUE(image.save(QString::fromStdString((f.Folder() / "pattern.bmp").string()), "BMP"));
           fs::rename(f.program, f.Folder() / "moved away");
           f.services.openAnswers.push_back({(f.Folder() / "pattern.bmp").string()});
           return std::function<void()>([&f] {
             f.Find<QAction>("mnuFileOpen")->trigger();
             ASSERT_FALSE(f.services.messages.empty());
             EXPECT_NE(f.services.messages.back().text.find(f.program.string()), std::string::npos);
           });
         }},
        {"TuningFrameMarkPoints", "ShowMessage", kScripted,
         [](F& f) {
           f.Find<QWidget>("frmTune");  // shown and enabled, as while a simulation is tuned
           return std::function<void()>([&f] { f.Find<QAbstractButton>("cmdMarkSimLines")->click(); });
         }},
        {"LineIndexing", "ShowMessage", kScripted,
         [](F& f) { return std::function<void()>([&f] { f.Find<QAbstractButton>("cmdIndexLines")->click(); }); }},
        {"PatternCentre", "ShowMessage", kScripted,
         [](F& f) { return std::function<void()>([&f] { f.Find<QAbstractButton>("cmdCorrect_PC_CL")->click(); }); }},
        {"StrainDetermination", "ShowMessage", kScripted,
         [](F& f) {
           return std::function<void()>([&f] { f.Find<QAbstractButton>("cmdStrainDetermination")->click(); });
         }},
        {"ProfileFrameSave", "ShowMessage", kScripted,
         [](F& f) {
           f.Find<QAction>("mnuRelativeStrain")->trigger();
           return std::function<void()>([&f] { f.Find<QAbstractButton>("cmdGetProfilesSave")->click(); });
         }},
        // The colour chooser of the Settings dialog fails; the dialog stays open for more.
        {"SettingsColour", "ChooseColour", kScripted,
         [](F& f) {
           f.state->SettingsTab = 1;  // the page "Settings" opens, which it stores before the dialog shows
           return std::function<void()>([&f] {
             bool stayedOpen = false;
             test::WithModal([&] { f.Find<QAbstractButton>("cmdSettings")->click(); },
                             [&](QDialog* options) {
                               QWidget* swatch = options->findChild<QWidget*>("Picture1");
                               ASSERT_NE(swatch, nullptr);
                               QTest::mousePress(swatch, Qt::LeftButton);
                               stayedOpen = options->isVisible();
                               options->reject();
                             });
             EXPECT_TRUE(stayedOpen);
           });
         }},
        {"SettingsAbInitioIndexing", "ShowMessage", kScripted,
         [](F& f) {
           f.state->SettingsTab = 3;  // the lattice page
           return std::function<void()>([&f] {
             test::WithModal([&] { f.form->Options()->exec(); },
                             [&](QDialog* options) {
                               auto* button = options->findChild<QPushButton*>("cmdAbInitioIndexing");
                               ASSERT_NE(button, nullptr);
                               button->setEnabled(true);  // as more than three marked lines enable it
                               button->click();
                               options->reject();
                             });
           });
         }},
        {"StrainFitDialogReport", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<workflow::Form2>(*f.state, f.services);
           return std::function<void()>([&f] { Type(f.window.get(), "txtReport", "x"); });
         }},
        {"PlaneStressFitDialogBound", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<workflow::FrmFittingPlaneStress>(*f.state, f.services, nullptr);
           return std::function<void()>([&f] { Type(f.window.get(), "txtBounds_0", "x"); });
         }},
        {"TransformationMatrixBox", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<workflow::FrmTransformationMatrix>(*f.state, f.services);
           return std::function<void()>([&f] { Type(f.window.get(), "txtTransformationMatrix_0", "x"); });
         }},
        {"ResultsUpdate", "ShowMessage", kScripted,
         [](F& f) {
           f.state->FitMode = 1;
           f.state->FitPatternCount = 1;
           f.state->FittedParameters = {};
           f.window = std::make_unique<workflow::FrmResultAnalysis>(*f.state, f.services,
                                                                    (f.program / "Sensitivity.res").string());
           return std::function<void()>([&f] {
             auto* update = f.window->findChild<QPushButton*>("cmdUpdate");
             ASSERT_NE(update, nullptr);
             update->setEnabled(true);
             update->click();
           });
         }},
        // The scan file is read again for each scan chosen; it is gone by then.
        {"OneDScansChoice", "Beep", kScripted,
         [](F& f) {
           const fs::path file = f.program / "Sensitivity.res";
           std::string text = " 2\r\n epsilon11\r\n epsilon22\r\n\r\n";
           for (const char* name : {" epsilon11\r\n", " epsilon22\r\n"}) {
             text += std::string(name) + " 2.0E-03\r\n";
             for (int j = 0; j < 51; ++j) text += " " + std::to_string(1 + (j - 25) * (j - 25) / 625.0) + "\r\n";
           }
           test::WriteFile(file, text);
           f.window = std::make_unique<workflow::FrmOneDScans>(*f.state, f.services, file.string());
           EXPECT_TRUE(f.services.messages.empty()) << f.services.messages[0].text;
           fs::remove(file);
           return std::function<void()>([&f] {
             auto* list = f.window->findChild<QComboBox*>("cmbOneDScans");
             ASSERT_NE(list, nullptr);
             ASSERT_EQ(list->count(), 2);
             list->setCurrentIndex(1);
           });
         }},
        {"LatticeCalculatorBox", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<core::FrmLatticeParamCalc>(*f.state, f.services);
           return std::function<void()>([&f] { Type(f.window.get(), "txtParam_0", "-5"); });
         }},
        {"OrientationCalculatorBox", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<core::FrmOrientationCalculator>(*f.state, f.services);
           return std::function<void()>([&f] { Type(f.window.get(), "txtOC_0", "x"); });
         }},
        {"StiffnessBox", "Beep", kScripted,
         [](F& f) {
           f.window = std::make_unique<FrmStiffness>(*f.state, f.services);
           return std::function<void()>([&f] { Type(f.window.get(), "txtStiffnessTensor_0", "x"); });
         }},
    };
  }
};

INSTANTIATE_TEST_SUITE_P(Windows, GuardedHandlerCase, ::testing::ValuesIn(Cases::All()),
                         [](const auto& info) { return std::string(info.param.name); });

// After the guard the handler works again: the next click reaches its controller as before.
TEST_F(GuardedWindows, TheNextClickAfterAnErrorReachesTheControllerAgain) {
  services.failNext = "ShowMessage";
  Find<QAbstractButton>("cmdStrainDetermination")->click();
  ASSERT_EQ(GuardMessages().size(), 1u);
  services.messages.clear();
  Find<QAbstractButton>("cmdStrainDetermination")->click();
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, workflow::kNoSavedPatternMessage);
}

// A program folder that cannot be entered at the start: the start-up stops with the guard's
// message naming the folder, and the program ends instead of working in another folder.
using StartUp = test::ProgramGuiTest;

TEST_F(StartUp, AProgramFolderThatCannotBeEnteredStopsIt) {
  fs::remove_all(program);
  EXPECT_FALSE(root->Start({}, Folder().string()));
  ASSERT_FALSE(services.messages.empty());
  const MessageRequest& m = services.messages.back();
  EXPECT_EQ(m.title, kWarningTitle);
  EXPECT_NE(m.text.find(program.string()), std::string::npos) << m.text;
  EXPECT_NE(m.text.find(kFolder), std::string::npos) << m.text;
}

}  // namespace
}  // namespace mirvo
