// The Settings and stiffness dialogs offscreen: what OK, Apply and Cancel commit, the boxes'
// validation as the user types, the tab keys, the unit-cell editor and the lists.
#include "app/frm_options.h"

#include "app/frm_stiffness.h"
#include "core/gui/number_box.h"
#include "common/linalg.h"
#include "tests/app/gui_support.h"
#include "tests/support/case_name.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

// Fixture around one Settings dialog built on the base class's state and services. A test prepares
// the state, calls Open to run the dialog modally and drive its widgets by object name, then
// checks what reached the state and what the services recorded. The dialog object outlives an
// opening, so a test that calls Open twice meets the same working copy again.
class OptionsTest : public test::ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    // The table goes into the program folder before a test opens the dialog; ScatteringTableFault
    // damages or removes that copy between this step and Open.
    CopyScatteringTable();
    options = std::make_unique<FrmOptions>(*state, services);
    options->conversions = LibraryConversions();
  }
  void TearDown() override {
    // The dialog was built on the base fixture's state and services, so it is destroyed before the
    // base class tears down.
    options.reset();
    ShellGuiTest::TearDown();
  }
  // Opens the dialog on Tab, runs Inside and closes it with the button Close ("cmdOK", ...).
  void Open(int Tab, const std::function<void()>& Inside, const char* Close) {
    // Tab counts from 1, while the tab bar counts from 0: Open(5, ...) shows the page that
    // setCurrentIndex(4) selects.
    state->SettingsTab = static_cast<std::int16_t>(Tab);
    // exec() blocks until the dialog closes, so Inside has to run while the modal loop is active.
    // A failed ASSERT in Inside returns from that lambda alone; the Close button is still clicked
    // and exec() can end. With a null Close, Inside must close the dialog itself.
    test::WithModal([&] { options->exec(); },
                    [&](QDialog*) {
                      Inside();
                      if (Close != nullptr) Button(Close)->click();
                    });
  }
  // findChild searches by object name and gives null when no child of that type carries it, so the
  // names used in the tests must match those the dialog sets.
  QLineEdit* Box(const char* name) const { return options->findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) const { return options->findChild<QPushButton*>(name); }
  QComboBox* Combo(const char* name) const { return options->findChild<QComboBox*>(name); }
  // Types Keys over the whole text of the box, as a user does, without finishing.
  void TypeOver(const char* box, const QString& keys) {
    QLineEdit* edit = Box(box);
    edit->selectAll();
    // keyClicks with an empty string sends no key and would leave the old text standing, so
    // clearing needs a real key press on the selection.
    if (keys.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);  // the box cleared
    else
      QTest::keyClicks(edit, keys);
  }
  // Types Keys over the whole text and finishes with Enter.
  void Type(const char* box, const QString& keys) {
    TypeOver(box, keys);
    QTest::keyClick(Box(box), Qt::Key_Return);
  }
  // Whether the box is shown red: judged from the box as drawn, right of its text.
  bool ShownRed(const char* box) const {
    const QImage shot = Box(box)->grab().toImage();
    // The sample point lies 5 pixels in from the right edge at half height, where a short text
    // does not reach and the background shows.
    const QColor drawn = shot.pixelColor(shot.width() - 5, shot.height() / 2);
    const core::NumberBox* number = core::NumberBox::Of(Box(box));
    // White and grey have equal channels and do not count as red; a tint such as (255, 200, 200)
    // does, since 255 > 200 + 40.
    const bool red = drawn.red() > drawn.green() + 40;
    // The drawn colour must agree with the flag of the NumberBox attached to the line edit, so a
    // flag that is set but not painted fails as well. A line edit without a NumberBox is expected
    // not to be red.
    EXPECT_EQ(number != nullptr && number->ShownInvalid(), red) << box;
    return red;
  }

  std::unique_ptr<FrmOptions> options;
};

// The first pass expects the double nearest to 21.77123, that is seven significant digits, not a
// float widened to double, which would differ in later digits. The second pass shows that a value
// already that short comes back bit for bit.
TEST_F(OptionsTest, OkKeepsShownValuesAndRoundsToSinglePrecision) {
  state->CameraLength = 21.7712345678;
  Open(
      1, [] {}, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77123);
  state->CameraLength = 21.77;
  Open(
      1, [] {}, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77);
}

// How editing finishes: Enter in the box, or OK clicked while the box still holds the text.
enum class Finish { Enter, Ok };

// One number typed into one box. The page counts from 1 as in Open, and the name becomes the
// suffix of the test's name.
struct TypedCase {
  const char* name;
  int page;
  const char* box;
  const char* keys;     // typed over the whole text
  bool redWhileTyping;  // the typed text is one the rule would change or beep at
  Finish finish;
  // Compared in the Enter cases; with Finish::Ok the dialog closes before the text could be read
  // again.
  const char* shown;  // the box's text once editing has finished
  // The total after the dialog has closed, so a value corrected at Enter must not beep a second
  // time at OK.
  int beeps;
  std::function<double(const ProgramState&)> stored;  // the committed value after OK
  double expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// reports instead of the bytes of the struct.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedNumbers : public OptionsTest, public ::testing::WithParamInterface<TypedCase> {};

// Nothing happens while the user types: every partial text stays as typed ("0" on the way to
// 0.7093, "-" on the way to -62.9, an empty box). The rule runs once, on the whole text.
TEST_P(TypedNumbers, CountWhenEditingFinishes) {
  const TypedCase& c = GetParam();
  // Gives phi1 a known value to fall back on: the cases that restore the angle expect 30.
  state->EulerAngles = {30, 20, 10};
  Open(
      c.page,
      [&] {
        TypeOver(c.box, c.keys);
        EXPECT_EQ(Box(c.box)->text(), c.keys);
        EXPECT_EQ(ShownRed(c.box), c.redWhileTyping);
        EXPECT_EQ(services.beeps, 0);
        // For Finish::Ok nothing is pressed here. The text is still unfinished when Open clicks
        // cmdOK, so that click has to run the rule and commit the result.
        if (c.finish == Finish::Enter) {
          QTest::keyClick(Box(c.box), Qt::Key_Return);
          EXPECT_EQ(Box(c.box)->text(), c.shown);
          EXPECT_FALSE(ShownRed(c.box));
          EXPECT_TRUE(options->isVisible());  // Enter finishes the number, not the dialog
        }
      },
      "cmdOK");
  EXPECT_EQ(services.beeps, c.beeps);
  // The tolerance is relative above 1 and absolute below it: 0.005 must match within 1e-12, while
  // 99999999999 may be off by about 0.1.
  EXPECT_NEAR(c.stored(*state), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
}

// These readers serve as the stored member of the cases. Each returns its field as a double, so a
// ratio kept in single precision is expected as static_cast<double>(0.05f), not as 0.05.
double Wavelength(const ProgramState& s) { return s.Wavelength; }
double Phi1(const ProgramState& s) { return s.EulerAngles[0]; }
double PixelSize(const ProgramState& s) { return s.PixelSize; }
double CameraLength(const ProgramState& s) { return s.CameraLength; }
double IntensityRatio(const ProgramState& s) { return s.MinIntensityRatio; }
double Reflections(const ProgramState& s) { return s.NumberOfReflections; }
double MillerIndex(const ProgramState& s) { return s.MaxMillerIndex; }
double NormalY(const ProgramState& s) { return s.SpecimenNormal[1]; }
double DiskSize(const ProgramState& s) { return s.DiskSize; }
double CentreX(const ProgramState& s) { return s.PatternCenter[0]; }

// Two kinds of correction appear here. A wavelength of 0 is clamped to the limit 0.005, whereas a
// camera length of 0 goes back to the value before, 21.77. The restoring cases rely on the start
// values 21.77, 0.048 and 40. An integer box judges the value and not its spelling: 1.05 is
// refused, 1E1 counts as 10. The tilt of -85 is clamped to -80, so the normal's second component
// becomes -sin 80°, about -0.985.
INSTANTIATE_TEST_SUITE_P(
    Boxes, TypedNumbers,
    ::testing::Values(
        TypedCase{"WavelengthOverASelection", 2, "txtWavelength", "0.7093", false, Finish::Enter, "0.7093", 0,
                  Wavelength, 0.7093},
        TypedCase{"NegativeAngleOverThirty", 1, "txtEulerAngles_0", "-62.9", false, Finish::Enter, "-62.9", 0, Phi1,
                  -62.9 + 360},  // phi1 is stored in 0 ... 360
        TypedCase{"PixelSize", 2, "txtPixelSize", "0.1", false, Finish::Enter, "0.1", 0, PixelSize, 0.1},
        TypedCase{"IntensityRatio", 5, "txtSmallestIntensityRatio", "0.05", false, Finish::Enter, "0.05", 0,
                  IntensityRatio, static_cast<double>(0.05f)},
        TypedCase{"ScientificNotation", 5, "txtSmallestIntensityRatio", "1e-6", false, Finish::Enter, "1e-6", 0,
                  IntensityRatio, static_cast<double>(1e-6f)},
        TypedCase{"CommaAsDecimalSign", 2, "txtCameraLength", "3,5", false, Finish::Enter, "3,5", 0, CameraLength, 3.5},
        TypedCase{"TypedAndOkClicked", 2, "txtCameraLength", "30.25", false, Finish::Ok, "30.25", 0, CameraLength,
                  30.25},
        TypedCase{"ClearedBoxGetsItsValueBack", 2, "txtCameraLength", "", true, Finish::Enter, "21.77", 1, CameraLength,
                  21.77},
        TypedCase{"LoneSignGetsTheValueBack", 1, "txtEulerAngles_0", "-", true, Finish::Enter, "30", 1, Phi1, 30},
        TypedCase{"NotPositiveRestores", 2, "txtCameraLength", "0", true, Finish::Enter, "21.77", 1, CameraLength,
                  21.77},
        TypedCase{"BelowTheRangeIsClampedAtTheFinish", 2, "txtWavelength", "0", true, Finish::Enter, "0.005", 1,
                  Wavelength, 0.005},
        TypedCase{"ClampedAtOk", 2, "txtWavelength", "0", true, Finish::Ok, "0.005", 1, Wavelength, 0.005},
        TypedCase{"TiltClampedWithItsSign", 2, "txtXTilt", "-85", true, Finish::Enter, "-80", 1, NormalY,
                  -std::sin(80 * mirvo::la::kPi / 180)},
        TypedCase{"IntegerBoxRefusesAFraction", 5, "txtKinematicNumberOfBeams", "1.05", true, Finish::Enter, "40", 1,
                  Reflections, 40},
        TypedCase{"IntegerBoxTakesAWholeNumberInScientificNotation", 5, "txtLargestMillerIndex", "1E1", false,
                  Finish::Enter, "1E1", 0, MillerIndex, 10},
        TypedCase{"IntegerAboveTheRangeIsClamped", 6, "txtDiskSize", "7", true, Finish::Enter, "5", 1, DiskSize, 5},
        // Physical ranges: beyond them the value is restored.
        TypedCase{"SubnormalPixelSizeRestores", 2, "txtPixelSize", "1e-320", true, Finish::Enter, "0.048", 1, PixelSize,
                  0.048},
        TypedCase{"AngleBeyondAThousandTurnsRestores", 1, "txtEulerAngles_0", "1e308", true, Finish::Ok, "30", 1, Phi1,
                  30},
        TypedCase{"FarPatternCentreIsKept", 2, "txtPatternCenter_0", "99999999999", false, Finish::Enter, "99999999999",
                  0, CentreX, 99999999999}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongValueCase {
  const char* name;
  const char* box;  // on the Microscope settings page
  // Applied to the state before the dialog opens, so the long value arrives as a stored one and
  // not as typed text.
  std::function<void(ProgramState&)> set;
};

void PrintTo(const LongValueCase& c, std::ostream* os) { *os << c.name; }

class LongValues : public OptionsTest, public ::testing::WithParamInterface<LongValueCase> {};

// A value wider than its box is shown from its first digit, not scrolled to its last: when the
// dialog opens, and when Apply shows what it computed.
TEST_P(LongValues, AreShownFromTheirStart) {
  const LongValueCase& c = GetParam();
  c.set(*state);
  Open(
      2,
      [&] {
        QLineEdit* box = Box(c.box);
        // The precondition of the test: were the text to fit, a cursor at 0 would say nothing
        // about scrolling. A wider font or box would call for longer values in the cases.
        ASSERT_GT(box->fontMetrics().horizontalAdvance(box->text()), box->width()) << box->text().toStdString();
        EXPECT_EQ(box->cursorPosition(), 0);
        Button("cmdApply")->click();
        EXPECT_EQ(box->cursorPosition(), 0);
      },
      "cmdCancel");
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LongValues,
    ::testing::Values(LongValueCase{"PatternCentreX", "txtPatternCenter_0",
                                    [](ProgramState& s) { s.PatternCenter[0] = 123.456789012345; }},
                      LongValueCase{"PatternCentreY", "txtPatternCenter_1",
                                    [](ProgramState& s) { s.PatternCenter[1] = -0.000123456789012345; }},
                      LongValueCase{"SpecimenNormal", "txtFoilNormal_1",
                                    [](ProgramState& s) {
                                      // A tilt of 20° gives the unit normal (0, 0.3420...,
                                      // 0.9396...), whose second component has enough digits to
                                      // overrun its box.
                                      const double tilt = 20 * mirvo::la::kPi / 180;
                                      s.SpecimenNormal = {0, std::sin(tilt), std::cos(tilt)};
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, ANumberTypedOnAPageThatIsLeftCounts) {
  Open(
      2,
      [&] {
        TypeOver("txtPixelSize", "0.07");
        // Leaving the page finishes the box as Enter would, but the number reaches the working
        // copy alone. The state still holds 0.048 after Cancel.
        options->tbsOptions()->setCurrentIndex(4);  // to the Simulation page
        EXPECT_EQ(options->Working().PixelSize, 0.07);
        TypeOver("txtSmallestIntensityRatio", "x");
      },
      "cmdCancel");
  EXPECT_EQ(services.beeps, 0);  // Cancel drops the unfinished text without a word
  EXPECT_EQ(state->PixelSize, 0.048);
}

TEST_F(OptionsTest, StoredCameraLengthThatIsNotPositiveOpensWithTheDefault) {
  // A value that is not positive cannot be shown, so the box opens with 21.77, and OK then writes
  // that default over the stored -1.
  state->CameraLength = -1;
  Open(
      2, [&] { EXPECT_EQ(Box("txtCameraLength")->text(), "21.77"); }, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77);
}

TEST_F(OptionsTest, StoredValuesOutsideTheRangesOpenClampedAndOkCommitsThem) {
  state->Wavelength = 500;
  // The state holds the tilt as a normal vector, so 85° is put in as sine and cosine. After the
  // clamp to 80° both components must change together, to about 0.985 and 0.174, which keeps the
  // vector at unit length.
  state->SpecimenNormal = {0, std::sin(85 * mirvo::la::kPi / 180), std::cos(85 * mirvo::la::kPi / 180)};  // tilt X 85°
  Open(
      2,
      [&] {
        EXPECT_EQ(Box("txtWavelength")->text(), "400");
        EXPECT_EQ(Box("txtXTilt")->text(), "80");
      },
      "cmdOK");
  // A lower bound: two boxes were out of range, and the test leaves open whether a correction is
  // signalled more than once.
  EXPECT_GE(services.beeps, 2);
  EXPECT_EQ(state->Wavelength, 400);
  EXPECT_NEAR(state->SpecimenNormal[1], std::sin(80 * mirvo::la::kPi / 180), 1e-12);
  EXPECT_NEAR(state->SpecimenNormal[2], std::cos(80 * mirvo::la::kPi / 180), 1e-12);
}

TEST_F(OptionsTest, CommaLocaleShowsCommaAndReadsTheSameValue) {
  // A default-constructed QLocale is the current default, so it must be taken before setDefault.
  // It is put back before the expectations, because the default locale is shared by the whole
  // process and would carry over into later tests.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QString shown;
  Open(
      2, [&] { shown = Box("txtCameraLength")->text(); }, "cmdOK");
  QLocale::setDefault(previous);
  EXPECT_EQ(shown, "21,77");
  EXPECT_EQ(state->CameraLength, 21.77);
}

TEST_F(OptionsTest, SwitchingBetweenElementsWithEqualAtomCountsShowsTheOtherAtoms) {
  state->ElementCount = 2;
  state->ElementNumbers[1] = 9;
  // Four atoms, as many as the first element has. A dialog that refilled its boxes on a change of
  // the count alone would go on showing the first element's coordinates.
  state->AtomCount[1] = 4;
  state->AtomXYZ[1][0] = {0.125f, 0.25f, 0.375f};
  Open(
      4,
      [&] {
        QComboBox* element = Combo("cmbElementNo");
        ASSERT_EQ(element->count(), 2);
        element->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the tests emit it by hand after setting the index.
        emit element->activated(1);
        // Element numbers are entries of the table counted from 1, so the stored 9 is row 8 of the
        // list.
        EXPECT_EQ(Combo("cmbElement")->currentIndex(), 8);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0.125");
        EXPECT_EQ(Box("txtAtomCoordinates_2")->text(), "0.375");
        element->setCurrentIndex(0);
        emit element->activated(0);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0");
      },
      "cmdCancel");
}

TEST_F(OptionsTest, CancelAfterApplyKeepsWhatWasApplied) {
  Open(
      3,
      [&] {
        // In these box names the first number counts the lattice vectors from 1 and the second the
        // components from 0: txtLatticeV_1_0 is LatticeBasis[0][0], and txtLatticeV_2_1 is
        // LatticeBasis[1][1].
        Type("txtLatticeV_1_0", "4");
        Button("cmdApply")->click();
        Type("txtLatticeV_2_1", "5");  // not applied
      },
      "cmdCancel");
  EXPECT_EQ(state->LatticeBasis[0][0], 4);
  EXPECT_EQ(state->LatticeBasis[1][1], 3.62);
  // Apply has to renew the reciprocal basis together with the lattice: an edge of 4 along x gives
  // 1/4, without a factor of 2π.
  EXPECT_DOUBLE_EQ(state->ReciprocalBasis[0][0], 0.25);
}

// Lattices the dialog refuses, as typed into the lattice boxes over the start lattice.
struct RefusedLattice {
  const char* name;
  // Pairs of box name and text, typed in this order; boxes not listed keep the start lattice's
  // value.
  std::vector<std::pair<const char*, const char*>> boxes;
};

class OptionsRefuseLattice : public OptionsTest, public ::testing::WithParamInterface<RefusedLattice> {};

TEST_P(OptionsRefuseLattice, OnOkTheDialogStaysOpenAndTheLatticeKeepsItsReciprocal) {
  // Copies taken before the dialog opens. The two matrices belong together, so a refusal must
  // leave both as they were, not just the lattice.
  const Matrix3 lattice = state->LatticeBasis, reciprocal = state->ReciprocalBasis;
  bool openAfterOk = false;
  Open(
      3,
      [&] {
        for (const auto& [box, text] : GetParam().boxes) Type(box, text);
        // OK is clicked here and not passed to Open, because the refusal leaves the dialog open
        // and Cancel is still needed to end exec().
        Button("cmdOK")->click();
        openAfterOk = options->isVisible();
      },
      "cmdCancel");
  EXPECT_TRUE(openAfterOk);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Wrong lattice parameters!");
  EXPECT_EQ(state->LatticeBasis, lattice);
  EXPECT_EQ(state->ReciprocalBasis, reciprocal);
}

// In the first case the first vector becomes zero, so the determinant is 0. In the second the
// vectors are (1, 1E160, 0), (0, 1, 1E-300) and (1E160, 0, 1): the determinant is 1 + 1E160 ·
// 1E-300 · 1E160, about 1E20, but one cofactor is 1E160 · 1E160 = 1E320, beyond the largest double
// of about 1.8E308. A check of the determinant alone would therefore let it through.
INSTANTIATE_TEST_SUITE_P(Lattices, OptionsRefuseLattice,
                         ::testing::Values(RefusedLattice{"Singular", {{"txtLatticeV_1_0", "0"}}},
                                           // det = 1e20 passes the determinant check; the inverse overflows.
                                           RefusedLattice{"InverseOverflows",
                                                          {{"txtLatticeV_1_0", "1"},
                                                           {"txtLatticeV_1_1", "1E160"},
                                                           {"txtLatticeV_2_1", "1"},
                                                           {"txtLatticeV_2_2", "1E-300"},
                                                           {"txtLatticeV_3_0", "1E160"},
                                                           {"txtLatticeV_3_2", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, ApplyOnTheOrientationPageShowsTheBeamDirection) {
  Open(
      1,
      [&] {
        Button("cmdApply")->click();
        // The beam direction of (10, 20, 30) for the cubic start lattice: largest component 1.
        double largest = 0;
        for (const char* box : {"txtDirectBeam_0", "txtDirectBeam_1", "txtDirectBeam_2"}) {
          // The direction is read back from the boxes' text. Signs do not matter here, as the
          // scaling is judged by the largest magnitude.
          largest = std::max(largest, std::fabs(ValDot(Box(box)->text().toStdString())));
          EXPECT_FALSE(Box(box)->isEnabled());
        }
        EXPECT_NEAR(largest, 1, 1e-6);
        // In beam mode a zero direction sets Phi and phi2 to 0 and keeps phi1.
        options->findChild<QRadioButton*>("optOrient_1")->click();
        EXPECT_TRUE(Box("txtDirectBeam_0")->isEnabled());
        EXPECT_FALSE(Box("txtEulerAngles_0")->isEnabled());
        for (const char* box : {"txtDirectBeam_0", "txtDirectBeam_1", "txtDirectBeam_2"}) Type(box, "0");
        Button("cmdApply")->click();
      },
      "cmdCancel");
  EXPECT_EQ(state->EulerAngles, (std::array<double, 3>{10, 0, 0}));
}

TEST_F(OptionsTest, CtrlTabGoesToTheNextPageAndWrapsAround) {
  Open(
      6,
      [&] {
        // Page 6 is the last, so the step forward lands on page 1. The key goes to a number box,
        // which must pass it on instead of using it to move the focus.
        QTest::keyClick(Box("txtDiskSize"), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(options->SelectedTab(), 1);
        QTest::keyClick(Box("txtEulerAngles_0"), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(options->SelectedTab(), 2);
        // With Shift added the page stays where it is; there is no step backwards by this key.
        QTest::keyClick(Box("txtWavelength"), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(options->SelectedTab(), 2);
        EXPECT_EQ(options->tbsOptions()->tabData(1).toString(), "Group2");
        EXPECT_EQ(options->tbsOptions()->tabToolTip(1), "Wavelength, camera length, tilt, pattern center, pixel size");
      },
      "cmdCancel");
}

class AbInitioButton : public OptionsTest, public ::testing::WithParamInterface<int> {};

// The button's state is read once the page is open, so the line count has to be set before Open.
TEST_P(AbInitioButton, NeedsMoreThanThreeMarkedLines) {
  state->CurrentLineCount = GetParam();
  bool enabled = false;
  Open(
      3, [&] { enabled = Button("cmdAbInitioIndexing")->isEnabled(); }, "cmdCancel");
  EXPECT_EQ(enabled, GetParam() > 3);
}

// 3 and 4 lie on either side of the limit, which pins the comparison down as greater than 3.
INSTANTIATE_TEST_SUITE_P(Lines, AbInitioButton, ::testing::Values(0, 3, 4, 32),
                         [](const auto& info) { return std::to_string(info.param) + "Lines"; });

TEST_F(OptionsTest, StiffnessCommittedInItsDialogSurvivesASettingsCancel) {
  Open(
      3,
      [&] {
        // The click does not return until the stiffness dialog closes, so a second modal loop runs
        // inside the one of the Settings dialog and needs its own WithModal.
        test::WithModal([&] { Button("cmdStiffness")->click(); },
                        [&](QDialog* dialog) {
                          auto* stiffness = qobject_cast<FrmStiffness*>(dialog);
                          ASSERT_NE(stiffness, nullptr);
                          // The boxes run row by row through the 6 × 6 tensor, index = 6 · row +
                          // column: Box(1) is entry [0][1], and Box(6) is its mirror [1][0].
                          QLineEdit* c12 = stiffness->Box(1);
                          const QString mirror = stiffness->Box(6)->text();
                          c12->selectAll();
                          QTest::keyClicks(c12, "250000");
                          EXPECT_EQ(stiffness->Box(6)->text(), mirror);  // nothing before the finish
                          QTest::keyClick(c12, Qt::Key_Return);
                          EXPECT_EQ(stiffness->Box(6)->text(), "250000");  // the mirror
                          // The lower triangle is display only, which keeps the tensor symmetric:
                          // a value enters through the upper box and is copied down.
                          EXPECT_FALSE(stiffness->Box(6)->isEnabled());
                          // Out of range at the finish: clamped, with a beep.
                          QLineEdit* c13 = stiffness->Box(2);
                          c13->selectAll();
                          QTest::keyClicks(c13, "-1e8");
                          EXPECT_EQ(services.beeps, 0);
                          QTest::keyClick(c13, Qt::Key_Return);
                          EXPECT_EQ(c13->text(), "-9999999");
                          EXPECT_EQ(services.beeps, 1);
                          // A number typed and not finished counts at OK.
                          c13->selectAll();
                          QTest::keyClicks(c13, "60000");
                          // The stiffness dialog's own OK writes straight to the state, not to the
                          // working copy of the Settings dialog. That is why the later cmdCancel
                          // does not undo it.
                          stiffness->findChild<QPushButton*>("cmdOK")->click();
                        });
      },
      "cmdCancel");
  EXPECT_EQ(state->StiffnessTensor[0][1], 250000);
  EXPECT_EQ(state->StiffnessTensor[1][0], 250000);
  EXPECT_EQ(state->StiffnessTensor[0][2], 60000);
  EXPECT_EQ(state->StiffnessTensor[2][0], 60000);
  double sum = 0;  // row 1 of C·S
  // Row 0 of the stiffness times column 0 of the compliance gives 1 if the two are inverse to each
  // other. A compliance left over from the old stiffness would miss it, so OK has to compute it
  // anew.
  for (int k = 0; k < 6; ++k) sum += state->StiffnessTensor[0][k] * state->ComplianceTensor[k][0];
  EXPECT_NEAR(sum, 1, 1e-12);
}

TEST_F(OptionsTest, StiffnessOkWithZeroC11KeepsItsDialogOpen) {
  FrmStiffness stiffness(*state, services);
  test::WithModal([&] { stiffness.exec(); },
                  [&](QDialog* dialog) {
                    stiffness.Box(0)->selectAll();
                    // The 0 is left unfinished on purpose: OK must take it in first and then
                    // refuse it, as it lies below the limit of 0.0000001.
                    QTest::keyClicks(stiffness.Box(0), "0");
                    stiffness.findChild<QPushButton*>("cmdOK")->click();
                    EXPECT_TRUE(dialog->isVisible());
                    // The refused OK left the modal loop running, so Cancel has to end it; the
                    // stored 166000 must come through both clicks.
                    stiffness.findChild<QPushButton*>("cmdCancel")->click();
                  });
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Error: C_11 cannot be smaller than 0.0000001.");
  EXPECT_EQ(state->StiffnessTensor[0][0], 166000);
}

// A stiffness wider than its box is shown from its first digit, in the entry and its mirror,
// when the dialog opens and after an entry was typed.
TEST_F(OptionsTest, StiffnessEntriesAreShownFromTheirStart) {
  // Both halves of the symmetric tensor are set, so entry and mirror open with the same long text,
  // and the width check on the upper box speaks for the pair.
  state->StiffnessTensor[0][1] = state->StiffnessTensor[1][0] = 121400.123456789012;
  FrmStiffness stiffness(*state, services);
  test::WithModal([&] { stiffness.exec(); },
                  [&](QDialog*) {
                    QLineEdit* upper = stiffness.Box(1);
                    QLineEdit* mirror = stiffness.Box(6);
                    ASSERT_GT(upper->fontMetrics().horizontalAdvance(upper->text()), upper->width())
                        << upper->text().toStdString();
                    EXPECT_EQ(upper->cursorPosition(), 0);
                    EXPECT_EQ(mirror->cursorPosition(), 0);
                    upper->selectAll();
                    QTest::keyClicks(upper, "98765.4321098765");
                    QTest::keyClick(upper, Qt::Key_Return);
                    EXPECT_EQ(mirror->text(), upper->text());
                    EXPECT_EQ(mirror->cursorPosition(), 0);
                    stiffness.findChild<QPushButton*>("cmdCancel")->click();
                  });
}

TEST_F(OptionsTest, ElementListHoldsTheTableAndLaueListTheElevenGroups) {
  Open(
      4,
      [&] {
        QComboBox* elements = Combo("cmbElement");
        ASSERT_EQ(elements->count(), 211);
        // Each entry is the record's first line from its fourth character on.
        EXPECT_EQ(elements->itemText(0), " 1  H");
        EXPECT_EQ(elements->itemText(210), " 98  Cf");
        // The list follows the table's records, not atomic numbers: copper has atomic number 29
        // but is record 62, and the state stores the record number.
        EXPECT_EQ(elements->currentIndex(), 61);  // entry 62, the start element: copper
        EXPECT_EQ(elements->itemText(61), " 29  Cu");
        QComboBox* laue = Combo("cmbLaueGroup");
        ASSERT_EQ(laue->count(), 11);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(laue->itemText(i).toStdString(), LaueGroupEntries()[i]);
        EXPECT_EQ(laue->itemText(0), "m3m      ( O_h )");
        EXPECT_EQ(laue->currentIndex(), 0);
      },
      "cmdCancel");
  EXPECT_TRUE(services.messages.empty());
}

struct TableFault {
  const char* name;
  const char* content;  // nullptr: no table; "": an empty file
  // Counted from 1; a value above 0 selects the cut record and leaves content unused.
  int shortRecord;      // instead: the build's table with this record's last coefficient left out
  const char* message;  // the whole message
};

void PrintTo(const TableFault& c, std::ostream* os) { *os << c.name; }

class ScatteringTableFault : public OptionsTest, public ::testing::WithParamInterface<TableFault> {};

TEST_P(ScatteringTableFault, IsReportedAndTheDialogStillOpens) {
  const TableFault& c = GetParam();
  const std::filesystem::path table = program / "f0_WaasKirf.dat";
  if (c.shortRecord > 0) {
    // The coefficients of record n stand on line 89 + 4 n; its last number goes.
    std::string text = test::ReadFile(table);
    std::size_t end = 0;
    for (int line = 0; line < 89 + 4 * c.shortRecord; ++line) end = text.find("\r\n", line == 0 ? 0 : end + 2);
    // The last blank before the line break precedes the last number. Erasing from there up to end
    // removes blank and number but keeps the break, so the lines after it do not shift.
    const std::size_t blank = text.rfind(' ', end - 1);
    text.erase(blank, end - blank);
    test::WriteFile(table, text);
  } else {
    // With null content the removal is the whole fault; with an empty string a file of length 0
    // takes the table's place, which is reported differently.
    std::filesystem::remove(table);
    if (c.content != nullptr) test::WriteFile(table, c.content);
  }
  // Starts at -1 so that a list that was never read cannot pass for the empty list expected below.
  int entries = -1;
  Open(
      4, [&] { entries = Combo("cmbElement")->count(); }, "cmdOK");
  EXPECT_EQ(entries, 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_EQ(services.messages[0].text, c.message);
  EXPECT_GE(services.beeps, 1);
  // The list is empty and has no row to read a choice from, yet OK was clicked: the stored 62 must
  // not be overwritten by a missing selection.
  EXPECT_EQ(state->ElementNumbers[0], 62);  // an element the list cannot show is not lost
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScatteringTableFault,
    ::testing::Values(TableFault{"Empty", "", 0, "Error 0 reading file 'f0_WaasKirf.dat'\r\n"},
                      TableFault{"Missing", nullptr, 0,
                                 "Error 53 reading file 'f0_WaasKirf.dat'\r\nThe table is missing."},
                      TableFault{"EndsInItsHeader", "#S 1 H\r\n#N 11\r\n", 0,
                                 "Error 62 reading file 'f0_WaasKirf.dat'\r\nThe table is short or damaged: it ends "
                                 "within its header."},
                      // The one reader refuses what the reflection list would refuse: the element
                      // list does not offer the records of a damaged table.
                      TableFault{"ARecordANumberShort", nullptr, 7,
                                 "Error 0 reading file 'f0_WaasKirf.dat'\r\nThe table is short or damaged: record 7 "
                                 "(line 117) holds 10 numbers, not the 11 coefficients."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, MoreAtomsShowTheWorkingCoordinatesAndLessKeepsThem) {
  Open(
      4,
      [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        ASSERT_EQ(atoms->count(), 128);
        EXPECT_EQ(atoms->currentIndex(), 3);
        // The row is the number of atoms less one: the dialog opens on row 3 for 4 atoms, and row
        // 5 asks for 6. The added atom starts at the origin with occupancy 1.
        atoms->setCurrentIndex(5);
        emit atoms->activated(5);
        QComboBox* atom = Combo("cmbAtomNo");
        ASSERT_EQ(atom->count(), 6);
        atom->setCurrentIndex(5);
        emit atom->activated(5);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0");
        EXPECT_EQ(Box("txtOccupancy")->text(), "1");
        Type("txtAtomCoordinates_0", "0.25");
        // Down to 2 atoms and back to 6: the smaller count hides atoms 3 to 6 without clearing
        // them, so both the typed 0.25 and the stored third atom must still be there.
        atoms->setCurrentIndex(1);
        emit atoms->activated(1);
        atoms->setCurrentIndex(5);
        emit atoms->activated(5);
        atom->setCurrentIndex(5);
        emit atom->activated(5);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0.25");
      },
      "cmdOK");
  EXPECT_EQ(state->AtomCount[0], 6);
  EXPECT_EQ(state->AtomXYZ[0][5][0], 0.25f);
  EXPECT_EQ(state->AtomXYZ[0][2][0], 0.5f);  // atom 3 of the fcc cell was kept
}

TEST_F(OptionsTest, ElementPickedAndOkStoresIt) {
  Open(
      4,
      [&] {
        QComboBox* elements = Combo("cmbElement");
        // Row 25 is record 26, since the list counts from 0 and the stored number from 1.
        elements->setCurrentIndex(25);
        emit elements->activated(25);
      },
      "cmdOK");
  EXPECT_EQ(state->ElementNumbers[0], 26);
}

TEST_F(OptionsTest, ColourChooserStartsBlackThenFromTheLastPickAndCancelChangesNothing) {
  // Answers for the two clicks in turn: green for Picture2, then no colour, as when the chooser is
  // cancelled, for Picture1.
  services.colourAnswers = {RgbToColour(0, 255, 0), std::nullopt};
  Open(
      6,
      [&] {
        QTest::mouseClick(options->findChild<QLabel*>("Picture2"), Qt::LeftButton);
        QTest::mouseClick(options->findChild<QLabel*>("Picture1"), Qt::LeftButton);
        EXPECT_EQ(options->findChild<QLabel*>("Picture2")->palette().color(QPalette::Window), QColor(0, 255, 0));
        EXPECT_EQ(options->findChild<QLabel*>("Picture1")->palette().color(QPalette::Window), QColor(255, 0, 0));
      },
      "cmdOK");
  // The second chooser starts from the green just picked, not from the red that Picture1 shows.
  EXPECT_EQ(services.colourStarts, (std::vector<BgrColour>{0, RgbToColour(0, 255, 0)}));
  // Colours are stored with red in the lowest byte: green is 255 · 256 = 65280, and the untouched
  // red is 255.
  EXPECT_EQ(state->ColorSimulated, 65280);
  EXPECT_EQ(state->ColorDetected, 255);
}

TEST_F(OptionsTest, SimulationPageApplyCommitsTheIndexingParametersItShows) {
  Open(
      5,
      [&] {
        Type("txtIndexingParametersTheta", "4");
        // The strategy is switched after the number was typed, so Apply must commit both, and the
        // switch must not put the old parameter back. Cancel afterwards leaves the applied values
        // in place.
        options->findChild<QRadioButton*>("optIndexingStrategy_3")->click();
        Button("cmdApply")->click();
      },
      "cmdCancel");
  EXPECT_EQ(state->IndexingP1, 4.0f);
  EXPECT_EQ(state->IndexingStrategy, 3);
}

TEST_F(OptionsTest, MiscellanyPageCarriesTheHiddenDetectionSettingsAndTheBeep) {
  // Values the hidden frame cannot show or change. OK commits this page, so they have to pass
  // through it unaltered instead of being read from unfilled widgets.
  state->MaxDetectedLines = 0;
  state->GerigKlein = 1;
  Open(
      6,
      [&] {
        EXPECT_FALSE(options->findChild<QWidget*>("fraLineDetection")->isVisible());
        // A click toggles the box, so the expected true at the end relies on the beep being off at
        // the start.
        options->findChild<QCheckBox*>("chkBeepOn")->click();
        Type("txtDiskSize", "7");
        EXPECT_EQ(Box("txtDiskSize")->text(), "5");
      },
      "cmdOK");
  EXPECT_TRUE(state->BeepOn);
  EXPECT_EQ(state->DiskSize, 5);
  EXPECT_EQ(state->MaxDetectedLines, 0);  // the hidden box is never filled
  EXPECT_EQ(state->GerigKlein, 1);
}

TEST_F(OptionsTest, WorkingCopyOfExtraAtomsPersistsBetweenOpenings) {
  Open(
      4,
      [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        atoms->setCurrentIndex(4);
        emit atoms->activated(4);
        QComboBox* atom = Combo("cmbAtomNo");
        atom->setCurrentIndex(4);
        emit atom->activated(4);
        Type("txtAtomCoordinates_1", "0.75");
      },
      "cmdCancel");
  // The second opening of the same dialog object reloads the stored count of 4, but the
  // coordinates beyond it stay in the working copy although the first opening was cancelled.
  // Raising the count to 5 brings the typed 0.75 back.
  Open(
      4,
      [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        EXPECT_EQ(atoms->currentIndex(), 3);  // the stored count
        atoms->setCurrentIndex(4);
        emit atoms->activated(4);
        QComboBox* atom = Combo("cmbAtomNo");
        atom->setCurrentIndex(4);
        emit atom->activated(4);
        EXPECT_EQ(Box("txtAtomCoordinates_1")->text(), "0.75");
      },
      "cmdCancel");
}

// A list beyond its capacities is refused before anything is committed, with a message that
// names the capacity and the index that would fit; at 0.02 Å every index up to 40 of the copper
// cell lies inside the Bragg limit, and those of 40 fill the capacity exactly.
TEST_F(OptionsTest, OkAndApplyRefuseAReflectionListBeyondItsCapacity) {
  // A copy of the whole state, against which the refused values are compared, so the test does not
  // depend on the start values themselves.
  const auto before = std::make_unique<ProgramState>(*state);
  Open(
      5,
      [&] {
        options->tbsOptions()->setCurrentIndex(1);
        Type("txtWavelength", "0.02");
        options->tbsOptions()->setCurrentIndex(4);
        Type("txtLargestMillerIndex", "999");
        Button("cmdOK")->click();
        EXPECT_TRUE(options->isVisible()) << "OK must leave the dialog open";
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
        const std::string& text = services.messages[0].text;
        // Indices from -40 to 40 give 81³ = 531441 triples; without (0, 0, 0), and with one of
        // each opposite pair, (531441 - 1) / 2 = 265720 remain. An index of 41 would give 285893,
        // so 40 is the largest that fits.
        EXPECT_NE(text.find("more than 265720 reflections"), std::string::npos) << text;
        EXPECT_NE(text.find("'Maximal Miller index' to 40 or less"), std::string::npos) << text;
        EXPECT_EQ(state->Wavelength, before->Wavelength);
        EXPECT_EQ(state->MaxMillerIndex, before->MaxMillerIndex);
        // Apply on the Microscope page would leave 0.02 Å with the committed index 4: it fits.
        options->tbsOptions()->setCurrentIndex(1);
        // Apply commits the page on show and no other, so the check must combine that page's
        // values with the committed ones of the rest. The 999 still waiting in the working copy
        // must not block the wavelength.
        Button("cmdApply")->click();
        EXPECT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(state->Wavelength, 0.02);
        // Apply on the Simulation page would leave 999 at 0.02 Å.
        options->tbsOptions()->setCurrentIndex(4);
        // Now the wavelength of 0.02 is committed, so the same 999 is refused, and the message
        // count rises to 2.
        Button("cmdApply")->click();
        EXPECT_EQ(services.messages.size(), 2u);
        EXPECT_EQ(state->MaxMillerIndex, before->MaxMillerIndex);
        Type("txtLargestMillerIndex", "40");
      },
      "cmdOK");
  EXPECT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(state->MaxMillerIndex, 40);
  EXPECT_EQ(state->Wavelength, 0.02);
}

// The user guide of the program folder gives the unit of every number box of the Settings
// dialog: each box's label (the text to its left on its row) is a setting of the guide's table.
TEST_F(OptionsTest, TheUserGuideNamesEveryNumberBoxOfTheDialog) {
  QString guide = QString::fromStdString(test::ReadFile(test::ProgramDir() / "MirvoCalc.html"));
  // Tags go first, then runs of white space shrink to one blank and case is dropped. The labels
  // get the same last two steps below, so a name broken over lines in the guide is still found.
  guide.remove(QRegularExpression("<[^>]*>"));
  guide = guide.simplified().toLower();
  std::vector<std::string> missing;
  int labels = 0;
  Open(
      1,
      [&] {
        for (int tab = 0; tab < 6; ++tab) {
          options->tbsOptions()->setCurrentIndex(tab);
          // Lets the page just selected be laid out and shown before visibility and positions are
          // read.
          QCoreApplication::processEvents();
          for (QLineEdit* box : options->findChildren<QLineEdit*>()) {
            if (!box->isVisible()) continue;
            // Boxes and labels may sit in different frames, so both are mapped to the dialog's
            // coordinates before they are compared.
            const QRect place(box->mapTo(options.get(), QPoint(0, 0)), box->size());
            const QLabel* nearest = nullptr;
            // Larger than any distance within the dialog, so the first label that qualifies
            // replaces it.
            int gap = 1 << 20;
            for (QLabel* label : options->findChildren<QLabel*>()) {
              if (!label->isVisible()) continue;
              const QRect at(label->mapTo(options.get(), QPoint(0, 0)), label->size());
              // A label counts as being on the box's row if their centres differ by no more than
              // half the box's height, 10 pixels for a box 20 high, and if it ends no further
              // right than the box begins.
              if (std::abs(at.center().y() - place.center().y()) > place.height() / 2 || at.right() > place.left())
                continue;
              // The comma joins both assignments into one statement under the if, so distance and
              // label change together.
              if (place.left() - at.right() < gap) gap = place.left() - at.right(), nearest = label;
            }
            if (nearest == nullptr) continue;
            QString name = nearest->text();
            // Drops a unit in square brackets and the colon, so that a label of the form "Name
            // [unit]:" is looked up as "name".
            name.remove(QRegularExpression("\\[[^]]*\\]")).remove(':');
            name = name.simplified().toLower();
            if (name.size() <= 4) continue;  // "X :", "x", "Occ.": named with their frame
            ++labels;
            if (!guide.contains(name)) missing.push_back(name.toStdString());
          }
        }
      },
      "cmdCancel");
  // Guards against an empty success: if no label were matched to a box, nothing would be missing
  // and the next check would pass by itself.
  EXPECT_GE(labels, 12);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace mirvo
