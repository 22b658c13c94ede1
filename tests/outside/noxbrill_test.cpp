// The pattern-centre library against a forward model with known truth: points exactly on the
// cones of a known geometry, handed to the library with a perturbed pattern centre, camera
// length and orientation, must give back the corrections that undo the perturbation, in the
// convention the caller applies (PC += CL Res(1..2), CL *= 1 + Res(3), G' = G Rod(Res(4..6))).
#include "outside/noxbrill/noxbrill.h"

#include "tests/outside/pc_cl_synthesis.h"
#include "tests/support/refused_files.h"
#include "common/exchange_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using mirvo::core::Mat3;
using mirvo::core::Vec3;
using mirvo::noxbrill::FitCentreLengthOrientation;
using mirvo::noxbrill::FitCentreOnly;
using mirvo::noxbrill::FitOutcome;
using mirvo::noxbrill::PcClLine;
using mirvo::test::PcClScene;
using mirvo::test::TempFolderTest;

// The lines of the scene with every vector turned by Rod(rotation)^T: what a caller whose
// orientation is off by that rotation writes.
std::vector<PcClLine> TurnedVectors(std::vector<PcClLine> lines, const Vec3& rodrigues) {
  Mat3 R;
  mirvo::core::RodriguesToMatrix(rodrigues, R);
  for (auto& line : lines) line.Vector = mirvo::core::MatVec(mirvo::core::Transposed(R), line.Vector);
  return lines;
}

TEST(NoxbrillFit, UndoesAPerturbedCentreLengthAndOrientation) {
  std::mt19937_64 random(5);
  const PcClScene scene;
  const auto truth = mirvo::test::SyntheticPcClLines(scene, 12, 40, random);
  ASSERT_GE(truth.size(), 8u);
  const Vec3 rho{0.0011, -0.0017, 0.0023};  // about 0.35 degrees
  const auto given = TurnedVectors(truth, rho);
  const double cl = scene.CameraLength * 1.02;
  const std::array<double, 2> pc{scene.PatternCenter[0] + 0.5, scene.PatternCenter[1] - 0.4};

  const FitOutcome fit = FitCentreLengthOrientation(given, cl, pc);
  ASSERT_EQ(fit.Status, mirvo::noxbrill::kFitDone);
  EXPECT_NEAR(pc[0] + cl * fit.Res[0], scene.PatternCenter[0], 1e-7);
  EXPECT_NEAR(pc[1] + cl * fit.Res[1], scene.PatternCenter[1], 1e-7);
  EXPECT_NEAR(cl * (1 + fit.Res[2]), scene.CameraLength, 1e-7);
  // The caller's G' = G Q turns microscope-frame vectors by Q^T: Q^T v must be the true vector.
  Mat3 Q;
  mirvo::core::RodriguesToMatrix({fit.Res[3], fit.Res[4], fit.Res[5]}, Q);
  for (std::size_t i = 0; i < given.size(); ++i) {
    const Vec3 turned = mirvo::core::MatVec(mirvo::core::Transposed(Q), given[i].Vector);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[k], truth[i].Vector[k], 1e-8) << i;
  }
  EXPECT_GT(fit.RmsBefore, 0.05);
  EXPECT_LT(fit.RmsAfter, 1e-9);
}

TEST(NoxbrillFit, CentreAloneFromTheShapeOfTheCones) {
  std::mt19937_64 random(9);
  const PcClScene scene;
  auto lines = mirvo::test::SyntheticPcClLines(scene, 10, 30, random);
  ASSERT_GE(lines.size(), 6u);
  for (auto& line : lines) line.Vector = {0, 0, 0};  // "PC" writes no vectors
  const std::array<double, 2> pc{scene.PatternCenter[0] - 0.5, scene.PatternCenter[1] + 0.3};
  const FitOutcome fit = FitCentreOnly(lines, scene.CameraLength, pc);
  ASSERT_EQ(fit.Status, mirvo::noxbrill::kFitDone);
  EXPECT_NEAR(pc[0] + scene.CameraLength * fit.Res[0], scene.PatternCenter[0], 1e-6);
  EXPECT_NEAR(pc[1] + scene.CameraLength * fit.Res[1], scene.PatternCenter[1], 1e-6);
  EXPECT_EQ(fit.Res[2], 0.0);
}

TEST(NoxbrillFit, ThreePointLinesCarryNoCentreInformation) {
  std::mt19937_64 random(9);
  auto lines = mirvo::test::SyntheticPcClLines(PcClScene{}, 6, 3, random);
  ASSERT_GE(lines.size(), 2u);
  const FitOutcome fit = FitCentreOnly(lines, 20, {0, 0});
  EXPECT_EQ(fit.Status, mirvo::noxbrill::kTooFewLines);
  EXPECT_TRUE(std::isnan(fit.Res[0]));
}

TEST(NoxbrillFit, CorrectionsBeyondTheBoundsAreNotGiven) {
  std::mt19937_64 random(5);
  const PcClScene scene;
  const auto lines = mirvo::test::SyntheticPcClLines(scene, 12, 40, random);
  // The true camera length is 30 % longer than the one given.
  const FitOutcome fit = FitCentreLengthOrientation(lines, scene.CameraLength / 1.3, scene.PatternCenter);
  EXPECT_EQ(fit.Status, mirvo::noxbrill::kOutsideBounds);
  for (double x : fit.Res) EXPECT_TRUE(std::isnan(x));
}

TEST(NoxbrillFit, LinesOnOneStraightDetectorLineLeaveTheFitUndetermined) {
  // Two "lines" whose points all lie on one straight line through the centre: every ray lies in
  // one plane, so the cones and the centre along that line are not determined.
  std::vector<PcClLine> lines(2);
  for (int j = 0; j < 10; ++j) {
    lines[0].Points.push_back({-5.0 + j, 0.0});
    lines[1].Points.push_back({-4.5 + j, 0.0});
  }
  lines[0].Vector = {0, 0, 1.2};
  lines[1].Vector = {0, 0, 1.5};
  EXPECT_NE(FitCentreLengthOrientation(lines, 20, {0, 0}).Status, mirvo::noxbrill::kFitDone);
  EXPECT_NE(FitCentreOnly(lines, 20, {0, 0}).Status, mirvo::noxbrill::kFitDone);
}

class NoxbrillFile : public TempFolderTest {};

TEST_F(NoxbrillFile, ReadsTheFileAsTheProgramWritesIt) {
  std::mt19937_64 random(3);
  const auto lines = mirvo::test::SyntheticPcClLines(PcClScene{}, 3, 5, random);
  mirvo::test::WriteFile("PC_CL.dat", mirvo::test::PcClText(lines));
  const auto read = mirvo::noxbrill::ReadPcClFile("PC_CL.dat");
  ASSERT_EQ(read.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(read[i].Points.size(), lines[i].Points.size());
    for (std::size_t j = 0; j < lines[i].Points.size(); ++j) {
      // The number text keeps 15 to 17 significant digits.
      EXPECT_NEAR(read[i].Points[j][0], lines[i].Points[j][0], 1e-13);
      EXPECT_NEAR(read[i].Points[j][1], lines[i].Points[j][1], 1e-13);
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(read[i].Vector[k], lines[i].Vector[k], 1e-14);
  }
}

struct BadFile {
  const char* name;
  const char* text;
};

class NoxbrillBadFile : public TempFolderTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(NoxbrillBadFile, IsRefused) {
  mirvo::test::WriteFile("PC_CL.dat", GetParam().text);
  EXPECT_THROW(mirvo::noxbrill::ReadPcClFile("PC_CL.dat"), mirvo::noxbrill::PcClFileError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoxbrillBadFile,
    ::testing::Values(BadFile{"NoClosingMinusOne", "      1 \r\n         1.0 2.0\r\n  0.0 0.0 1.5\r\n"},
                      BadFile{"TextForANumber", "      1 \r\n         x 2.0\r\n  0.0 0.0 1.5\r\n        -1\r\n"},
                      BadFile{"TooManyPoints", "      65 \r\n"}, BadFile{"NegativeCount", "      -3 \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries as the main program calls them: the file of the current folder, CL and PC by
// reference and left as they were, Res2(1) the status.
TEST_F(NoxbrillFile, EntriesReadTheCurrentFolderAndLeaveClAndPcAlone) {
  std::mt19937_64 random(5);
  const PcClScene scene;
  const auto truth = mirvo::test::SyntheticPcClLines(scene, 10, 30, random);
  mirvo::test::WriteFile("PC_CL.dat", mirvo::test::PcClText(TurnedVectors(truth, {0.001, 0.0, -0.001})));
  double cl = scene.CameraLength * 0.99;
  double pc[2] = {scene.PatternCenter[0] + 0.2, scene.PatternCenter[1]};
  const double clBefore = cl, pc0 = pc[0], pc1 = pc[1];
  const std::int32_t zero = 0;
  double res[6], res2[6];
  Noxbrill(&cl, pc, &zero, res, res2);
  EXPECT_EQ(cl, clBefore);
  EXPECT_EQ(pc[0], pc0);
  EXPECT_EQ(pc[1], pc1);
  EXPECT_EQ(res2[0], 0.0);
  EXPECT_NEAR(cl * (1 + res[2]), scene.CameraLength, 1e-6);
  EXPECT_NEAR(pc[0] + cl * res[0], scene.PatternCenter[0], 1e-6);

  double res0[3], res20[3];
  Noxbrill0(&cl, pc, &zero, res0, res20);
  EXPECT_EQ(res20[0], 0.0);
  EXPECT_EQ(pc[0], pc0);
  EXPECT_TRUE(std::isfinite(res0[0]) && std::isfinite(res0[1]));
}

struct EntryFailure {
  const char* name;
  const char* text;  // nullptr: no file
  int status;
};

class NoxbrillEntryFailure : public TempFolderTest, public ::testing::WithParamInterface<EntryFailure> {};

TEST_P(NoxbrillEntryFailure, GivesNoCorrections) {
  if (GetParam().text) mirvo::test::WriteFile("PC_CL.dat", GetParam().text);
  const double cl = 20, pc[2] = {0, 0};
  const std::int32_t zero = 0;
  double res[6], res2[6];
  Noxbrill(&cl, pc, &zero, res, res2);
  EXPECT_EQ(res2[0], GetParam().status);
  for (double x : res) EXPECT_TRUE(std::isnan(x));
  double res0[3], res20[3];
  Noxbrill0(&cl, pc, &zero, res0, res20);
  EXPECT_EQ(res20[0], GetParam().status);
  for (double x : res0) EXPECT_TRUE(std::isnan(x));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoxbrillEntryFailure,
    ::testing::Values(EntryFailure{"NoFile", nullptr, mirvo::noxbrill::kFileUnreadable},
                      EntryFailure{"NoLines", "        -1\r\n", mirvo::noxbrill::kTooFewLines},
                      EntryFailure{"OneLine",
                                   "      4 \r\n         1.0 2.0\r\n         2.0 2.5\r\n         3.0 2.0\r\n"
                                   "         4.0 1.0\r\n  0.1 0.1 1.5\r\n        -1\r\n",
                                   mirvo::noxbrill::kTooFewLines}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that are a named pipe, a link to a device, a folder or longer than any list of lines:
// refused at once, naming the file and the reason.
class NoxbrillSpecialFile : public TempFolderTest, public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(NoxbrillSpecialFile, IsRefusedUnread) {
  mirvo::test::ExpectRefusedUnread({"PcClFile", "PC_CL.dat", mirvo::kPcClFileMaxBytes,
                                    [] {
                                      return mirvo::test::FailureOf<mirvo::noxbrill::PcClFileError>(
                                          [] { mirvo::noxbrill::ReadPcClFile("PC_CL.dat"); });
                                    }},
                                   GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoxbrillSpecialFile, ::testing::ValuesIn(mirvo::test::kSpecialFiles),
                         mirvo::test::KindName);

}  // namespace
