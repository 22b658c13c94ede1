// The bindings' lookups of controls by name (offscreen): a control that is there is found, one
// that is not, or is of another kind, is reported as "window/name" and never passed over in
// silence; the control panel reports the controls the controllers address that no window holds,
// and a binding attached to a window without its controls reports each of them.
#include "core/gui/control_lookup.h"

#include "core/canvas.h"
#include "core/gui/tuning_widgets.h"
#include "core/simulation_tuning.h"
#include "model/control_names.h"
#include "model/handler_guard.h"
#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "workspace/gui/widget_control_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirvo {
namespace {

// Creates the application at the first call and hands the same one back later; nothing deletes it.
// Qt requires one before any widget is constructed. argc, name and argv are static because
// QApplication keeps references to them for as long as it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "control_lookup_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A window "Form1" with a push button cmdStrainDetermination, a label lblCoordinates and a menu
// action mnuSaveProject.
class LookupWindow : public ::testing::Test {
 protected:
  // App() must run before the first widget is made. The record of misses lives outside the
  // fixture, so it is emptied here as well as in TearDown; otherwise a miss from an earlier test
  // would appear in this one's comparison.
  void SetUp() override {
    App();
    ClearMissedControls();
    window = std::make_unique<QWidget>();
    window->setObjectName("Form1");
    button = new QPushButton(window.get());
    button->setObjectName("cmdStrainDetermination");
    label = new QLabel(window.get());
    label->setObjectName("lblCoordinates");
    action = new QAction(window.get());
    action->setObjectName("mnuSaveProject");
  }
  void TearDown() override { ClearMissedControls(); }

  // Owns the three objects below through Qt's parent-child tree, so the raw pointers are valid
  // only while the window lives and must not be deleted separately.
  std::unique_ptr<QWidget> window;
  QPushButton* button = nullptr;
  QLabel* label = nullptr;
  QAction* action = nullptr;
};

// One row of the lookup table. The lookup returns a QObject* so that rows finding widgets and rows
// finding actions share one signature.
struct LookupCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // googletest accepts there.
  const char* name;
  std::function<QObject*(QWidget* window)> lookup;
  const char* found;                // object name of what is found; null: nothing
  std::vector<std::string> misses;  // reported after the lookup
};

class Lookups : public LookupWindow, public ::testing::WithParamInterface<LookupCase> {};

// Checks the result and the record together: a lookup that succeeds must also leave no miss
// behind. The ASSERT_NE stops the test before a null result would be dereferenced.
TEST_P(Lookups, FindTheControlOrReportTheMiss) {
  const LookupCase& c = GetParam();
  QObject* found = c.lookup(window.get());
  if (c.found == nullptr) {
    EXPECT_EQ(found, nullptr);
  } else {
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->objectName().toStdString(), c.found);
  }
  // Compares whole vectors, so an extra, repeated or reordered miss fails the test.
  EXPECT_EQ(MissedControls(), c.misses);
}

// Rows with a null name expect a miss, except the last, where no window is given and nothing is
// recorded. The swapped letters in "cmdStrainDetermiantion" are intended: the report must repeat
// the name exactly as it was asked for.
const LookupCase kLookups[] = {
    {"ButtonByEnumerator",
     [](QWidget* w) { return FindControl<QAbstractButton>(w, Control::cmdStrainDetermination); },
     "cmdStrainDetermination",
     {}},
    {"ButtonByName",
     [](QWidget* w) { return FindNamed<QPushButton>(w, "cmdStrainDetermination"); },
     "cmdStrainDetermination",
     {}},
    {"TheWindowItself", [](QWidget* w) { return FindControl(w, Control::Form1); }, "Form1", {}},
    {"MissingByEnumerator",
     [](QWidget* w) { return FindControl(w, Control::cmdIndexLines); },
     nullptr,
     {"Form1/cmdIndexLines"}},
    {"MisspeltName",
     [](QWidget* w) { return FindNamed(w, "cmdStrainDetermiantion"); },
     nullptr,
     {"Form1/cmdStrainDetermiantion"}},
    {"OfAnotherKind",
     [](QWidget* w) { return FindControl<QCheckBox>(w, Control::lblCoordinates); },
     nullptr,
     {"Form1/lblCoordinates"}},
    {"ActionByEnumerator",
     [](QWidget* w) { return FindControlAction(w, Control::mnuSaveProject); },
     "mnuSaveProject",
     {}},
    {"ActionMissing",
     [](QWidget* w) { return FindControlAction(w, Control::mnuRelativeStrain); },
     nullptr,
     {"Form1/mnuRelativeStrain"}},
    {"AWidgetIsNoAction",
     [](QWidget* w) { return FindNamedAction(w, "cmdStrainDetermination"); },
     nullptr,
     {"Form1/cmdStrainDetermination"}},
    {"EachMissOnce",
     [](QWidget* w) {
       // Three misses on two names: the repeated cmdIndexLines adds no second entry, and the order
       // is that of the first misses.
       FindControl(w, Control::cmdIndexLines);
       FindControl(w, Control::cmdClear);
       return FindControl(w, Control::cmdIndexLines);
     },
     nullptr,
     {"Form1/cmdIndexLines", "Form1/cmdClear"}},
    {"NoWindowIsNoLookup", [](QWidget*) { return FindControl(nullptr, Control::cmdIndexLines); }, nullptr, {}},
};

// Names each test after its row, for example
// Cases/Lookups.FindTheControlOrReportTheMiss/ButtonByName.
INSTANTIATE_TEST_SUITE_P(Cases, Lookups, ::testing::ValuesIn(kLookups),
                         [](const ::testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

// The control panel over Form1 and a second window "FormPattern": what the controllers address
// and neither window holds is reported under both windows' names, whatever the operation.
struct PanelCase {
  const char* name;
  // Any value the operation returns is dropped; only the misses it leaves are compared.
  std::function<void(WidgetControlPanel&)> operation;
  std::vector<std::string> misses;
};

class PanelMisses : public LookupWindow, public ::testing::WithParamInterface<PanelCase> {};

// The panel is declared after the pattern window and so is destroyed before it. The order of the
// windows in its list is the order of their names in the report, "Form1 or FormPattern".
TEST_P(PanelMisses, AreReported) {
  QWidget pattern;
  pattern.setObjectName("FormPattern");
  WidgetControlPanel panel({window.get(), &pattern});
  GetParam().operation(panel);
  EXPECT_EQ(MissedControls(), GetParam().misses);
}

// The first two rows show that a control held by just one of the windows is no miss. The last two
// separate RequireWidget, which reports an absent name, from FindWidget, which only probes:
// picProfile is in neither window, as the SetVisible row shows, yet the probe records nothing.
const PanelCase kPanelCases[] = {
    {"SetEnabledOfAButtonThatIsThere",
     [](WidgetControlPanel& p) { p.SetEnabled(Control::cmdStrainDetermination, false); },
     {}},
    {"CaptionOfAnActionThatIsThere", [](WidgetControlPanel& p) { p.Caption(Control::mnuSaveProject); }, {}},
    {"SetEnabled",
     [](WidgetControlPanel& p) { p.SetEnabled(Control::cmdClear, true); },
     {"Form1 or FormPattern/cmdClear"}},
    {"SetVisible",
     [](WidgetControlPanel& p) { p.SetVisible(Control::picProfile, true); },
     {"Form1 or FormPattern/picProfile"}},
    {"SetCaption",
     [](WidgetControlPanel& p) { p.SetCaption(Control::cmdShowHide, "Hide"); },
     {"Form1 or FormPattern/cmdShowHide"}},
    {"IsEnabled",
     [](WidgetControlPanel& p) { p.IsEnabled(Control::cmdIndexLines); },
     {"Form1 or FormPattern/cmdIndexLines"}},
    {"IsVisible",
     [](WidgetControlPanel& p) { p.IsVisible(Control::frmGetProfiles); },
     {"Form1 or FormPattern/frmGetProfiles"}},
    {"Caption",
     [](WidgetControlPanel& p) { p.Caption(Control::lblCurrentParam); },
     {"Form1 or FormPattern/lblCurrentParam"}},
    {"Focus", [](WidgetControlPanel& p) { p.Focus(Control::picCanvas); }, {"Form1 or FormPattern/picCanvas"}},
    {"RequiredByName",
     [](WidgetControlPanel& p) { p.RequireWidget("cmdPatternLeftRight_7"); },
     {"Form1 or FormPattern/cmdPatternLeftRight_7"}},
    {"ProbedByName", [](WidgetControlPanel& p) { p.FindWidget("picProfile"); }, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PanelMisses, ::testing::ValuesIn(kPanelCases),
                         [](const ::testing::TestParamInfo<PanelCase>& i) { return std::string(i.param.name); });

// Fills the view argument of the binding; repaints play no part in this test.
class NoCanvas final : public core::CanvasView {
 public:
  void CanvasChanged() override {}
};

// The tuning binding attached to a main window that has none of its controls reports every one.
TEST_F(LookupWindow, TheTuningBindingReportsEachControlItDoesNotFind) {
  // The objects from here on are handed to later ones, so the order of declaration matters; the
  // binding, built last, is destroyed first.
  ProgramState state;
  SetDefaults(state);
  RecordingPlatformServices services;
  ModuleShell shell{services, "./"};
  core::RecordingCanvas canvas{64, 64};
  QWidget bare;
  bare.setObjectName("frmBare");
  // The panel covers Form1 while the binding gets the bare window. As the expected entries all
  // begin with "frmBare/", a miss reported through the panel would fail the comparison.
  WidgetControlPanel controls{{window.get()}};
  core::TuningNeighbours neighbours;
  core::SimulationTuning tuning{state, canvas, services, shell, controls, neighbours};
  HandlerGuard guard(&state, services);
  NoCanvas view;
  // Construction alone is the step under test: the lookups are expected to have run by the time
  // the constructor returns.
  core::SimulationTuningBinding binding(&bare, tuning, guard, view);
  std::vector<std::string> expected;
  // The names stand in the order in which the binding must report them, so a change in its lookup
  // order needs the same change here. The first entry becomes "frmBare/frmTune".
  for (const char* name :
       {"frmTune", "cmdPatternSimulation", "cmdTuneStepSize", "cmdTuneLeftRight_0", "cmdTuneLeftRight_1",
        "cmdTuneUpDown_0", "cmdTuneUpDown_1", "cmdTuneZRotation", "cmdTuneCL", "cmdTuneEpsilon_0", "cmdTuneEpsilon_1",
        "cmdTuneEpsilon_2", "cmdTuneEpsilon_3", "cmdTuneEpsilon_4", "cmdTuneEpsilon_5", "cmdMarkSimLines",
        "optStrainDetType_0", "optStrainDetType_1", "optStrainDetType_2"})
    expected.push_back(std::string("frmBare/") + name);
  EXPECT_EQ(MissedControls(), expected);
}

}  // namespace
}  // namespace mirvo
