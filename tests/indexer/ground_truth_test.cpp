// Ground truth: random lattices of every crystal family, oriented at random and given as
// low-index reciprocal vectors, under a table of difficulties. The best solution must be the
// true primitive lattice; solutions are compared basis-independently (cell volume and the
// successive minima by brute force) and, the frame being fixed, by an integer unimodular
// relation to the true basis. With alien vectors the ranking is checked against its own
// definition (see GroundTruthAliens).
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "common/fortran_format.h"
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

// The reflections of a case: low-index reciprocal vectors of the randomly oriented true cell
// A, with the case's difficulty applied; alien[i] marks a vector put off the lattice.
struct CaseInput {
  Mat3 A;
  std::vector<Vec3> g;
  std::vector<bool> alien;
};

CaseInput MakeInput(const Case& c) {
  std::mt19937_64 random(1000 + 17 * c.family + 3 * int(c.difficulty) + c.extent);
  CaseInput in;
  in.A = test::Rotated(kFamilies[c.family].primitive, test::RandomRotation(random));
  const int count = c.difficulty == Difficulty::Few ? 10 : 20;
  in.g = test::LowIndexReflections(in.A, count, 3, random);
  std::normal_distribution<double> normal(0, 1);
  if (c.difficulty == Difficulty::Noise)
    for (Vec3& v : in.g) {
      const double s = 0.003 * VNORM(v) / std::sqrt(3.0);
      for (double& x : v) x += s * normal(random);
    }
  if (c.difficulty == Difficulty::Missing) in.g.resize(in.g.size() - std::size_t(std::lround(0.15 * in.g.size())));
  in.alien.assign(in.g.size(), false);
  if (c.difficulty == Difficulty::Aliens) {
    // 10 % of the set (2 of 20) replaced by vectors of random direction and the same length.
    const int aliens = int(std::lround(0.1 * in.g.size()));
    for (int i = 0; i < aliens; ++i) {
      const std::size_t p = std::size_t(i) * 7 % in.g.size();
      Vec3& v = in.g[p];
      const double len = VNORM(v);
      Vec3 w{normal(random), normal(random), normal(random)};
      const double n = VNORM(w);
      for (int j = 0; j < 3; ++j) v[j] = w[j] * len / n;
      in.alien[p] = true;
    }
  }
  return in;
}

std::string ConverterKeys(int extent, const std::string& limits = "5.0 1000.0") {
  return " _MinMaxVolumeOfPrimitiveCell\n " + limits + "\n _ExtentOfTheSearch\n " + std::to_string(extent) +
         "\n _MaxAllowedMillerIndex\n 20\n _TheMainCriterion\n 0.16\n";
}

// One indexing of the case; returns an empty text when the true lattice came out as required,
// otherwise what went wrong.
std::string IndexCase(const Case& c) {
  const CaseInput in = MakeInput(c);
  const Mat3& A = in.A;
  WriteFile("case.idx", test::IdxText(in.g, ConverterKeys(c.extent)));
  test::InProcessRun r;
  test::RunFile(r, "case.idx");
  if (r.status != 0) return "run failed:\n" + r.console.str();
  if (r.run.store.SolutionCount == 0) return "no solution";
  const Mat3& best = r.run.store.SavedBasis[0];
  std::ostringstream why;
  why << "best volume " << std::fabs(DET3(best)) << ", true " << std::fabs(DET3(A));
  if (!test::SameInvariants(best, A, 0.01) || !test::SameLatticeExactly(A, best, 0.05)) return why.str();
  return "";
}

class GroundTruth : public TempFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GroundTruth, BestSolutionIsTheTrueLattice) {
  const std::string verdict = IndexCase(GetParam());
  EXPECT_EQ(verdict, "");
}

// Support of a direct basis B counted here, independently of the store, with its definitions:
// h_j = a_j . g; in range when every |round h_j| <= the largest Miller index; tight when
// in range and max_j |h_j - round h_j| <= c/2, loose when <= c. Score = 10 x quality for the
// default weights 0.3 (tight) and 0.7 (loose), an integer, so that comparisons are exact.
struct Support {
  int tight = 0, loose = 0;
  int aliensLoose = 0;   // alien vectors among the loose ones
  int latticeTight = 0;  // true reflections among the tight ones
  int Score() const { return 3 * tight + 7 * loose; }
};

Support CountSupport(const Mat3& B, const CaseInput& in, double c, int maxIndex) {
  Support s;
  for (std::size_t i = 0; i < in.g.size(); ++i) {
    double dev = 0, largest = 0;
    for (int j = 0; j < 3; ++j) {
      const double h = B[j][0] * in.g[i][0] + B[j][1] * in.g[i][1] + B[j][2] * in.g[i][2];
      dev = std::max(dev, std::fabs(h - std::round(h)));
      largest = std::max(largest, std::fabs(std::round(h)));
    }
    if (largest > maxIndex) continue;
    if (dev <= c / 2) {
      ++s.tight;
      if (!in.alien[i]) ++s.latticeTight;
    }
    if (dev <= c) {
      ++s.loose;
      if (in.alien[i]) ++s.aliensLoose;
    }
  }
  return s;
}

// Alien vectors. The quality counts the reflections a cell indexes and takes no account of
// its volume; a supercell of the true cell indexes every true reflection and, its reciprocal
// lattice being denser, often an alien as well, and then outranks the true cell (ties alone
// go to the smaller volume). With the converter's volume limits 5 ... 1000 many supercells
// are admitted, and one that indexes an alien is nearly always found. So the ranking
// is checked on its own terms: the true lattice is stored, every cell above it has a strictly
// higher quality by an independent count (hence indexes an alien), none below it a higher
// one. The whole store is kept (128) for this: the converter's 15 cuts the list above the
// true cell for the centred cubic cells, whose small volume admits the most supercells.
// With volume limits that exclude every multiple and sub-multiple of the true volume (a user
// who knows the cell volume from the density), no supercell can be stored, and the true
// cell must come out best.
enum class AlienLimits { Converter, AroundTrueVolume };

struct AlienCase {
  int family;
  AlienLimits limits;
};

class GroundTruthAliens : public TempFolderTest, public ::testing::WithParamInterface<AlienCase> {};

TEST_P(GroundTruthAliens, RankingHoldsByItsOwnDefinition) {
  const double c = 0.16;
  const int maxIndex = 20;
  const CaseInput in = MakeInput({GetParam().family, Difficulty::Aliens, 1});
  const double V0 = std::fabs(DET3(in.A));
  std::string limits = "5.0 1000.0";
  if (GetParam().limits == AlienLimits::AroundTrueVolume)
    limits = mirvo::fio::FormatF(0.7 * V0, 12, 3) + mirvo::fio::FormatF(1.4 * V0, 12, 3);
  WriteFile("case.idx", test::IdxText(in.g, ConverterKeys(1, limits) + " _MaxNumberOfSavedBases\n 128\n"));
  test::InProcessRun r;
  test::RunFile(r, "case.idx");
  ASSERT_EQ(r.status, 0) << r.console.str();
  const SolutionStore& st = r.run.store;
  ASSERT_GT(st.SolutionCount, 0);

  std::vector<Support> support;
  for (int k = 0; k < st.SolutionCount; ++k) {
    support.push_back(CountSupport(st.SavedBasis[k], in, c, maxIndex));
    EXPECT_EQ(st.TightCount[k], support[k].tight) << "solution " << k + 1;
    EXPECT_EQ(st.LooseCount[k], support[k].loose) << "solution " << k + 1;
  }
  // The true lattice; the refinement may pull a stored cell a few percent towards an alien
  // (an alien within twice the criterion enters the fit), hence the tolerance 0.1 on the
  // integer relation, far from the 0.5 that would make it ambiguous.
  int t = 0;
  while (t < st.SolutionCount && !test::SameLatticeExactly(in.A, st.SavedBasis[t], 0.1)) ++t;
  ASSERT_LT(t, st.SolutionCount) << "true lattice (volume " << V0 << ") not among the " << st.SolutionCount
                                 << " stored solutions; best volume " << std::fabs(DET3(st.SavedBasis[0]));
  const int lattice = int(std::count(in.alien.begin(), in.alien.end(), false));
  EXPECT_EQ(support[t].latticeTight, lattice) << "the true cell misses true reflections";
  for (int k = 0; k < t; ++k) {
    EXPECT_GT(support[k].Score(), support[t].Score())
        << "solution " << k + 1 << " (volume " << std::fabs(DET3(st.SavedBasis[k]))
        << ") ranked above the true cell, solution " << t + 1;
    EXPECT_GE(support[k].aliensLoose, 1) << "solution " << k + 1;
  }
  for (int k = t + 1; k < st.SolutionCount; ++k) {
    EXPECT_LE(support[k].Score(), support[t].Score()) << "solution " << k + 1 << " ranked below the true cell";
    if (support[k].Score() == support[t].Score()) {
      EXPECT_GE(std::fabs(DET3(st.SavedBasis[k])), std::fabs(DET3(st.SavedBasis[t]))) << "solution " << k + 1;
    }
  }
  if (GetParam().limits == AlienLimits::AroundTrueVolume) {
    EXPECT_EQ(t, 0) << "best volume " << std::fabs(DET3(st.SavedBasis[0]));
  }
}

std::vector<AlienCase> AlienCases() {
  std::vector<AlienCase> v;
  for (int f = 0; f < 8; ++f)
    for (AlienLimits l : {AlienLimits::Converter, AlienLimits::AroundTrueVolume}) v.push_back({f, l});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Families, GroundTruthAliens, ::testing::ValuesIn(AlienCases()), [](const auto& info) {
  return std::string(kFamilies[info.param.family].name) +
         (info.param.limits == AlienLimits::Converter ? "_ConverterLimits" : "_LimitsAroundTrueVolume");
});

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
    ::testing::Values(ThreadCase{6, ""},
                      ThreadCase{7, " _MinMaxVolumeOfPrimitiveCell\n 100.0 300.0\n _ExtentOfTheSearch\n 3\n"},
                      ThreadCase{3, " _MinMaxVolumeOfPrimitiveCell\n 5.0 1000.0\n _ExtentOfTheSearch\n 1\n"}),
    [](const auto& info) { return std::string(kFamilies[info.param.family].name); });

}  // namespace
}  // namespace tessal
