// The fit dialogs through their real widgets (offscreen): the table of scenarios of the model's
// tests, played by clicks and texts typed key by key, the number boxes as the user types into
// them, and the "TM" round trip of Form2. The widgets' own change signals fire while the dialog
// mirrors its rules; a stored bound would show here.
#include "workflow/gui/fit_dialogs.h"

#include "app/frm_stiffness.h"
#include "core/gui/number_box.h"
#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "tests/app/gui_support.h"
#include "tests/workflow/fit_dialog_scenarios.h"
#include "workflow/gui/frm_transformation_matrix.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirvo::workflow {
namespace {

using test::FitAction;
using test::FitScenario;

// Both the object name and the type T must match for findChild to return the widget. A miss is
// recorded as a failure that carries the name, and the null pointer is still handed back, so
// callers must ask for names the dialog has.
template <typename T>
T* Child(QWidget* parent, const QString& name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Types Keys over the whole text of Box as a user does, key by key ("" clears the box), without
// finishing the number.
void TypeOver(QLineEdit* Box, const QString& Keys) {
  // The selection makes the first key replace the old text instead of adding to it. An empty Keys
  // needs its own key press: keyClicks with no characters would send nothing and leave the old
  // text standing, so Backspace deletes the selection.
  Box->selectAll();
  if (Keys.isEmpty())
    QTest::keyClick(Box, Qt::Key_Backspace);
  else
    QTest::keyClicks(Box, Keys);
}

// Types Keys over the whole text and finishes the number with Enter.
void Type(QLineEdit* Box, const std::string& Keys) {
  TypeOver(Box, QString::fromStdString(Keys));
  QTest::keyClick(Box, Qt::Key_Return);
}

// Whether the number box shows its text as one its rule would refuse or change.
bool ShownInvalid(QLineEdit* Box) {
  // A box with no number rule attached counts as a failure here and reads as not invalid, so a
  // wrong box cannot crash the test that asks.
  const core::NumberBox* number = core::NumberBox::Of(Box);
  EXPECT_NE(number, nullptr) << Box->objectName().toStdString();
  return number != nullptr && number->ShownInvalid();
}

// Whether a matrix box draws its text in red (an entry that differs from the identity's).
bool TextRed(QLineEdit* Box) { return Box->palette().color(QPalette::Text) == QColor(255, 0, 0); }

// Plays one FitScenario against a freshly built dialog. The test acts on the widgets and then
// reads the results from the program state, the recorded services and the widgets themselves.
class FitDialogWidgets : public ::testing::TestWithParam<FitScenario> {
 protected:
  // Qt needs its application object before the first widget is built, so this comes ahead of any
  // Open(). The defaults are set here and not in Open(), because a reopened dialog has to meet the
  // settings the previous one left.
  void SetUp() override {
    mirvo::test::EnsureApplication();
    SetDefaults(state);
  }
  // The old dialog is destroyed before the new one is built, so two never work on the same state
  // at once. The plane stress dialog gets no stiffness window, since no FitAction presses that
  // button.
  void Open() {
    dialog.reset();
    if (GetParam().kind == FitDialogKind::Strain)
      dialog = std::make_unique<Form2>(state, services);
    else
      dialog = std::make_unique<FrmFittingPlaneStress>(state, services, nullptr);
  }
  // The spelling "Paramaters" is part of the widgets' object names and must stay as it is, or the
  // lookup fails. Indexes start at 0, and box i belongs with bound i.
  QCheckBox* Check(int i) { return Child<QCheckBox>(dialog.get(), QString("chkFitParamaters_%1").arg(i)); }
  QLineEdit* Bound(int i) { return Child<QLineEdit>(dialog.get(), QString("txtBounds_%1").arg(i)); }

  // State and services are declared before the dialog, so they are destroyed after it; the dialog
  // works on both for as long as it lives.
  ProgramState state;
  RecordingPlatformServices services;
  std::unique_ptr<FitDialog> dialog;
};

TEST_P(FitDialogWidgets, PlaysTheScenario) {
  const FitScenario& s = GetParam();
  // The hook runs before Open(), so whatever it puts into the state is there when the dialog is
  // built. The pattern count is written after it, so s.patterns wins over a count set by the hook.
  if (s.before) s.before(state);
  state.FitPatternCount = static_cast<std::int16_t>(s.patterns);
  Open();
  for (const FitAction& a : s.actions) {
    switch (a.kind) {
      case FitAction::Toggle:
        // a.checked is the state wanted after the click. A click only flips the box, so if it
        // already stood there the click would lead away from the scenario; the assertion stops the
        // test at that point.
        ASSERT_NE(Check(a.index)->isChecked(), a.checked) << "the user changes the box";
        Check(a.index)->click();
        break;
      case FitAction::Strategy:
        Child<QRadioButton>(dialog.get(), QString("optFitStrategy_%1").arg(a.index))->click();
        break;
      case FitAction::Bound:
        // Type ends with Enter, so the bound has been through its rule before the next action is
        // played.
        Type(Bound(a.index), a.text);
        break;
      case FitAction::Report:
        Type(Child<QLineEdit>(dialog.get(), "txtReport"), a.text);
        break;
      case FitAction::Ok:
        Child<QPushButton>(dialog.get(), "cmdOK")->click();
        break;
      case FitAction::OneDScans:
        Child<QPushButton>(dialog.get(), "cmdOneDScans")->click();
        break;
      case FitAction::Cancel:
        Child<QPushButton>(dialog.get(), "cmdCancel")->click();
        break;
      case FitAction::Reload:
        // Closing alone only hides the dialog; Open() then destroys it and builds a new one on the
        // same state, which shows what survived in the settings rather than in the widgets.
        dialog->close();  // the title bar
        Open();
        break;
    }
  }
  // s.kind picks the strain or the stress settings, so the checks below serve both dialogs. The
  // optional expectations are tested only where the scenario gives them; the beeps are compared in
  // each run.
  const FitSettingsRef f = FitSettingsOf(s.kind, state);
  if (s.fixed) {
    // Only the first FixedCount entries of the list are in use. Copying just those into a vector
    // compares length and contents together and ignores leftovers behind the count.
    EXPECT_EQ(std::vector<int>(f.FixedParameters.begin(), f.FixedParameters.begin() + f.FixedCount), *s.fixed);
  }
  // Scenarios name parameters from 1 while the array starts at 0: the bound of parameter 3 is
  // Bounds[2].
  for (const auto& [number, bound] : s.bounds) EXPECT_EQ(f.Bounds[number - 1], bound) << "bound of " << number;
  if (s.accepted) {
    EXPECT_EQ(state.FitAccepted, *s.accepted);
  }
  if (s.centresFitted) {
    EXPECT_EQ(state.PatternCentersFitted, *s.centresFitted);
  }
  if (s.cameraLengthsFitted) {
    EXPECT_EQ(state.CameraLengthsFitted, *s.cameraLengthsFitted);
  }
  if (s.oneDScanState) {
    EXPECT_EQ(state.OneDScanState, *s.oneDScanState);
  }
  if (s.reportLevel) {
    EXPECT_EQ(state.ReportLevel, *s.reportLevel);
  }
  if (s.reportText) {
    // The dialog object outlives OK and Cancel, which at most close its window, so its boxes can
    // still be read here.
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "txtReport")->text().toStdString(), *s.reportText);
  }
  if (s.strategy) {
    // The strategy is checked twice, as stored number and as selected button, so that the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(f.Strategy, *s.strategy);
    EXPECT_TRUE(Child<QRadioButton>(dialog.get(), QString("optFitStrategy_%1").arg(*s.strategy))->isChecked());
  }
  EXPECT_EQ(services.beeps, s.beeps);
  // Box expectations use the widget index, which starts at 0, unlike the parameter numbers of
  // s.bounds.
  for (const test::BoxExpectation& e : s.boxes) {
    EXPECT_EQ(Check(e.box)->isChecked(), e.checked) << "box " << e.box;
    EXPECT_EQ(Check(e.box)->isEnabled(), e.enabled) << "box " << e.box;
    EXPECT_EQ(Bound(e.box)->text().toStdString(), e.boundText) << "box " << e.box;
    EXPECT_EQ(Bound(e.box)->isEnabled(), e.boundEnabled) << "box " << e.box;
  }
}

// Each scenario's name becomes part of its test's name, so names must be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Scenarios, FitDialogWidgets, ::testing::ValuesIn(test::FitScenarios()),
                         [](const ::testing::TestParamInfo<FitScenario>& info) { return info.param.name; });

// How editing a box finishes: Enter in it, leaving it (Tab), or a button that reads the boxes.
enum class Finish { Enter, Leave, Ok, OneDScans, Extra };  // Extra: "TM" or "Stiffness"

// One way of typing into one box and finishing it. Shown text and stored value are separate
// expectations because they may differ: "1e2" stays in the box as typed while 100 is stored.
struct TypedBoxCase {
  const char* name;
  FitDialogKind kind;
  const char* box;
  const char* keys;     // typed over the whole text; "" clears the box
  bool redWhileTyping;  // the rule would beep at the text or replace it
  Finish finish;
  const char* shown;  // the box's text once editing has finished
  int beeps;
  // Reads the one stored value the case is about, which lets the same test body serve strain
  // bounds, stress bounds and the report level.
  std::function<int(const ProgramState&)> stored;
  int expected;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of TypedBoxCase.
// Without it a failure would print the bytes of the struct instead of the case's name.
void PrintTo(const TypedBoxCase& c, std::ostream* os) { *os << c.name; }

// ShellGuiTest already is a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class TypedIntoAFitDialog : public mirvo::test::ShellGuiTest, public ::testing::WithParamInterface<TypedBoxCase> {};

// While the user types nothing is checked, stored or rewritten (a rule run at each key would turn
// "-20" into "00" on the way); the rule runs once on the whole text when editing finishes.
TEST_P(TypedIntoAFitDialog, CountsTheWholeTextWhenEditingFinishes) {
  const TypedBoxCase& c = GetParam();
  // A level other than 0 keeps the outcomes apart: a refused report text shows 3 again, while a
  // negative or a cleared one gives 0.
  state->ReportLevel = 3;
  state->FitPatternCount = 2;
  std::unique_ptr<FitDialog> dialog;
  if (c.kind == FitDialogKind::Strain)
    dialog = std::make_unique<Form2>(*state, services);
  else
    dialog = std::make_unique<FrmFittingPlaneStress>(*state, services, nullptr);
  dialog->show();
  dialog->activateWindow();
  // Keyboard focus takes effect only in an active window. Without this wait the Tab of
  // Finish::Leave might move no focus, and the box would never see that it was left.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  QLineEdit* box = Child<QLineEdit>(dialog.get(), c.box);
  box->setFocus();
  // Read after the dialog has been built and shown, so that anything done on opening is not
  // mistaken for an effect of the typing.
  const int before = c.stored(*state);
  TypeOver(box, c.keys);
  // These four checks hold the state before editing finishes: the text is exactly the keys typed,
  // it may already be marked, but nothing has beeped or been stored. The beeps counted at the end
  // therefore come from finishing alone.
  EXPECT_EQ(box->text(), c.keys);
  EXPECT_EQ(ShownInvalid(box), c.redWhileTyping);
  EXPECT_EQ(services.beeps, 0);
  EXPECT_EQ(c.stored(*state), before) << "stored while typing";
  switch (c.finish) {
    case Finish::Enter:
      QTest::keyClick(box, Qt::Key_Return);
      break;
    case Finish::Leave:
      QTest::keyClick(box, Qt::Key_Tab);
      // Makes sure that Tab really moved the focus; otherwise a box that had not been left could
      // pass for one that had.
      EXPECT_NE(dialog->focusWidget(), box);
      break;
    case Finish::Ok:
      // click() does not move the focus to the button, so finishing the number cannot rely on the
      // box losing focus to it.
      Child<QPushButton>(dialog.get(), "cmdOK")->click();
      break;
    case Finish::OneDScans:
      Child<QPushButton>(dialog.get(), "cmdOneDScans")->click();
      break;
    case Finish::Extra:
      if (c.kind == FitDialogKind::Strain) {
        // The click returns only after the editor has closed, so the check has to run inside the
        // callback. There the stored value must already be the final one, 1 for a typed "1.05";
        // reject() then ends the editor.
        mirvo::test::WithModal([&] { Child<QPushButton>(dialog.get(), "cmdTM")->click(); },
                               [&](QDialog* editor) {
                                 EXPECT_EQ(c.stored(*state), c.expected) << "the editor opened before the box finished";
                                 editor->reject();
                               });
      } else {
        // This dialog was built without a stiffness window, so no editor is expected and the click
        // needs no WithModal. What counts is that the typed bound is stored.
        Child<QPushButton>(dialog.get(), "cmdStiffness")->click();
      }
      break;
  }
  EXPECT_EQ(box->text(), c.shown);
  EXPECT_EQ(services.beeps, c.beeps);
  EXPECT_EQ(c.stored(*state), c.expected);
  // Only OK and "1D scans" close the dialog; Enter finishes the number and presses no button.
  const bool closes = c.finish == Finish::Ok || c.finish == Finish::OneDScans;
  EXPECT_EQ(dialog->isVisible(), !closes);
  // "1D scans" accepts the fit just as OK does. After Enter, Tab or an extra button the flag must
  // still be false.
  EXPECT_EQ(state->FitAccepted, closes);
}

// n is the parameter number, starting at 1. It is not always the box index plus one: in the table
// below txtBounds_6 is read back as number 7 but txtBounds_7 as number 9.
int StrainBound(const ProgramState& s, int n) { return s.StrainBounds[n - 1]; }
int StressBound(const ProgramState& s, int n) { return s.StressBounds[n - 1]; }
int StoredReport(const ProgramState& s) { return s.ReportLevel; }

// A bound is clamped to 0 to 999, so "-20" gives 0 and "1500" gives 999, each with one beep and
// the box rewritten. Rounding is silent and leaves the text: "1.05" stays shown while 1 is stored.
// Unreadable text brings the old bound back. The two report boxes differ: in the strain dialog
// "abc" shows 3 again, while in the plane stress dialog "2abc" stays shown with 2 stored, and a
// cleared box stays empty with 0 stored.
INSTANTIATE_TEST_SUITE_P(
    Boxes, TypedIntoAFitDialog,
    ::testing::Values(
        TypedBoxCase{"NegativeBoundBecomesZero", FitDialogKind::Strain, "txtBounds_0", "-20", true, Finish::Enter, "0",
                     1, [](const ProgramState& s) { return StrainBound(s, 1); }, 0},
        TypedBoxCase{"ScientificNotationWhenLeavingTheBox", FitDialogKind::Strain, "txtBounds_1", "1e2", false,
                     Finish::Leave, "1e2", 0, [](const ProgramState& s) { return StrainBound(s, 2); }, 100},
        TypedBoxCase{"NotANumberStoresNothing", FitDialogKind::Strain, "txtBounds_5", "abc", true, Finish::Ok, "200", 1,
                     [](const ProgramState& s) { return StrainBound(s, 6); }, 200},
        TypedBoxCase{"ClearedPatternCentreBoxStoresNothing", FitDialogKind::Strain, "txtBounds_6", "", true,
                     Finish::OneDScans, "200", 1, [](const ProgramState& s) { return StrainBound(s, 7); }, 200},
        TypedBoxCase{"CameraLengthBoundRoundedBeforeTheEditorOpens", FitDialogKind::Strain, "txtBounds_7", "1.05",
                     false, Finish::Extra, "1.05", 0, [](const ProgramState& s) { return StrainBound(s, 9); }, 1},
        TypedBoxCase{"AboveTheRangeBecomes999", FitDialogKind::Strain, "txtBounds_3", "1500", true, Finish::Enter,
                     "999", 1, [](const ProgramState& s) { return StrainBound(s, 4); }, 999},
        TypedBoxCase{"PlaneStressNegativeBound", FitDialogKind::PlaneStress, "txtBounds_5", "-20", true, Finish::Enter,
                     "0", 1, [](const ProgramState& s) { return StressBound(s, 6); }, 0},
        TypedBoxCase{"PlaneStressBoundBeforeTheStiffness", FitDialogKind::PlaneStress, "txtBounds_0", "1e2", false,
                     Finish::Extra, "1e2", 0, [](const ProgramState& s) { return StressBound(s, 1); }, 100},
        TypedBoxCase{"ReportNegativeBecomesZero", FitDialogKind::Strain, "txtReport", "-20", true, Finish::Enter, "0",
                     1, StoredReport, 0},
        TypedBoxCase{"ReportInScientificNotation", FitDialogKind::Strain, "txtReport", "1e0", false, Finish::Leave,
                     "1e0", 0, StoredReport, 1},
        TypedBoxCase{"ReportNotANumberShowsTheLevelAgain", FitDialogKind::Strain, "txtReport", "abc", true,
                     Finish::Enter, "3", 1, StoredReport, 3},
        TypedBoxCase{"ReportFractionRounded", FitDialogKind::Strain, "txtReport", "1.05", false, Finish::Ok, "1.05", 0,
                     StoredReport, 1},
        TypedBoxCase{"PlaneStressReportGoesOnWithTheLeadingNumber", FitDialogKind::PlaneStress, "txtReport", "2abc",
                     true, Finish::Enter, "2abc", 1, StoredReport, 2},
        TypedBoxCase{"PlaneStressClearedReportIsZero", FitDialogKind::PlaneStress, "txtReport", "", true, Finish::Enter,
                     "", 1, StoredReport, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class FitDialogTyping : public mirvo::test::ShellGuiTest {};

// A text still being typed when the dialog is cancelled is dropped without a beep; what was
// finished before stays (bounds and report level are the dialog's live settings), the fixed
// list does not.
TEST_F(FitDialogTyping, DropsWhatIsStillBeingTyped) {
  state->FitPatternCount = 1;
  Form2 dialog(*state, services);
  // Finished with Enter, so 55 is stored at once and outlives the Cancel below.
  Type(Child<QLineEdit>(&dialog, "txtBounds_0"), "55");
  // Unchecks parameter 2. The fixed list is not written before the dialog is accepted, which is
  // why StrainFixedCount is still 0 after Cancel.
  Child<QCheckBox>(&dialog, "chkFitParamaters_1")->click();
  // Neither this text nor the report's is finished. Had the rule run on "-20", the bound would
  // have become 0 with a beep, instead of staying at 200 in silence.
  TypeOver(Child<QLineEdit>(&dialog, "txtBounds_2"), "-20");
  TypeOver(Child<QLineEdit>(&dialog, "txtReport"), "4");
  Child<QPushButton>(&dialog, "cmdCancel")->click();
  EXPECT_EQ(state->StrainBounds[0], 55);
  EXPECT_EQ(state->StrainBounds[2], 200);
  EXPECT_EQ(state->ReportLevel, 0);
  EXPECT_EQ(state->StrainFixedCount, 0);
  EXPECT_EQ(services.beeps, 0);
  EXPECT_FALSE(state->FitAccepted);
}

// A check box clicked while a bound is still being typed: the bound counts first, and the
// dialog's own "0" in the unchecked box is never stored later.
TEST_F(FitDialogTyping, ACheckBoxFinishesTheBoundBeingTyped) {
  state->FitPatternCount = 1;
  Form2 dialog(*state, services);
  QLineEdit* bound = Child<QLineEdit>(&dialog, "txtBounds_4");
  TypeOver(bound, "70");
  Child<QCheckBox>(&dialog, "chkFitParamaters_4")->click();  // unchecked: the box shows "0"
  EXPECT_EQ(bound->text(), "0");
  // The box shows "0" now, but the stored bound is the typed 70; the "0" is only how an unchecked
  // parameter is displayed.
  EXPECT_EQ(state->StrainBounds[4], 70);
  Child<QCheckBox>(&dialog, "chkFitParamaters_4")->click();  // checked again: the bound kept
  EXPECT_EQ(bound->text(), "70");
  // The box is left unchecked for OK, so OK meets a displayed "0" that it must not take for a
  // typed bound.
  Child<QCheckBox>(&dialog, "chkFitParamaters_4")->click();
  Child<QPushButton>(&dialog, "cmdOK")->click();
  EXPECT_EQ(state->StrainBounds[4], 70);
  // The fixed list holds parameter numbers, which start at 1: box 4 unchecked gives 5.
  EXPECT_EQ(std::vector<int>(state->StrainFixedParameters.begin(),
                             state->StrainFixedParameters.begin() + state->StrainFixedCount),
            std::vector<int>{5});
}

class FitDialogWindows : public mirvo::test::ShellGuiTest {};

// Other tests and the helpers here find widgets by these object names, so a renamed control shows
// up in this test by name. Both dialogs are opened on the fixture's untouched state.
TEST_F(FitDialogWindows, CaptionsAndControlsCarryTheirNames) {
  Form2 strain(*state, services);
  EXPECT_EQ(strain.objectName(), "Form2");
  EXPECT_EQ(strain.windowTitle(), "Strain determination CCS");
  EXPECT_EQ(Child<QCheckBox>(&strain, "chkFitParamaters_7")->toolTip(), "CLs for all patterns (individually)");
  EXPECT_EQ(Child<QLineEdit>(&strain, "txtBounds_3")->toolTip(), "Bounds on e(23) x 10000");
  EXPECT_EQ(Child<QPushButton>(&strain, "cmdTM")->toolTip(), "Modification of the transformation matrix");
  EXPECT_EQ(Child<QLabel>(&strain, "lblFitOther_2")->text(), "Components of strain tensor (CCS)");
  EXPECT_TRUE(Child<QRadioButton>(&strain, "optFitStrategy_3")->isChecked());

  FrmFittingPlaneStress stress(*state, services, nullptr);
  EXPECT_EQ(stress.objectName(), "frmFittingPlaneStress");
  EXPECT_EQ(stress.windowTitle(), "Plane stress case");
  EXPECT_EQ(Child<QRadioButton>(&stress, "optFitStrategy_3")->text(), "Exact form");
  // The two trailing spaces belong to the expected caption.
  EXPECT_EQ(Child<QLabel>(&stress, "lblFitOther_2")->text(), "Components of stress tensor/C_11 (SCS)  ");
  EXPECT_FALSE(Child<QCheckBox>(&stress, "chkFitParamaters_4")->isEnabled());
  // The extra button is what tells the two dialogs apart. findChild is called directly because for
  // "cmdTM" a null result is the right one, which Child would report as a failure.
  EXPECT_NE(stress.findChild<QPushButton*>("cmdStiffness"), nullptr);
  EXPECT_EQ(stress.findChild<QPushButton*>("cmdTM"), nullptr);
}

TEST_F(FitDialogWindows, TheTransformationMatrixRoundTripChangesTheWarning) {
  Form2 dialog(*state, services);
  auto* warning = Child<QLabel>(&dialog, "lblTransfWarning");
  auto* title = Child<QLabel>(&dialog, "lblFitOther_2");
  // The fixture starts with the identity matrix, so there is nothing to warn about yet.
  EXPECT_EQ(warning->text(), "");
  // WithModal hands the open editor to the callback while the click is still blocked in it. The
  // callback must close the editor; only then do the checks after the call run.
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                         [](QDialog* editor) {
                           ASSERT_EQ(editor->objectName(), "frmTransformationMatrix");
                           // Boxes are numbered row by row from 0, six to a row:
                           // txtTransformationMatrix_6 is row 2, column 1 and matches
                           // TransformationMatrix[1][0].
                           Child<QPushButton>(editor, "cmdAParameter")->click();
                           // (2, 1) is 1 now, and red; (2, 2) is 0 and red as well.
                           EXPECT_EQ(Child<QLineEdit>(editor, "txtTransformationMatrix_6")->text(), "1");
                           EXPECT_TRUE(TextRed(Child<QLineEdit>(editor, "txtTransformationMatrix_6")));
                           EXPECT_TRUE(TextRed(Child<QLineEdit>(editor, "txtTransformationMatrix_7")));
                           // Entry (1, 1) still equals the identity's, so it must not turn red
                           // along with the changed ones.
                           EXPECT_FALSE(TextRed(Child<QLineEdit>(editor, "txtTransformationMatrix_0")));
                           Child<QPushButton>(editor, "cmdOK")->click();
                         });
  EXPECT_EQ(state->TransformationMatrix[1][0], 1.0);
  EXPECT_EQ(warning->text(), "TM <> Identity Matrix !!!");
  EXPECT_EQ(title->text(), "Combination of strain tensor components");

  // Cancel changes nothing, even after edits.
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                         [](QDialog* editor) {
                           // The identity would clear the warning if it reached the state. Cancel
                           // throws it away, so the warning stays.
                           Child<QPushButton>(editor, "cmdIdentityMatrix")->click();
                           Child<QPushButton>(editor, "cmdCancel")->click();
                         });
  EXPECT_EQ(warning->text(), "TM <> Identity Matrix !!!");
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                         [this](QDialog* editor) {
                           auto* box = Child<QLineEdit>(editor, "txtTransformationMatrix_1");
                           Type(box, "x");  // not a number: a beep and the entry again
                           EXPECT_EQ(box->text(), "0");
                           // The counter runs from the start of the test, so this also shows that
                           // the two earlier visits to the editor made no beep.
                           EXPECT_EQ(services.beeps, 1);
                           Child<QPushButton>(editor, "cmdIdentityMatrix")->click();
                           // Storing the identity again must take back both texts of the dialog,
                           // the warning and the title, without reopening it.
                           Child<QPushButton>(editor, "cmdOK")->click();
                         });
  EXPECT_EQ(warning->text(), "");
  EXPECT_EQ(title->text(), "Components of strain tensor (CCS)");
}

// The counterpart of TypedBoxCase for the matrix editor. Its rule differs from that of the bounds:
// entries are doubles, may be negative and are not rounded.
struct TypedEntryCase {
  const char* name;
  const char* keys;     // typed over the entry of row 1, column 2 (0 in the identity)
  bool redWhileTyping;  // the rule would beep at the text or replace it
  Finish finish;        // Enter, Leave or Ok
  const char* shown;    // the box's text once editing has finished
  int beeps;
  // 0 is the identity's value at this place, so a nonzero entry also means that the box must be
  // drawn red.
  double entry;  // TransformationMatrix(1, 2) after OK
};

void PrintTo(const TypedEntryCase& c, std::ostream* os) { *os << c.name; }

class TypedIntoTheMatrixEditor : public mirvo::test::ShellGuiTest,
                                 public ::testing::WithParamInterface<TypedEntryCase> {};

TEST_P(TypedIntoTheMatrixEditor, CountsTheWholeTextWhenEditingFinishes) {
  const TypedEntryCase& c = GetParam();
  FrmTransformationMatrix editor(*state, services);
  // exec() blocks until the editor closes, so the typing happens in the callback, which ends with
  // OK in each case.
  mirvo::test::WithModal([&] { editor.exec(); },
                         [&](QDialog*) {
                           ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
                           QLineEdit* box = Child<QLineEdit>(&editor, "txtTransformationMatrix_1");
                           box->setFocus();
                           TypeOver(box, c.keys);
                           EXPECT_EQ(box->text(), c.keys);
                           EXPECT_EQ(ShownInvalid(box), c.redWhileTyping);
                           EXPECT_EQ(services.beeps, 0);
                           // The editor edits a working copy, and not even that may change while
                           // keys are coming in.
                           EXPECT_EQ(editor.Model().Working()[0][1], 0.0) << "taken while typing";
                           if (c.finish == Finish::Enter) QTest::keyClick(box, Qt::Key_Return);
                           if (c.finish == Finish::Leave) QTest::keyClick(box, Qt::Key_Tab);
                           // In the OK cases the text is still unfinished at this point, so the
                           // finished look can be checked only after the click below.
                           if (c.finish != Finish::Ok) {
                             EXPECT_TRUE(editor.isVisible());  // Enter finishes the number and presses no button
                             EXPECT_EQ(box->text(), c.shown);
                             EXPECT_FALSE(ShownInvalid(box));
                             EXPECT_EQ(TextRed(box), c.entry != 0);
                           }
                           // For Finish::Ok this click has to finish the number itself. For the
                           // others the box is already finished, and OK must neither change its
                           // text nor beep a second time, which the total below would show.
                           Child<QPushButton>(&editor, "cmdOK")->click();
                           EXPECT_EQ(box->text(), c.shown);
                         });
  EXPECT_EQ(services.beeps, c.beeps);
  EXPECT_EQ(state->TransformationMatrix[0][1], c.entry);
  // A neighbouring entry that was not touched must come through OK unchanged.
  EXPECT_EQ(state->TransformationMatrix[0][0], 1.0);
}

// "-20" and "1.05" are taken as they are, unlike in a bound box. "1e8" is 100000000, above the
// largest entry of 9999999, so it is clamped with one beep. Text that is no number, or none at
// all, brings back the entry 0.
INSTANTIATE_TEST_SUITE_P(
    Entries, TypedIntoTheMatrixEditor,
    ::testing::Values(TypedEntryCase{"Negative", "-20", false, Finish::Enter, "-20", 0, -20},
                      TypedEntryCase{"ScientificNotation", "1e2", false, Finish::Leave, "1e2", 0, 100},
                      TypedEntryCase{"FractionNotRounded", "1.05", false, Finish::Ok, "1.05", 0, 1.05},
                      TypedEntryCase{"NotANumberGivesTheEntryBack", "abc", true, Finish::Enter, "0", 1, 0},
                      TypedEntryCase{"ClearedGivesTheEntryBack", "", true, Finish::Ok, "0", 1, 0},
                      TypedEntryCase{"ClampedAtOk", "1e8", true, Finish::Ok, "9999999", 1, 9999999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FitDialogWindows, MatrixEditorCancelAfterEditsChangesNothing) {
  const Matrix6 before = state->TransformationMatrix;
  FrmTransformationMatrix editor(*state, services);
  mirvo::test::WithModal([&] { editor.exec(); },
                         [&](QDialog*) {
                           // Three kinds of edit are pending at Cancel: a finished entry, a
                           // button's change and a text still being typed. The last must be
                           // dropped without running its rule, hence no beep at the end.
                           Type(Child<QLineEdit>(&editor, "txtTransformationMatrix_1"), "0.5");
                           Child<QPushButton>(&editor, "cmdAParameter")->click();
                           TypeOver(Child<QLineEdit>(&editor, "txtTransformationMatrix_0"),
                                    "abc");  // still being typed
                           Child<QPushButton>(&editor, "cmdCancel")->click();
                         });
  EXPECT_EQ(state->TransformationMatrix, before);
  EXPECT_EQ(services.beeps, 0);
}

TEST_F(FitDialogWindows, MatrixEditorShowsLongEntriesFromTheirStart) {
  // One third has no short decimal form, so its text overflows the box. It is set before the
  // editor is built, since the editor fills its boxes from the state.
  state->TransformationMatrix[0][1] = 1.0 / 3.0;
  FrmTransformationMatrix editor(*state, services);
  QLineEdit* box = Child<QLineEdit>(&editor, "txtTransformationMatrix_1");
  // Guards the premise: if the text fitted the box, the cursor position would say nothing about
  // which end is visible.
  ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width()) << "the entry fits its box";
  // QLineEdit puts the cursor at the end after setText and scrolls there, which would hide the
  // sign and leading digits of a long entry. Position 0 keeps the start in view, and each refill
  // has to restore it.
  EXPECT_EQ(box->cursorPosition(), 0);
  Child<QPushButton>(&editor, "cmdAParameter")->click();  // refills every box
  EXPECT_EQ(Child<QLineEdit>(&editor, "txtTransformationMatrix_6")->cursorPosition(), 0);
}

// The shell's stiffness dialog, as the program opens it.
struct StiffnessEditor : StiffnessWindow {
  // Holds references only, so the state and the services must outlive this object.
  StiffnessEditor(ProgramState& State, PlatformServices& Services) : state(State), services(Services) {}
  void ShowStiffness(QWidget* Parent) override {
    FrmStiffness editor(state, services, Parent);
    // Blocks until the editor is closed, so the caller gets control back with the stiffness either
    // stored or left alone.
    editor.exec();
  }
  ProgramState& state;
  PlatformServices& services;
};

TEST_F(FitDialogWindows, StiffnessOpensTheStiffnessEditor) {
  // Declared before the dialog that is given its address, so it is destroyed after it.
  StiffnessEditor stiffness(*state, services);
  FrmFittingPlaneStress dialog(*state, services, &stiffness);
  const Matrix6 before = state->StiffnessTensor;
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdStiffness")->click(); },
                         [](QDialog* editor) {
                           ASSERT_EQ(editor->objectName(), "frmStiffness");
                           // Typed as a user does; the box counts once editing finishes (Enter).
                           QLineEdit* c12 = Child<QLineEdit>(editor, "txtStiffnessTensor_1");
                           c12->selectAll();
                           QTest::keyClicks(c12, "250000");
                           QTest::keyClick(c12, Qt::Key_Return);
                           // The stiffness is symmetric: finishing box 1, which is (1, 2), must
                           // also fill its mirror, box 6, which is (2, 1).
                           EXPECT_EQ(Child<QLineEdit>(editor, "txtStiffnessTensor_6")->text(), "250000");
                           Child<QPushButton>(editor, "cmdOK")->click();
                         });
  EXPECT_EQ(state->StiffnessTensor[0][1], 250000);
  EXPECT_EQ(state->StiffnessTensor[1][0], 250000);
  EXPECT_NE(state->StiffnessTensor, before);

  // A singular stiffness: OK keeps the window open and the stiffness as it was.
  const Matrix6 kept = state->StiffnessTensor;
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdStiffness")->click(); },
                         [this](QDialog* editor) {
                           // These are the upper triangle of the leading 3 x 3 block, with index 6
                           // * row + column: 0, 7 and 14 lie on the diagonal, 1, 2 and 8 above it.
                           // The mirroring seen above fills the lower half, so the six boxes are
                           // enough.
                           for (int k : {0, 1, 2, 7, 8, 14}) {  // every normal term 100: rank one
                             QLineEdit* box = Child<QLineEdit>(editor, QString("txtStiffnessTensor_%1").arg(k));
                             box->selectAll();
                             QTest::keyClicks(box, "100");
                             QTest::keyClick(box, Qt::Key_Return);
                           }
                           Child<QPushButton>(editor, "cmdOK")->click();
                           EXPECT_TRUE(editor->isVisible());
                           // back() on an empty list is undefined, so the callback stops here if
                           // no message was recorded.
                           ASSERT_FALSE(services.messages.empty());
                           EXPECT_EQ(services.messages.back().text,
                                     "Determinant of stiffness matrix is equal to zero.");
                           // OK left the window open, so Cancel is needed to end exec(); otherwise
                           // the click that opened the editor would not return.
                           Child<QPushButton>(editor, "cmdCancel")->click();
                         });
  EXPECT_EQ(state->StiffnessTensor, kept);
}

}  // namespace
}  // namespace mirvo::workflow
