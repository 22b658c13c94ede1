// The Settings and stiffness dialogs offscreen: what OK, Apply and Cancel commit, the boxes'
// validation as the user types, the tab keys, the unit-cell editor and the lists.
#include "app/frm_options.h"

#include "app/frm_stiffness.h"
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
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

class OptionsTest : public test::ShellGuiTest {
 protected:
  void SetUp() override {
    ShellGuiTest::SetUp();
    CopyScatteringTable();
    options = std::make_unique<FrmOptions>(*state, services);
    options->conversions = LibraryConversions();
  }
  void TearDown() override {
    options.reset();
    ShellGuiTest::TearDown();
  }
  // Opens the dialog on Tab, runs Inside and closes it with the button Close ("cmdOK", ...).
  void Open(int Tab, const std::function<void()>& Inside, const char* Close) {
    state->SettingsTab = static_cast<std::int16_t>(Tab);
    test::WithModal([&] { options->exec(); },
                    [&](QDialog*) {
                      Inside();
                      if (Close != nullptr) Button(Close)->click();
                    });
  }
  QLineEdit* Box(const char* name) const { return options->findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) const { return options->findChild<QPushButton*>(name); }
  QComboBox* Combo(const char* name) const { return options->findChild<QComboBox*>(name); }
  void Type(const char* box, const QString& keys) {
    QLineEdit* edit = Box(box);
    edit->selectAll();
    QTest::keyClicks(edit, keys);
  }

  std::unique_ptr<FrmOptions> options;
};

TEST_F(OptionsTest, OkKeepsShownValuesAndRoundsToSinglePrecision) {
  state->CameraLength = 21.7712345678;
  Open(1, [] {}, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77123);
  state->CameraLength = 21.77;
  Open(1, [] {}, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77);
}

TEST_F(OptionsTest, TypingValidatesEveryIntermediateText) {
  Open(2, [&] {
        Type("txtWavelength", "0");  // the first key over a selection
        EXPECT_EQ(Box("txtWavelength")->text(), "0.005");
        Type("txtCameraLength", "0");
        EXPECT_EQ(Box("txtCameraLength")->text(), "21.77");
        Type("txtXTilt", "85");
        EXPECT_EQ(Box("txtXTilt")->text(), "80");
        Type("txtCameraLength", "3,5");
      }, "cmdOK");
  EXPECT_EQ(state->Wavelength, 0.005);
  EXPECT_EQ(state->CameraLength, 3.5);
  EXPECT_GE(services.beeps, 3);
  EXPECT_NEAR(state->SpecimenNormal[1], std::sin(80 * mirvo::la::kPi / 180), 1e-12);
}

TEST_F(OptionsTest, StoredCameraLengthThatIsNotPositiveOpensWithTheDefault) {
  state->CameraLength = -1;
  Open(2, [&] { EXPECT_EQ(Box("txtCameraLength")->text(), "21.77"); }, "cmdOK");
  EXPECT_EQ(state->CameraLength, 21.77);
}

TEST_F(OptionsTest, StoredValuesOutsideTheRangesOpenClampedAndOkCommitsThem) {
  state->Wavelength = 500;
  state->SpecimenNormal = {0, std::sin(85 * mirvo::la::kPi / 180), std::cos(85 * mirvo::la::kPi / 180)};  // tilt X 85°
  Open(2, [&] {
        EXPECT_EQ(Box("txtWavelength")->text(), "400");
        EXPECT_EQ(Box("txtXTilt")->text(), "80");
      }, "cmdOK");
  EXPECT_GE(services.beeps, 2);
  EXPECT_EQ(state->Wavelength, 400);
  EXPECT_NEAR(state->SpecimenNormal[1], std::sin(80 * mirvo::la::kPi / 180), 1e-12);
  EXPECT_NEAR(state->SpecimenNormal[2], std::cos(80 * mirvo::la::kPi / 180), 1e-12);
}

TEST_F(OptionsTest, CommaLocaleShowsCommaAndReadsTheSameValue) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QString shown;
  Open(2, [&] { shown = Box("txtCameraLength")->text(); }, "cmdOK");
  QLocale::setDefault(previous);
  EXPECT_EQ(shown, "21,77");
  EXPECT_EQ(state->CameraLength, 21.77);
}

TEST_F(OptionsTest, SwitchingBetweenElementsWithEqualAtomCountsShowsTheOtherAtoms) {
  state->ElementCount = 2;
  state->ElementNumbers[1] = 9;
  state->AtomCount[1] = 4;
  state->AtomXYZ[1][0] = {0.125f, 0.25f, 0.375f};
  Open(4, [&] {
        QComboBox* element = Combo("cmbElementNo");
        ASSERT_EQ(element->count(), 2);
        element->setCurrentIndex(1);
        emit element->activated(1);
        EXPECT_EQ(Combo("cmbElement")->currentIndex(), 8);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0.125");
        EXPECT_EQ(Box("txtAtomCoordinates_2")->text(), "0.375");
        element->setCurrentIndex(0);
        emit element->activated(0);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0");
      }, "cmdCancel");
}

TEST_F(OptionsTest, CancelAfterApplyKeepsWhatWasApplied) {
  Open(3, [&] {
        Type("txtLatticeV_1_0", "4");
        Button("cmdApply")->click();
        Type("txtLatticeV_2_1", "5");  // not applied
      }, "cmdCancel");
  EXPECT_EQ(state->LatticeBasis[0][0], 4);
  EXPECT_EQ(state->LatticeBasis[1][1], 3.62);
  EXPECT_DOUBLE_EQ(state->ReciprocalBasis[0][0], 0.25);
}

TEST_F(OptionsTest, SingularLatticeIsRefusedOnOkAndTheDialogStaysOpen) {
  bool openAfterOk = false;
  Open(3, [&] {
        Type("txtLatticeV_1_0", "0");
        Button("cmdOK")->click();
        openAfterOk = options->isVisible();
      }, "cmdCancel");
  EXPECT_TRUE(openAfterOk);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Wrong lattice parameters!");
  EXPECT_EQ(state->LatticeBasis[0][0], 3.62);
}

TEST_F(OptionsTest, ApplyOnTheOrientationPageShowsTheBeamDirection) {
  Open(1, [&] {
        Button("cmdApply")->click();
        // The beam direction of (10, 20, 30) for the cubic start lattice: largest component 1.
        double largest = 0;
        for (const char* box : {"txtDirectBeam_0", "txtDirectBeam_1", "txtDirectBeam_2"}) {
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
      }, "cmdCancel");
  EXPECT_EQ(state->EulerAngles, (std::array<double, 3>{10, 0, 0}));
}

TEST_F(OptionsTest, CtrlTabGoesToTheNextPageAndWrapsAround) {
  Open(6, [&] {
        QTest::keyClick(Box("txtDiskSize"), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(options->SelectedTab(), 1);
        QTest::keyClick(Box("txtEulerAngles_0"), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(options->SelectedTab(), 2);
        QTest::keyClick(Box("txtWavelength"), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(options->SelectedTab(), 2);
        EXPECT_EQ(options->tbsOptions()->tabData(1).toString(), "Group2");
        EXPECT_EQ(options->tbsOptions()->tabToolTip(1), "Wavelength, camera length, tilt, pattern center, pixel size");
      }, "cmdCancel");
}

class AbInitioButton : public OptionsTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbInitioButton, NeedsMoreThanThreeMarkedLines) {
  state->CurrentLineCount = GetParam();
  bool enabled = false;
  Open(3, [&] { enabled = Button("cmdAbInitioIndexing")->isEnabled(); }, "cmdCancel");
  EXPECT_EQ(enabled, GetParam() > 3);
}

INSTANTIATE_TEST_SUITE_P(Lines, AbInitioButton, ::testing::Values(0, 3, 4, 32),
                         [](const auto& info) { return std::to_string(info.param) + "Lines"; });

TEST_F(OptionsTest, StiffnessCommittedInItsDialogSurvivesASettingsCancel) {
  Open(3, [&] {
        test::WithModal([&] { Button("cmdStiffness")->click(); },
                        [&](QDialog* dialog) {
                          auto* stiffness = qobject_cast<FrmStiffness*>(dialog);
                          ASSERT_NE(stiffness, nullptr);
                          stiffness->Box(1)->setText("250000");
                          EXPECT_EQ(stiffness->Box(6)->text(), "250000");  // the mirror
                          EXPECT_FALSE(stiffness->Box(6)->isEnabled());
                          stiffness->findChild<QPushButton*>("cmdOK")->click();
                        });
      }, "cmdCancel");
  EXPECT_EQ(state->StiffnessTensor[0][1], 250000);
  EXPECT_EQ(state->StiffnessTensor[1][0], 250000);
  double sum = 0;  // row 1 of C·S
  for (int k = 0; k < 6; ++k) sum += state->StiffnessTensor[0][k] * state->ComplianceTensor[k][0];
  EXPECT_NEAR(sum, 1, 1e-12);
}

TEST_F(OptionsTest, StiffnessOkWithZeroC11KeepsItsDialogOpen) {
  FrmStiffness stiffness(*state, services);
  test::WithModal([&] { stiffness.exec(); },
                  [&](QDialog* dialog) {
                    stiffness.Box(0)->setText("0");
                    stiffness.findChild<QPushButton*>("cmdOK")->click();
                    EXPECT_TRUE(dialog->isVisible());
                    stiffness.findChild<QPushButton*>("cmdCancel")->click();
                  });
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "Error: C_11 cannot be smaller than 0.0000001.");
  EXPECT_EQ(state->StiffnessTensor[0][0], 166000);
}

TEST_F(OptionsTest, ElementListHoldsTheTableAndLaueListTheElevenGroups) {
  Open(4, [&] {
        QComboBox* elements = Combo("cmbElement");
        ASSERT_EQ(elements->count(), 211);
        // Each entry is the record's first line from its fourth character on.
        EXPECT_EQ(elements->itemText(0), " 1  H");
        EXPECT_EQ(elements->itemText(210), " 98  Cf");
        EXPECT_EQ(elements->currentIndex(), 61);  // entry 62, the start element: copper
        EXPECT_EQ(elements->itemText(61), " 29  Cu");
        QComboBox* laue = Combo("cmbLaueGroup");
        ASSERT_EQ(laue->count(), 11);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(laue->itemText(i).toStdString(), LaueGroupEntries()[i]);
        EXPECT_EQ(laue->itemText(0), "m3m      ( O_h )");
        EXPECT_EQ(laue->currentIndex(), 0);
      }, "cmdCancel");
  EXPECT_TRUE(services.messages.empty());
}

class ScatteringTableFault : public OptionsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScatteringTableFault, IsReportedAndTheDialogStillOpens) {
  std::filesystem::remove(program / "f0_WaasKirf.dat");
  if (std::string(GetParam()) != "missing") test::WriteFile(program / "f0_WaasKirf.dat", GetParam());
  int entries = -1;
  Open(4, [&] { entries = Combo("cmbElement")->count(); }, "cmdOK");
  EXPECT_EQ(entries, 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  EXPECT_NE(services.messages[0].text.find("reading file 'f0_WaasKirf.dat'"), std::string::npos);
  if (std::string(GetParam()).empty()) {
    EXPECT_EQ(services.messages[0].text, "Error 0 reading file 'f0_WaasKirf.dat'\r\n");
  }
  EXPECT_GE(services.beeps, 1);
  EXPECT_EQ(state->ElementNumbers[0], 62);  // an element the list cannot show is not lost
}

INSTANTIATE_TEST_SUITE_P(Tables, ScatteringTableFault, ::testing::Values("", "missing", "#S 1 H\r\n#N 11\r\n"),
                         [](const auto& info) {
                           return mirvo::test::CaseName(info.index, info.param);
                         });

TEST_F(OptionsTest, MoreAtomsShowTheWorkingCoordinatesAndLessKeepsThem) {
  Open(4, [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        ASSERT_EQ(atoms->count(), 128);
        EXPECT_EQ(atoms->currentIndex(), 3);
        atoms->setCurrentIndex(5);
        emit atoms->activated(5);
        QComboBox* atom = Combo("cmbAtomNo");
        ASSERT_EQ(atom->count(), 6);
        atom->setCurrentIndex(5);
        emit atom->activated(5);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0");
        EXPECT_EQ(Box("txtOccupancy")->text(), "1");
        Type("txtAtomCoordinates_0", "0.25");
        atoms->setCurrentIndex(1);
        emit atoms->activated(1);
        atoms->setCurrentIndex(5);
        emit atoms->activated(5);
        atom->setCurrentIndex(5);
        emit atom->activated(5);
        EXPECT_EQ(Box("txtAtomCoordinates_0")->text(), "0.25");
      }, "cmdOK");
  EXPECT_EQ(state->AtomCount[0], 6);
  EXPECT_EQ(state->AtomXYZ[0][5][0], 0.25f);
  EXPECT_EQ(state->AtomXYZ[0][2][0], 0.5f);  // atom 3 of the fcc cell was kept
}

TEST_F(OptionsTest, ElementPickedAndOkStoresIt) {
  Open(4, [&] {
        QComboBox* elements = Combo("cmbElement");
        elements->setCurrentIndex(25);
        emit elements->activated(25);
      }, "cmdOK");
  EXPECT_EQ(state->ElementNumbers[0], 26);
}

TEST_F(OptionsTest, ColourChooserStartsBlackThenFromTheLastPickAndCancelChangesNothing) {
  services.colourAnswers = {RgbToColour(0, 255, 0), std::nullopt};
  Open(6, [&] {
        QTest::mouseClick(options->findChild<QLabel*>("Picture2"), Qt::LeftButton);
        QTest::mouseClick(options->findChild<QLabel*>("Picture1"), Qt::LeftButton);
        EXPECT_EQ(options->findChild<QLabel*>("Picture2")->palette().color(QPalette::Window), QColor(0, 255, 0));
        EXPECT_EQ(options->findChild<QLabel*>("Picture1")->palette().color(QPalette::Window), QColor(255, 0, 0));
      }, "cmdOK");
  EXPECT_EQ(services.colourStarts, (std::vector<BgrColour>{0, RgbToColour(0, 255, 0)}));
  EXPECT_EQ(state->ColorSimulated, 65280);
  EXPECT_EQ(state->ColorDetected, 255);
}

TEST_F(OptionsTest, SimulationPageApplyCommitsTheIndexingParametersItShows) {
  Open(5, [&] {
        Type("txtIndexingParametersTheta", "4");
        options->findChild<QRadioButton*>("optIndexingStrategy_3")->click();
        Button("cmdApply")->click();
      }, "cmdCancel");
  EXPECT_EQ(state->IndexingP1, 4.0f);
  EXPECT_EQ(state->IndexingStrategy, 3);
}

TEST_F(OptionsTest, MiscellanyPageCarriesTheHiddenDetectionSettingsAndTheBeep) {
  state->MaxDetectedLines = 0;
  state->GerigKlein = 1;
  Open(6, [&] {
        EXPECT_FALSE(options->findChild<QWidget*>("fraLineDetection")->isVisible());
        options->findChild<QCheckBox*>("chkBeepOn")->click();
        Type("txtDiskSize", "7");
        EXPECT_EQ(Box("txtDiskSize")->text(), "5");
      }, "cmdOK");
  EXPECT_TRUE(state->BeepOn);
  EXPECT_EQ(state->DiskSize, 5);
  EXPECT_EQ(state->MaxDetectedLines, 0);  // the hidden box is never filled
  EXPECT_EQ(state->GerigKlein, 1);
}

TEST_F(OptionsTest, WorkingCopyOfExtraAtomsPersistsBetweenOpenings) {
  Open(4, [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        atoms->setCurrentIndex(4);
        emit atoms->activated(4);
        QComboBox* atom = Combo("cmbAtomNo");
        atom->setCurrentIndex(4);
        emit atom->activated(4);
        Type("txtAtomCoordinates_1", "0.75");
      }, "cmdCancel");
  Open(4, [&] {
        QComboBox* atoms = Combo("cmbNumberOfAtoms");
        EXPECT_EQ(atoms->currentIndex(), 3);  // the stored count
        atoms->setCurrentIndex(4);
        emit atoms->activated(4);
        QComboBox* atom = Combo("cmbAtomNo");
        atom->setCurrentIndex(4);
        emit atom->activated(4);
        EXPECT_EQ(Box("txtAtomCoordinates_1")->text(), "0.75");
      }, "cmdCancel");
}

}  // namespace
}  // namespace mirvo
