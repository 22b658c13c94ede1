// Enter in the strain-determination windows (offscreen): in a text box, check box, option or
// list it presses no button (no other window opens, the window stays, the typed value stays);
// on a focused button it presses that button.
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/frm_one_d_scans.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workflow/gui/frm_transformation_matrix.h"

#include "tests/app/gui_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace mirvo::workflow {
namespace {

// Records and closes every modal window that opens while it lives (a button pressed by Enter
// would open one and block the test otherwise).
class ModalWatch {
 public:
  ModalWatch() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened.push_back(modal->objectName().toStdString());
        modal->reject();
      }
    });
    timer_.start();
  }
  std::vector<std::string> opened;

 private:
  QTimer timer_;
};

struct EnterCase {
  const char* name;
  // The window, over the state and services of the case.
  std::function<std::unique_ptr<QDialog>(ProgramState&, PlatformServices&)> open;
  const char* focus;  // object name of the child that has the focus
  const char* typed;  // typed into it first (a text box), or nullptr
  // What must hold afterwards besides "no window opened and this one still open".
  std::function<void(QDialog&, const ProgramState&)> check;
};

class EnterKey : public test::ShellGuiTest, public ::testing::WithParamInterface<EnterCase> {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    state->FitMode = 1;
    state->FitPatternCount = 1;
    state->FittedParameters = {};
    state->FittedParameters[0] = 0.001;
  }
};

TEST_P(EnterKey, OutsideAButtonPressesNothing) {
  const EnterCase& c = GetParam();
  std::unique_ptr<QDialog> window = c.open(*state, services);
  window->show();
  QWidget* focus = window->findChild<QWidget*>(c.focus);
  ASSERT_NE(focus, nullptr) << c.focus;
  focus->setFocus();
  ASSERT_EQ(window->focusWidget(), focus);
  ModalWatch watch;
  if (c.typed) {
    auto* box = qobject_cast<QLineEdit*>(focus);
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, c.typed);
  }
  QTest::keyClick(focus, Qt::Key_Return);
  QTest::keyClick(focus, Qt::Key_Enter);
  QTest::qWait(20);
  EXPECT_TRUE(watch.opened.empty()) << "Enter opened " << watch.opened.front();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->result(), 0);
  if (c.check) c.check(*window, *state);
}

std::unique_ptr<QDialog> OpenForm2(ProgramState& s, PlatformServices& p) { return std::make_unique<Form2>(s, p); }

// The plane-stress dialog's first button is "Stiffness"; this counts its presses.
struct CountingStiffness : StiffnessWindow {
  void ShowStiffness(QWidget*) override { ++shown; }
  int shown = 0;
};
CountingStiffness stiffness;

INSTANTIATE_TEST_SUITE_P(
    Windows, EnterKey,
    ::testing::Values(EnterCase{"StrainBoundBox", OpenForm2, "txtBounds_0", "55",
                                [](QDialog&, const ProgramState& s) {
                                  EXPECT_EQ(s.StrainBounds[0], 55);
                                  EXPECT_FALSE(s.FitAccepted);
                                }},
                      EnterCase{"StrainReportBox", OpenForm2, "txtReport", "2",
                                [](QDialog&, const ProgramState& s) { EXPECT_EQ(s.ReportLevel, 2); }},
                      EnterCase{"StrainCheckBox", OpenForm2, "chkFitParamaters_3", nullptr, {}},
                      EnterCase{"PlaneStressBoundBox",
                                [](ProgramState& s, PlatformServices& p) -> std::unique_ptr<QDialog> {
                                  stiffness.shown = 0;
                                  return std::make_unique<FrmFittingPlaneStress>(s, p, &stiffness);
                                },
                                "txtBounds_5", "70",
                                [](QDialog&, const ProgramState& s) {
                                  EXPECT_EQ(s.StressBounds[5], 70);
                                  EXPECT_EQ(stiffness.shown, 0);
                                }},
                      // The editor's first button is "I": Enter must not reset what was typed.
                      EnterCase{"TransformationMatrixBox",
                                [](ProgramState& s, PlatformServices& p) -> std::unique_ptr<QDialog> {
                                  return std::make_unique<FrmTransformationMatrix>(s, p);
                                },
                                "txtTransformationMatrix_1", "0.5",
                                [](QDialog& w, const ProgramState&) {
                                  EXPECT_EQ(w.findChild<QLineEdit*>("txtTransformationMatrix_1")->text(), "0.5");
                                  EXPECT_EQ(static_cast<FrmTransformationMatrix&>(w).Model().Working()[0][1], 0.5);
                                }},
                      // The results window's first button is "Calc", which opens the calculator.
                      EnterCase{"ResultsViewOption",
                                [](ProgramState& s, PlatformServices& p) -> std::unique_ptr<QDialog> {
                                  return std::make_unique<FrmResultAnalysis>(s, p, "Sensitivity.res");
                                },
                                "optResShowing_0", nullptr,
                                [](QDialog&, const ProgramState& s) { EXPECT_FALSE(s.UpdateRequested); }},
                      EnterCase{"ScanList",
                                [](ProgramState& s, PlatformServices& p) -> std::unique_ptr<QDialog> {
                                  return std::make_unique<FrmOneDScans>(s, p, "Sensitivity.res");
                                },
                                "cmbOneDScans",
                                nullptr,
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

class EnterOnAButton : public test::ShellGuiTest {};

TEST_F(EnterOnAButton, PressesThatButton) {
  Form2 dialog(*state, services);
  dialog.show();
  auto* ok = dialog.findChild<QPushButton*>("cmdOK");
  ok->setFocus();
  ModalWatch watch;
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_TRUE(watch.opened.empty());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(state->FitAccepted);
}

}  // namespace
}  // namespace mirvo::workflow
