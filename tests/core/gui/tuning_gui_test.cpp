// The tuning frame and the calculator windows on real widgets (offscreen platform).
#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "core/gui/calculator_dialogs.h"
#include "core/gui/number_box.h"
#include "core/gui/tuning_widgets.h"
#include "workspace/gui/widget_control_panel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mirvo::core {
namespace {

// One application for the process, never destroyed: tearing it down at exit races the
// platform plugin's own clean-up.
QApplication& App() {
  static int argc = 1;
  static char name[] = "tuning_gui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Constructed before any widget member of a fixture.
struct WithApplication {
  WithApplication() { App(); }
};

class TuningFrameGui : public ::testing::Test, WithApplication {
 protected:
  void SetUp() override {
    App();
    SetDefaults(state);
    state.PatternSize = {512, 512};
    auto* layout = new QVBoxLayout(&window);
    simulate = new QPushButton("Simulate pattern", &window);
    simulate->setObjectName("cmdPatternSimulation");
    layout->addWidget(simulate);
    frame = new QGroupBox(&window);
    frame->setObjectName("frmTune");
    layout->addWidget(frame);
    for (int i = 0; i < 3; ++i) {
      auto* option = new QRadioButton(&window);
      option->setObjectName(QString("optStrainDetType_%1").arg(i));
      option->setChecked(i == 0);
      layout->addWidget(option);
    }
    tuning.SetConeDrawer([this](Canvas&, const SimulationSettings&, const std::filesystem::path&) { ++draws; });
    binding = std::make_unique<SimulationTuningBinding>(&window, tuning, guard, view);
    tuning.SetTuningControls(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget* Child(const char* name) { return window.findChild<QWidget*>(name); }

  ProgramState state;
  RecordingCanvas canvas{512, 512};
  RecordingPlatformServices services;
  ModuleShell shell{services, "./"};
  QWidget window;
  QPushButton* simulate = nullptr;
  QGroupBox* frame = nullptr;
  WidgetControlPanel controls{{&window}};
  TuningNeighbours neighbours;
  SimulationTuning tuning{state, canvas, services, shell, controls, neighbours};
  HandlerGuard guard{&state, services};
  // The pattern window's canvas as the binding tells it of each change.
  struct CountingView : CanvasView {
    void CanvasChanged() override { ++repaints; }
    int repaints = 0;
  } view;
  std::unique_ptr<SimulationTuningBinding> binding;
  int draws = 0;
};

TEST_F(TuningFrameGui, TheFrameIsEnabledAsAUnit) {
  const char* buttons[] = {"cmdTuneCL",       "cmdTuneStepSize", "cmdTuneLeftRight_0", "cmdTuneLeftRight_1",
                           "cmdTuneUpDown_0", "cmdTuneUpDown_1", "cmdTuneZRotation",   "cmdMarkSimLines"};
  for (const char* name : buttons) {
    ASSERT_NE(Child(name), nullptr) << name;
    EXPECT_FALSE(Child(name)->isEnabled()) << name;
  }
  EXPECT_EQ(static_cast<QPushButton*>(Child("cmdTuneStepSize"))->text(), "21");
  EXPECT_EQ(Child("cmdTuneCL")->toolTip(), "Modification of camera length");
  QTest::mouseClick(simulate, Qt::LeftButton);
  EXPECT_EQ(simulate->text(), "Remove diagram");
  EXPECT_TRUE(frame->isEnabled());
  for (const char* name : buttons) EXPECT_TRUE(Child(name)->isEnabled()) << name;
  EXPECT_EQ(draws, 1);
  EXPECT_GT(view.repaints, 0);
  // A press on the step button with the right mouse button steps down.
  QTest::mousePress(Child("cmdTuneStepSize"), Qt::RightButton);
  QTest::mouseRelease(Child("cmdTuneStepSize"), Qt::RightButton);
  EXPECT_EQ(static_cast<QPushButton*>(Child("cmdTuneStepSize"))->text(), "20");
  QTest::mouseClick(simulate, Qt::LeftButton);
  EXPECT_EQ(simulate->text(), "Simulate pattern");
  for (const char* name : buttons) EXPECT_FALSE(Child(name)->isEnabled()) << name;
}

TEST_F(TuningFrameGui, ADoubleClickOnTheEnabledFrameRevealsTheStrainButtons) {
  QWidget* strain = Child("cmdTuneEpsilon_0");
  ASSERT_NE(strain, nullptr);
  const QPoint empty(frame->width() - 3, frame->height() - 3);  // no button there
  QTest::mouseDClick(frame, Qt::LeftButton, {}, empty);
  EXPECT_TRUE(strain->isHidden());  // a disabled frame takes no double-click
  QTest::mouseClick(simulate, Qt::LeftButton);
  QTest::mouseDClick(frame, Qt::LeftButton, {}, empty);
  for (int i = 0; i < 6; ++i) {
    QWidget* b = Child(("cmdTuneEpsilon_" + std::to_string(i)).c_str());
    EXPECT_FALSE(b->isHidden()) << i;
    EXPECT_TRUE(b->isEnabled()) << i;
  }
  auto* label = static_cast<QLabel*>(Child("lblCurrentParam"));
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text().toStdString(), kCcsModeText);
  static_cast<QRadioButton*>(Child("optStrainDetType_1"))->click();
  EXPECT_EQ(label->text().toStdString(), kPStsModeText);
  // While a strain button is held the label shows the trial value; the release clears it.
  QTest::mousePress(strain, Qt::LeftButton);
  EXPECT_EQ(label->text(), "s_s_11: 20");
  QTest::mouseRelease(strain, Qt::LeftButton);
  EXPECT_TRUE(label->isHidden());
  QTest::mouseDClick(frame, Qt::LeftButton, {}, empty);
  EXPECT_TRUE(strain->isHidden());
}

// The label's texts are wider than the label in the usual fonts; each is drawn whole.
TEST_F(TuningFrameGui, EveryTextOfTheLabelFitsItsWidth) {
  auto* label = qobject_cast<FittedLabel*>(Child("lblCurrentParam"));
  ASSERT_NE(label, nullptr);
  const int width = label->contentsRect().width();
  const auto fits = [&](const QString& text) {
    return QFontMetricsF(FitFontToWidth(label->font(), text, width)).horizontalAdvance(text) <= width;
  };
  QTest::mouseClick(simulate, Qt::LeftButton);
  QTest::mousePress(Child("cmdTuneLeftRight_1"), Qt::LeftButton);
  QTest::mouseRelease(Child("cmdTuneLeftRight_1"), Qt::LeftButton);
  ASSERT_TRUE(label->text().startsWith("Z.A.: [ "));
  const QString texts[] = {label->text(),
                           "Z.A.: [ -999  -999  -999 ]",
                           "Z.A.: [-999  -999  -999 ]",
                           QString::fromStdString(kCcsModeText),
                           QString::fromStdString(kPStsModeText),
                           "s_s_12: -1234.567",
                           "C.L.: 2177.1234"};
  for (const QString& text : texts) {
    label->setText(text);
    EXPECT_TRUE(fits(text)) << text.toStdString();
    EXPECT_LE(QFontMetricsF(label->ShownFont()).horizontalAdvance(text), width) << text.toStdString();
  }
  // A text that fits keeps the label's own font.
  label->setText("C.L.: 21.77");
  EXPECT_EQ(label->ShownFont().pointSizeF(), label->font().pointSizeF());
}

TEST_F(TuningFrameGui, RightButtonShowsTheSimulationOnlyWhileHeld) {
  QTest::mousePress(simulate, Qt::RightButton);
  EXPECT_EQ(simulate->text(), "Remove diagram");  // the marks are not shown
  EXPECT_FALSE(frame->isEnabled());
  QTest::mouseRelease(simulate, Qt::RightButton);
  EXPECT_EQ(simulate->text(), "Simulate pattern");
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(canvas.ClearCount(), 1);
}

class CalculatorGui : public ::testing::Test, WithApplication {
 protected:
  void SetUp() override {
    App();
    SetDefaults(state);
    state.CalcLattice = state.LatticeBasis;
    state.CalcStrain = Mat3{};
  }
  // Typing over the whole text, then Enter, which finishes the editing.
  static void TypeOver(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  static void Type(QLineEdit* box, const QString& text) {
    TypeOver(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
  ProgramState state;
  RecordingPlatformServices services;
};

TEST_F(CalculatorGui, LatticeBoxesAreCheckedWhenEditingFinishes) {
  FrmLatticeParamCalc dialog(state, services);
  dialog.show();  // shown, so that the window has a default button that Enter could press
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* gamma = dialog.findChild<QLineEdit*>("txtParam_5");
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->text(), "90.00000");
  gamma->selectAll();
  QTest::keyClick(gamma, Qt::Key_Backspace);
  EXPECT_EQ(gamma->text(), "");  // nothing is corrected while the user types
  EXPECT_TRUE(NumberBox::Of(gamma)->ShownInvalid());
  EXPECT_EQ(services.beeps, 0);
  QTest::keyClick(gamma, Qt::Key_Return);
  EXPECT_EQ(gamma->text(), "0.00000");  // an emptied box beeps and shows 0
  EXPECT_FALSE(NumberBox::Of(gamma)->ShownInvalid());
  EXPECT_EQ(services.beeps, 1);
  Type(gamma, "200");
  EXPECT_EQ(gamma->text(), "180.00000");
  EXPECT_EQ(services.beeps, 2);
  EXPECT_TRUE(dialog.CaptionRed("fraInitialLatticeVectors"));
  EXPECT_TRUE(dialog.CaptionRed("fraStrained"));
  EXPECT_FALSE(dialog.CaptionRed("fraLatticeParam"));
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdBasisToParam_1"), Qt::LeftButton);
  ASSERT_EQ(services.messages.size(), 1u);  // gamma = 180 closes no cell
  EXPECT_EQ(dialog.findChild<QLineEdit*>("txtInitLatticeVects_4")->text(), "3.620000");

  auto* strain = dialog.findChild<QLineEdit*>("txtEpsilon_5");
  Type(strain, "1000");
  EXPECT_EQ(strain->text(), "999.9");
  EXPECT_EQ(dialog.findChild<QLabel*>("lblEpsilon_2")->text(), "999.9");
  auto* ay = dialog.findChild<QLineEdit*>("txtInitLatticeVects_1");
  Type(ay, "0.5");
  EXPECT_EQ(ay->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_TRUE(dialog.CaptionRed("fraLatticeParam"));
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdStrain"), Qt::LeftButton);
  EXPECT_FALSE(dialog.CaptionRed("fraStrained"));

  // A negative strain is typed sign first: "-" stays until the number is complete.
  const int beeps = services.beeps;
  TypeOver(strain, "-1.5");
  EXPECT_EQ(strain->text(), "-1.5");
  EXPECT_FALSE(NumberBox::Of(strain)->ShownInvalid());
  QTest::keyClick(strain, Qt::Key_Return);
  EXPECT_EQ(dialog.findChild<QLabel*>("lblEpsilon_2")->text(), "-1.5");
  EXPECT_EQ(services.beeps, beeps);
  // Enter finished the number and pressed no button of the window (the arrows would refresh
  // the parameters, ">" the strained lattice).
  EXPECT_TRUE(dialog.CaptionRed("fraStrained"));
  EXPECT_TRUE(dialog.CaptionRed("fraLatticeParam"));
}

TEST_F(CalculatorGui, OrientationBoxThatIsNotANumberBeepsAndRefuses) {
  state.EulerAngles = {10, 20, 30};
  state.SpecimenNormal = {0, 0, 1};
  FrmOrientationCalculator dialog(state, services);
  auto* tilt = dialog.findChild<QLineEdit*>("txtOC_3");
  ASSERT_NE(tilt, nullptr);
  const QString specimen = dialog.findChild<QLineEdit*>("txtOC_7")->text();
  EXPECT_EQ(specimen, "20");
  TypeOver(tilt, "-12.5");
  EXPECT_EQ(services.beeps, 0);  // no beep for the partial "-"
  Type(tilt, "a");
  EXPECT_EQ(services.beeps, 1);  // one beep, when editing finishes
  EXPECT_EQ(tilt->text(), "a");  // not corrected
  EXPECT_TRUE(NumberBox::Of(tilt)->ShownInvalid());
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdToSCS"), Qt::LeftButton);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kAngleNotNumberMessage);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("txtOC_7")->text(), specimen);
}

}  // namespace
}  // namespace mirvo::core
