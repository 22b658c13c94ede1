// "Indexing" in the composed program, offscreen: a pattern simulated at a known orientation, its
// lines placed by "M", the orientation turned by 3° in the Settings dialog, then "Indexing" with
// the real stand-ins as children. The orientation comes back modulo the Laue group and the
// simulation drawn afterwards runs through the marks. With the chain's output missing, nothing
// changes and a message says why. With a strained lattice in use, the orientation comes back as
// the truth itself, whichever equivalent description the chain answers in.
#include "app/child_process.h"
#include "app/composition_root.h"
#include "workspace/gui/form_pattern.h"
#include "core/qimage_canvas.h"
#include "outside/chain/chain_files.h"
#include "tests/app/gui_support.h"
#include "tests/app/program_fixture.h"
#include "tests/outside/chain_fixtures.h"
#include "workspace/marked_lines.h"
#include "workflow/line_identification.h"
#include "workflow/orientation_chain_files.h"
#include "workspace/cone_fit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace mirvo::workflow {
namespace {

namespace fs = std::filesystem;

class IndexingInProgram : public test::ProgramGuiTest {
 protected:
  void SetUp() override {
    ProgramGuiTest::SetUp();
    CopyScatteringTable();
    for (const char* name : {"Pendrax1", "Brisolt_2", "Falvon2"})
      fs::copy_file(test::ProgramDir() / name, program / name);
    services.whileProcessRuns = [this](const ProcessRequest& r) {
      services.processResults.push_back(RunChildProcess(r));
    };
    ASSERT_NO_FATAL_FAILURE(OpenGreyPattern(1024));
  }
  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }

  // φ1 set in the orientation page of the Settings dialog, then OK.
  void SetPhi1InSettings(double phi1) {
    test::WithModal([&] { Button("cmdSettings")->click(); },
                    [&](QDialog* dialog) {
                      auto* box = dialog->findChild<QLineEdit*>("txtEulerAngles_0");
                      ASSERT_NE(box, nullptr);
                      box->selectAll();
                      QTest::keyClicks(box, QString::number(phi1, 'f', 4));
                      dialog->findChild<QPushButton*>("cmdOK")->click();
                    });
  }

  double MisorientationFromTruth() const {
    const double d = core::Pi / 180;
    const auto& a = state->EulerAngles;
    return test::MisorientationDegrees(core::EulerToMatrix(a[0] * d, a[1] * d, a[2] * d),
                                       core::EulerToMatrix(truth[0] * d, truth[1] * d, truth[2] * d),
                                       outside::ReadSymmetryFile(program / "symmetry.prp"));
  }

  const std::array<double, 3> truth{27.0, 38.0, 61.0};
};

TEST_F(IndexingInProgram, FindsTheOrientationOfMarkedLinesAndDrawsItThroughTheMarks) {
  state->EulerAngles = truth;
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  ASSERT_GE(state->CurrentLineCount, 8);
  const int lines = state->CurrentLineCount;

  SetPhi1InSettings(truth[0] + 3);
  EXPECT_NEAR(state->EulerAngles[0], truth[0] + 3, 1e-9);
  ASSERT_TRUE(Button("cmdIndexLines")->isEnabled());
  EXPECT_EQ(Button("cmdIndexLines")->toolTip(), "Ascribes Miller indices to drawn lines");
  services.messages.clear();
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);

  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_LT(MisorientationFromTruth(), 0.05);
  EXPECT_EQ(state->CurrentLineCount, lines);
  EXPECT_TRUE(Button("cmdCorrect_PC_CL")->isEnabled());
  EXPECT_TRUE(Button("cmdSaveCurrentPattern")->isEnabled());
  EXPECT_EQ(Button("cmdPatternSimulation")->text(), "Remove diagram");
  EXPECT_TRUE(form->findChild<QWidget*>("frmTune")->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdClear()->isEnabled());
  EXPECT_FALSE(form->Pattern()->cmdShowHide()->isEnabled());
  EXPECT_GE(MarksOnTheSimulation(), 0.99);
}

TEST_F(IndexingInProgram, ChangesNothingWhenTheChainLeavesNoResult) {
  state->EulerAngles = truth;
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  ASSERT_GE(state->CurrentLineCount, 8);
  // A first run leaves a good result file behind; then Falvon2 is replaced by a program that
  // ends well but writes nothing.
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);
  ASSERT_TRUE(fs::exists(program / "Falvon2_fv2.res"));
  fs::remove(program / "Falvon2");
  test::WriteFile(program / "Falvon2", "#!/bin/sh\nexit 0\n");
  fs::permissions(program / "Falvon2", fs::perms::owner_all);

  SetPhi1InSettings(truth[0] + 3);
  const auto turned = state->EulerAngles;
  const QImage before = root->Workspace().Workspace().Canvas().Image().copy();
  const bool pcl = Button("cmdCorrect_PC_CL")->isEnabled();
  services.messages.clear();
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);

  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("Falvon2 wrote no \"Falvon2_fv2.res\""), std::string::npos)
      << services.messages[0].text;
  EXPECT_EQ(state->EulerAngles, turned);
  EXPECT_EQ(root->Workspace().Workspace().Canvas().Image(), before);
  EXPECT_EQ(Button("cmdCorrect_PC_CL")->isEnabled(), pcl);
}

// With a strained lattice in use (after "Update") the equivalent descriptions of an orientation
// do not draw the same pattern. The real chain runs on lines "M" placed at the truth, with the
// orientation in use 0.3° away; the search may answer in another description (for this crystal
// and orientation it does), and in the other cases its answer is turned further by an operation
// S of the "symmetry.prp" it has just written, into a description far from the truth, before the
// program reads it. "Indexing" must come back to the truth itself, not merely modulo symmetry, so
// that every line keeps the (h k l) it has at the truth.
struct StrainedCase {
  const char* name;
  double turn;  // the rotation angle (degrees) of the operation applied to the answer; 0: none
};

std::string PrintStrained(const testing::TestParamInfo<StrainedCase>& info) { return info.param.name; }

class IndexingStrainedLattice : public IndexingInProgram, public testing::WithParamInterface<StrainedCase> {
 protected:
  // The search's answer turned by an operation of the case's angle whose result is far from the
  // truth T, written back in the layout Falvon2 writes.
  void TurnTheAnswer(double turn, const core::Mat3& T) {
    if (turn == 0) return;
    const double d = core::Pi / 180;
    const OrientationSearchResult answer = ReadOrientationResult(program / "Falvon2_fv2.res");
    ASSERT_TRUE(answer.Found);
    const auto& a = answer.EulerAngles;
    const core::Mat3 G = core::EulerToMatrix(a[0] * d, a[1] * d, a[2] * d);
    const core::Mat3* chosen = nullptr;
    core::Mat3 turned{};
    for (const core::Mat3& S : outside::ReadSymmetryFile(program / "symmetry.prp")) {
      const double angle = std::acos(std::clamp((S[0][0] + S[1][1] + S[2][2] - 1) / 2, -1.0, 1.0)) / d;
      turned = core::MatMul(S, G);
      if (std::fabs(angle - turn) < 0.01 && test::MisorientationDegrees(turned, T, {core::Identity<3>()}) > 45) {
        chosen = &S;
        break;
      }
    }
    ASSERT_NE(chosen, nullptr) << "no operation of " << turn << "°";
    double phi1 = 0, Phi = 0, phi2 = 0;
    core::MatrixToEuler(turned, phi1, Phi, phi2);
    std::string text = test::ReadFile(program / "Falvon2_fv2.res");
    text.resize(text.find_last_of('\n', text.size() - 2) + 1);
    char last[96];
    std::snprintf(last, sizeof last, "%9d %12.6f %12.6f %12.6f\r\n", answer.Indexed, phi1 / d, Phi / d, phi2 / d);
    test::WriteFile(program / "Falvon2_fv2.res", text + last);
  }

  // The reflection each marked line is identified as at the orientation given.
  std::vector<core::Hkl> LineIndices(const core::Vec3& angles) {
    std::vector<core::Hkl> indices;
    for (int line = 1; line <= state->CurrentLineCount; ++line) {
      const std::optional<ConeVector> cone =
          FitLineCone(LinePoints(*state, line), 0, state->Wavelength, DisplayedGeometry(*state));
      core::Vec3 G{};
      bool found = false;
      core::Hkl hkl{};
      if (cone)
        IdentifyLineReflection(*cone, G, found, hkl, angles, state->LatticeBasis, state->ReciprocalBasis, program);
      if (found && (hkl[0] < 0 || (hkl[0] == 0 && (hkl[1] < 0 || (hkl[1] == 0 && hkl[2] < 0)))))
        hkl = {-hkl[0], -hkl[1], -hkl[2]};  // a line does not tell g from −g
      indices.push_back(found ? hkl : core::Hkl{0, 0, 0});
    }
    return indices;
  }
};

TEST_P(IndexingStrainedLattice, ComesBackToTheTruthItselfAndKeepsEveryLinesIndices) {
  const StrainedCase& c = GetParam();
  const double d = core::Pi / 180;
  // The copper cell strained by a tensor of the order of 10⁻³ with shear, as a strain fit gives it
  // (small enough for Pendrax1 to find the whole of m3m in it).
  const core::Mat3 strain{{{1.2e-3, 0.5e-3, -0.3e-3}, {0.5e-3, -0.8e-3, 0.4e-3}, {-0.3e-3, 0.4e-3, 0.5e-3}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) state->LatticeBasis[i][j] = (i == j ? 3.62 : 0.0) + 3.62 * strain[j][i];
  state->ReciprocalBasis = core::MatInverse3(state->LatticeBasis);
  ASSERT_TRUE(form->BuildReflectionList());
  state->EulerAngles = truth;
  QTest::mouseClick(Button("cmdPatternSimulation"), Qt::LeftButton);
  services.messageAnswers.push_back(MessageAnswer::Yes);
  QTest::mouseClick(Button("cmdMarkSimLines"), Qt::LeftButton);
  ASSERT_GE(state->CurrentLineCount, 8);
  const std::vector<core::Hkl> atTruth = LineIndices(truth);
  for (const core::Hkl& hkl : atTruth) ASSERT_NE(hkl, (core::Hkl{0, 0, 0}));

  const core::Mat3 T = core::EulerToMatrix(truth[0] * d, truth[1] * d, truth[2] * d);
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(core::MatMul(T, test::AxisRotation({0.36, 0.48, 0.8}, 0.3 * d)), phi1, Phi, phi2);
  state->EulerAngles = {phi1 / d, Phi / d, phi2 / d};
  services.whileProcessRuns = [this, &c, &T](const ProcessRequest& r) {
    services.processResults.push_back(RunChildProcess(r));
    if (fs::path(r.program).filename() == "Falvon2") TurnTheAnswer(c.turn, T);
  };
  services.messages.clear();
  QTest::mouseClick(Button("cmdIndexLines"), Qt::LeftButton);
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;

  const auto& a = state->EulerAngles;
  const core::Mat3 applied = core::EulerToMatrix(a[0] * d, a[1] * d, a[2] * d);
  EXPECT_LT(test::MisorientationDegrees(applied, T, {core::Identity<3>()}), 0.05);
  EXPECT_EQ(LineIndices(state->EulerAngles), atTruth);
}

INSTANTIATE_TEST_SUITE_P(Answers, IndexingStrainedLattice,
                         testing::Values(StrainedCase{"as_searched", 0}, StrainedCase{"turned_by_a_fourfold", 90},
                                         StrainedCase{"turned_by_a_threefold", 120},
                                         StrainedCase{"turned_by_a_twofold", 180}),
                         PrintStrained);

}  // namespace
}  // namespace mirvo::workflow
