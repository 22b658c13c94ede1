// The self-test harness's batches and helpers: test cases made from example descriptions, the
// batches over prepared and generated input files, the test-volume check and the small routines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/linalg.h"
#include "indexer/idx_input.h"
#include "indexer/records.h"
#include "indexer/self_test.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::TestData;
using mirvo::test::WriteFile;
namespace fs = std::filesystem;

// Splits text into records and drops a trailing CR, so files with CR LF and LF line ends compare
// alike. The newline after the last record adds no empty entry, which lets the edits below take
// the last element as the closing record; a blank line in the middle stays as "".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The indices of the "H" records of a description, read here with a plain stream.
std::vector<Vec3> IndicesOf(const std::string& description) {
  std::vector<Vec3> h;
  for (const std::string& line : Lines(description))
    if (!line.empty() && line[0] == 'H') {
      std::istringstream in(line.substr(1));
      // Zeroed first because a stream that has already run out leaves its target untouched; a
      // short record then gives zeros instead of indeterminate values.
      Vec3 v{};
      in >> v[0] >> v[1] >> v[2];
      h.push_back(v);
    }
  return h;
}

double Angle(const Vec3& u, const Vec3& v) {
  // Both vectors must be non-zero. Rounding can push the cosine of nearly parallel vectors just
  // past 1, where acos would return NaN, hence the clamp.
  return std::acos(std::clamp(DOT(u, v) / (VNORM(u) * VNORM(v)), -1.0, 1.0));
}

// A description file with the cell it stands for, entered by hand so that the expected values do
// not come from the code under test. Lengths and angles go to CellFromParameters, angles in
// degrees.
struct DescribedCell {
  const char* file;
  double a, b, c, alpha, beta, gamma;  // as the description states them in words
};

class MakeTestCase : public TempFolderTest, public ::testing::WithParamInterface<DescribedCell> {};

// The written file, read by the input reader, holds g = h R for a turned copy of the described
// cell: lengths and pairwise angles agree with the cell built from its parameters, which do not
// depend on the orientation.
TEST_P(MakeTestCase, WritesTheTurnedCellsExactReflections) {
  const DescribedCell& cell = GetParam();
  // The copied name must match the id "07" passed to MAKE_TEST_CASE below, which reads ex07.dx1
  // and writes my_ex07.idx.
  fs::copy_file(TestData(cell.file), "ex07.dx1");
  const std::vector<Vec3> hkl = IndicesOf(ReadFile("ex07.dx1"));
  ASSERT_GE(hkl.size(), 6u);
  const Mat3 A0 = test::CellFromParameters(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
  const Mat3 R0 = test::Reciprocal(A0);

  // Two seeds give two turns of the same cell. The second pass writes my_ex07.idx again, so the
  // file must be read within its own pass.
  for (unsigned seed : {21u, 22u}) {
    std::ostringstream console;
    SelfTestGenerator r(seed);
    const TrueLattice t = MAKE_TEST_CASE("07", r, console);
    EXPECT_EQ(console.str(), "");
    IndexingRun run(console);
    SET_DEFAULTS(run);
    READ_IDX_FILE(run, "my_ex07.idx");
    ASSERT_EQ(run.N(), int(hkl.size()));
    const double V = std::fabs(DET3(A0));
    // The written limits run from a fifth of the cell volume to twice it. For the orthorhombic
    // cell V = 5.1 * 6.3 * 7.7 = 247.401, so they lie near 49.48 and 494.80; 0.006 leaves room for
    // rounding to two decimals.
    EXPECT_NEAR(run.s.MinVolumeOfPrimitiveCell, V / 5, 0.006);
    EXPECT_NEAR(run.s.MaxVolumeOfPrimitiveCell, 2 * V, 0.006);
    EXPECT_NEAR(std::fabs(DET3(t.A)), V, 1e-6);
    // The rows of A and R are mutually reciprocal without a factor 2 pi: a_i . b_j is 1 for i = j
    // and 0 otherwise. The relation g = h R used below depends on this convention.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(DOT(t.A[i], t.R[j]), i == j ? 1.0 : 0.0, 1e-9);
    for (int i = 0; i < run.N(); ++i) {
      const Vec3& g = run.ReflectionList[i];
      const Vec3 fromTurned = ROW_TIMES(hkl[i], t.R);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], fromTurned[k], 6e-8) << i;
      // Looser than the component check: three component errors of 6e-8 can add up to about
      // 1.04e-7 in the length. This comparison uses the unturned R0, since a rotation keeps
      // lengths.
      EXPECT_NEAR(VNORM(g), VNORM(ROW_TIMES(hkl[i], R0)), 2e-7) << i;
      for (int j = 0; j < i; ++j)
        EXPECT_NEAR(Angle(g, run.ReflectionList[j]), Angle(ROW_TIMES(hkl[i], R0), ROW_TIMES(hkl[j], R0)), 2e-5)
            << i << " " << j;
    }
    // The cell really is turned: the first reflection is not where the unturned cell has it.
    const Vec3 g0 = ROW_TIMES(hkl[0], R0);
    double moved = 0;
    for (int k = 0; k < 3; ++k) moved += std::fabs(run.ReflectionList[0][k] - g0[k]);
    // Without this check a routine that wrote the unturned cell would still pass the length and
    // angle comparisons above.
    EXPECT_GT(moved, 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, MakeTestCase,
                         ::testing::Values(DescribedCell{"selftest_orthorhombic_cell.dx1", 5.1, 6.3, 7.7, 90, 90, 90},
                                           DescribedCell{"selftest_monoclinic_cell.dx1", 6.2, 7.9, 9.4, 90, 104.5, 90}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.file); });

// Edits of a good description that break it; "" as the text means no file at all.
struct BrokenDescription {
  const char* what;
  // Takes the records of the good description and returns the complete text of the broken one. A
  // plain function pointer suffices because the lambdas in the table capture nothing.
  std::string (*edit)(const std::vector<std::string>& lines);
};

// The reverse of Lines, with LF line ends. An empty list gives "", which the test would take as
// "no file", so an edit must leave at least one record if a file is wanted.
std::string Join(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}
// Index of the first record at or after "from" with c in its first column, or -1. Records that
// begin with a blank, such as the basis rows, are therefore not matched by their content.
int FirstRecordStartingWith(const std::vector<std::string>& lines, char c, int from = 0) {
  for (int i = from; i < int(lines.size()); ++i)
    if (!lines[i].empty() && lines[i][0] == c) return i;
  return -1;
}
// The basis rows start three records below the second dash record: with dash records at 4 and 9,
// the search resumes at 5, finds 9 and returns 12. Both must be present; if either were absent,
// the -1 would turn into row 2 without any error.
int FirstBasisRow(const std::vector<std::string>& l) {
  return FirstRecordStartingWith(l, '-', FirstRecordStartingWith(l, '-') + 1) + 3;
}

// Each edit works on the records of the good orthorhombic description. The "empty file" entry
// returns a single newline because "" is reserved for the missing file.
const BrokenDescription kBroken[] = {
    {"missing file", [](const std::vector<std::string>&) { return std::string(); }},
    {"empty file", [](const std::vector<std::string>&) { return std::string("\n"); }},
    {"no dash records",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m;
       for (const std::string& s : l)
         if (s.empty() || s[0] != '-') m.push_back(s);
       return Join(m);
     }},
    {"ends after the headings",
     [](const std::vector<std::string>& l) {
       return Join({l.begin(), l.begin() + FirstBasisRow(l)});
     }},
    {"five numbers in a basis row",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m = l;
       std::string& row = m[FirstBasisRow(l) + 1];
       // Cuts the last number off: rfind finds the blank before it, find_last_not_of steps back
       // over the blanks in between, so " 1 2 3 4 5 6" becomes " 1 2 3 4 5". The row must not end
       // in a blank, or that blank alone would be removed.
       row = row.substr(0, row.find_last_not_of(' ', row.rfind(' ')) + 1);
       return Join(m);
     }},
    {"letters in a basis row",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m = l;
       // A basis row holds three reciprocal components, then three direct ones; 0.1298701299 is 1
       // / 7.7. The row keeps its six items, so counting words alone would not reveal the fault.
       m[FirstBasisRow(l) + 2] = " 0.0 0.0 0.1298701299 zero zero 7.7";
       return Join(m);
     }},
    {"bases that are not inverse",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m = l;
       // Six readable numbers, so the row is wrong only in its values: 1 / 5.1 stands beside 5.2
       // instead of 5.1.
       m[FirstBasisRow(l)] = " 0.1960784314 0 0 5.2 0 0";  // a1 . b1 = 1.0196
       return Join(m);
     }},
    {"a reflection with two indices",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m = l;
       m[FirstRecordStartingWith(l, 'H') + 3] = "H   1   1";
       return Join(m);
     }},
    {"no reflection records",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> m;
       for (const std::string& s : l)
         if (s.empty() || s[0] != 'H') m.push_back(s);
       return Join(m);
     }},
    {"no closing dash record",
     [](const std::vector<std::string>& l) {
       // Relies on the closing dash record being the very last line of the good description, with
       // no blank line after it.
       return Join({l.begin(), l.end() - 1});
     }},
};

class MakeTestCaseProblem : public TempFolderTest, public ::testing::WithParamInterface<BrokenDescription> {};

TEST_P(MakeTestCaseProblem, StopsWithStatusOneAndLeavesNoFile) {
  const std::string good = ReadFile(TestData("selftest_orthorhombic_cell.dx1"));
  const std::string text = GetParam().edit(Lines(good));
  if (!text.empty()) WriteFile("ex04.dx1", text);
  // An older output is put in place first, so the final check shows that a failed run removes it
  // and not merely that nothing was written.
  WriteFile("my_ex04.idx", "an earlier case\n");
  std::ostringstream console;
  SelfTestGenerator r(12);
  // A value that no expected outcome uses: if MAKE_TEST_CASE returned normally, status would stay
  // -1 and the check for 1 would fail.
  int status = -1;
  try {
    MAKE_TEST_CASE("04", r, console);
  } catch (const StopRun& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 1);
  // rfind with start position 0 can match only at the beginning, so this tests that the console
  // text starts with the message.
  EXPECT_EQ(console.str().rfind(" PROBLEM\n ex04.dx1: ", 0), 0u) << console.str();
  EXPECT_FALSE(fs::exists("my_ex04.idx"));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MakeTestCaseProblem, ::testing::ValuesIn(kBroken), [](const auto& info) {
  std::string n = info.param.what;
  // GoogleTest accepts only letters, digits and underscores in parameter names, so the blanks have
  // to go.
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
});

// A target that cannot be written is a problem too, and the folder in its way stays untouched.
TEST_F(MakeTestCaseProblem, StopsWhenTheFileCannotBeWritten) {
  // This test shares the fixture but is registered with TEST_F, so it has no parameter and must
  // not call GetParam.
  fs::copy_file(TestData("selftest_orthorhombic_cell.dx1"), "ex04.dx1");
  // A folder with the output's name makes opening that file for writing fail.
  fs::create_directory("my_ex04.idx");
  std::ostringstream console;
  SelfTestGenerator r(12);
  EXPECT_THROW(MAKE_TEST_CASE("04", r, console), StopRun);
  EXPECT_EQ(console.str().rfind(" PROBLEM\n ex04.dx1: ", 0), 0u) << console.str();
  EXPECT_TRUE(fs::is_directory("my_ex04.idx"));
}

class HarnessBatches : public TempFolderTest {};

// Two prepared inputs among the thirteen ids: each id gets its "File : " record in order, the
// two present files are indexed, the missing ones fail as input errors and the batch goes on.
TEST_F(HarnessBatches, ExamplesRunEveryIdAndSurviveMissingFiles) {
  std::mt19937_64 random(5);
  const Mat3 A = test::CellFromParameters(4.4, 5.2, 6.1, 90, 98, 90);
  // The cell volume is 4.4 * 5.2 * 6.1 * sin 98 = about 138.2, inside the range 20 to 400 given
  // here. ex03.idx below gives no range and runs on the defaults.
  WriteFile("ex00.idx",
            test::IdxText(test::LowIndexReflections(A, 16, 3, random), " _MinMaxVolumeOfPrimitiveCell\n 20 400\n"));
  WriteFile("ex03.idx", test::IdxText(test::LowIndexReflections(A, 12, 2, random)));
  std::ostringstream console;
  const ExamplesTally t = SELF_TEST_EXAMPLES(console);
  EXPECT_EQ(t.cases, 13);
  EXPECT_EQ(t.failed, 11);
  ASSERT_EQ(t.status.size(), 13u);
  const std::string out = console.str();
  // Carried from one id to the next: each search starts at the previous match, so a record out of
  // order is not found.
  std::size_t at = 0;
  for (int c = 0; c < 13; ++c) {
    const std::string name = "ex" + CaseId(c) + ".idx";
    EXPECT_EQ(t.status[c], c == 0 || c == 3 ? 0 : 1) << name;
    at = out.find("\n File : " + name + "\n", at);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(fs::exists("ex" + CaseId(c) + "_idx.res"), c == 0 || c == 3) << name;
    if (c != 0 && c != 3) {
      // Searched from this id's own "File : " record, so the error must follow it.
      EXPECT_NE(out.find(" Error: Cannot open " + name + ".", at), std::string::npos);
    }
  }
}

// Two rounds over two descriptions of exact small cells and one with a reflection 0 0 0 (an input
// error of its runs): the cells are solved with every reflection tight, the zone is never solved and
// does not end the batch; the report file holds the tallies.
TEST_F(HarnessBatches, GeneratedCasesSolveExactCellsAndReportTallies) {
  fs::copy_file(TestData("selftest_orthorhombic_cell.dx1"), "ex00.dx1");
  fs::copy_file(TestData("selftest_monoclinic_cell.dx1"), "ex01.dx1");
  fs::copy_file(TestData("selftest_zero_index_reflection.dx1"), "ex02.dx1");
  // Exact reflections should all be counted as tight, so the expected sums below are the number of
  // rounds times these counts.
  const int n0 = int(IndicesOf(ReadFile("ex00.dx1")).size());
  const int n1 = int(IndicesOf(ReadFile("ex01.dx1")).size());
  std::ostringstream console;
  const GeneratedTally t = SELF_TEST_GENERATED(console, "report.res", 2, 3);
  const std::string out = console.str();
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.cases, 6);
  EXPECT_EQ(t.solved, 4) << out.substr(0, 6000);
  EXPECT_EQ(t.solvedRounds, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(t.tightSum, (std::vector<long long>{2LL * n0, 2LL * n1, 0}));
  const std::size_t zero = out.find(" File : my_ex02.idx\n");
  ASSERT_NE(zero, std::string::npos);
  // The error must come before the verdict of the same case. If it is missing, find returns npos,
  // the largest value, and the comparison below fails.
  const std::size_t error = out.find(" Error: Reflection 11 is not a non-zero finite vector.\n", zero);
  EXPECT_LT(error, out.find(" Not solved \n", zero)) << out.substr(zero, 1000);
  EXPECT_NE(out.find("\n File : my_ex02.idx\n"), std::string::npos);
  // The first two numbers are the cases solved and run so far: 2 of 2 here, after the second
  // description of the first round, and 4 of 6 at the end of the batch.
  EXPECT_NE(out.find(" Solved " + std::to_string(n1) + "\n\n Corr. solved : 2 2 1 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Not solved \n\n Corr. solved : 4 6 2 2\n\n"), std::string::npos);
  const std::vector<std::string> report = Lines(ReadFile("report.res"));
  // Per description: its number with the rounds solved, then the sum of tight reflections and
  // their mean over those rounds, 2 * n0 / 2 = n0. With no round solved there is nothing to divide
  // by, and dashes take the place of the mean.
  const std::vector<std::string> expected = {"",
                                             " Correctly solved : 4 6",
                                             " File : 0 2",
                                             " " + std::to_string(2 * n0) + " " + rec::Real(n0),
                                             " File : 1 2",
                                             " " + std::to_string(2 * n1) + " " + rec::Real(n1),
                                             " File : 2 0",
                                             " 0      ---------"};
  EXPECT_EQ(report, expected);
}

TEST_F(HarnessBatches, GeneratedBatchEndsAtAProblemWithoutReport) {
  fs::copy_file(TestData("selftest_orthorhombic_cell.dx1"), "ex00.dx1");
  std::ostringstream console;
  const GeneratedTally t = SELF_TEST_GENERATED(console, "report.res", 2, 2);
  EXPECT_EQ(t.status, 1);
  // One case and not two: the batch goes through the descriptions within a round, so it meets the
  // missing ex01.dx1 before ex00 gets its second turn.
  EXPECT_EQ(t.cases, 1);
  EXPECT_NE(console.str().find(" PROBLEM\n ex01.dx1: cannot open ex01.dx1."), std::string::npos) << console.str();
  EXPECT_FALSE(fs::exists("report.res"));
}

struct VerdictCase {
  int caseNumber;
  std::vector<double> offsets;  // test volumes (1 + offset) / V_ref of the first reference, plus decoys
  // As long as the list of references when there are test volumes, and empty when either list is
  // empty, since no check is returned then.
  std::vector<bool> notBad;     // expected per reference
  const char* console;          // expected console text, with "#" for each deviation
};

// In the row with offsets 0.3, -0.019 and 0.05 the nearest decides, 0.019, so it passes. Offset
// 0.0201 on case 5 splits its two references: against 833.73 the deviation is 0.0201, against
// 833.63 it is 1.0201 * 833.63 / 833.73 - 1 = 0.01998, just within the limit.
const VerdictCase kVerdicts[] = {
    {3, {0.0199999}, {true}, " Volume : 1  Not bad : #\n"},
    {3, {-0.0199999}, {true}, " Volume : 1  Not bad : #\n"},
    {3, {0.02}, {false}, " Volume : 1  BAD     : #\n"},  // 0.02 lies just above the 32-bit limit
    {3, {0.3, -0.019, 0.05}, {true}, " Volume : 1  Not bad : #\n"},
    {5, {0.0}, {true, true}, " Volume : 1  Not bad : #\n Volume : 2  Not bad : #\n"},
    {5, {0.0201}, {false, true}, " Volume : 1  BAD     : #\n Volume : 2  Not bad : #\n"},
    {0, {0.001}, {true}, " Volume : 1  Not bad : #\n"},
    {13, {-0.5}, {false}, " Volume : 1  BAD     : #\n"},
    {-4, {0.0}, {true}, " Volume : 1  Not bad : #\n"},
    {7, {0.0}, {}, " No reference volume is known for case 7\n"},
    {3, {}, {}, " No test volumes to check for case 3\n"},
};

class VolumeVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VolumeVerdict, JudgesTheNearestTestVolume) {
  const VerdictCase& c = GetParam();
  const std::vector<double> refs = REFERENCE_VOLUMES(c.caseNumber);
  std::vector<double> list;
  // Test volumes are reciprocal to the reference volumes, so v * reference is 1 + offset. Without
  // a reference the divisor 1 still gives a non-empty list, which keeps the "no reference" message
  // apart from the "no test volumes" one.
  for (double o : c.offsets) list.push_back((1 + o) / (refs.empty() ? 1.0 : refs[0]));
  std::ostringstream console;
  const std::vector<VolumeCheck> checks = VOLUME_VERDICT(list, c.caseNumber, console);
  // Must stop the test on a mismatch, because the loop indexes both lists with the same k.
  ASSERT_EQ(checks.size(), c.notBad.size());
  std::string expected = c.console;
  for (std::size_t k = 0; k < checks.size(); ++k) {
    EXPECT_EQ(checks[k].reference, refs[k]);
    EXPECT_EQ(checks[k].notBad, c.notBad[k]) << k;
    // The relative deviation of the nearest test volume, by brute force over the list.
    double best = 1e300;
    for (double v : list) best = std::min(best, std::fabs(v * refs[k] - 1));
    EXPECT_NEAR(checks[k].deviation, best, 1e-12);
    // The limit is 0.02 as a 32-bit float, compared strictly: 0.0199999 passes and 0.02 in double
    // precision does not.
    EXPECT_EQ(checks[k].notBad, checks[k].deviation < 0.019999999552965164);
    // Replaces the first mark still left, so the k-th deviation lands in the k-th line. The table
    // needs one "#" per reference; with too few, replace would throw on npos.
    expected.replace(expected.find('#'), 1, rec::Real(checks[k].deviation));
  }
  EXPECT_EQ(console.str(), expected);
}

// The row index is part of the name because case numbers repeat in the table and test names must
// be unique.
INSTANTIATE_TEST_SUITE_P(Table, VolumeVerdict, ::testing::ValuesIn(kVerdicts), [](const auto& info) {
  return mirvo::test::CaseName(info.index, "Case " + mirvo::test::CaseName(info.param.caseNumber));
});

TEST(VolumeVerdictTable, KnownReferences) {
  EXPECT_EQ(REFERENCE_VOLUMES(3), (std::vector<double>{80.43}));
  EXPECT_EQ(REFERENCE_VOLUMES(5), (std::vector<double>{833.73, 833.63}));
  // Numbers outside 1 to 12 share the reference of case 0; within that range, 3 and 5 alone have
  // their own.
  for (int c : {-1, 0, 13, 99}) EXPECT_EQ(REFERENCE_VOLUMES(c), (std::vector<double>{1758.72})) << c;
  for (int c : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12}) EXPECT_TRUE(REFERENCE_VOLUMES(c).empty()) << c;
}

TEST(SmallRoutines, LogRatioIsTheLogarithmToTheBase) {
  // Base, argument, expected logarithm: 8 to the power 1/3 is 2, and a base below 1 turns the
  // sign, as 0.5 to the power -2 is 4.
  const double cases[][3] = {{2, 8, 3}, {10, 1000, 3}, {8, 2, 1.0 / 3}, {3, 1, 0}, {0.5, 4, -2}};
  for (const auto& c : cases) EXPECT_NEAR(LOG_RATIO(c[0], c[1]), c[2], 1e-14) << c[0] << " " << c[1];
}

TEST(SmallRoutines, AcosWrapperStaysFiniteJustOutsideTheRange) {
  // std::acos gives NaN for 1 + 1e-12; the wrapper has to return the value at the nearer end of
  // the range, 0 or pi.
  const double cases[][2] = {
      {1 + 1e-12, 0}, {1, 0}, {0.5, mirvo::la::kPi / 3}, {-1 - 1e-12, mirvo::la::kPi}, {0, mirvo::la::kPi / 2}};
  for (const auto& c : cases) EXPECT_NEAR(ACOS_WRAPPER(c[0]), c[1], 1e-15) << c[0];
}

TEST(SmallRoutines, TestHelperNormalisesOrFlags) {
  const double v2[] = {3, 4};
  const Normalised a = TEST_HELPER(v2, 2);
  EXPECT_FALSE(a.failed);
  EXPECT_DOUBLE_EQ(a.length, 5);
  EXPECT_EQ(a.unit, (std::vector<double>{0.6, 0.8}));
  const double v5[] = {1, -1, 1, -1, 1};
  const Normalised b = TEST_HELPER(v5, 5);
  EXPECT_DOUBLE_EQ(b.length, std::sqrt(5.0));
  double sq = 0;
  for (double u : b.unit) sq += u * u;
  EXPECT_NEAR(sq, 1, 1e-15);
  // Too short to normalise: the helper sets the flag and hands the components back undivided.
  const double tiny[] = {5e-24, 0, 0};
  const Normalised c = TEST_HELPER(tiny, 3);
  EXPECT_TRUE(c.failed);
  EXPECT_EQ(c.unit, (std::vector<double>{5e-24, 0, 0}));
}

TEST(SmallRoutines, RandomVectorFillsTheCube) {
  // Two generators with one seed run in step, which holds only while both are drawn from exactly
  // once per pass.
  SelfTestGenerator r(9), again(9);
  double lo = 0, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    const Vec3 v = RANDOM_VECTOR(r, 2.5);
    EXPECT_EQ(v, RANDOM_VECTOR(again, 2.5));
    for (double x : v) {
      EXPECT_LE(std::fabs(x), 2.5);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  // The strip beyond 2.4 is 0.1 of a width of 5, one fiftieth, and 6000 components are drawn, so
  // an even spread reaches both ends with near certainty.
  EXPECT_LT(lo, -2.4);
  EXPECT_GT(hi, 2.4);
}

}  // namespace
}  // namespace tessal
