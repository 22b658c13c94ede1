// The orientation search (Falvon2): synthetic patterns of cubic, hexagonal and orthorhombic
// crystals at random orientations, with noise and foreign axes, found back modulo symmetry; the
// job reader, the result file, and the program.
#include "outside/falvon2/orientation_job.h"
#include "outside/falvon2/orientation_search.h"

#include "common/exchange_files.h"
#include "common/text_item_reader.h"
#include "outside/brisolt2/reflection_families.h"
#include "outside/pendrax1/laue_rotations.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>

namespace mirvo::outside {
namespace {

using la::Mat3;
using la::Vec3;
using test::CellBasis;

enum class Crystal { CubicFcc, Hexagonal, Orthorhombic };

// The job of a crystal as the chain builds it: its Laue group's rotations and the 40 families of
// lowest |g| among the allowed reflections. The orthorhombic axes have no simple ratio, which
// would make a turn by 90° map many reflection directions onto others.
OrientationJob CrystalJob(Crystal crystal) {
  OrientationJob job;
  int group = 1;
  switch (crystal) {
    case Crystal::CubicFcc:
      job.LatticeBasis = CellBasis(3.61, 3.61, 3.61, 90, 90, 90), group = 1;
      break;
    case Crystal::Hexagonal:
      job.LatticeBasis = CellBasis(3.21, 3.21, 5.21, 90, 90, 120), group = 3;
      break;
    case Crystal::Orthorhombic:
      job.LatticeBasis = CellBasis(4.23, 5.17, 6.71, 90, 90, 90), group = 9;
      break;
  }
  job.Operations = ProperRotations(LaueGroupAt(group), job.LatticeBasis, 0.01).Operations;
  std::vector<core::Hkl> listed;
  for (const core::Hkl& h : test::IndexRange(job.LatticeBasis, 10)) {
    const bool fcc = (h[0] + h[1]) % 2 == 0 && (h[1] + h[2]) % 2 == 0;
    if (crystal != Crystal::CubicFcc || fcc) listed.push_back(h);
  }
  for (const ReflectionFamily& f : ReduceToFamilies(listed, job.LatticeBasis, job.Operations))
    job.Families.push_back(f.Representative);
  job.Strategy = 3;
  job.P1 = 3;
  job.P2 = 3;
  return job;
}

// Cone axes of `lines` reflections of distinct families of the job at orientation G (microscope →
// crystal) in the detector frame (the microscope frame inverted), each turned by noise (root mean
// square angle), plus `foreign` random axes; no two axes within 5° of each other. Distinct
// families keep six axes from all lying along the cell's axes, where a turn by 90° would index
// them as well.
void AddAxes(OrientationJob& job, const Mat3& G, int lines, int foreign, double noiseDegrees, std::mt19937& random) {
  const Mat3 reciprocal = core::MatInverse3(job.LatticeBasis);
  std::uniform_int_distribution<std::size_t> family(0, job.Families.size() - 1);
  std::uniform_int_distribution<std::size_t> operation(0, job.Operations.size() - 1);
  std::bernoulli_distribution flip(0.5);
  const auto farFromOthers = [&](const Vec3& u) {
    for (const Vec3& v : job.Axes)
      if (std::fabs(la::Dot(u, v)) > std::cos(5 * la::kDegree)) return false;
    return true;
  };
  std::vector<char> used(job.Families.size(), 0);
  int made = 0;
  while (made < lines) {
    const std::size_t f = family(random);
    if (used[f]) continue;
    core::Vec3 g;
    core::MillerToReciprocal(reciprocal, job.Families[f], g);
    g = la::MatVec(job.Operations[operation(random)], g);
    const Vec3 microscope = la::MatTVec(G, g);
    const double n = la::Norm(microscope) * (flip(random) ? 1 : -1);
    Vec3 u{-microscope[0] / n, -microscope[1] / n, -microscope[2] / n};
    u = test::Jittered(u, noiseDegrees * la::kDegree, random);
    if (farFromOthers(u)) job.Axes.push_back(u), ++made, used[f] = 1;
  }
  for (int k = 0; k < foreign;) {
    const Vec3 u = test::RandomUnitVector(random);
    if (farFromOthers(u)) job.Axes.push_back(u), ++k;
  }
  std::shuffle(job.Axes.begin(), job.Axes.end(), random);
}

struct SearchCase {
  const char* name;
  Crystal crystal;
  int lines;
  int foreign;
  unsigned seed;
};

std::string PrintCase(const testing::TestParamInfo<SearchCase>& info) { return info.param.name; }

const SearchCase kSearchCases[] = {
    {"cubic_6_axes", Crystal::CubicFcc, 6, 0, 11},
    {"cubic_12_axes", Crystal::CubicFcc, 12, 0, 12},
    {"cubic_32_axes", Crystal::CubicFcc, 32, 0, 13},
    {"cubic_10_axes_2_foreign", Crystal::CubicFcc, 10, 2, 14},
    {"hexagonal_6_axes", Crystal::Hexagonal, 6, 0, 21},
    {"hexagonal_12_axes", Crystal::Hexagonal, 12, 0, 22},
    {"hexagonal_32_axes", Crystal::Hexagonal, 32, 0, 23},
    {"hexagonal_10_axes_2_foreign", Crystal::Hexagonal, 10, 2, 24},
    {"orthorhombic_6_axes", Crystal::Orthorhombic, 6, 0, 31},
    {"orthorhombic_12_axes", Crystal::Orthorhombic, 12, 0, 32},
    {"orthorhombic_32_axes", Crystal::Orthorhombic, 32, 0, 33},
    {"orthorhombic_10_axes_2_foreign", Crystal::Orthorhombic, 10, 2, 34},
};

class OrientationSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(OrientationSearch, FindsTheOrientationModuloSymmetry) {
  const SearchCase& c = GetParam();
  for (int trial = 0; trial < 3; ++trial) {
    std::mt19937 random(c.seed * 100 + trial);
    OrientationJob job = CrystalJob(c.crystal);
    const Mat3 truth = test::RandomRotation(random);
    AddAxes(job, truth, c.lines, c.foreign, 0.2, random);
    const OrientationResult result = SearchOrientation(job);
    ASSERT_TRUE(result.Found) << "trial " << trial;
    EXPECT_LT(test::MisorientationDegrees(result.G, truth, job.Operations), 0.3) << "trial " << trial;
    EXPECT_GE(result.Indexed, c.lines) << "trial " << trial;
    EXPECT_EQ(result.LineCount, c.lines + c.foreign);
    // The angles are those of the matrix.
    const Mat3 fromAngles =
        core::EulerToMatrix(result.EulerDegrees[0] * la::kDegree, result.EulerDegrees[1] * la::kDegree,
                            result.EulerDegrees[2] * la::kDegree);
    EXPECT_LT(test::MisorientationDegrees(fromAngles, result.G, {la::Identity<3>()}), 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(SyntheticPatterns, OrientationSearch, testing::ValuesIn(kSearchCases), PrintCase);

TEST(OrientationSearchLimits, TooFewMatchingAxesGiveNoOrientation) {
  std::mt19937 random(5);
  OrientationJob two = CrystalJob(Crystal::CubicFcc);
  AddAxes(two, test::RandomRotation(random), 2, 0, 0.0, random);
  EXPECT_FALSE(SearchOrientation(two).Found);

  // Eight random axes of no crystal in particular: fewer than half fit any one orientation
  // within a tolerance of 0.3°.
  OrientationJob strangers = CrystalJob(Crystal::Orthorhombic);
  strangers.P1 = strangers.P2 = 0.3;
  AddAxes(strangers, la::Identity<3>(), 0, 8, 0.0, random);
  const OrientationResult none = SearchOrientation(strangers);
  EXPECT_FALSE(none.Found) << none.Indexed;
  EXPECT_EQ(none.EulerDegrees, (Vec3{-1, -1, -1}));
}

// Strategy 1 seeds the search with fewer pairs, yet finds a clean pattern as well.
TEST(OrientationSearchStrategies, AllFindACleanPattern) {
  for (int strategy = 1; strategy <= 4; ++strategy) {
    std::mt19937 random(40 + strategy);
    OrientationJob job = CrystalJob(Crystal::CubicFcc);
    job.Strategy = strategy;
    const Mat3 truth = test::RandomRotation(random);
    AddAxes(job, truth, 12, 0, 0.1, random);
    const OrientationResult result = SearchOrientation(job);
    ASSERT_TRUE(result.Found) << strategy;
    EXPECT_LT(test::MisorientationDegrees(result.G, truth, job.Operations), 0.2) << strategy;
  }
}

// A job as the main program writes it, with the key that has two leading blanks and values that
// run over several lines.
constexpr char kSmallJob[] =
    " ###################################################################\r\n"
    " #                                                                 #\r\n"
    " #  This is a MirvoCalc-based data file for the program Falvon2.   #\r\n"
    " #                                                                 #\r\n"
    " ###################################################################\r\n"
    " \r\n"
    " _LatticeBasis\r\n"
    "4.0000000E00 0.000000E00 0.000000E00\r\n"
    "0.000000E00 4.0000000E00 0.000000E00\r\n"
    "0.000000E00 0.000000E00 4.0000000E00\r\n"
    " \r\n"
    " _NumberOfFamiliesOfReflectingPlanes\r\n"
    "    3 \r\n"
    " \r\n"
    " _FamiliesOfReflectingPlanes\r\n"
    "  1  0  0 \r\n"
    "  1  1  0 \r\n"
    "  1  1  1 \r\n"
    " \r\n"
    "  _NumberOfSymmetryOperations\r\n"
    " 2 \r\n"
    " \r\n"
    " _SymmetryOperations\r\n"
    "0.000000E00 0.000000E00 1.00000000E00 0.000000E00\r\n"
    "0.000000E00 0.000000E00 1.00000000E00 9.00000000E+01\r\n"
    " \r\n"
    " _IndexingStrategy\r\n"
    "    3 \r\n"
    " \r\n"
    " _ParametersOfStrategy\r\n"
    "   3.00000000E00 2.50000000E00\r\n"
    " \r\n"
    " _PrintComputationTime\r\n"
    "    0\r\n"
    "  \r\n"
    " _NumberOfPatterns\r\n"
    "    1\r\n"
    "  \r\n"
    " _PatternData\r\n"
    " Pattern no 1\r\n"
    "    4 \r\n"
    "0.000000E00 -1.00000000E00 0.000000E00\r\n"
    "-1.00000000E00 0.000000E00 0.000000E00\r\n"
    "7.07106769E-01 7.07106769E-01 0.000000E00\r\n"
    "5.77350259E-01 5.77350259E-01 5.77350259E-01\r\n";

TEST(OrientationJobReader, ReadsTheMainProgramsLayout) {
  const OrientationJob job = ParseOrientationJob(kSmallJob);
  EXPECT_EQ(job.LatticeBasis[1][1], 4.0);
  ASSERT_EQ(job.Families.size(), 3u);
  EXPECT_EQ(job.Families[2], (core::Hkl{1, 1, 1}));
  ASSERT_EQ(job.Operations.size(), 2u);
  // (axis z, 90°) stands for the frame rotation R(z, 90°)ᵀ: x goes to −y.
  const Vec3 x = la::MatVec(job.Operations[1], {1, 0, 0});
  EXPECT_NEAR(x[0], 0, 1e-7);
  EXPECT_NEAR(x[1], -1, 1e-7);
  EXPECT_EQ(job.Strategy, 3);
  EXPECT_DOUBLE_EQ(job.P2, 2.5);
  ASSERT_EQ(job.Axes.size(), 4u);
  EXPECT_NEAR(la::Norm(job.Axes[2]), 1.0, 1e-15);
}

// The small job with each of the texts replaced.
std::string SmallJobWith(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string text = kSmallJob;
  for (const auto& [from, to] : edits) text.replace(text.find(from), from.size(), to);
  return text;
}

constexpr char kTolerances[] = "   3.00000000E00 2.50000000E00";
constexpr char kDiagonalLattice[] =
    "4.0000000E00 0.000000E00 0.000000E00\r\n0.000000E00 4.0000000E00 0.000000E00\r\n0.000000E00 0.000000E00 "
    "4.0000000E00";
constexpr char kLastAxis[] = "5.77350259E-01 5.77350259E-01 5.77350259E-01";

// Values the search cannot honour: a tolerance far below what single-precision axes resolve,
// which would need more grid cells than an int counts; vectors whose length or volume lies beyond
// the range of doubles (a sum of squares that overflows would make such an axis a zero direction);
// more lines than the search can pair.
const std::string kMinuteTolerances = SmallJobWith({{kTolerances, "   1e-300 1e-300"}});
const std::string kAxisBeyondTheRange = SmallJobWith({{kLastAxis, "1.5e308 1.5e308 1.5e308"}});
const std::string kLatticeVolumeBeyondTheRange =
    SmallJobWith({{kDiagonalLattice, "1e200 0 0\r\n0 1e200 0\r\n0 0 1e200"}});
// A volume of 1, but the reciprocal vector of (2147483647 0 0) is 2147483647e300 long.
const std::string kFamilyBeyondTheRange = SmallJobWith(
    {{kDiagonalLattice, "1e-300 0 0\r\n0 1e150 0\r\n0 0 1e150"}, {"  1  0  0 \r\n", "  2147483647  0  0 \r\n"}});
const std::string kRotationAxisBeyondTheRange =
    SmallJobWith({{"0.000000E00 0.000000E00 1.00000000E00 9.00000000E+01", "1.5e308 1.5e308 1.5e308 9.00000000E+01"}});
const std::string kMoreLinesThanTheSearchPairs =
    SmallJobWith({{"    4 \r\n", "    " + std::to_string(kMaxLines + 1) + " \r\n"}});

// The first `count` indices (h k l) of no common divisor, the first non-zero one positive: no two
// of them share a direction, so that each is a family of its own even without symmetry.
std::vector<core::Hkl> DistinctIndices(int count) {
  std::vector<core::Hkl> indices;
  for (int h = 0; h <= 9; ++h)
    for (int k = -9; k <= 9; ++k)
      for (int l = -9; l <= 9; ++l) {
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first > 0 && std::gcd(std::gcd(h, std::abs(k)), std::abs(l)) == 1 &&
            static_cast<int>(indices.size()) < count)
          indices.push_back({h, k, l});
      }
  return indices;
}

// `count` unit vectors spread over the sphere (a Fibonacci lattice), nine digits each.
std::vector<Vec3> SpreadAxes(int count) {
  std::vector<Vec3> axes;
  for (int i = 0; i < count; ++i) {
    const double z = 1 - 2 * (i + 0.5) / count, rho = std::sqrt(1 - z * z), phi = 2.399963229728653 * i;
    axes.push_back({rho * std::cos(phi), rho * std::sin(phi), z});
  }
  return axes;
}

// The small job with these families and these axes in place of its own.
std::string SmallJobWithLists(const std::vector<core::Hkl>& families, const std::vector<Vec3>& axes) {
  std::string familyLines, axisLines;
  for (const core::Hkl& h : families)
    familyLines += " " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + "\r\n";
  for (const Vec3& u : axes) {
    char line[80];
    std::snprintf(line, sizeof line, "%.9f %.9f %.9f\r\n", u[0], u[1], u[2]);
    axisLines += line;
  }
  const std::string job =
      SmallJobWith({{" _NumberOfFamiliesOfReflectingPlanes\r\n    3 \r\n",
                     " _NumberOfFamiliesOfReflectingPlanes\r\n    " + std::to_string(families.size()) + " \r\n"},
                    {"  1  0  0 \r\n  1  1  0 \r\n  1  1  1 \r\n", familyLines}});
  return job.substr(0, job.find(" Pattern no 1\r\n")) + " Pattern no 1\r\n" + std::to_string(axes.size()) + "\r\n" +
         axisLines;
}

// A job the size of the largest the reader takes, padded with blank records before its axes.
std::string JobOfSize(std::size_t size) {
  const std::string job = kSmallJob;
  const std::size_t at = job.find(" _PatternData");
  return job.substr(0, at) + std::string(size - job.size(), ' ') + job.substr(at);
}

// The most families and lines the reader takes, or one more of either: 999 families without
// symmetry and 1000 axes, and a job file of exactly the largest size.
const std::string kMostFamiliesAndLines = SmallJobWithLists(DistinctIndices(kMaxFamilies), SpreadAxes(kMaxLines));
const std::string kOneFamilyTooMany = SmallJobWithLists(DistinctIndices(kMaxFamilies + 1), SpreadAxes(4));
const std::string kLargestJobFile = JobOfSize(kMaxJobBytes);
const std::string kJobFileTooLarge = JobOfSize(kMaxJobBytes + 1);

std::string WithStrategy(std::string job, int strategy) {
  const std::string key = " _IndexingStrategy\r\n    ";
  job[job.find(key) + key.size()] = static_cast<char>('0' + strategy);
  return job;
}
const std::string kEveryPairOfFortyLinesWithTheMostFamilies =
    WithStrategy(SmallJobWithLists(DistinctIndices(kMaxFamilies), SpreadAxes(40)), 4);

TEST(OrientationJobReader, TakesTheLargestJobs) {
  const OrientationJob most = ParseOrientationJob(kMostFamiliesAndLines);
  EXPECT_EQ(most.Families.size(), static_cast<std::size_t>(kMaxFamilies));
  EXPECT_EQ(most.Families.back(), DistinctIndices(kMaxFamilies).back());
  EXPECT_EQ(most.Axes.size(), static_cast<std::size_t>(kMaxLines));
  ASSERT_EQ(kLargestJobFile.size(), kMaxJobBytes);
  EXPECT_EQ(ParseOrientationJob(kLargestJobFile).Axes.size(), 4u);
}

TEST(OrientationJobReader, RefusesDamagedJobs) {
  const std::string job = kSmallJob;
  const auto replaced = [](const std::string& from, const std::string& to) { return SmallJobWith({{from, to}}); };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a missing key", replaced(" _IndexingStrategy\r\n", " _Strategy\r\n")},
      {"two patterns", replaced(" _NumberOfPatterns\r\n    1", " _NumberOfPatterns\r\n    2")},
      {"fewer axes than the count", replaced("    4 \r\n", "    5 \r\n")},
      {"a strategy out of range", replaced(" _IndexingStrategy\r\n    3", " _IndexingStrategy\r\n    7")},
      {"a value that is no number", replaced("2.50000000E00", "two")},
      {"a zero axis", replaced("-1.00000000E00 0.000000E00 0.000000E00", "0 0 0")},
      {"minute tolerances", kMinuteTolerances},
      {"a tolerance just below the smallest", replaced(kTolerances, "   3 9.9e-5")},
      {"a tolerance above a right angle", replaced(kTolerances, "   90.001 3")},
      {"an axis whose length lies beyond the range", kAxisBeyondTheRange},
      {"an axis of twice the unit length", replaced("-1.00000000E00 0.000000E00 0.000000E00", "-2 0 0")},
      {"an axis of a thousandth less than the unit length",
       replaced("-1.00000000E00 0.000000E00 0.000000E00", "-0.9989 0 0")},
      {"lattice vectors whose volume lies beyond the range", kLatticeVolumeBeyondTheRange},
      {"a family whose reciprocal vector lies beyond the range", kFamilyBeyondTheRange},
      {"a rotation axis whose length lies beyond the range", kRotationAxisBeyondTheRange},
      {"more lines than the search pairs", kMoreLinesThanTheSearchPairs},
      {"more families than the search takes", kOneFamilyTooMany},
      {"a file larger than any job", kJobFileTooLarge},
      // "5.77350259E-01" cut to "5.77350259E-0" would read as a number ten times as large.
      {"a job cut inside its last number", job.substr(0, job.size() - 3)},
  };
  for (const auto& c : cases) EXPECT_THROW(ParseOrientationJob(c.text), OrientationJobError) << c.what;
}

// The search counts its work and stops at the bound: a pattern searched with a bound of exactly
// the work it did is found as without a bound, with half of it refused after the same line pairs
// on every run, for the count depends on the job alone (no clock).
TEST(OrientationSearchWork, IsCountedAndBounded) {
  std::mt19937 random(71);
  OrientationJob job = CrystalJob(Crystal::CubicFcc);
  job.Strategy = 4;
  AddAxes(job, test::RandomRotation(random), 12, 2, 0.1, random);
  const OrientationResult free = SearchOrientation(job);
  ASSERT_TRUE(free.Found);
  ASSERT_GT(free.Work, 0);
  EXPECT_LT(free.Work, kSearchWork / 20) << "a pattern of the main program's size, every line pair";
  const OrientationResult bounded = SearchOrientation(job, {}, free.Work);
  EXPECT_EQ(bounded.G, free.G);
  EXPECT_EQ(bounded.Work, free.Work);

  std::vector<int> reached;
  for (int run = 0; run < 2; ++run) {
    int done = -1, total = -1;
    EXPECT_THROW(SearchOrientation(
                     job, [&](int d, int t) { done = d, total = t; }, free.Work / 2),
                 SearchWorkError);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, total);
    reached.push_back(done);
  }
  EXPECT_EQ(reached[0], reached[1]);
}

// Jobs that would take the search minutes or gigabytes, refused before a single orientation is
// tried (no progress is told), and jobs beyond the reader's limits made otherwise.
TEST(OrientationSearchWork, RefusesWhatItCannotSearchWithinTheBound) {
  const OrientationJob mostFamilies = ParseOrientationJob(kEveryPairOfFortyLinesWithTheMostFamilies);
  bool told = false;
  EXPECT_THROW(SearchOrientation(mostFamilies, [&](int, int) { told = true; }), SearchWorkError);
  EXPECT_FALSE(told);

  OrientationJob tooManyFamilies = mostFamilies;
  tooManyFamilies.Families = DistinctIndices(kMaxFamilies + 1);
  EXPECT_THROW(SearchOrientation(tooManyFamilies), SearchWorkError);
  OrientationJob tooManyLines = CrystalJob(Crystal::CubicFcc);
  tooManyLines.Axes = SpreadAxes(kMaxLines + 1);
  EXPECT_THROW(SearchOrientation(tooManyLines), SearchWorkError);
}

// Families listed twice or as a multiple of another ((2 2 0) after (1 1 0)) add no direction: the
// search is the same to the bit.
TEST(OrientationSearch, RepeatedFamiliesChangeNothing) {
  std::mt19937 random(73);
  OrientationJob job = CrystalJob(Crystal::Hexagonal);
  AddAxes(job, test::RandomRotation(random), 10, 1, 0.2, random);
  OrientationJob repeated = job;
  for (std::size_t f = 0; f < job.Families.size(); f += 3) {
    const core::Hkl& h = job.Families[f];
    repeated.Families.push_back(h);
    repeated.Families.push_back({2 * h[0], 2 * h[1], 2 * h[2]});
  }
  const OrientationResult once = SearchOrientation(job), twice = SearchOrientation(repeated);
  ASSERT_TRUE(once.Found);
  EXPECT_EQ(twice.G, once.G);
  EXPECT_EQ(twice.Indexed, once.Indexed);
  EXPECT_EQ(twice.MeanDeviation, once.MeanDeviation);
}

class Falvon2Program : public test::TempFolderTest {};

// The main program skips eight items and reads an integer and three angles.
Vec3 ReadResultAngles(int* indexed) {
  TextItemReader file = TextItemReader::OpenFile("Falvon2_fv2.res", kOrientationResultMaxBytes);
  file.SkipItems(8);
  *indexed = file.ReadInt32();
  Vec3 angles;
  for (double& a : angles) a = file.ReadDouble();
  return angles;
}

TEST_F(Falvon2Program, WritesTheOrientationOfTheJob) {
  test::WriteFile("Falvon2.fv2", kSmallJob);
  const test::ProgramRun run = test::RunProgram("Falvon2", {"Falvon2.fv2"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  int indexed = 0;
  const Vec3 angles = ReadResultAngles(&indexed);
  EXPECT_EQ(indexed, 4);
  const OrientationJob job = ParseOrientationJob(kSmallJob);
  const Mat3 G = core::EulerToMatrix(angles[0] * la::kDegree, angles[1] * la::kDegree, angles[2] * la::kDegree);
  for (double d : AxisDeviations(job, G)) EXPECT_LT(d, 1e-3);
  EXPECT_EQ(test::ReadFile("Falvon2_fv2.res").find(','), std::string::npos);
}

TEST_F(Falvon2Program, WritesMinusOnesWhenNothingFits) {
  std::string job = kSmallJob;
  const std::string axes = "    4 \r\n";
  job = job.substr(0, job.find(axes)) + "    2 \r\n0 0 1\r\n1 0 0\r\n";
  test::WriteFile("Falvon2.fv2", job);
  const test::ProgramRun run = test::RunProgram("Falvon2", {"Falvon2.fv2"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  int indexed = -5;
  EXPECT_EQ(ReadResultAngles(&indexed), (Vec3{-1, -1, -1}));
  EXPECT_EQ(indexed, 0);
}

TEST_F(Falvon2Program, FailsWithoutResultOnADamagedJob) {
  test::WriteFile("Falvon2.fv2", std::string(kSmallJob).substr(0, 400));
  EXPECT_EQ(test::RunProgram("Falvon2", {"Falvon2.fv2"}).exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists("Falvon2_fv2.res"));
  EXPECT_EQ(test::RunProgram("Falvon2", {"missing.fv2"}).exit_status, 1);
  EXPECT_EQ(test::RunProgram("Falvon2").exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists("Falvon2_fv2.res"));
}

// The progress a search tells: Done from 0 up by one per line pair, Total the pairs chosen (every
// pair of well spread axes with strategy 4, which never stops early; at most 40 with strategy 3).
TEST(OrientationSearchProgress, CountsTheLinePairsSearched) {
  for (int strategy : {3, 4}) {
    std::mt19937 random(60 + strategy);
    OrientationJob job = CrystalJob(Crystal::CubicFcc);
    job.Strategy = strategy;
    AddAxes(job, test::RandomRotation(random), 12, 0, 0.1, random);
    std::vector<std::pair<int, int>> calls;
    const OrientationResult result =
        SearchOrientation(job, [&](int done, int total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(result.Found) << strategy;
    ASSERT_GE(calls.size(), 2u) << strategy;
    const int total = calls.front().second;
    EXPECT_EQ(total, strategy == 4 ? 66 : 40) << strategy;
    for (std::size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(calls[k], std::make_pair(static_cast<int>(k), total));
    if (strategy == 4) {
      EXPECT_EQ(calls.back().first, 66);
    }
  }
}

TEST_F(Falvon2Program, TellsItsProgressOnTheConsole) {
  test::WriteFile("Falvon2.fv2", kSmallJob);
  const test::ProgramRun run = test::RunProgram("Falvon2", {"Falvon2.fv2"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // Four axes make six pairs.
  EXPECT_NE(run.output.find("Falvon2: searching 6 pairs of the 4 lines against 3 families of reflecting planes.\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Falvon2: 3 of 6 line pairs searched.\n"), std::string::npos) << run.output;
  EXPECT_LT(run.output.find("Falvon2: 6 of 6 line pairs searched.\n"), run.output.find("4 of 4 lines indexed"))
      << run.output;
}

// Falvon2 as the chain runs it, in a folder that holds an earlier run's "Falvon2_fv2.res".
std::vector<test::StandInRun> Falvon2RunCases() {
  const std::string job = kSmallJob;
  return {
      {"small_job", {{"Falvon2.fv2", job}}, {"Falvon2.fv2"}, 0, "Falvon2: 4 of 4 lines indexed."},
      {"job_cut_inside_its_last_number",
       {{"Falvon2.fv2", job.substr(0, job.size() - 3)}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Falvon2.fv2 ends inside a record: it may be truncated."},
      {"job_without_its_axes",
       {{"Falvon2.fv2", job.substr(0, job.find(" _PatternData"))}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Falvon2.fv2 has no key _PatternData."},
      {"no_job_file", {}, {"Falvon2.fv2"}, 1, "Falvon2: \"Falvon2.fv2\" cannot be opened."},
      {"no_argument", {{"Falvon2.fv2", job}}, {}, 1, "Falvon2: usage: Falvon2 <job file>"},
      {"minute_tolerances",
       {{"Falvon2.fv2", kMinuteTolerances}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: The parameters of the strategy must lie between 0.0001 and 90 degrees."},
      {"smallest_tolerances",
       {{"Falvon2.fv2", SmallJobWith({{kTolerances, "   1e-4 1e-4"}})}},
       {"Falvon2.fv2"},
       0,
       "Falvon2: 4 of 4 lines indexed."},
      // Its sum of squares overflows (which would turn it into the zero axis); its length does not.
      {"axis_of_huge_components",
       {{"Falvon2.fv2", SmallJobWith({{kLastAxis, "1e308 1e308 1e308"}})}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Cone axis 4 is no unit vector (its length is 1.7320508075688772E+308)."},
      {"axis_beyond_the_range",
       {{"Falvon2.fv2", kAxisBeyondTheRange}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Cone axis 4 is no unit vector (its length is Infinity)."},
      {"lattice_volume_beyond_the_range",
       {{"Falvon2.fv2", kLatticeVolumeBeyondTheRange}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: The lattice vectors of Falvon2.fv2 span a volume beyond the range of numbers."},
      {"family_beyond_the_range",
       {{"Falvon2.fv2", kFamilyBeyondTheRange}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Family 1 has a reciprocal-lattice vector beyond the range of numbers."},
      {"rotation_axis_beyond_the_range",
       {{"Falvon2.fv2", kRotationAxisBeyondTheRange}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Rotation axis 2 is longer than the range of numbers."},
      {"more_lines_than_the_search_pairs",
       {{"Falvon2.fv2", kMoreLinesThanTheSearchPairs}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: The number of lines is 1001; 0 to 1000 are allowed."},
      {"more_families_than_the_search_takes",
       {{"Falvon2.fv2", kOneFamilyTooMany}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: The number of families is 1000; 1 to 999 are allowed."},
      {"job_file_larger_than_any_job",
       {{"Falvon2.fv2", kJobFileTooLarge}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: Falvon2.fv2 is larger than 1024 KB, more than any job of at most 999 families and 1000 lines."},
      // Every one of the 40 lines' pairs (strategy 4) against the 999 families and their 1998
      // directions: more than the bound of work before the first orientation is tried. Searched,
      // it would list 2 million cosines and then try about 10 million orientations a pair.
      {"search_beyond_its_bound",
       {{"Falvon2.fv2", kEveryPairOfFortyLinesWithTheMostFamilies}},
       {"Falvon2.fv2"},
       1,
       "Falvon2: The search would compare each of its "},
  };
}

class Falvon2Runs : public test::TempFolderTest, public testing::WithParamInterface<test::StandInRun> {};

TEST_P(Falvon2Runs, LeaveTheirOwnOutputOrNone) { test::ExpectStandInRun("Falvon2", {"Falvon2_fv2.res"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, Falvon2Runs, testing::ValuesIn(Falvon2RunCases()),
                         [](const testing::TestParamInfo<test::StandInRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mirvo::outside
