// Tests of the reflection-list library against the textbook extinction rules, structure factors
// of ordered alloys and the layout the list's readers need.
#include "core/quintar2.h"

#include "common/exchange_files.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

// Waasmaier–Kirfel record: f0(s) = c + a1·exp(−b1·s²) (the other coefficients zero).
struct Record {
  double a1 = 0, b1 = 0, c = 0;
};

// A table in the layout of f0_WaasKirf.dat with 211 records; record n has f0 = n unless given.
void WriteTable(const std::map<int, Record>& records, int recordCount = 211) {
  std::string text;
  for (int i = 0; i < 89; ++i) text += "#C header line\r\n";
  for (int n = 1; n <= recordCount; ++n) {
    Record r{0, 0, double(n)};
    if (auto it = records.find(n); it != records.end()) r = it->second;
    text += "#S  " + std::to_string(n) + "  X" + std::to_string(n) + "\r\n#N 11\r\n";
    text += "#L a1  a2  a3  a4  a5  c  b1  b2  b3  b4  b5\r\n";
    std::ostringstream numbers;
    numbers.precision(17);
    numbers << r.a1 << "  0  0  0  0  " << r.c << "  " << r.b1 << "  0  0  0  0";
    text += numbers.str() + "\r\n";
  }
  WriteFile("f0_WaasKirf.dat", text);
}

struct Crystal {
  float basis[9] = {};  // first index fastest
  std::int32_t elementCount = 1;
  std::int32_t atomCount[16] = {};
  std::int32_t elementNumbers[16] = {};
  std::vector<float> xyz = std::vector<float>(16 * 128 * 3, 0.0f);
  std::vector<float> occupancy = std::vector<float>(16 * 128, 1.0f);
  std::int32_t maxMiller = 4;
  std::int32_t option = 1;
  float minRatio = 0.0f;
  float wavelength = 1.54061f;

  void Cubic(float a) {
    std::fill(std::begin(basis), std::end(basis), 0.0f);
    basis[0] = basis[4] = basis[8] = a;
  }
  // Element e (0-based) gets the atoms, each at fractional (x, y, z).
  void Atoms(int e, int number, const std::vector<std::array<float, 3>>& positions, float occ = 1.0f) {
    elementNumbers[e] = number;
    atomCount[e] = static_cast<int>(positions.size());
    for (std::size_t a = 0; a < positions.size(); ++a) {
      for (int k = 0; k < 3; ++k) xyz[e + 16 * a + 2048 * k] = positions[a][k];
      occupancy[e + 16 * a] = occ;
    }
  }
  int Create() const {
    return Create_Quintar_2(basis, &elementCount, atomCount, elementNumbers, xyz.data(), occupancy.data(), &maxMiller,
                            &option, &minRatio, &wavelength);
  }
};

const std::vector<std::array<float, 3>> kFcc = {{0, 0, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}};

std::vector<std::array<float, 3>> Diamond() {
  auto atoms = kFcc;
  for (const auto& p : kFcc) atoms.push_back({p[0] + 0.25f, p[1] + 0.25f, p[2] + 0.25f});
  return atoms;
}

struct ListEntry {
  int h, k, l;
  double d, ratio;
};

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Parses "List.HKL" and checks every rule its readers rely on; fails the test otherwise.
std::vector<ListEntry> ReadCheckedList() {
  const std::string text = ReadFile(mirvo::kListHkl);
  EXPECT_EQ(text.find(','), std::string::npos) << "a comma would end a text item early";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line does not end in CR LF";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos);
    start = end + 2;
  }
  std::vector<ListEntry> entries;
  if (lines.size() < 3) {
    ADD_FAILURE() << "no header";
    return entries;
  }
  EXPECT_FALSE(IsBlank(lines[0]));
  EXPECT_FALSE(IsBlank(lines[2]));
  std::istringstream second(lines[1]);
  int n = -1;
  std::string rest;
  second >> n;
  std::getline(second, rest);
  EXPECT_FALSE(IsBlank(rest)) << "line 2 needs text after N";
  EXPECT_EQ(static_cast<int>(lines.size()) - 3, n) << "N must match the entry lines";
  std::set<std::array<int, 3>> seen;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::istringstream line(lines[i]);
    ListEntry e{};
    line >> e.h >> e.k >> e.l;
    EXPECT_TRUE(line) << "entry " << lines[i];
    std::string after;
    std::getline(line, after);
    EXPECT_FALSE(IsBlank(after)) << "entry needs text after l: " << lines[i];
    std::istringstream values(after);
    values >> e.d >> e.ratio;
    EXPECT_FALSE(e.h == 0 && e.k == 0 && e.l == 0);
    EXPECT_EQ(seen.count({-e.h, -e.k, -e.l}), 0u) << "both members of a Friedel pair listed";
    seen.insert({e.h, e.k, e.l});
    entries.push_back(e);
  }
  return entries;
}

std::array<int, 3> Family(const ListEntry& e) {
  std::array<int, 3> f = {std::abs(e.h), std::abs(e.k), std::abs(e.l)};
  std::sort(f.begin(), f.end(), std::greater<>());
  return f;
}

class Quintar2 : public TempFolderTest {};

TEST_F(Quintar2, FaceCentredCubicListsOnlyUnmixedIndices) {
  WriteTable({});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  const auto entries = ReadCheckedList();
  std::set<std::array<int, 3>> families;
  for (const ListEntry& e : entries) {
    const bool allOdd = e.h % 2 != 0 && e.k % 2 != 0 && e.l % 2 != 0;
    const bool allEven = e.h % 2 == 0 && e.k % 2 == 0 && e.l % 2 == 0;
    EXPECT_TRUE(allOdd || allEven) << e.h << " " << e.k << " " << e.l;
    families.insert(Family(e));
  }
  // Every family with a cone, h² + k² + l² ≤ (2a/λ)² = 22.08, and no other.
  const std::set<std::array<int, 3>> expected = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1},
                                                 {2, 2, 2}, {4, 0, 0}, {3, 3, 1}, {4, 2, 0}};
  EXPECT_EQ(families, expected);
  EXPECT_EQ(entries.size(), 56u);  // the Friedel-unique members of those families
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(Family(entries.front()), (std::array<int, 3>{1, 1, 1}));
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1].ratio, entries[i].ratio);
}

TEST_F(Quintar2, BodyCentredCubicListsOnlyEvenIndexSums) {
  WriteTable({});
  Crystal c;
  c.Cubic(2.87f);
  c.Atoms(0, 26, {{0, 0, 0}, {0.5f, 0.5f, 0.5f}});
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  std::set<std::array<int, 3>> families;
  for (const ListEntry& e : ReadCheckedList()) {
    EXPECT_EQ((e.h + e.k + e.l) % 2, 0) << e.h << " " << e.k << " " << e.l;
    families.insert(Family(e));
  }
  EXPECT_TRUE(families.count({1, 1, 0}));
  EXPECT_TRUE(families.count({2, 0, 0}));
  EXPECT_FALSE(families.count({1, 0, 0}));
  EXPECT_FALSE(families.count({1, 1, 1}));
}

TEST_F(Quintar2, DiamondHas111ButNeither200Nor222) {
  WriteTable({});
  Crystal c;
  c.Cubic(3.567f);
  c.Atoms(0, 6, Diamond());
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  std::set<std::array<int, 3>> families;
  for (const ListEntry& e : ReadCheckedList()) families.insert(Family(e));
  EXPECT_TRUE(families.count({1, 1, 1}));
  EXPECT_TRUE(families.count({2, 2, 0}));
  EXPECT_TRUE(families.count({4, 0, 0}));
  EXPECT_FALSE(families.count({2, 0, 0}));
  EXPECT_FALSE(families.count({2, 2, 2}));  // within reach (λ|g|/2 = 0.75), but extinct
}

TEST_F(Quintar2, IntensityRatiosFollowTheScatteringFactorCurve) {
  // f0(s) = 1 + 10·exp(−2 s²): for a one-element FCC cell every allowed F is 4·f0(s), so
  // I/Imax = (f0(s)/f0(s_111))².
  WriteTable({{29, {10, 2, 1}}});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  auto f0 = [](double s) { return 1 + 10 * std::exp(-2 * s * s); };
  const double s111 = std::sqrt(3.0) / (2 * 3.62f);
  for (const ListEntry& e : ReadCheckedList()) {
    const double s = std::sqrt(double(e.h * e.h + e.k * e.k + e.l * e.l)) / (2 * 3.62f);
    EXPECT_NEAR(e.ratio, std::pow(f0(s) / f0(s111), 2), 1.5e-6) << e.h << " " << e.k << " " << e.l;
    EXPECT_NEAR(e.d, 1 / (2 * s), 1e-5);
  }
}

TEST_F(Quintar2, OrderedAlloyGivesWeightedSuperlatticeReflections) {
  // L1₂ order (Cu₃Au type): A at the corner, B on the face centres. Fundamental reflections have
  // F = occ·f_A + 3 f_B, superlattice (mixed) ones F = occ·f_A − f_B.
  struct Case {
    float occupancyA;
    double fundamental, superlattice;
  };
  for (const Case& k : {Case{1.0f, 79 + 3 * 29, 79 - 29}, Case{0.5f, 39.5 + 3 * 29, 39.5 - 29}}) {
    WriteTable({{1, {0, 0, 79}}, {2, {0, 0, 29}}});
    Crystal c;
    c.Cubic(3.75f);
    c.elementCount = 2;
    c.Atoms(0, 1, {{0, 0, 0}}, k.occupancyA);
    c.Atoms(1, 2, {{0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}});
    ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
    const double expected = std::pow(k.superlattice / k.fundamental, 2);
    bool sawSuperlattice = false;
    for (const ListEntry& e : ReadCheckedList()) {
      const bool unmixed = (e.h % 2 == 0) == (e.k % 2 == 0) && (e.k % 2 == 0) == (e.l % 2 == 0);
      EXPECT_NEAR(e.ratio, unmixed ? 1.0 : expected, 1e-6) << e.h << " " << e.k << " " << e.l;
      sawSuperlattice = sawSuperlattice || !unmixed;
    }
    EXPECT_TRUE(sawSuperlattice);
  }
}

TEST_F(Quintar2, KeepsOnlyEntriesAboveTheRatioInAFixedOrder) {
  WriteTable({{29, {10, 2, 1}}});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  c.minRatio = 0.5f;
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  const auto entries = ReadCheckedList();
  ASSERT_FALSE(entries.empty());
  for (const ListEntry& e : entries) EXPECT_GE(e.ratio, 0.5 - 1e-6);
  const std::string first = ReadFile(mirvo::kListHkl);
  ASSERT_EQ(c.Create(), 0);
  EXPECT_EQ(ReadFile(mirvo::kListHkl), first) << "the order must not change between builds";
  // Within the {111} family (equal intensities) the tie rule orders h, k, l descending.
  EXPECT_EQ((std::array<int, 3>{entries[0].h, entries[0].k, entries[0].l}), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ((std::array<int, 3>{entries[3].h, entries[3].k, entries[3].l}), (std::array<int, 3>{1, -1, -1}));
}

TEST_F(Quintar2, IgnoresSlotsBeyondTheCounts) {
  WriteTable({});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  ASSERT_EQ(c.Create(), 0);
  const std::string clean = ReadFile(mirvo::kListHkl);
  c.Atoms(1, 999, {{0.1f, 0.2f, 0.3f}});  // element slot 2, not counted
  c.xyz[0 + 16 * 4] = NAN;                // atom 5 of element 1, not counted
  c.elementNumbers[2] = -7;
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  EXPECT_EQ(ReadFile(mirvo::kListHkl), clean);
}

struct FailureCase {
  const char* name;
  void (*spoil)(Crystal&);
  int tableRecords;    // 0: no table at all
  const char* reason;  // a word the reason must hold
  int status = 1;      // kQuintar2ListTooLong for a list beyond the capacities
};

// The names in the current folder.
std::set<std::string> Names() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

class Quintar2Failure : public TempFolderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Quintar2Failure, WritesNothingAndSaysWhy) {
  const FailureCase& f = GetParam();
  if (f.tableRecords > 0) WriteTable({}, f.tableRecords);
  const std::set<std::string> before = Names();
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  f.spoil(c);
  EXPECT_EQ(c.Create(), f.status);
  EXPECT_NE(std::string(Quintar2_LastError()).find(f.reason), std::string::npos) << Quintar2_LastError();
  EXPECT_EQ(Names(), before);  // no list, and no temporary of one
}

INSTANTIATE_TEST_SUITE_P(
    Table, Quintar2Failure,
    ::testing::Values(
        FailureCase{"NoTable", [](Crystal&) {}, 0, "missing"}, FailureCase{"ShortTable", [](Crystal&) {}, 150, "short"},
        FailureCase{"ElementWithoutRecord", [](Crystal& c) { c.elementNumbers[0] = 212; }, 211, "no record"},
        FailureCase{"ElementZero", [](Crystal& c) { c.elementNumbers[0] = 0; }, 211, "no record"},
        FailureCase{"CoplanarLattice", [](Crystal& c) { c.basis[8] = 0; }, 211, "coplanar"},
        FailureCase{"NoElements", [](Crystal& c) { c.elementCount = 0; }, 211, "elements"},
        FailureCase{"TooManyAtoms", [](Crystal& c) { c.atomCount[0] = 129; }, 211, "atoms"},
        FailureCase{"AtomNotFinite", [](Crystal& c) { c.xyz[16] = NAN; }, 211, "finite"},
        FailureCase{"NegativeWavelength", [](Crystal& c) { c.wavelength = -1; }, 211, "wavelength"},
        FailureCase{"NoConeAtAll", [](Crystal& c) { c.wavelength = 20; }, 211, "no reflection"},
        FailureCase{"RatioAboveOne", [](Crystal& c) { c.minRatio = 1.5f; }, 211, "smallest intensity ratio"},
        FailureCase{"OverlongList",
                    [](Crystal& c) {
                      c.wavelength = 0.02f;
                      c.maxMiller = 20;
                    },
                    211, "more than 4096", kQuintar2ListTooLong},
        // At 0.02 Å every index up to 40 (|g| ≤ 40·√3/3.62 Å⁻¹) lies far inside the Bragg limit.
        FailureCase{"TooManyWithinReach",
                    [](Crystal& c) {
                      c.wavelength = 0.02f;
                      c.maxMiller = 999;
                    },
                    211, "more than 265720 reflections within reach of the wavelength; indices up to 40 fit",
                    kQuintar2ListTooLong},
        FailureCase{"MillerIndexZero", [](Crystal& c) { c.maxMiller = 0; }, 211, "below 1"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The oracle of the reflections within reach: every Friedel-unique (h k l) of the whole cube of
// indices up to M whose |g| stays below 2/λ, g from the inverse of the basis. Cube, when given,
// bounds the search instead of M: it must lie beyond every index the Bragg limit lets through.
std::set<std::array<int, 3>> WithinReach(const Crystal& c, int Cube = 0) {
  double L[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) L[i][j] = c.basis[i + 3 * j];
  const double det = L[0][0] * (L[1][1] * L[2][2] - L[1][2] * L[2][1]) -
                     L[0][1] * (L[1][0] * L[2][2] - L[1][2] * L[2][0]) +
                     L[0][2] * (L[1][0] * L[2][1] - L[1][1] * L[2][0]);
  // Column j of the inverse is the reciprocal vector j: the cross product of the other two rows over det.
  double B[3][3];
  for (int j = 0; j < 3; ++j) {
    const double* p = L[(j + 1) % 3];
    const double* q = L[(j + 2) % 3];
    B[0][j] = (p[1] * q[2] - p[2] * q[1]) / det;
    B[1][j] = (p[2] * q[0] - p[0] * q[2]) / det;
    B[2][j] = (p[0] * q[1] - p[1] * q[0]) / det;
  }
  std::set<std::array<int, 3>> reach;
  const int M = Cube > 0 ? std::min(Cube, c.maxMiller) : c.maxMiller;
  for (int h = -M; h <= M; ++h)
    for (int k = -M; k <= M; ++k)
      for (int l = -M; l <= M; ++l) {
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0) continue;
        double g2 = 0;
        for (int i = 0; i < 3; ++i) {
          const double gi = B[i][0] * h + B[i][1] * k + B[i][2] * l;
          g2 += gi * gi;
        }
        if (double(c.wavelength) * std::sqrt(g2) < 2.0) reach.insert({h, k, l});
      }
  return reach;
}

struct ReachCase {
  const char* name;
  std::array<float, 9> basis;  // first index fastest
  float wavelength;
  int maxMiller;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class Quintar2Reach : public TempFolderTest, public ::testing::WithParamInterface<ReachCase> {};

// The list of the case's crystal (one atom at the origin, f0 = n everywhere) is built into C and
// must be exactly the reflections within reach, which Expected receives.
void ListTheCaseAndCompareWithTheOracle(const ReachCase& r, Crystal& c, std::set<std::array<int, 3>>& expected) {
  WriteTable({});
  std::copy(r.basis.begin(), r.basis.end(), c.basis);
  c.Atoms(0, 29, {{0, 0, 0}});
  c.wavelength = r.wavelength;
  c.maxMiller = r.maxMiller;
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  std::set<std::array<int, 3>> listed;
  for (const ListEntry& e : ReadCheckedList()) listed.insert({e.h, e.k, e.l});
  expected = WithinReach(c);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected);
}

// One atom at the origin and f0 = n everywhere: every reflection has the same intensity, so the
// list is exactly the reflections within reach. Its content must not depend on how the library
// finds them, and a largest index beyond the Bragg limit must change nothing.
TEST_P(Quintar2Reach, ListsExactlyTheReflectionsWithinReachWhateverIndexLiesBeyond) {
  const ReachCase& r = GetParam();
  Crystal c;
  std::set<std::array<int, 3>> expected;
  ASSERT_NO_FATAL_FAILURE(ListTheCaseAndCompareWithTheOracle(r, c, expected));

  std::int32_t reach = 0, entries = 0, largest = 0;
  ASSERT_EQ(
      Quintar2_MeasureList(c.basis, &c.elementCount, c.atomCount, c.elementNumbers, c.xyz.data(), c.occupancy.data(),
                           &c.maxMiller, &c.option, &c.minRatio, &c.wavelength, &reach, &entries, &largest),
      0);
  EXPECT_EQ(reach, static_cast<int>(expected.size()));
  EXPECT_EQ(entries, static_cast<int>(expected.size()));
  EXPECT_EQ(largest, r.maxMiller);

  const std::string list = ReadFile(mirvo::kListHkl);
  for (const int beyond : {41, 100, 999}) {
    c.maxMiller = beyond;
    ASSERT_EQ(c.Create(), 0) << beyond << ": " << Quintar2_LastError();
    EXPECT_EQ(ReadFile(mirvo::kListHkl), list) << "largest Miller index " << beyond;
  }
}

// Each maxMiller reaches the Bragg limit in every index direction: 2|a|/λ and its like stay below it.
INSTANTIATE_TEST_SUITE_P(
    Cells, Quintar2Reach,
    ::testing::Values(ReachCase{"Cubic", {3.62f, 0, 0, 0, 3.62f, 0, 0, 0, 3.62f}, 1.54061f, 4},
                      // rows a = (5, 0, 0), b = (1.2, 6, 0), c = (-0.7, 0.9, 7.3): no right angle
                      ReachCase{"Triclinic", {5.0f, 1.2f, -0.7f, 0, 6.0f, 0.9f, 0, 0, 7.3f}, 1.54061f, 10},
                      // a and b 35° apart, so the l range of a row is far from that of the cube
                      ReachCase{"Oblique", {4.0f, 3.28f, 0.4f, 0, 2.29f, 0.3f, 0, 0, 3.9f}, 0.9f, 10},
                      ReachCase{"ShortWavelength", {3.0f, 0, 0, 0, 3.2f, 0, 0, 0, 3.4f}, 0.6f, 12}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

class Quintar2RowsFarApart : public TempFolderTest, public ::testing::WithParamInterface<ReachCase> {};

// Lattices with rows so long beside the others that the search's bounds for l lie far beyond
// every int, and rows near the largest single: the list is still exactly the oracle's, at once.
// (The largest index is kept small enough for the oracle's cube.)
TEST_P(Quintar2RowsFarApart, ListsExactlyTheReflectionsWithinReach) {
  Crystal c;
  std::set<std::array<int, 3>> expected;
  ListTheCaseAndCompareWithTheOracle(GetParam(), c, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Quintar2RowsFarApart,
    ::testing::Values(
        // Rows a = (3.62, 0, 0), b = (0, 3.62, 0), c = (99999999999, 0, 1000): the l of the rows
        // with h ≠ 0 lie near 2.8e10 h.
        ReachCase{"ThirdRowOf1e11", {3.62f, 0, 99999999999.0f, 0, 3.62f, 0, 0, 0, 1000}, 1.54061f, 4},
        ReachCase{"ThirdRowOf1e11UpToTen", {3.62f, 0, 99999999999.0f, 0, 3.62f, 0, 0, 0, 1000}, 1.54061f, 10},
        // Rows a = (3.62, 0, 0), b = (1e30, 3.62, 0), c = (1e30, 1e30, 3.62).
        ReachCase{"RowsOf1e30BesideRowsOf4", {3.62f, 1e30f, 1e30f, 0, 3.62f, 1e30f, 0, 0, 3.62f}, 1.54061f, 6},
        // Rows a = (3e38, 0, 0), b = (0, 3e38, 0), c = (3e38, 3e38, 1e-30): squares of 1e77.
        ReachCase{"RowsNearTheLargestSingle", {3e38f, 0, 3e38f, 0, 3e38f, 3e38f, 0, 0, 1e-30f}, 1.54061f, 4}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

// The search for the reflections within reach looks at no more rows and indices than the cube of
// indices up to 40 holds, whatever the largest index: a lattice whose row b of 1e30 Å lets every k
// up to the largest int through, but which has only a few reflections within reach, is refused as
// a list beyond the capacity instead of looking at 4e9 rows. The largest index that fits is named,
// and fits.
TEST_F(Quintar2, ASearchThatWouldPassItsBoundIsRefusedAtOnceNamingTheIndexThatFits) {
  WriteTable({});
  Crystal c;
  const float rows[9] = {3.62f, 1e30f, 1e30f, 0, 3.62f, 1e30f, 0, 0, 3.62f};
  std::copy(std::begin(rows), std::end(rows), c.basis);
  c.Atoms(0, 29, {{0, 0, 0}});
  c.maxMiller = 2147483647;
  ASSERT_EQ(c.Create(), kQuintar2ListTooLong);
  const std::string why = Quintar2_LastError();
  const std::string fit = "reflections within reach of the wavelength; indices up to ";
  ASSERT_NE(why.find("Miller indices up to 2147483647 put more than 265720 " + fit), std::string::npos) << why;
  int largest = 0;
  const char* number = why.c_str() + why.find(fit) + fit.size();
  std::from_chars(number, why.c_str() + why.size(), largest);
  ASSERT_GT(largest, 999);  // beyond every index the program takes: there the list is built
  EXPECT_FALSE(fs::exists(mirvo::kListHkl));

  std::int32_t reach = 0, entries = 0, measured = 0;
  c.maxMiller = largest;
  ASSERT_EQ(
      Quintar2_MeasureList(c.basis, &c.elementCount, c.atomCount, c.elementNumbers, c.xyz.data(), c.occupancy.data(),
                           &c.maxMiller, &c.option, &c.minRatio, &c.wavelength, &reach, &entries, &measured),
      0);
  EXPECT_EQ(measured, largest);
  EXPECT_LE(reach, 10);  // a few reflections, found far below the bound
  c.maxMiller = 999;
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  EXPECT_EQ(static_cast<int>(ReadCheckedList().size()), reach);
}

struct MeasureCase {
  const char* name;
  float wavelength;
  int maxMiller;
};

void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

class Quintar2Measure : public TempFolderTest, public ::testing::WithParamInterface<MeasureCase> {};

// Measuring writes nothing and says what the build would meet. A = 3.62 Å face-centred cubic with
// f0 constant: the reflections with unmixed indices are listed, the others are extinct. At
// 0.02 Å the Bragg limit (100 Å⁻¹) holds the whole cube of every index up to 57, so indices up to
// 40 reach exactly the capacity, ((2·40 + 1)³ − 1)/2, and 41 reach more.
TEST_P(Quintar2Measure, SaysWhatTheBuildWouldMeetWithoutWriting) {
  const MeasureCase& m = GetParam();
  WriteTable({});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  c.wavelength = m.wavelength;
  c.maxMiller = m.maxMiller;
  std::int32_t reach = -1, entries = -1, largest = -1;
  ASSERT_EQ(
      Quintar2_MeasureList(c.basis, &c.elementCount, c.atomCount, c.elementNumbers, c.xyz.data(), c.occupancy.data(),
                           &c.maxMiller, &c.option, &c.minRatio, &c.wavelength, &reach, &entries, &largest),
      0)
      << Quintar2_LastError();
  EXPECT_FALSE(fs::exists(mirvo::kListHkl));

  // The oracle, and the largest index whose reflections within reach fit. No index of this cell
  // passes 2a/λ, below 57 for each wavelength here.
  const auto within = WithinReach(c, 57);
  const int expectedReach = std::min<int>(static_cast<int>(within.size()), kQuintar2MaxWithinReach + 1);
  int unmixed = 0;
  for (const auto& h : within) unmixed += (h[0] - h[1]) % 2 == 0 && (h[1] - h[2]) % 2 == 0;
  Crystal smaller = c;
  while (smaller.maxMiller > 0 && WithinReach(smaller, 57).size() > std::size_t(kQuintar2MaxWithinReach))
    --smaller.maxMiller;
  EXPECT_EQ(reach, expectedReach);
  EXPECT_EQ(entries, expectedReach <= kQuintar2MaxWithinReach ? unmixed : 0);
  EXPECT_EQ(largest, smaller.maxMiller);

  const bool fits = reach <= kQuintar2MaxWithinReach && entries <= kQuintar2MaxEntries;
  EXPECT_EQ(c.Create() == 0, fits) << Quintar2_LastError();
  if (fits) {
    EXPECT_EQ(static_cast<int>(ReadCheckedList().size()), entries);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Quintar2Measure,
                         ::testing::Values(MeasureCase{"BraggLimitOfTheSample", 1.54061f, 999},
                                           MeasureCase{"IndicesUpToFortyFillTheCapacity", 0.02f, 40},
                                           MeasureCase{"IndicesUpToFortyOneReachTooMany", 0.02f, 41},
                                           MeasureCase{"TooManyEntries", 0.02f, 20}),
                         [](const ::testing::TestParamInfo<MeasureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Quintar2, AFailedCallLeavesTheFormerListUntouched) {
  // The library writes through a temporary file; the caller removes an old list itself.
  WriteTable({});
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  ASSERT_EQ(c.Create(), 0);
  const std::string before = ReadFile(mirvo::kListHkl);
  c.minRatio = 2.0f;
  EXPECT_NE(c.Create(), 0);
  EXPECT_EQ(ReadFile(mirvo::kListHkl), before);
}

// Two copies of the program that share a program folder build their lists at once: neither
// writes into a temporary of the other's (here one under the name "List.HKL.tmp"), and a build
// leaves nothing but its list.
TEST_F(Quintar2, WritesTheListWholeBesideAnotherCopysTemporary) {
  WriteTable({});
  WriteFile("List.HKL.tmp", "another copy's list, half written");
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  EXPECT_EQ(ReadFile("List.HKL.tmp"), "another copy's list, half written");
  EXPECT_FALSE(ReadCheckedList().empty());
  EXPECT_EQ(Names(), (std::set<std::string>{"f0_WaasKirf.dat", "List.HKL", "List.HKL.tmp"}));
}

// One record a number short: the build is refused, naming the record, whatever element it uses.
TEST_F(Quintar2, ATableRecordANumberShortIsNamed) {
  WriteTable({});
  std::string table = ReadFile("f0_WaasKirf.dat");
  const std::string last = "  0  0  0  0\r\n";
  const std::size_t record200 = table.find(last, table.find("#S  200  X200"));
  table.replace(record200, last.size(), "  0  0  0\r\n");
  WriteFile("f0_WaasKirf.dat", table);
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 29, kFcc);
  EXPECT_EQ(c.Create(), 1);
  EXPECT_EQ(std::string(Quintar2_LastError()),
            "the scattering-factor table f0_WaasKirf.dat is short or damaged: record 200 (line 889) holds 10 numbers, "
            "not the 11 coefficients");
  EXPECT_FALSE(fs::exists(mirvo::kListHkl));
}

TEST_F(Quintar2, ReadsTheProgramsScatteringTable) {
  const fs::path table = mirvo::test::ProgramDir() / "f0_WaasKirf.dat";
  ASSERT_TRUE(fs::exists(table)) << "the build has not generated " << table;
  fs::copy_file(table, "f0_WaasKirf.dat");
  Crystal c;
  c.Cubic(3.62f);
  c.Atoms(0, 62, kFcc);  // the program's default element record
  ASSERT_EQ(c.Create(), 0) << Quintar2_LastError();
  const auto entries = ReadCheckedList();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(Family(entries.front()), (std::array<int, 3>{1, 1, 1}));
  // Every allowed F of a one-element FCC cell is 4·f0(s), and a neutral atom's f0 falls with s:
  // the intensity order must be the order of growing |g|, i.e. of falling d.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i].d, entries[i - 1].d + 1e-5);
}

}  // namespace
