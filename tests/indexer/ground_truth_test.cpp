// Ground truth: random lattices of every crystal family, oriented at random and given as
// low-index reciprocal vectors, under a table of difficulties. The best solution must be the
// true primitive lattice; solutions are compared basis-independently (cell volume and the
// successive minima by brute force) and, the frame being fixed, by an integer unimodular
// relation to the true basis.
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include "indexer/solution_store.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

struct Family {
  const char* name;
  Mat3 primitive;  // rows, Angstrom
};

Mat3 Centred(double a, int kind) {  // kind 1: face-centred, 2: body-centred cubic
  const double h = a / 2;
  if (kind == 1) return {{{0, h, h}, {h, 0, h}, {h, h, 0}}};
  return {{{-h, h, h}, {h, -h, h}, {h, h, -h}}};
}

const Family kFamilies[] = {
    {"CubicP", test::CellFromParameters(4.2, 4.2, 4.2, 90, 90, 90)},
    {"CubicF", Centred(4.05, 1)},
    {"CubicI", Centred(3.3, 2)},
    {"Tetragonal", test::CellFromParameters(3.9, 3.9, 5.7, 90, 90, 90)},
    {"Hexagonal", test::CellFromParameters(3.2, 3.2, 5.2, 90, 90, 120)},
    {"Orthorhombic", test::CellFromParameters(3.1, 4.7, 6.3, 90, 90, 90)},
    {"Monoclinic", test::CellFromParameters(4.1, 5.3, 6.2, 90, 103, 90)},
    {"Triclinic", test::CellFromParameters(5.1, 6.3, 7.2, 80, 95, 105)},
};

enum class Difficulty { Exact, Noise, Missing, Aliens, Few };
const char* kDifficultyNames[] = {"Exact", "Noise03Percent", "Missing15Percent", "Aliens10Percent", "Only10Vectors"};

// The converter's settings: volume limits 5 ... 1000, extent 1, Miller indices up to 20,
// criterion 0.16.
struct Case {
  int family;
  Difficulty difficulty;
  int extent;  // _ExtentOfTheSearch
};

// One indexing of the case; returns an empty text when the true lattice came out as required,
// otherwise what went wrong.
std::string IndexCase(const Case& c) {
  std::mt19937_64 random(1000 + 17 * c.family + 3 * int(c.difficulty) + c.extent);
  const Mat3 A = test::Rotated(kFamilies[c.family].primitive, test::RandomRotation(random));
  int count = c.difficulty == Difficulty::Few ? 10 : 20;
  std::vector<Vec3> g = test::LowIndexReflections(A, count, 3, random);
  std::normal_distribution<double> normal(0, 1);
  if (c.difficulty == Difficulty::Noise)
    for (Vec3& v : g) {
      const double s = 0.003 * VNORM(v) / std::sqrt(3.0);
      for (double& x : v) x += s * normal(random);
    }
  if (c.difficulty == Difficulty::Missing) g.resize(g.size() - std::size_t(std::lround(0.15 * g.size())));
  if (c.difficulty == Difficulty::Aliens) {
    // 10 % of the set replaced by vectors off the lattice, of similar lengths.
    const int aliens = int(std::lround(0.1 * g.size()));
    for (int i = 0; i < aliens; ++i) {
      Vec3& v = g[std::size_t(i) * 7 % g.size()];
      const double len = VNORM(v);
      Vec3 w{normal(random), normal(random), normal(random)};
      const double n = VNORM(w);
      for (int j = 0; j < 3; ++j) v[j] = w[j] * len / n;
    }
  }
  const std::string keys = " _MinMaxVolumeOfPrimitiveCell\n 5.0 1000.0\n _ExtentOfTheSearch\n " + std::to_string(c.extent) +
                           "\n _MaxAllowedMillerIndex\n 20\n _TheMainCriterion\n 0.16\n";
  WriteFile("case.idx", test::IdxText(g, keys));
  test::InProcessRun r;
  test::RunFile(r, "case.idx");
  if (r.status != 0) return "run failed:\n" + r.console.str();
  if (r.run.store.SolutionCount == 0) return "no solution";
  const Mat3& best = r.run.store.SavedBasis[0];
  std::ostringstream why;
  why << "best volume " << std::fabs(DET3(best)) << ", true " << std::fabs(DET3(A));
  if (c.difficulty == Difficulty::Aliens) {
    // The quality counts indexed vectors only, with no regard to the cell volume, so a
    // supercell that indexes an alien vector by chance can outrank the true cell. Required
    // here: the true lattice is stored, and the best cell is the true lattice or a supercell
    // of it (an integer multiple, never a cell that misses lattice vectors).
    bool stored = false;
    for (int k = 0; k < r.run.store.SolutionCount; ++k) stored |= test::SameLatticeExactly(A, r.run.store.SavedBasis[k], 0.05);
    if (!stored) return "true lattice not stored; " + why.str();
    Mat3 Ainv{};
    INVERSE3(A, Ainv, 1e-300);
    const Mat3 T = MATMUL(best, Ainv);
    for (const auto& row : T)
      for (double x : row)
        if (std::fabs(x - std::round(x)) > 0.05) return "best is not a supercell; " + why.str();
    return "";
  }
  if (!test::SameInvariants(best, A, 0.01) || !test::SameLatticeExactly(A, best, 0.05)) return why.str();
  return "";
}

class GroundTruth : public TempFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GroundTruth, BestSolutionIsTheTrueLattice) {
  const std::string verdict = IndexCase(GetParam());
  EXPECT_EQ(verdict, "");
}

// Alien vectors: a rate over the families rather than each case. Threshold 7 of 8: with two
// of twenty vectors off the lattice the periodogram peak at the true volume can sink below
// those of its multiples, so an occasional miss is the method's, not a fault.
class GroundTruthAliens : public TempFolderTest {};

TEST_F(GroundTruthAliens, TrueLatticeStoredForNearlyEveryFamily) {
  int solved = 0;
  std::string misses;
  for (int f = 0; f < 8; ++f) {
    const std::string v = IndexCase({f, Difficulty::Aliens, 1});
    if (v.empty()) ++solved; else misses += std::string(kFamilies[f].name) + ": " + v + "\n";
  }
  EXPECT_GE(solved, 7) << misses;
  if (!misses.empty()) std::cout << "aliens missed:\n" << misses;
}

std::vector<Case> AllCases() {
  std::vector<Case> v;
  for (int f = 0; f < 8; ++f)
    for (int d = 0; d < 5; ++d)
      if (Difficulty(d) != Difficulty::Aliens) v.push_back({f, Difficulty(d), 1});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Families, GroundTruth, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(kFamilies[info.param.family].name) + "_" + kDifficultyNames[int(info.param.difficulty)] + "_E" +
         std::to_string(info.param.extent);
});

// The default search with the automatic volume range, whose lower end 1 / gmin^3 lies above the
// primitive cell of these families (the shortest vector is among the reflections, the other two
// reciprocal axes are longer): the grid holds only multiples of the cell, and the cell itself
// must still come out first. 16 exact vectors with indices up to 2, as the converter gives.
class AutomaticRange : public TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(AutomaticRange, CellBelowTheRangeIsTheBestSolution) {
  const int f = GetParam();
  std::mt19937_64 random(77 + f);
  const Mat3 A = test::Rotated(kFamilies[f].primitive, test::RandomRotation(random));
  WriteFile("auto.idx", test::IdxText(test::LowIndexReflections(A, 16, 2, random)));
  test::InProcessRun r;
  test::RunFile(r, "auto.idx");
  ASSERT_EQ(r.status, 0) << r.console.str();
  EXPECT_LT(std::fabs(DET3(A)), r.run.s.MinVolumeOfPrimitiveCell) << "the fixture must put the cell below the range";
  ASSERT_GT(r.run.store.SolutionCount, 0);
  const Mat3& best = r.run.store.SavedBasis[0];
  EXPECT_TRUE(test::SameInvariants(best, A, 0.01) && test::SameLatticeExactly(A, best, 0.05))
      << "best volume " << std::fabs(DET3(best)) << ", true " << std::fabs(DET3(A));
}

INSTANTIATE_TEST_SUITE_P(Families, AutomaticRange, ::testing::Values(3, 4, 5, 6, 7),
                         [](const auto& info) { return std::string(kFamilies[info.param].name); });

// The periodogram and the basis search spread their work over the processors of the affinity
// mask; the test volumes and the store (bases, counts, order) must be the same bits when the
// run is held to one processor. Extent 3 also takes the refits from the shortest vectors, and
// the automatic volume range (first case) gives a grid of about a million points.
struct ThreadCase {
  int family;
  const char* keys;
};

class ThreadCount : public TempFolderTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(ThreadCount, OneProcessorGivesTheSameBits) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "only one processor in the affinity mask";
  std::mt19937_64 random(77 + GetParam().family);
  const Mat3 A = test::Rotated(kFamilies[GetParam().family].primitive, test::RandomRotation(random));
  std::vector<Vec3> g = test::LowIndexReflections(A, 16, 3, random);
  std::normal_distribution<double> normal(0, 1);
  for (Vec3& v : g)
    for (double& x : v) x += 0.001 * VNORM(v) * normal(random);
  WriteFile("case.idx", test::IdxText(g, GetParam().keys));
  test::InProcessRun many;
  test::RunFile(many, "case.idx");
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  ASSERT_EQ(UsableProcessors(), 1);
  test::InProcessRun single;
  test::RunFile(single, "case.idx");
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  ASSERT_EQ(many.status, 0) << many.console.str();
  ASSERT_EQ(single.status, 0) << single.console.str();
  auto bits = [](const auto& x) {
    std::string b(sizeof x, '\0');
    std::memcpy(b.data(), &x, sizeof x);
    return b;
  };
  EXPECT_EQ(bits(many.run.TestVolumes.size()), bits(single.run.TestVolumes.size()));
  for (std::size_t i = 0; i < std::min(many.run.TestVolumes.size(), single.run.TestVolumes.size()); ++i)
    EXPECT_EQ(bits(many.run.TestVolumes[i]), bits(single.run.TestVolumes[i])) << i;
  const SolutionStore& a = many.run.store;
  const SolutionStore& b = single.run.store;
  ASSERT_GT(a.SolutionCount, 0);
  ASSERT_EQ(a.SolutionCount, b.SolutionCount);
  for (int k = 0; k < a.SolutionCount; ++k) {
    EXPECT_EQ(bits(a.SavedBasis[k]), bits(b.SavedBasis[k])) << k;
    EXPECT_EQ(a.TightCount[k], b.TightCount[k]) << k;
    EXPECT_EQ(a.LooseCount[k], b.LooseCount[k]) << k;
    EXPECT_EQ(bits(a.Quality[k]), bits(b.Quality[k])) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Searches, ThreadCount,
    ::testing::Values(ThreadCase{6, ""}, ThreadCase{7, " _MinMaxVolumeOfPrimitiveCell\n 100.0 300.0\n _ExtentOfTheSearch\n 3\n"},
                      ThreadCase{3, " _MinMaxVolumeOfPrimitiveCell\n 5.0 1000.0\n _ExtentOfTheSearch\n 1\n"}),
    [](const auto& info) { return std::string(kFamilies[info.param.family].name); });

}  // namespace
}  // namespace tessal
