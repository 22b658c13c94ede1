// The whole program composed by the root, offscreen: each button and menu item that a
// subsystem's controller serves reaches that controller. On an empty program each workflow step
// ("Strain", "Indexing", "PCL", "PC", the Settings dialog's "Ab initio indexing") refuses with its
// own message, shown through the platform services, and each warning of the steps has the title,
// buttons, icon and sound its step gives; the menu item of profile matching shows its
// tool frame; the Settings dialog's calculator buttons open the calculators. Every control the
// controllers address by its enumerator is exactly one widget or menu item of the two windows.
#include "app/composition_root.h"

#include "app/frm_options.h"
#include "core/gui/control_lookup.h"
#include "model/control_names.h"
#include "model/handler_guard.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "core/simulation_tuning.h"
#include "model/warnings.h"
#include "workflow/abinitio_indexing.h"
#include "workflow/gui/pattern_centre_binding.h"
#include "workflow/gui/strain_determination_binding.h"
#include "workflow/line_indexing.h"
#include "workflow/pc_cl_fit.h"
#include "workflow/strain_driver.h"
#include "workspace/gui/widget_control_panel.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mirvo {
namespace {

class ComposedProgram : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithoutProject());
  }
  // The button, enabled as the steps before it would enable it, clicked with the left button.
  void Click(const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(root->Workspace().Controls().FindWidget(name));
    ASSERT_NE(button, nullptr) << name;
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
  }

 public:
  // Steps that end in a warning on the empty program.
  void Strain() { Click("cmdStrainDetermination"); }
  void Indexing() { Click("cmdIndexLines"); }
  void Pcl() { Click("cmdCorrect_PC_CL"); }
  void Pc() { Click("cmdCorrect_PC_CL0"); }
  void MarkPointsFromTheSimulationButSayNo() {
    Click("cmdPatternSimulation");
    services.calls.clear();  // the simulation's own sound is not the box's
    services.messageAnswers.push_back(MessageAnswer::No);
    Click("cmdMarkSimLines");
  }
  void SaveProfiles() {
    QAction* menu = root->Workspace().Controls().FindAction("mnuRelativeStrain");
    ASSERT_NE(menu, nullptr);
    menu->setEnabled(true);
    menu->trigger();
    Click("cmdGetProfilesSave");
  }
  void OpenAProjectThatIsNotThere() {
    services.openAnswers.push_back({(Folder() / "gone.mcpr").string()});
    QAction* open = form->findChild<QAction*>("mnuOpenProject");
    ASSERT_NE(open, nullptr);
    open->trigger();
  }
  void BuildAReflectionListOfAnElementNotInTheTable() {
    state->ElementNumbers[0] = 500;
    EXPECT_FALSE(form->BuildReflectionList());
  }
  void OpenSettingsWithoutTheScatteringTable() {
    std::filesystem::remove(program / "f0_WaasKirf.dat");
    test::WithModal([&] { form->Options()->exec(); }, [](QDialog* options) { options->reject(); });
  }
};

TEST_F(ComposedProgram, EveryControlTheControllersAddressIsOneWidgetOrMenuItemOfTheWindows) {
  for (Control c : AllControls())
    EXPECT_EQ(root->Workspace().Controls().CountNamed(ControlObjectName(c)), 1) << ControlName(c);
}

// A binding attached to windows without its controls: each control it looks up and does not find
// is reported as "window/name", none is passed over in silence.
struct BareBinding {
  const char* name;
  std::function<std::shared_ptr<void>(QWidget* Main, QWidget* Pattern, CompositionRoot& Root, test::ShellGuiTest& Case)>
      attach;
  std::vector<std::string> misses;
};

class BareWindows : public test::ShellGuiTest, public ::testing::WithParamInterface<BareBinding> {
 protected:
  void TearDown() override {
    ClearMissedControls();
    ShellGuiTest::TearDown();
  }

 public:
  RecordingPlatformServices& Services() { return services; }
  ProgramState& State() { return *state; }
  ModuleShell& Shell() { return *shell; }
};

TEST_P(BareWindows, TheBindingReportsEachControlItDoesNotFind) {
  CompositionRoot root(*state, services, *shell);
  ClearMissedControls();
  ASSERT_EQ(MissedControls(), std::vector<std::string>{});
  QWidget main, pattern;
  main.setObjectName("frmBareMain");
  pattern.setObjectName("frmBarePattern");
  const std::shared_ptr<void> binding = GetParam().attach(&main, &pattern, root, *this);
  EXPECT_EQ(MissedControls(), GetParam().misses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BareWindows,
    ::testing::Values(
        BareBinding{"StrainDetermination",
                    [](QWidget* main, QWidget*, CompositionRoot&, test::ShellGuiTest& c) {
                      auto& t = static_cast<BareWindows&>(c);
                      return std::shared_ptr<void>(std::make_shared<workflow::StrainDeterminationBinding>(
                          main, t.State(), t.Services(), t.Shell(), nullptr));
                    },
                    {"frmBareMain/cmdStrainDetermination"}},
        BareBinding{"PatternCentre",
                    [](QWidget* main, QWidget* pattern, CompositionRoot& root, test::ShellGuiTest& c) {
                      auto& t = static_cast<BareWindows&>(c);
                      auto guard = std::make_shared<HandlerGuard>(&t.State(), t.Services());
                      auto binding =
                          std::make_shared<workflow::PatternCentreBinding>(main, pattern, root.PatternCentre(), *guard);
                      return std::shared_ptr<void>(
                          std::make_shared<std::pair<decltype(guard), decltype(binding)>>(guard, binding));
                    },
                    {"frmBarePattern/picCanvas", "frmBareMain/cmdCorrect_PC_CL", "frmBareMain/cmdCorrect_PC_CL0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A warning of a step, as the composed program shows it on a program without lines, saved
// patterns or pictures: the step's controller refuses with its own box, or asks. Each case runs
// with sounds on and off; the sound before the box is the program folder's sound 4 ("sound 4"),
// the plain beep ("Beep") or nothing ("").
struct Warning {
  const char* name;
  void (ComposedProgram::*step)();
  std::string text;  // the whole text, or with prefix set its beginning
  bool prefix;
  std::string title;
  MessageButtons buttons;
  MessageIcon icon;
  std::string soundOn, soundOff;
};

class ComposedWarning : public ComposedProgram, public ::testing::WithParamInterface<std::tuple<Warning, bool>> {};

TEST_P(ComposedWarning, ReachesItsControllerWhichShowsItsBoxAfterItsSound) {
  const auto& [c, soundsOn] = GetParam();
  state->BeepOn = soundsOn;
  ASSERT_NO_FATAL_FAILURE((this->*c.step)());
  ASSERT_EQ(services.messages.size(), 1u) << (services.messages.empty() ? "" : services.messages.back().text);
  const auto& m = services.messages[0];
  if (c.prefix)
    EXPECT_EQ(m.text.rfind(c.text, 0), 0u) << m.text;
  else
    EXPECT_EQ(m.text, c.text);
  EXPECT_EQ(m.title, c.title);
  EXPECT_EQ(m.buttons, c.buttons);
  EXPECT_EQ(m.icon, c.icon);
  const std::string sound = soundsOn ? c.soundOn : c.soundOff;
  EXPECT_EQ(m.soundBefore, sound == "sound 4" ? (program / "Sounds/sound4.wav").string() : sound);
}

const Warning kWarnings[] = {
    {"StrainWithoutSavedPatterns", &ComposedProgram::Strain, workflow::kNoSavedPatternMessage, false, kWarningTitle,
     MessageButtons::Ok, MessageIcon::Exclamation, "sound 4", "Beep"},
    {"IndexingWithoutLines", &ComposedProgram::Indexing, workflow::kTooFewLinesMessage, false, kWarningTitle,
     MessageButtons::Ok, MessageIcon::Exclamation, "sound 4", "Beep"},
    {"PclWithoutIndexedLines", &ComposedProgram::Pcl, workflow::kTooFewIndexedLines, false, kWarningTitle,
     MessageButtons::Ok, MessageIcon::None, "", ""},
    {"PcWithoutLines", &ComposedProgram::Pc, workflow::kTooFewLinesForCentre, false, kWarningTitle, MessageButtons::Ok,
     MessageIcon::None, "", ""},
    {"MarkPointsFromTheSimulation", &ComposedProgram::MarkPointsFromTheSimulationButSayNo, core::kMarkSimLinesQuestion,
     false, kWarningTitle, MessageButtons::YesNo, MessageIcon::Question, "", ""},
    {"SaveProfilesWithoutAPattern", &ComposedProgram::SaveProfiles,
     "No pattern is displayed. Open a pattern before saving profiles.", false, kWarningTitle, MessageButtons::Ok,
     MessageIcon::None, "", ""},
    {"OpenAProjectThatIsNotThere", &ComposedProgram::OpenAProjectThatIsNotThere, "Error ", true, kWarningTitle,
     MessageButtons::Ok, MessageIcon::None, "sound 4", "Beep"},
    {"ReflectionListFailure", &ComposedProgram::BuildAReflectionListOfAnElementNotInTheTable,
     "Error: cannot create HKL list;", true, "", MessageButtons::Ok, MessageIcon::None, "sound 4", "Beep"},
    {"SettingsWithoutTheScatteringTable", &ComposedProgram::OpenSettingsWithoutTheScatteringTable,
     "Error 53 reading file 'f0_WaasKirf.dat'", true, kWarningTitle, MessageButtons::Ok, MessageIcon::None, "Beep",
     "Beep"},
};

INSTANTIATE_TEST_SUITE_P(EmptyProgram, ComposedWarning,
                         ::testing::Combine(::testing::ValuesIn(kWarnings), ::testing::Bool()), [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_SoundsOn" : "_SoundsOff");
                         });

TEST_F(ComposedProgram, ProfileMatchingShowsItsFrameAndPlacesItsPopupInTheCanvas) {
  QAction* menu = root->Workspace().Controls().FindAction("mnuRelativeStrain");
  ASSERT_NE(menu, nullptr);
  QWidget* frame = root->Workspace().Controls().FindWidget("frmGetProfiles");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->isHidden());
  menu->setEnabled(true);
  menu->trigger();
  EXPECT_FALSE(frame->isHidden());
  EXPECT_TRUE(menu->isChecked());
  // One popup, inside the pattern window's canvas, for the workspace and profile matching alike.
  QWidget* popup = root->Workspace().Controls().FindWidget("picProfile");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->parentWidget(), root->Workspace().picCanvas());
  EXPECT_EQ(root->Workspace().picCanvas()->findChildren<QWidget*>("picProfile").size(), 1);
}

// The main window's strain-mode options and the profile frame's fit options are two choices:
// a click on one set never changes the other, and a click on the chosen mode keeps it chosen.
TEST_F(ComposedProgram, StrainModesAndProfileFitOptionsAreSeparateChoices) {
  const auto option = [this](const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(root->Workspace().Controls().FindWidget(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  };
  QAbstractButton* ccs = option("optStrainDetType_0");
  QAbstractButton* psts = option("optStrainDetType_1");
  QAbstractButton* grid = option("optProfileFit_0");
  QAbstractButton* golden = option("optProfileFit_1");
  ASSERT_TRUE(ccs && psts && grid && golden);
  ASSERT_TRUE(ccs->isChecked());
  ASSERT_TRUE(grid->isChecked());
  for (QAbstractButton* b : {ccs, psts}) b->setEnabled(true);
  QTest::mouseClick(ccs, Qt::LeftButton);
  EXPECT_TRUE(ccs->isChecked()) << "a click on the chosen mode unchose it";
  QTest::mouseClick(psts, Qt::LeftButton);
  EXPECT_TRUE(psts->isChecked());
  EXPECT_FALSE(ccs->isChecked());
  EXPECT_TRUE(grid->isChecked()) << "choosing a strain mode unchose the profile fit";
  QTest::mouseClick(psts, Qt::LeftButton);
  EXPECT_TRUE(psts->isChecked());
  // And the other way round: a profile fit option, in its shown frame, leaves the strain mode.
  QAction* menu = root->Workspace().Controls().FindAction("mnuRelativeStrain");
  ASSERT_NE(menu, nullptr);
  menu->setEnabled(true);
  menu->trigger();
  golden->setEnabled(true);
  golden->click();
  EXPECT_TRUE(golden->isChecked());
  EXPECT_FALSE(grid->isChecked());
  EXPECT_TRUE(psts->isChecked());
}

TEST_F(ComposedProgram, SimulatePatternReachesTheSimulation) {
  Click("cmdPatternSimulation");
  EXPECT_TRUE(root->Tuning().SimulationOn());
  EXPECT_EQ(root->Workspace().Controls().Caption(Control::cmdPatternSimulation), "Remove diagram");
  EXPECT_TRUE(services.messages.empty()) << services.messages[0].text;
}

TEST_F(ComposedProgram, AbInitioIndexingOfTheSettingsDialogReachesItsController) {
  state->SettingsTab = 3;  // the lattice page
  test::WithModal([&] { form->Options()->exec(); },
                  [&](QDialog* options) {
                    auto* button = options->findChild<QPushButton*>("cmdAbInitioIndexing");
                    ASSERT_NE(button, nullptr);
                    button->setEnabled(true);  // as more than three marked lines enable it
                    button->click();
                    options->reject();
                  });
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, workflow::kAbInitioTooFewLinesMessage);
}

// The Settings dialog's two calculator buttons and the window each opens.
struct Calculator {
  int tab;
  const char* button;
  const char* window;
};

class ComposedCalculator : public ComposedProgram, public ::testing::WithParamInterface<Calculator> {};

TEST_P(ComposedCalculator, OpensFromTheSettingsDialog) {
  QString opened;
  state->SettingsTab = static_cast<std::int16_t>(GetParam().tab);
  test::WithModal([&] { form->Options()->exec(); },
                  [&](QDialog* options) {
                    auto* button = options->findChild<QPushButton*>(GetParam().button);
                    ASSERT_NE(button, nullptr);
                    test::WithModal([&] { button->click(); },
                                    [&](QDialog* calculator) {
                                      opened = calculator->objectName();
                                      calculator->reject();
                                    });
                    options->reject();
                  });
  EXPECT_EQ(opened, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(SettingsDialog, ComposedCalculator,
                         ::testing::Values(Calculator{1, "cmdOrientationCalculator", "frmOrientationCalculator"},
                                           Calculator{3, "cmdCalculator", "frmLatticeParamCalc"}),
                         [](const auto& info) { return std::string(info.param.button); });

}  // namespace
}  // namespace mirvo
