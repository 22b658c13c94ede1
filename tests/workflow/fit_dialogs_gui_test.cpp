// The fit dialogs through their real widgets (offscreen): the table of scenarios of the model's
// tests, played by clicks and typed texts, and the "TM" round trip of Form2. The widgets' own
// change signals fire while the dialog mirrors its rules; a stored bound would show here.
#include "workflow/gui/fit_dialogs.h"

#include "app/frm_stiffness.h"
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

template <typename T>
T* Child(QWidget* parent, const QString& name) {
  T* w = parent->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

class FitDialogWidgets : public ::testing::TestWithParam<FitScenario> {
 protected:
  void SetUp() override {
    mirvo::test::EnsureApplication();
    SetDefaults(state);
  }
  void Open() {
    dialog.reset();
    if (GetParam().kind == FitDialogKind::Strain)
      dialog = std::make_unique<Form2>(state, services);
    else
      dialog = std::make_unique<FrmFittingPlaneStress>(state, services, nullptr);
  }
  QCheckBox* Check(int i) { return Child<QCheckBox>(dialog.get(), QString("chkFitParamaters_%1").arg(i)); }
  QLineEdit* Bound(int i) { return Child<QLineEdit>(dialog.get(), QString("txtBounds_%1").arg(i)); }

  ProgramState state;
  RecordingPlatformServices services;
  std::unique_ptr<FitDialog> dialog;
};

TEST_P(FitDialogWidgets, PlaysTheScenario) {
  const FitScenario& s = GetParam();
  if (s.before) s.before(state);
  state.FitPatternCount = static_cast<std::int16_t>(s.patterns);
  Open();
  for (const FitAction& a : s.actions) {
    switch (a.kind) {
      case FitAction::Toggle:
        ASSERT_NE(Check(a.index)->isChecked(), a.checked) << "the user changes the box";
        Check(a.index)->click();
        break;
      case FitAction::Strategy:
        Child<QRadioButton>(dialog.get(), QString("optFitStrategy_%1").arg(a.index))->click();
        break;
      case FitAction::Bound: Bound(a.index)->setText(QString::fromStdString(a.text)); break;
      case FitAction::Report:
        Child<QLineEdit>(dialog.get(), "txtReport")->setText(QString::fromStdString(a.text));
        break;
      case FitAction::Ok: Child<QPushButton>(dialog.get(), "cmdOK")->click(); break;
      case FitAction::OneDScans: Child<QPushButton>(dialog.get(), "cmdOneDScans")->click(); break;
      case FitAction::Cancel: Child<QPushButton>(dialog.get(), "cmdCancel")->click(); break;
      case FitAction::Reload:
        dialog->close();  // the title bar
        Open();
        break;
    }
  }
  const FitSettingsRef f = FitSettingsOf(s.kind, state);
  if (s.fixed) {
    EXPECT_EQ(std::vector<int>(f.FixedParameters.begin(), f.FixedParameters.begin() + f.FixedCount), *s.fixed);
  }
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
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "txtReport")->text().toStdString(), *s.reportText);
  }
  if (s.strategy) {
    EXPECT_EQ(f.Strategy, *s.strategy);
    EXPECT_TRUE(Child<QRadioButton>(dialog.get(), QString("optFitStrategy_%1").arg(*s.strategy))->isChecked());
  }
  EXPECT_EQ(services.beeps, s.beeps);
  for (const test::BoxExpectation& e : s.boxes) {
    EXPECT_EQ(Check(e.box)->isChecked(), e.checked) << "box " << e.box;
    EXPECT_EQ(Check(e.box)->isEnabled(), e.enabled) << "box " << e.box;
    EXPECT_EQ(Bound(e.box)->text().toStdString(), e.boundText) << "box " << e.box;
    EXPECT_EQ(Bound(e.box)->isEnabled(), e.boundEnabled) << "box " << e.box;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FitDialogWidgets, ::testing::ValuesIn(test::FitScenarios()),
                         [](const ::testing::TestParamInfo<FitScenario>& info) { return info.param.name; });

class FitDialogWindows : public mirvo::test::ShellGuiTest {};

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
  EXPECT_EQ(Child<QLabel>(&stress, "lblFitOther_2")->text(), "Components of stress tensor/C_11 (SCS)  ");
  EXPECT_FALSE(Child<QCheckBox>(&stress, "chkFitParamaters_4")->isEnabled());
  EXPECT_NE(stress.findChild<QPushButton*>("cmdStiffness"), nullptr);
  EXPECT_EQ(stress.findChild<QPushButton*>("cmdTM"), nullptr);
}

TEST_F(FitDialogWindows, TheTransformationMatrixRoundTripChangesTheWarning) {
  Form2 dialog(*state, services);
  auto* warning = Child<QLabel>(&dialog, "lblTransfWarning");
  auto* title = Child<QLabel>(&dialog, "lblFitOther_2");
  EXPECT_EQ(warning->text(), "");
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                  [](QDialog* editor) {
                    ASSERT_EQ(editor->objectName(), "frmTransformationMatrix");
                    Child<QPushButton>(editor, "cmdAParameter")->click();
                    // (2, 1) is 1 now, and red; (2, 2) is 0 and red as well.
                    EXPECT_EQ(Child<QLineEdit>(editor, "txtTransformationMatrix_6")->text(), "1");
                    EXPECT_NE(Child<QLineEdit>(editor, "txtTransformationMatrix_7")->styleSheet(), "");
                    EXPECT_EQ(Child<QLineEdit>(editor, "txtTransformationMatrix_0")->styleSheet(), "");
                    Child<QPushButton>(editor, "cmdOK")->click();
                  });
  EXPECT_EQ(state->TransformationMatrix[1][0], 1.0);
  EXPECT_EQ(warning->text(), "TM <> Identity Matrix !!!");
  EXPECT_EQ(title->text(), "Combination of strain tensor components");

  // Cancel changes nothing, even after edits.
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                  [](QDialog* editor) {
                    Child<QPushButton>(editor, "cmdIdentityMatrix")->click();
                    Child<QPushButton>(editor, "cmdCancel")->click();
                  });
  EXPECT_EQ(warning->text(), "TM <> Identity Matrix !!!");
  mirvo::test::WithModal([&] { Child<QPushButton>(&dialog, "cmdTM")->click(); },
                  [this](QDialog* editor) {
                    auto* box = Child<QLineEdit>(editor, "txtTransformationMatrix_1");
                    box->setText("x");  // not a number: a beep and the entry again
                    EXPECT_EQ(box->text(), "0");
                    EXPECT_EQ(services.beeps, 1);
                    Child<QPushButton>(editor, "cmdIdentityMatrix")->click();
                    Child<QPushButton>(editor, "cmdOK")->click();
                  });
  EXPECT_EQ(warning->text(), "");
  EXPECT_EQ(title->text(), "Components of strain tensor (CCS)");
}

// The shell's stiffness dialog, as the program opens it.
struct StiffnessEditor : StiffnessWindow {
  StiffnessEditor(ProgramState& State, PlatformServices& Services) : state(State), services(Services) {}
  void ShowStiffness(QWidget* Parent) override {
    FrmStiffness editor(state, services, Parent);
    editor.exec();
  }
  ProgramState& state;
  PlatformServices& services;
};

TEST_F(FitDialogWindows, StiffnessOpensTheStiffnessEditor) {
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
                           for (int k : {0, 1, 2, 7, 8, 14}) {  // every normal term 100: rank one
                             QLineEdit* box = Child<QLineEdit>(editor, QString("txtStiffnessTensor_%1").arg(k));
                             box->selectAll();
                             QTest::keyClicks(box, "100");
                             QTest::keyClick(box, Qt::Key_Return);
                           }
                           Child<QPushButton>(editor, "cmdOK")->click();
                           EXPECT_TRUE(editor->isVisible());
                           ASSERT_FALSE(services.messages.empty());
                           EXPECT_EQ(services.messages.back().text, "Determinant of stiffness matrix is equal to zero.");
                           Child<QPushButton>(editor, "cmdCancel")->click();
                         });
  EXPECT_EQ(state->StiffnessTensor, kept);
}

}  // namespace
}  // namespace mirvo::workflow
