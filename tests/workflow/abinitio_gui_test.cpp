// Ab-initio indexing on Qt, offscreen: the candidate window frmAbInitioResults for 0, 1, 10 and
// 11 job blocks (captions, visible rows, heights, the greyed check box) and the choices it
// returns; then the Settings dialog's "Ab initio indexing" with the real Grenlap, Tessal and
// LePage on lines marked along the cones of a known crystal: the chosen cell and its orientation
// fill the working copy and its boxes, and Apply commits both; Cancel at any point changes
// nothing.
#include "app/child_process.h"
#include "app/composition_root.h"
#include "app/frm_options.h"
#include "common/text_item_reader.h"
#include "core/lattice_calculator.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/workflow/marked_pattern.h"
#include "workflow/abinitio_files.h"
#include "workflow/gui/abinitio_indexing_binding.h"
#include "workflow/gui/frm_abinitio_results.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace mirvo::workflow {
namespace {

namespace fs = std::filesystem;

// A "LePage.inp" of n blocks as the indexing program writes them (cells growing with the block).
std::string JobOfBlocks(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) {
    char cell[120];
    std::snprintf(cell, sizeof cell, "  CELL  %12.6f%12.6f%12.6f   %10.4f%10.4f%10.4f  P\r\n", 2.5 + 0.1 * k, 3.0, 4.0,
                  90.0, 95.0 + k, 90.0);
    text += std::string("  NOSCREEN\r\n  METR      0.3\r\n") + cell + "  CALC\r\n  QUIT\r\n";
  }
  return text;
}

struct WindowCase {
  const char* name;
  int blocks;
  int shown;  // candidates the window offers
};

class CandidateWindow : public testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override { test::EnsureApplication(); }
};

TEST_P(CandidateWindow, ShowsOneRowPerCandidateInTheFormsSizes) {
  const WindowCase& c = GetParam();
  const std::vector<std::string> captions =
      CandidateCaptions(TextItemReader::FromText(JobOfBlocks(c.blocks), "LePage.inp"));
  FrmAbInitioResults window(captions);
  EXPECT_EQ(window.windowTitle(), "Selection of primitive basis");
  EXPECT_EQ(window.CandidateCount(), c.shown);
  EXPECT_EQ(window.SelectedCandidate(), c.shown > 0 ? 1 : 0);

  const int heightTwips = c.shown > 0 ? c.shown * 480 + 1590 : 2070;
  const int topTwips = c.shown > 0 ? c.shown * 480 + 480 : 960;
  EXPECT_EQ(window.height(), heightTwips / 15);
  for (const char* name : {"chkRunLePage", "cmdOK", "cmdCancel"}) {
    auto* control = window.findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->y(), topTwips / 15) << name;
    EXPECT_LE(control->geometry().bottom(), window.height()) << name;
  }
  auto* check = window.findChild<QCheckBox*>("chkRunLePage");
  EXPECT_EQ(check->text(), " Run LePage");
  EXPECT_EQ(check->checkState(), c.shown > 0 ? Qt::Unchecked : Qt::PartiallyChecked);

  for (int i = 0; i < kMaxCandidates; ++i) {
    auto* option = window.findChild<QRadioButton*>(QString("optSavedBases_%1").arg(i));
    auto* label = window.findChild<QLabel*>(QString("lblSavedBases_%1").arg(i));
    ASSERT_NE(option, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(option->text(), QString::number(i + 1));
    const bool row = i < c.shown;
    EXPECT_EQ(!option->isHidden(), row) << i;
    EXPECT_EQ(option->isEnabled(), row) << i;
    EXPECT_EQ(option->y() - window.findChild<QWidget*>("optSavedBases_0")->y(), i * 480 / 15);
    const bool labelShown = row || (c.shown == 0 && i == 0);
    EXPECT_EQ(!label->isHidden(), labelShown) << i;
    EXPECT_EQ(label->isEnabled(), labelShown) << i;
    if (row) {
      // The block's cell line, eight blanks and its last item.
      const std::string job = JobOfBlocks(i + 1);
      const std::size_t at = job.rfind("  CELL") + 2;
      EXPECT_EQ(label->text().toStdString(), job.substr(at, job.find("\r\n", at) - at) + "        QUIT") << i;
    }
    if (labelShown) {
      EXPECT_GE(label->width(), label->sizeHint().width()) << "clipped caption " << i;
      EXPECT_LE(label->geometry().right(), window.width()) << i;
    }
  }
  if (c.shown == 0) {
    EXPECT_EQ(window.findChild<QLabel*>("lblSavedBases_0")->text().toStdString(),
              std::string(81, ' ') + "There are no solutions!");
  }
  EXPECT_TRUE(window.findChild<QRadioButton*>("optSavedBases_0")->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Blocks, CandidateWindow,
                         testing::Values(WindowCase{"none", 0, 0}, WindowCase{"one", 1, 1}, WindowCase{"ten", 10, 10},
                                         WindowCase{"eleven", 11, 10}),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// A megabyte of blanks after a cell line, were they kept in the caption, would make the window 3.8
// million pixels wide, with OK and Cancel far off the screen: the window is as wide as for the
// line alone and fits the screen.
class CandidateWindowWidth : public testing::Test {
 protected:
  void SetUp() override { test::EnsureApplication(); }
};

TEST_F(CandidateWindowWidth, IsThatOfTheCaptionsText) {
  const std::string job = JobOfBlocks(2);
  const std::size_t end = job.find("  P\r\n") + 3;  // the end of the first cell line
  const std::string padded = job.substr(0, end) + std::string(1 << 20, ' ') + job.substr(end);
  FrmAbInitioResults plain(CandidateCaptions(TextItemReader::FromText(job, "LePage.inp")));
  FrmAbInitioResults window(CandidateCaptions(TextItemReader::FromText(padded, "LePage.inp")));
  EXPECT_EQ(window.width(), plain.width());
  EXPECT_LE(window.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
  EXPECT_EQ(window.findChild<QLabel*>("lblSavedBases_0")->text(), plain.findChild<QLabel*>("lblSavedBases_0")->text());
  EXPECT_LE(window.findChild<QPushButton*>("cmdCancel")->geometry().right(), window.width());
}

// How the window is left, and the choice it gives.
struct ChoiceCase {
  const char* name;
  int blocks;
  int option;  // optSavedBases index clicked, −1 for none
  bool checkLePage;
  const char* leave;  // "cmdOK", "cmdCancel" or "frame"
  CandidateChoice expected;
};

class CandidateChoiceTest : public testing::TestWithParam<ChoiceCase> {
 protected:
  void SetUp() override { test::EnsureApplication(); }
};

TEST_P(CandidateChoiceTest, IsTheSelectedRowOrNone) {
  const ChoiceCase& c = GetParam();
  FrmAbInitioResults window(CandidateCaptions(TextItemReader::FromText(JobOfBlocks(c.blocks), "LePage.inp")));
  test::WithModal([&] { window.exec(); },
                  [&](QDialog* dialog) {
                    ASSERT_EQ(dialog, &window);
                    if (c.option >= 0)
                      window.findChild<QRadioButton*>(QString("optSavedBases_%1").arg(c.option))->click();
                    if (c.checkLePage) window.findChild<QCheckBox*>("chkRunLePage")->setCheckState(Qt::Checked);
                    if (std::string(c.leave) == "frame")
                      window.close();
                    else
                      window.findChild<QPushButton*>(c.leave)->click();
                  });
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.Choice().ChosenBasis, c.expected.ChosenBasis);
  EXPECT_EQ(window.Choice().RunLePage, c.expected.RunLePage);
}

INSTANTIATE_TEST_SUITE_P(Ways, CandidateChoiceTest,
                         testing::Values(ChoiceCase{"ok_on_the_first", 3, -1, false, "cmdOK", {1, false}},
                                         ChoiceCase{"ok_on_the_third_with_lepage", 3, 2, true, "cmdOK", {3, true}},
                                         ChoiceCase{"cancel", 3, 2, true, "cmdCancel", {0, false}},
                                         ChoiceCase{"frame", 3, 2, true, "frame", {0, false}},
                                         ChoiceCase{"ok_without_candidates_greyed", 0, -1, false, "cmdOK", {0, false}}),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The Settings dialog of the composed program and the real children, on a pattern of a known
// crystal.
class AbInitioInSettings : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    for (const char* name : {"Grenlap", "Tessal", "LePage"}) fs::copy_file(test::ProgramDir() / name, program / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
    options = form->Options();

    test::SimulatedCrystal crystal;
    ASSERT_EQ(core::ParamToAbas(cubic, crystal.Lattice), core::CellStatus::Ok);
    crystal.Euler = truth;
    crystal.Reflections = test::LowIndexReflections(12, test::FaceCentredAllowed);
    ASSERT_EQ(test::MarkSimulatedPattern(*state, crystal, test::DetectorSetup{}, program, 12, 0, nullptr, false), 12);
    // The crystal is unknown to the program: a wrong lattice and orientation are entered.
    state->LatticeBasis = {{{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}};
    state->ReciprocalBasis = core::MatInverse3(state->LatticeBasis);
    state->EulerAngles = {10, 20, 30};
    before = std::make_unique<ProgramState>(*state);
  }

  // Opens the dialog on the lattice page, presses "Ab initio indexing", answers the candidate
  // window with Answer, runs After while the dialog is still open, then closes it with Close.
  void RunInDialog(const std::function<void(FrmAbInitioResults&)>& Answer, const std::function<void()>& After,
                   const char* Close) {
    state->SettingsTab = 3;
    test::WithModal([&] { options->exec(); },
                    [&](QDialog*) {
                      auto* button = options->findChild<QPushButton*>("cmdAbInitioIndexing");
                      ASSERT_NE(button, nullptr);
                      ASSERT_TRUE(button->isEnabled());
                      QTimer::singleShot(0, [&] {
                        auto* window = qobject_cast<FrmAbInitioResults*>(QApplication::activeModalWidget());
                        ASSERT_NE(window, nullptr) << "no candidate window";
                        candidates = window->CandidateCount();
                        Answer(*window);
                      });
                      button->click();
                      After();
                      options->findChild<QPushButton*>(Close)->click();
                    });
  }

  double Box(const std::string& name) const {
    return options->findChild<QLineEdit*>(QString::fromStdString(name))->text().toDouble();
  }
  Matrix3 LatticeBoxes() const {
    Matrix3 m{};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) m[k][i] = Box("txtLatticeV_" + std::to_string(k + 1) + "_" + std::to_string(i));
    return m;
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : services.messages) all += m.title + ": " + m.text + "\n";
    return all;
  }

  const core::LatticeParameters cubic{3.615, 3.615, 3.615, 90, 90, 90};
  const std::array<double, 3> truth{17, 63, 124};
  std::unique_ptr<ProgramState> before;
  FrmOptions* options = nullptr;
  int candidates = -1;
};

TEST_F(AbInitioInSettings, TheConventionalCellAndItsOrientationFillTheBoxesAndApplyCommitsBoth) {
  services.messageAnswers = {MessageAnswer::Ok};  // the "Cells" box
  RunInDialog(
      [](FrmAbInitioResults& window) {
        window.findChild<QCheckBox*>("chkRunLePage")->setCheckState(Qt::Checked);
        window.findChild<QPushButton*>("cmdOK")->click();
      },
      [&] {
        ASSERT_EQ(services.messages.size(), 1u) << Messages();
        EXPECT_EQ(services.messages[0].title, "Cells");
        // The boxes show the new cell and angles; nothing is committed yet.
        core::LatticeParameters shown{};
        ASSERT_TRUE(core::AbasToParam(LatticeBoxes(), shown));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown[i], 3.615, 0.005 * 3.615) << i;
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(shown[i], 90, 0.1) << i;
        const std::array<double, 3> angles{Box("txtEulerAngles_0"), Box("txtEulerAngles_1"), Box("txtEulerAngles_2")};
        EXPECT_LT(test::MisorientationDegrees(angles, truth, test::CubicRotations()), 0.5);
        EXPECT_EQ(state->LatticeBasis, before->LatticeBasis);
        EXPECT_EQ(state->EulerAngles, before->EulerAngles);
        // Apply on the lattice page commits the orientation with the lattice.
        options->findChild<QPushButton*>("cmdApply")->click();
      },
      "cmdCancel");
  EXPECT_GE(candidates, 1);
  core::LatticeParameters committed{};
  ASSERT_TRUE(core::AbasToParam(state->LatticeBasis, committed));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(committed[i], 3.615, 0.005 * 3.615) << i;
  EXPECT_LT(test::MisorientationDegrees(state->EulerAngles, truth, test::CubicRotations()), 0.5);
  EXPECT_EQ(state->ChosenBasis, 1);
  EXPECT_TRUE(state->RunLePage);
}

TEST_F(AbInitioInSettings, ThePrimitiveCellWithoutLePageGivesTheSameOrientation) {
  RunInDialog([](FrmAbInitioResults& window) { window.findChild<QPushButton*>("cmdOK")->click(); }, [] {}, "cmdOK");
  EXPECT_TRUE(services.messages.empty()) << Messages();
  // The primitive cell of the fcc lattice: a/√2 and 60° (in whatever reduced setting).
  core::LatticeParameters committed{};
  ASSERT_TRUE(core::AbasToParam(state->LatticeBasis, committed));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(committed[i], 3.615 / std::sqrt(2.0), 0.005 * 2.556) << i;
  // The committed orientation turns the fcc lattice in the crystal frame of the committed cell;
  // its conventional cube axes are the truth's modulo the cube's rotations: every listed
  // reflection's microscope-frame vector is a lattice vector of the committed reciprocal basis.
  const double d = core::Pi / 180;
  const core::Mat3 G =
      core::EulerToMatrix(state->EulerAngles[0] * d, state->EulerAngles[1] * d, state->EulerAngles[2] * d);
  const core::Mat3 T = core::EulerToMatrix(truth[0] * d, truth[1] * d, truth[2] * d);
  core::Mat3 A;
  ASSERT_EQ(core::ParamToAbas(cubic, A), core::CellStatus::Ok);
  const core::Mat3 reciprocal = core::MatInverse3(A);
  for (const core::Hkl& h : test::LowIndexReflections(12, test::FaceCentredAllowed)) {
    core::Vec3 g;
    core::MillerToReciprocal(reciprocal, h, g);
    const core::Vec3 microscope = core::MatVec(core::Transposed(T), g);
    const core::Vec3 crystal = core::MatVec(G, microscope);
    for (int k = 0; k < 3; ++k) {
      const double index = core::Dot(crystal, state->LatticeBasis[k]);
      EXPECT_NEAR(index, std::nearbyint(index), 0.05) << h[0] << h[1] << h[2];
    }
  }
}

// A project's magnetic rotation is added to phi1 for display: the box shows it, and the stored
// orientation committed by OK is the crystal's.
TEST_F(AbInitioInSettings, TheShownPhi1CarriesTheMagneticRotation) {
  state->MagneticRotation = 25;
  services.messageAnswers = {MessageAnswer::Ok};
  double shownPhi1 = 0;
  RunInDialog(
      [](FrmAbInitioResults& window) {
        window.findChild<QCheckBox*>("chkRunLePage")->setCheckState(Qt::Checked);
        window.findChild<QPushButton*>("cmdOK")->click();
      },
      [&] { shownPhi1 = Box("txtEulerAngles_0"); }, "cmdOK");
  ASSERT_EQ(services.messages.size(), 1u) << Messages();
  EXPECT_LT(test::MisorientationDegrees(state->EulerAngles, truth, test::CubicRotations()), 0.5);
  EXPECT_NEAR(std::remainder(shownPhi1 - state->EulerAngles[0] - 25, 360.0), 0, 1e-3);
}

struct GiveUpCase {
  const char* name;
  const char* leave;  // how the candidate window is left
  bool lePage;
  MessageAnswer cellsAnswer;  // the "Cells" box, when it comes
};

class AbInitioGivenUp : public AbInitioInSettings, public testing::WithParamInterface<GiveUpCase> {};

TEST_P(AbInitioGivenUp, LeavesLatticeAndOrientationAsTheyWere) {
  const GiveUpCase& c = GetParam();
  services.messageAnswers = {c.cellsAnswer};
  Matrix3 boxesBefore{};
  RunInDialog(
      [&](FrmAbInitioResults& window) {
        boxesBefore = LatticeBoxes();
        if (c.lePage) window.findChild<QCheckBox*>("chkRunLePage")->setCheckState(Qt::Checked);
        if (std::string(c.leave) == "frame")
          window.close();
        else
          window.findChild<QPushButton*>(c.leave)->click();
      },
      [&] {
        EXPECT_EQ(LatticeBoxes(), boxesBefore);
        options->findChild<QPushButton*>("cmdApply")->click();
      },
      "cmdOK");
  EXPECT_GE(candidates, 1);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(state->LatticeBasis[k][i], before->LatticeBasis[k][i], 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(state->EulerAngles[i], before->EulerAngles[i], 1e-4);
  EXPECT_EQ(state->ChosenBasis, std::string(c.leave) == "cmdOK" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, AbInitioGivenUp,
                         testing::Values(GiveUpCase{"candidates_cancelled", "cmdCancel", true, MessageAnswer::Ok},
                                         GiveUpCase{"candidates_closed_by_the_frame", "frame", true, MessageAnswer::Ok},
                                         GiveUpCase{"cells_box_cancelled", "cmdOK", true, MessageAnswer::Cancel}),
                         [](const testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo::workflow
