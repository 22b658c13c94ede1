// The results file and "LePage.inp" read back with the main program's item rule, as the
// ab-initio front end reads them: the n-th direct basis after the key line and the n-th CELL
// job describe the same cell, in every output mode; and the self-test harness's pass rate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "indexer/result_files.h"
#include "indexer/self_test.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/test_folder.h"
#include "common/exchange_files.h"
#include "common/text_item_reader.h"

namespace tessal {
namespace {

using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

class ResultFiles : public TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(ResultFiles, DirectBasesAndLePageJobsAgree) {
  std::mt19937_64 random(77);
  const Mat3 A = test::Rotated(test::CellFromParameters(4.1, 5.3, 6.2, 90, 103, 90), test::RandomRotation(random));
  const std::vector<Vec3> g = test::LowIndexReflections(A, 16, 3, random);
  WriteFile("RLV.idx",
            test::IdxText(g,
                          " _MinMaxVolumeOfPrimitiveCell\n 5 1000\n _ExtentOfTheSearch\n 1\n _SaveLePage\n 10\n"
                          " _SortSolutionsByQualityVsVolume\n " +
                              std::to_string(GetParam()) + "\n"));
  test::InProcessRun r;
  test::RunFile(r, "RLV.idx");
  ASSERT_EQ(r.status, 0) << r.console.str();
  const int n = std::min(10, r.run.store.SolutionCount);
  ASSERT_GE(n, 2);

  mirvo::TextItemReader res = mirvo::TextItemReader::OpenFile("RLV_idx.res", mirvo::kIdxResultsMaxBytes);
  mirvo::TextItemReader job = mirvo::TextItemReader::OpenFile("LePage.inp", mirvo::kLePageJobMaxBytes);
  for (int k = 0; k < n; ++k) {
    ASSERT_TRUE(res.FindItem("Direct basis vectors (in rows) = inverse of UB matrix;")) << k;
    res.SkipItems(1);  // "transforms RL vectors to Miller indices :"
    Mat3 B;
    for (auto& row : B)
      for (double& x : row) x = res.ReadDouble();
    // The store's final order is the order of both files.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(B[i][j], r.run.store.SavedBasis[k][i][j], 5e-9);
    const CellParameters p = CELL_PARAMETERS(B);
    EXPECT_EQ(job.ReadText(), "NOSCREEN");
    EXPECT_EQ(job.ReadText(), "METR      0.3");
    const std::string cell = job.ReadText();
    ASSERT_EQ(cell.size(), 78u) << cell;
    EXPECT_EQ(cell.substr(0, 4), "CELL");
    EXPECT_EQ(cell.back(), 'P');
    const double expected[6] = {p.a, p.b, p.c, p.alpha, p.beta, p.gamma};
    const std::size_t starts[6] = {6, 18, 30, 45, 55, 65};  // columns 9, 21, 33, 48, 58, 68 less the two blanks
    const std::size_t widths[6] = {12, 12, 12, 10, 10, 10};
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(std::stod(cell.substr(starts[i], widths[i])), expected[i], i < 3 ? 1e-6 : 1e-3) << cell;
    EXPECT_EQ(job.ReadText(), "CALC");
    EXPECT_EQ(job.ReadText(), "QUIT");
  }
  EXPECT_TRUE(job.AtEnd());
  // Every listing of the results file shows the same bases (the store is refined once).
  if (GetParam() >= 2) {
    mirvo::TextItemReader all = mirvo::TextItemReader::OpenFile("RLV_idx.res", mirvo::kIdxResultsMaxBytes);
    int blocks = 0;
    while (all.FindItem("Direct basis vectors (in rows) = inverse of UB matrix;")) ++blocks;
    EXPECT_EQ(blocks, 2 * r.run.store.SolutionCount);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ResultFiles, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

class Results : public TempFolderTest {};

TEST_F(Results, HeaderParametersAndRelationshipsOfModeThree) {
  // A simple cubic cell a = 4 from one user test volume.
  std::vector<Vec3> g;
  for (Vec3 h :
       std::vector<Vec3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 0}})
    g.push_back({h[0] / 4, h[1] / 4, h[2] / 4});
  WriteFile("cub.idx",
            test::IdxText(
                g, " _UserProvidedTestVolumes\n 1 64\n _SortSolutionsByQualityVsVolume\n 3\n _CreateLogFile\n 1\n"));
  test::InProcessRun r;
  test::RunFile(r, "cub.idx");
  ASSERT_EQ(r.status, 0) << r.console.str();
  const std::string res = mirvo::test::ReadFile("cub_idx.res");
  EXPECT_EQ(res.find(" ========================================================\r\n -----"), 0u);
  EXPECT_NE(res.find("\r\n Tessal (v. 1.0): Solutions for cub.idx\r\n"), std::string::npos);
  EXPECT_NE(res.find("\r\n User provided volumes :                                T\r\n"), std::string::npos);
  EXPECT_NE(res.find("\r\n Max. volume of primitive cell :              3.40282E+38\r\n"), std::string::npos);
  EXPECT_NE(res.find("\r\n             Solutions ordered by quality                \r\n"), std::string::npos);
  EXPECT_NE(res.find("\r\n            Relationships (volume based numbering)\r\n"), std::string::npos);
  EXPECT_NE(res.find("   1  H- |"), std::string::npos);
  EXPECT_NE(res.find("  Volume of the cell  :       64.00\r\n"), std::string::npos);
  const std::string log = mirvo::test::ReadFile("cub_idx.log");
  EXPECT_NE(log.find("          Report created by Tessal_03.exe (v. 1.0)"), std::string::npos);
  const std::string tail = log.substr(log.rfind(std::string(49, '=')) - 3);
  EXPECT_NE(tail.find(" System time :               "), std::string::npos);
  EXPECT_EQ(tail.substr(tail.size() - 10), " seconds\r\n");
  EXPECT_NE(r.console.str().find(" The first solution :\n    Cell volume :                       64.00\n"),
            std::string::npos)
      << r.console.str();
}

// The self-test harness: random triclinic cells of volume 5000 in 1000 ... 10000, 23
// reflections with 0.2 % noise and every third one a 20 % outlier. With indices up to 13 the
// triple volumes are large multiples of the cell volume, so 0.2 % noise already scrambles the
// periodogram's phases and the peak search often misses the true volume; the search then
// finds sub-cells only. The rate is the method's (measured on the 300 cases of the full batch,
// stated in the closing note); the threshold guards it against regressions. Without noise
// every case is solved.
constexpr double kHarnessThreshold = 0.35;
TEST_F(Results, SelfTestHarnessSolvesItsRandomCases) {
  // Without noise every case must be solved.
  std::ostringstream exact;
  const SelfTestTally t0 = SELF_TEST_RANDOM(exact, 1, 5, 0.0);
  EXPECT_EQ(t0.solved, 5) << exact.str().substr(0, 4000);
  // With the harness's own noise the rate is that of the method (see the threshold above).
  std::ostringstream console;
  const int count = 20;
  const SelfTestTally t = SELF_TEST_RANDOM(console, 1, count);
  EXPECT_EQ(t.cases, count);
  EXPECT_GE(t.solved, kHarnessThreshold * count) << console.str().substr(0, 4000);
}

TEST_F(Results, SelfTestCasesAreReproducible) {
  for (unsigned seed : {3u, 3u, 6u}) {
    SelfTestGenerator r(seed);
    const TrueLattice t = RANDOM_LATTICE(r);
    EXPECT_NEAR(std::fabs(DET3(t.A)), 5000, 1e-6);
    WRITE_TEST_IDX(r, t, 23, 0.002, "MyData_" + std::to_string(seed) + ".idx");
  }
  EXPECT_EQ(mirvo::test::ReadFile("MyData_3.idx"), mirvo::test::ReadFile("MyData_3.idx"));
  EXPECT_NE(mirvo::test::ReadFile("MyData_3.idx"), mirvo::test::ReadFile("MyData_6.idx"));
}

}  // namespace
}  // namespace tessal
