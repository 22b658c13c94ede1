// Periodograms against direct sums, the peak-search fragment table, the basis-search rules
// and the solution store's tie, similarity and division rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "common/linalg.h"
#include "common/record_file.h"
#include "indexer/basis_search.h"
#include "indexer/idx_input.h"
#include "indexer/periodogram.h"
#include "indexer/solution_store.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::la::kTwoPi;

// Random triple determinants in [0.05, 2) and the grid of reciprocal volumes over them for the
// step q = 1/6 (extent 2), starting at v0 = 1e-3.
struct RandomSums {
  std::vector<double> d, grid;
  double D = 0, q = 1.0 / 6;
  RandomSums(unsigned seed, std::size_t triples, std::size_t points) : d(triples), grid(points) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(0.05, 2.0);
    for (double& x : d) x = u(random);
    D = *std::max_element(d.begin(), d.end());
    const double v0 = 1e-3;
    for (std::size_t m = 0; m < grid.size(); ++m) grid[m] = v0 / (1.0 - m * q * v0 / D);
  }
};

// The running rotation along the grid against sin/cos of every phase computed directly.
TEST(Periodogram, RunningRotationMatchesDirectSums) {
  const RandomSums r(5, 700, 3000);
  const std::vector<double>& d = r.d;
  const std::vector<double>& grid = r.grid;
  const double D = r.D, q = r.q;
  PeriodogramSums sums;
  PERIODOGRAM_SUMS(d, grid, D, q, true, sums);
  for (std::size_t m : {0ul, 1ul, 511ul, 512ul, 1500ul, 2999ul}) {
    double S = 0, C = 0, S2 = 0, C2 = 0;
    for (double x : d) {
      S += std::sin(kTwoPi * x / grid[m]);
      C += std::cos(kTwoPi * x / grid[m]);
      S2 += std::sin(2 * kTwoPi * x / grid[m]);
      C2 += std::cos(2 * kTwoPi * x / grid[m]);
    }
    EXPECT_NEAR(sums.S[m], S, 1e-8) << m;
    EXPECT_NEAR(sums.C[m], C, 1e-8) << m;
    EXPECT_NEAR(sums.S2[m], S2, 1e-8) << m;
    EXPECT_NEAR(sums.C2[m], C2, 1e-8) << m;
  }
}

// The grid tiles are summed on any number of threads; the sums must be the same bits for every
// count. 1001 triples leave a partial chunk, a partial register block and one lone triple; 2600
// grid points leave a partial tile.
class PeriodogramThreads : public ::testing::TestWithParam<int> {};

TEST_P(PeriodogramThreads, SumsAreBitIdenticalToOneThread) {
  const RandomSums r(17, 1001, 2600);
  const std::vector<double>& d = r.d;
  const std::vector<double>& grid = r.grid;
  const double D = r.D, q = r.q;
  auto same = [](const GridValues& a, const GridValues& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
  };
  for (bool doubleAngle : {false, true}) {
    PeriodogramSums one, many;
    PERIODOGRAM_SUMS(d, grid, D, q, doubleAngle, one, 1);
    PERIODOGRAM_SUMS(d, grid, D, q, doubleAngle, many, GetParam());
    EXPECT_TRUE(same(one.S, many.S)) << doubleAngle;
    EXPECT_TRUE(same(one.C, many.C)) << doubleAngle;
    EXPECT_TRUE(same(one.S2, many.S2)) << doubleAngle;
    EXPECT_TRUE(same(one.C2, many.C2)) << doubleAngle;
    ASSERT_EQ(many.S.size(), grid.size());
    EXPECT_EQ(many.S2.size(), doubleAngle ? grid.size() : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, PeriodogramThreads, ::testing::Values(0, 2, 3, 7, 64), [](const auto& info) {
  return info.param == 0 ? std::string("Automatic") : "Threads" + std::to_string(info.param);
});

// The single-pass Scargle value against the two-pass definition, and a perfect peak.
TEST(Periodogram, ScargleSinglePassMatchesTwoPassDefinition) {
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> u(0.0, 5.0);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<double> r(40);  // ratios d / v
    for (double& x : r) x = u(random);
    double S = 0, C = 0, S2 = 0, C2 = 0;
    for (double x : r)
      S += std::sin(kTwoPi * x), C += std::cos(kTwoPi * x), S2 += std::sin(2 * kTwoPi * x),
          C2 += std::cos(2 * kTwoPi * x);
    const double tau = std::atan2(S2, C2) / (2 * kTwoPi);
    double A = 0, B = 0, SS = 0, CC = 0;
    for (double x : r) {
      const double y = kTwoPi * (x - tau);
      A += std::sin(y), B += std::cos(y), SS += std::sin(y) * std::sin(y), CC += std::cos(y) * std::cos(y);
    }
    const double T = double(r.size());
    double got_tau = 0;
    EXPECT_NEAR(SCARGLE_VALUE(S, C, S2, C2, T, &got_tau), (B * B / CC + A * A / SS) / T, 1e-9);
    EXPECT_NEAR(got_tau, tau, 1e-12);
  }
  // All ratios integer: SS = 0 and A = 0. The 0/0 term is dropped, so the peak keeps 1.
  EXPECT_DOUBLE_EQ(SCARGLE_VALUE(0, 10, 0, 10, 10, nullptr), 1.0);
}

TEST(Periodogram, HandValuesOnFourTriples) {
  // Determinants of the triples of e1, e2, e3, (4,3,2) are exactly 1, 2, 3, 4.
  std::ostringstream out;
  IndexingRun run(out);
  SET_DEFAULTS(run);
  run.s.NumberOfReflections = 4;
  run.ReflectionList[0] = {1, 0, 0};
  run.ReflectionList[1] = {0, 1, 0};
  run.ReflectionList[2] = {0, 0, 1};
  run.ReflectionList[3] = {4, 3, 2};
  std::vector<double> d;
  TRIPLE_VOLUMES(run.ReflectionList, 4, d);
  std::sort(d.begin(), d.end());
  EXPECT_EQ(d, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(MAX_TRIPLE_VOLUME(run), 4);
  run.VolumeGrid = {1.0, 2.0};
  GridValues P;
  FOLDING_PERIODOGRAM(run, P);
  EXPECT_NEAR(P[0], 1.0, 1e-15);
  EXPECT_NEAR(P[1], 0.5, 1e-15);
}

// Without the log the Rayleigh and Scargle values are computed into the sums' own arrays (the
// Rayleigh sums of cosines not kept at all); with the log open, from the kept sums. Both give
// the same bits, on a grid small enough for the direct sums and on one that takes the NUFFT.
class PeriodogramLog : public mirvo::test::TempFolderTest {};

TEST_F(PeriodogramLog, ValuesDoNotDependOnTheLog) {
  for (double points : {300.0, 150000.0}) {
    SCOPED_TRACE(points);
    std::ostringstream out;
    IndexingRun run(out);
    SET_DEFAULTS(run);
    run.s.NumberOfReflections = 16;
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> h(-2, 2);
    for (int i = 0; i < 16; ++i) {
      const double a = h(random), b = h(random), c = h(random) + 0.5 * (i % 2 + 1);
      run.ReflectionList[i] = {0.25 * a + 0.03 * b + 0.01 * c, 0.2 * b + 0.02 * c, 0.16 * c};
      run.ReflectionLength[i] = std::sqrt(DOT(run.ReflectionList[i], run.ReflectionList[i]));
    }
    run.VolumeLimitsGiven = true;
    run.s.MinVolumeOfPrimitiveCell = 10;
    run.s.MaxVolumeOfPrimitiveCell = 10 + points / (MAX_TRIPLE_VOLUME(run) * 6.0);
    SET_TEST_VOLUMES(run);
    ASSERT_GT(run.GridCount, int(0.9 * points));
    const double M = double(run.VolumeGrid.size());
    ASSERT_EQ(points > 1000.0, NUFFT_SUMS_COST(560, M, false) < DIRECT_SUMS_COST(560, M, false));
    GridValues rayleigh, scargle, rayleighLogged, scargleLogged;
    RAYLEIGH_PERIODOGRAM(run, rayleigh);
    SCARGLE_PERIODOGRAM(run, scargle);
    run.log = std::make_unique<mirvo::fio::RecordFile>("periodograms.log");
    RAYLEIGH_PERIODOGRAM(run, rayleighLogged);
    SCARGLE_PERIODOGRAM(run, scargleLogged);
    ASSERT_EQ(rayleigh.size(), run.VolumeGrid.size());
    ASSERT_EQ(scargle.size(), run.VolumeGrid.size());
    EXPECT_EQ(0, std::memcmp(rayleigh.data(), rayleighLogged.data(), rayleigh.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(scargle.data(), scargleLogged.data(), scargle.size() * sizeof(double)));
    EXPECT_GT(*std::max_element(rayleigh.begin(), rayleigh.end()), 0.5);  // the cell's peak is on the grid
  }
}

// The verdict before the search, on 150 vectors. Random directions and lengths form no
// lattice: their periodogram holds noise and a smooth rise towards the smallest volumes, no
// peak stands out, and the whole run ends at once with no volume tested and no solution. A
// lattice, exact, noisy or with a tenth of alien vectors, puts sharp peaks at its cell volume and
// its multiples, and they become test volumes for the search.
struct VerdictCase {
  const char* name;
  int cell;      // -1: random vectors
  double noise;  // relative, per component
  bool aliens;   // every tenth vector turned off the lattice
  std::string keys;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class LatticeVerdict : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<VerdictCase> {};

const char kNoLattice[] =
    " No peak of the periodogram stands out from the noise of the triples: no volume is tested.\n";

TEST_P(LatticeVerdict, SkipsTheSearchOnlyWithoutALattice) {
  const VerdictCase& c = GetParam();
  std::mt19937_64 random(11 + c.cell);
  std::vector<Vec3> g;
  std::uniform_real_distribution<double> u(-1, 1);
  std::normal_distribution<double> normal(0, 1);
  if (c.cell < 0) {
    std::uniform_real_distribution<double> length(0.2, 1.0);
    while (g.size() < 150) {
      Vec3 v{u(random), u(random), u(random)};
      const double n = VNORM(v);
      if (n > 1 || n < 0.1) continue;
      const double l = length(random) / n;
      g.push_back({v[0] * l, v[1] * l, v[2] * l});
    }
    mirvo::test::WriteFile("v.idx", test::IdxText(g, c.keys));
    test::InProcessRun r;
    test::RunFile(r, "v.idx");
    ASSERT_EQ(r.status, 0) << r.console.str();
    EXPECT_NE(r.console.str().find(kNoLattice), std::string::npos) << r.console.str();
    EXPECT_TRUE(r.run.TestVolumes.empty());
    EXPECT_EQ(r.run.store.SolutionCount, 0);
    EXPECT_NE(mirvo::test::ReadFile("v_idx.res").find(" Number of solutions: " + std::string(32, ' ') + "  0\r\n"),
              std::string::npos);
    return;
  }
  const Mat3 cells[] = {test::CellFromParameters(4.2, 4.2, 4.2, 90, 90, 90),
                        test::CellFromParameters(4.1, 5.3, 6.2, 90, 103, 90),
                        test::CellFromParameters(5.1, 6.3, 7.2, 80, 95, 105)};
  const Mat3 A = test::Rotated(cells[c.cell], test::RandomRotation(random));
  g = test::LowIndexReflections(A, 150, 4, random);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const double s = c.noise * VNORM(g[i]);
    for (double& x : g[i]) x += s * normal(random);
    if (c.aliens && i % 10 == 3)
      for (double& x : g[i]) x *= 1 + 0.2 * u(random);
  }
  std::ostringstream console;
  IndexingRun run(console);
  SET_DEFAULTS(run);
  READ_IDX_TEXT(run, test::IdxText(g, c.keys), "v.idx");
  SET_TEST_VOLUMES(run);
  COMPUTE_PERIODOGRAM(run, "v.idx");
  EXPECT_EQ(console.str().find(kNoLattice), std::string::npos) << console.str();
  // The cell or a multiple of it is among the test volumes.
  const double V0 = std::fabs(DET3(A));
  bool multiple = false;
  for (double v : run.TestVolumes) {
    const double k = std::round(1.0 / (v * V0));
    multiple = multiple || (k >= 1 && std::fabs(1.0 / (v * V0) - k) < 0.01 * k);
  }
  EXPECT_TRUE(multiple);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LatticeVerdict,
    ::testing::Values(VerdictCase{"RandomVectors", -1, 0, false, ""}, VerdictCase{"CubicExact", 0, 0, false, ""},
                      VerdictCase{"MonoclinicNoise", 1, 0.0005, false, ""},
                      VerdictCase{"TriclinicAliens", 2, 0, true, ""},
                      VerdictCase{"TriclinicAliensConverterLimits", 2, 0, true,
                                  " _MinMaxVolumeOfPrimitiveCell\n 5.0 1000.0\n _ExtentOfTheSearch\n 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Periodogram, FragmentsAndSorting) {
  const int table[][2] = {{0, 1},   {99, 1},   {150, 1},  {200, 1},   {400, 1},
                          {800, 1}, {1600, 2}, {3200, 3}, {12800, 3}, {8388607, 8}};
  for (const auto& c : table) EXPECT_EQ(PEAK_FRAGMENTS(c[0]), c[1]) << c[0];
  std::ostringstream out;
  IndexingRun run(out);
  run.TestVolumes = {0.01, 0.02, 0.005, 0.02};
  SORT_TEST_VOLUMES(run);
  EXPECT_EQ(run.TestVolumes, (std::vector<double>{0.02, 0.02, 0.01, 0.005}));
}

TEST(Periodogram, GridOfTheWorkedExample) {
  std::ostringstream out;
  IndexingRun run(out);
  SET_DEFAULTS(run);
  run.VolumeLimitsGiven = true;
  run.s.MinVolumeOfPrimitiveCell = 5;
  run.s.MaxVolumeOfPrimitiveCell = 1000;
  run.s.ExtentOfTheSearch = 1;
  run.s.NumberOfReflections = 3;
  run.ReflectionList[0] = {0.5, 0, 0};
  run.ReflectionList[1] = {0, 0.5, 0};
  run.ReflectionList[2] = {0, 0, 0.2};  // D = 0.05
  SET_TEST_VOLUMES(run);
  ASSERT_EQ(run.GridCount, 199);
  for (int m : {0, 1, 100, 199}) EXPECT_NEAR(1.0 / run.VolumeGrid[m], 1000 - 5 * m, 1e-9);
}

TEST(BasisSearch, RulesOfTheStepTable) {
  EXPECT_EQ(VOLUME_STEPS(0), 3);
  EXPECT_EQ(VOLUME_STEPS(1), 5);
  EXPECT_EQ(VOLUME_STEPS(5), 100);
  EXPECT_EQ(DROP_COUNT(50, 1.0), 0);
  EXPECT_EQ(DROP_COUNT(4, 0.5), 1);
  EXPECT_EQ(DROP_COUNT(23, 0.5), 12);
  EXPECT_EQ(TRIPLE_INDEX(2.34, 7), 2);
  EXPECT_EQ(TRIPLE_INDEX(2.36, 7), 0);
  EXPECT_EQ(TRIPLE_INDEX(0.3, 7), 0);
  EXPECT_EQ(TRIPLE_INDEX(3.2, 3), 3);
  EXPECT_EQ(TRIPLE_INDEX(3.8, 3), 0);
}

// A small store fixture: N reflections of a simple cubic lattice a = 4 and settings defaults.
struct StoreFixture : ::testing::Test {
  std::ostringstream out;
  IndexingRun run{out};
  void SetUp() override {
    SET_DEFAULTS(run);
    int n = 0;
    for (int h = -2; h <= 2; ++h)
      for (int k = -2; k <= 2; ++k)
        for (int l = 1; l <= 2; ++l) run.ReflectionList[n++] = {h / 4.0, k / 4.0, l / 4.0};
    run.s.NumberOfReflections = n;
  }
  static Mat3 Cell(double s) { return {{{4 * s, 0, 0}, {0, 4, 0}, {0, 0, 4}}}; }
};

TEST_F(StoreFixture, FullStoreTieReplacesTheLastWorstEntry) {
  SolutionStore& st = run.store;
  st.SolutionCount = kStoreCapacity;
  for (int k = 0; k < kStoreCapacity; ++k) {
    st.SavedBasis[k] = {{{4.0 * (k + 2), 0, 0}, {0, 4.0 * (k + 3), 0}, {0, 0, 1.0 + k}}};  // all different lattices
    st.Quality[k] = (k == 5 || k == 90) ? 1.0 : 5.0;
  }
  SAVE_BASIS(run, Cell(1), Counts{1, 1, 0.5});  // lower quality: nothing changes
  EXPECT_EQ(st.Quality[90], 1.0);
  SAVE_BASIS(run, Cell(1), Counts{3, 3, 1.0});  // equal quality: the last worst entry
  EXPECT_EQ(st.Quality[90], 1.0);
  EXPECT_EQ(st.TightCount[90], 3);
  EXPECT_TRUE(SAME_LATTICE(st.SavedBasis[90], Cell(1)));
  EXPECT_EQ(st.SolutionCount, kStoreCapacity);
}

TEST_F(StoreFixture, SimilarBasisMeetsOnlyTheFirstMatchAndSupercellsStaySeparate) {
  SolutionStore& st = run.store;
  st.SolutionCount = 8;
  for (int k = 0; k < 8; ++k) {
    st.SavedBasis[k] = {{{3.0 + k, 0, 0}, {0, 7, 0}, {0, 0, 9}}};
    st.Quality[k] = 2.0;
  }
  const Mat3 same{{{4, 0, 0}, {0, 4, 0}, {4, 0, 4}}};  // cubic a = 4 in another setting
  st.SavedBasis[2] = Cell(1);
  st.SavedBasis[6] = Cell(1);
  SAVE_BASIS(run, same, Counts{1, 1, 1.5});  // lower than entry 3: nothing stored
  EXPECT_EQ(st.SolutionCount, 8);
  EXPECT_EQ(st.SavedBasis[2], Cell(1));
  SAVE_BASIS(run, same, Counts{4, 4, 2.0});  // equal: replaces entry 3 only
  EXPECT_EQ(st.SavedBasis[2], same);
  EXPECT_EQ(st.SavedBasis[6], Cell(1));
  SAVE_BASIS(run, Cell(2), Counts{4, 4, 2.0});  // a supercell is a different lattice
  EXPECT_EQ(st.SolutionCount, 9);
}

TEST_F(StoreFixture, DivisionHalvesAnEvenColumnOnlyWithVolumeLimits) {
  // A basis of volume 128 whose second index is even for every reflection: the second row is
  // halved. The same basis without the limits key is stored as it is.
  const Mat3 doubled{{{4, 0, 0}, {0, 8, 0}, {0, 0, 4}}};
  run.VolumeLimitsGiven = true;
  run.s.MinVolumeOfPrimitiveCell = 5;
  run.s.MaxVolumeOfPrimitiveCell = 1000;
  Mat3 B = doubled;
  ASSERT_TRUE(DIVIDE_INDICES(run, B, 128));
  EXPECT_NEAR(std::fabs(DET3(B)), 64, 1e-12);
  run.VolumeLimitsGiven = false;
  SAVE_BASIS(run, doubled, COUNT_SUPPORTING(run, doubled));
  ASSERT_EQ(run.store.SolutionCount, 1);
  EXPECT_NEAR(std::fabs(DET3(run.store.SavedBasis[0])), 128, 1e-12);
}

TEST_F(StoreFixture, SortingTiesAndDuplicates) {
  SolutionStore& st = run.store;
  st.SolutionCount = 3;
  st.SavedBasis[0] = Cell(2);
  st.SavedBasis[1] = Cell(1);
  st.SavedBasis[2] = Cell(3);
  st.Quality = {};
  st.Quality[0] = st.Quality[1] = 4.0;
  st.Quality[2] = 1.0;
  SORT_SOLUTIONS(run, 0);  // equal quality: the smaller volume first
  EXPECT_EQ(st.SavedBasis[0], Cell(1));
  EXPECT_EQ(st.SavedBasis[1], Cell(2));
  SORT_SOLUTIONS(run, 1);
  EXPECT_EQ(st.SavedBasis[2], Cell(3));
  st.SavedBasis[1] = {{{4, 0, 0}, {0, 4, 0}, {4, 4, 4}}};  // the same lattice as entry 1
  REMOVE_DUPLICATE_SOLUTIONS(run);
  EXPECT_EQ(st.SolutionCount, 2);
}

}  // namespace
}  // namespace tessal
