// The keyed input file: bounds and messages of every key, echo lines, reading rules, the checks
// on what the file supplied, the ranking weight table and the angle conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/linalg.h"
#include "indexer/idx_input.h"
#include "indexer/run_driver.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

// Five non-coplanar reflections.
const std::string kFive =
    " _NumberOfReflections\n  5\n _Reflections\n  0.25 0 0\n  0 0.25 0\n  0 0 0.25\n  0.25 0.25 0\n  0 0.25 0.25\n";

// One case is one input file and the outcome it must have. A status of 0 means the reader ran to
// its end; otherwise it is the status carried by the StopRun it threw. The label also becomes the
// test's name, so it must be unique in the table and hold nothing but letters and digits.
struct KeyCase {
  const char* label;
  std::string keys;  // appended after the reflections
  int status;
  std::string text;  // a console line expected (exactly)
};

class KeyTable : public TempFolderTest, public ::testing::WithParamInterface<KeyCase> {};

// Reads only: the run stops after the reader (a user test volume makes the run cheap).
TEST_P(KeyTable, MessageOrEchoLine) {
  const KeyCase& c = GetParam();
  // The valid count and vectors of kFive come first, so a case that fails does so because of its
  // own keys and not for want of reflections.
  WriteFile("in.idx", kFive + c.keys);
  std::ostringstream console;
  IndexingRun run(console);
  int status = 0;
  try {
    // Defaults go in before the file is read, because the reader overwrites settings with what the
    // file supplies; the other order would undo the file's values.
    SET_DEFAULTS(run);
    READ_IDX_FILE(run, "in.idx");
  } catch (const StopRun& s) {
    // Left at 0 when nothing is thrown, which is how the accepted cases are told from the refused
    // ones.
    status = s.status;
  }
  EXPECT_EQ(status, c.status) << console.str();
  // The added line feed lets the first console line match as well. With a line feed required on
  // both sides, the text has to be a whole line: an echo with one extra digit or blank fails.
  const std::string out = "\n" + console.str();
  EXPECT_NE(out.find("\n" + c.text + "\n"), std::string::npos) << "want [" << c.text << "] in\n" << out;
}

// An echo line: the prefix, then the value ending in column 62.
std::string E62(const std::string& prefix, const std::string& tail) {
  // The blanks fill what prefix and tail leave of 62 columns: " Wavelength :" has 13 characters
  // and "1.540560" has 8, so 41 blanks go between. The two together must not exceed 62, since the
  // subtraction is unsigned and would wrap to a huge count.
  return prefix + std::string(62 - prefix.size() - tail.size(), ' ') + tail;
}

// Gives the complete console line of error n. KeyTable compares it as a whole line, Refusals
// searches for it anywhere in the output.
std::string Err(int n) { return " Error: " + std::string(INPUT_ERROR_TEXT(n)); }

// Most bounds are probed just outside, and some at the last accepted value: volume limits 100 and
// 140 (ratio 1.4) are refused, 100 and 150 (ratio 1.5) pass. 99999999 with six decimals needs 15
// characters, one more than its field, hence the 14 asterisks. UserVolumesCount351 supplies no
// volumes, so the count has to be checked before they are read, or a reading error would appear
// instead. Error 4 is expected whichever of the two conflicting keys comes first.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"WavelengthEcho", " _Wavelength\n 1.5405600070953369\n", 0, E62(" Wavelength :", "1.540560")},
        KeyCase{"WavelengthTooWideFillsAsterisks", " _Wavelength\n 99999999\n", 0,
                E62(" Wavelength :", "**************")},
        KeyCase{"WavelengthZero", " _Wavelength\n 0\n", 1, Err(27)},
        KeyCase{"WavelengthTooLarge", " _Wavelength\n 100000000\n", 1, Err(27)},
        KeyCase{"CountTooLarge", " _NumberOfReflections\n 1000\n", 1, Err(1)},
        KeyCase{"CountZero", " _NumberOfReflections\n 0\n", 1, Err(2)},
        KeyCase{"CountEcho", "", 0, E62(" Number of reflections :", "5")},
        KeyCase{"Kappa", " _AngleOfKappaAxis\n 50\n", 0, E62(" Angle of kappa axis :", "50.00")},
        KeyCase{"TypeLow", " _TypeOfPeriodogram\n -5\n", 1, Err(3)},
        KeyCase{"TypeHigh", " _TypeOfPeriodogram\n 5\n", 1, Err(3)},
        KeyCase{"TypeEcho", " _TypeOfPeriodogram\n -4\n", 0, E62(" The parameter TypeOfPeriodogram :", "-4")},
        KeyCase{"NegativeTypeAfterUserVolumes", " _UserProvidedTestVolumes\n 1 100\n _TypeOfPeriodogram\n -1\n", 1,
                Err(4)},
        KeyCase{"UserVolumesAfterNegativeType", " _TypeOfPeriodogram\n -2\n _UserProvidedTestVolumes\n 1 100\n", 1,
                Err(4)},
        KeyCase{"PositiveTypeWithUserVolumes", " _TypeOfPeriodogram\n 2\n _UserProvidedTestVolumes\n 1 100\n", 0,
                E62(" User provided volumes :", "T")},
        KeyCase{"MillerLow", " _MaxAllowedMillerIndex\n 3\n", 1, Err(5)},
        KeyCase{"MillerHigh", " _MaxAllowedMillerIndex\n 101\n", 1, Err(5)},
        KeyCase{"MillerEcho", " _MaxAllowedMillerIndex\n 100\n", 0, E62(" The largest allowed Miller index :", "100")},
        KeyCase{"VminTooSmall", " _MinMaxVolumeOfPrimitiveCell\n 1e-8 100\n", 1, Err(6)},
        KeyCase{"VminAboveVmax", " _MinMaxVolumeOfPrimitiveCell\n 200 100\n", 1, Err(7)},
        KeyCase{"RatioTooSmall", " _MinMaxVolumeOfPrimitiveCell\n 100 140\n", 1, Err(8)},
        KeyCase{"RatioAccepted", " _MinMaxVolumeOfPrimitiveCell\n 100 150\n", 0,
                E62(" Limits on volume of primitive cell :", "100.0,       150.0")},
        KeyCase{"UserVolumesCountZero", " _UserProvidedTestVolumes\n 0\n", 1, Err(28)},
        KeyCase{"UserVolumesCount351", " _UserProvidedTestVolumes\n 351\n", 1, Err(29)},
        KeyCase{"UserVolumeTooSmall", " _UserProvidedTestVolumes\n 2 100 1e-6\n", 1, Err(30)},
        KeyCase{"FractionHigh", " _FractionOfSupportingReflections\n 1.01\n", 1, Err(9)},
        KeyCase{"FractionLow", " _FractionOfSupportingReflections\n 1e-8\n", 1, Err(10)},
        KeyCase{"FractionEcho", " _FractionOfSupportingReflections\n 0.3\n", 0,
                E62(" Supporting reflections (fraction) :", "0.300")},
        KeyCase{"VonMises5", " _vonMisesTypeFunctionInRanking\n 5\n", 1, Err(11)},
        KeyCase{"VonMises10", " _vonMisesTypeFunctionInRanking\n 10\n", 0,
                E62(" Type of function for ranking reflections :", "10")},
        KeyCase{"VonMisesMinus10", " _vonMisesTypeFunctionInRanking\n -10\n", 1, Err(11)},
        KeyCase{"ExtentHigh", " _ExtentOfTheSearch\n 6\n", 1, Err(12)},
        KeyCase{"ExtentLow", " _ExtentOfTheSearch\n -1\n", 1, Err(13)},
        KeyCase{"ExtentOnKeyLineIgnored", " _ExtentOfTheSearch 3\n 4\n", 0, E62(" Extent of search :", "4")},
        KeyCase{"CriterionHigh", " _TheMainCriterion\n 0.31\n", 1, Err(14)},
        KeyCase{"CriterionLow", " _TheMainCriterion\n 0.029\n", 1, Err(15)},
        KeyCase{"CriterionEcho", " _TheMainCriterion\n 0.16\n", 0,
                E62(" Limit on deviation from integer Miller indices :", "0.160")},
        KeyCase{"Weight1", " _WeightsForSortingBases\n -0.1 1\n", 1, Err(16)},
        KeyCase{"Weight2", " _WeightsForSortingBases\n 1 -0.1\n", 1, Err(17)},
        KeyCase{"WeightsZero", " _WeightsForSortingBases\n 0 0\n", 1, Err(18)},
        KeyCase{"WeightsEcho", " _WeightsForSortingBases\n 0.3, 0.7\n", 0,
                E62(" Weights for sorting the bases :", "0.300,  0.700")},
        KeyCase{"SavedHigh", " _MaxNumberOfSavedBases\n 129\n", 1, Err(19)},
        KeyCase{"SavedLow", " _MaxNumberOfSavedBases\n 0\n", 1, Err(20)},
        KeyCase{"SortHigh", " _SortSolutionsByQualityVsVolume\n 4\n", 1, Err(21)},
        KeyCase{"SortLow", " _SortSolutionsByQualityVsVolume\n -1\n", 1, Err(22)},
        KeyCase{"SortEcho", " _SortSolutionsByQualityVsVolume\n 3\n", 0,
                E62(" The way of sorting solutions in output file :", "3")},
        KeyCase{"LePageHigh", " _SaveLePage\n 129\n", 1, Err(23)},
        KeyCase{"LePageLow", " _SaveLePage\n -1\n", 1, Err(24)},
        KeyCase{"LeadingBlanksKey", "      _SaveLePage\n 7\n", 0, E62(" Save in LePage.inp :", "7")},
        KeyCase{"LogHigh", " _CreateLogFile\n 2\n", 1, Err(25)},
        KeyCase{"LogLow", " _CreateLogFile\n -1\n", 1, Err(26)},
        KeyCase{"LowerCaseKey", " _savelepage\n 1\n", 1, " Error reading in.idx."},
        KeyCase{"RealForInteger", " _SaveLePage\n 3.0\n", 1, " Error reading in.idx."},
        KeyCase{"LetterForNumber", " _TheMainCriterion\n x\n", 1, " Error reading in.idx."},
        KeyCase{"EndInsideValues", " _WeightsForSortingBases\n 0.3\n", 1, " Error reading in.idx."},
        KeyCase{"CommentsPassOver", "   # _SaveLePage\n#_Wavelength\n _SaveLePage\n 2\n", 0,
                E62(" Save in LePage.inp :", "2")}),
    [](const auto& info) { return std::string(info.param.label); });

// Files whose reflections cannot be indexed are refused before any grid is built.
struct RefusalCase {
  const char* label;
  // The complete file, unlike KeyCase::keys, because these cases need the reflections themselves
  // to be missing, short or degenerate.
  std::string text;
  // Searched for as a part of the output, so a fragment is enough: "Error: Reflection 3 " leaves
  // the rest of that line open.
  std::string message;
};
class Refusals : public TempFolderTest, public ::testing::WithParamInterface<RefusalCase> {};

// Goes through the complete run instead of the reader alone, so that the handling of result files
// is covered along with the message.
TEST_P(Refusals, AreReportedAndLeaveNoResults) {
  WriteFile("bad.idx", GetParam().text);
  // Results of an earlier run are planted here and in LePage.inp. Their absence afterwards shows
  // that a refused run removes old results, which a check in an empty folder could not tell from
  // writing nothing.
  WriteFile("bad_idx.res", "old results\n");
  WriteFile("LePage.inp", "old jobs\n");
  test::InProcessRun r;
  test::RunFile(r, "bad.idx");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.str().find(GetParam().message), std::string::npos) << r.console.str();
  EXPECT_FALSE(std::filesystem::exists("bad_idx.res"));
  EXPECT_FALSE(std::filesystem::exists("LePage.inp"));
  // No old log was planted, so this checks that none is created, even in the case that asks for a
  // log before its bad count.
  EXPECT_FALSE(std::filesystem::exists("bad_idx.log"));
}

// A missing count key gives the same error as a count of 0, and so does a count of 2. A count
// larger than the vectors that follow, or raised from 5 to 6 once five are read, ends as a reading
// error. Reflections are numbered from 1 in messages: the zero vector is the third. The coplanar
// set has 0 as every third component.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(
        RefusalCase{"NoCountKey", " _Reflections\n 1 0 0\n", Err(2)},
        RefusalCase{"ReflectionsBeforeCount",
                    " _Reflections\n 1 0 0\n 0 1 0\n 0 0 1\n 1 1 1\n _NumberOfReflections\n 4\n",
                    "Error reading bad.idx."},
        RefusalCase{"FewerVectorsThanAnnounced",
                    " _NumberOfReflections\n 5\n _Reflections\n 1 0 0\n 0 1 0\n 0 0 1\n 1 1 1\n",
                    "Error reading bad.idx."},
        RefusalCase{"CountRaisedAfterVectors", kFive + " _NumberOfReflections\n 6\n", "Error reading bad.idx."},
        RefusalCase{"ZeroVector", " _NumberOfReflections\n 4\n _Reflections\n 1 0 0\n 0 1 0\n 0 0 0\n 1 1 1\n",
                    "Error: Reflection 3 "},
        RefusalCase{"Coplanar", " _NumberOfReflections\n 4\n _Reflections\n 1 0 0\n 0 1 0\n 1 1 0\n 2 -1 0\n",
                    "lie in one plane"},
        RefusalCase{"LogRequestedButInputBad", " _CreateLogFile\n 1\n _NumberOfReflections\n 2\n", Err(2)}),
    [](const auto& info) { return std::string(info.param.label); });

class ReadingRules : public TempFolderTest {};

TEST_F(ReadingRules, StatementsSpanRecordsAndIgnoreTheRest) {
  // The first vector takes 0.1 and 0.2, then 0.3 from the next record; the 9.9 left there is
  // dropped, because the next vector starts on a new record. Commas and blanks both separate
  // values. The three volumes likewise run over two records.
  WriteFile("r.idx",
            " _NumberOfReflections\n 4\n _Reflections\n 0.1 0.2\n 0.3 9.9\n 0.5,0.6,0.7\n 1 0 0\n 0 1 0\n"
            " _UserProvidedTestVolumes\n 3, 100.0, 200.0\n 300.0\n");
  std::ostringstream console;
  IndexingRun run(console);
  SET_DEFAULTS(run);
  // The blanks around the name must be trimmed before the file is opened and its extension
  // checked.
  READ_IDX_FILE(run, "  r.idx  ");
  EXPECT_EQ(run.ReflectionList[0], (Vec3{0.1, 0.2, 0.3}));
  EXPECT_EQ(run.ReflectionList[1], (Vec3{0.5, 0.6, 0.7}));
  EXPECT_EQ(run.ReflectionList[3], (Vec3{0, 1, 0}));
  ASSERT_EQ(run.TestVolumes.size(), 3u);
  // The list holds reciprocal volumes, not the volumes as written: 100 is stored as 0.01 and 300
  // as 1/300.
  EXPECT_DOUBLE_EQ(run.TestVolumes[0], 0.01);
  EXPECT_DOUBLE_EQ(run.TestVolumes[2], 1.0 / 300);
  EXPECT_EQ(run.ActiveCount, 4);
}

TEST_F(ReadingRules, CountResetsTheFractionOnlyWhenItComesLater) {
  const std::string vectors = " _Reflections\n";
  std::string many;
  // The first and third components are at least 1, so no vector is zero: i = 0 gives 1 0 1 and i =
  // 23 gives 4 2 3.
  for (int i = 0; i < 24; ++i)
    many += " " + std::to_string(1 + i % 5) + " " + std::to_string(i % 3) + " " + std::to_string(i % 7 + 1) + "\n";
  // Order 0 puts the fraction after the count and order 1 before it; the two files hold the same
  // records otherwise.
  for (int order = 0; order < 2; ++order) {
    const std::string count = " _NumberOfReflections\n 24\n", fraction = " _FractionOfSupportingReflections\n 0.3\n";
    WriteFile("f.idx", order == 0 ? count + vectors + many + fraction : fraction + count + vectors + many);
    std::ostringstream console;
    IndexingRun run(console);
    SET_DEFAULTS(run);
    READ_IDX_FILE(run, "f.idx");
    // Reading a count of 24 sets the fraction to 0.5, so a 0.3 read earlier is lost and a 0.3 read
    // later stays. A user's fraction therefore has to follow the count in the file.
    EXPECT_DOUBLE_EQ(run.s.FractionOfSupportingReflections, order == 0 ? 0.3 : 0.5);
  }
}

TEST_F(ReadingRules, NameChecksComeFirst) {
  // None of these files exists. The first two still get the extension message, so the name is
  // judged before any attempt to open it: the extension is case-sensitive, and a bare ".idx" does
  // not count as a name with one. Only the third gets as far as opening.
  const char* names[] = {"RLV.IDX", ".idx", "missing.idx"};
  const char* messages[] = {" Error: Extention of filename is not .idx.", " Error: Extention of filename is not .idx.",
                            " Error: Cannot open missing.idx."};
  for (int i = 0; i < 3; ++i) {
    test::InProcessRun r;
    test::RunFile(r, names[i]);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.str().find(messages[i]), std::string::npos) << r.console.str();
  }
}

TEST(VonMises, TablesSumToOneAndPeakAtPhaseZero) {
  for (int k : {-9, -5, -1, 0, 10}) {
    std::array<double, kVonMisesSize> t{};
    VON_MISES_TABLE(k, t);
    double sum = 0, mx = 0;
    // The comma joins both updates into the one loop body, so the sum and the maximum cover the
    // same entries.
    for (double w : t) sum += w, mx = std::max(mx, w);
    EXPECT_NEAR(sum, 1.0, 1e-12) << k;
    // Exact comparison is sound because mx is a copy of a table entry; other entries may tie with
    // the first but not exceed it.
    EXPECT_EQ(t[0], mx) << k;
    // Only the smaller of the two entries has to fall below a thousandth of the peak; the 1e-12 is
    // slack for rounding.
    EXPECT_LT(std::min(t[255], t[256]), 1e-3 * mx + 1e-12) << k;
  }
}

TEST(Angles, ThetaPhiChiGivesBraggLength) {
  // With wavelength 1 the length is 2 sin(30°) / 1 = 1, and chi = 90 turns the vector onto the z
  // axis. These angles are in degrees.
  double th = 30, ph = 0, ch = 90;
  const Vec3 g = THETA_PHI_CHI_TO_VECTOR(1.0, th, ph, ch);
  EXPECT_NEAR(g[0], 0, 1e-15);
  EXPECT_NEAR(g[1], 0, 1e-15);
  EXPECT_NEAR(g[2], 1, 1e-15);
  for (double t : {5.0, 22.5, 41.0, 80.0}) {
    // The expected length uses t alone: phi and chi turn the vector without changing its length,
    // so their values here are arbitrary.
    double a = t, p = 37, c = -12;
    EXPECT_NEAR(VNORM(THETA_PHI_CHI_TO_VECTOR(1.54, a, p, c)), 2 * std::sin(t * mirvo::la::kPi / 180) / 1.54, 1e-14);
  }
  // Kappa and Euler angles convert back and forth.
  double oe, pe, ce, ok, pk, kk;
  // Unlike the call above, these conversions take radians, hence the factor on the 50 degree axis
  // angle. Going to Euler angles and back must return the starting values.
  KAPPA_TO_EULER(0.3, 0.2, 0.7, 50 * mirvo::la::kPi / 180, oe, pe, ce);
  ASSERT_TRUE(EULER_TO_KAPPA(oe, pe, ce, 50 * mirvo::la::kPi / 180, ok, pk, kk));
  EXPECT_NEAR(ok, 0.3, 1e-12);
  EXPECT_NEAR(pk, 0.2, 1e-12);
  EXPECT_NEAR(kk, 0.7, 1e-12);
  // A kappa axis inclined by 50 degrees reaches chi up to twice that, 100 degrees or about 1.75
  // rad. A chi of 2.5 rad (143 degrees) has no solution, which is reported by the return value.
  EXPECT_FALSE(EULER_TO_KAPPA(0, 0, 2.5, 50 * mirvo::la::kPi / 180, ok, pk, kk));
}

// An input that is a named pipe, a link to a device, a folder or longer than any input: the run
// stops at once, naming the file and the reason, and writes no result.
class SpecialInputs : public TempFolderTest, public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(SpecialInputs, StopTheRunUnread) {
  // The lambda holds one whole run on a fresh context. It checks the status and the absent results
  // itself, then returns the console text by value, since r ends with it.
  mirvo::test::ExpectRefusedUnread({"READ_IDX_FILE", "special.idx", kMaxIdxFileBytes,
                                    [] {
                                      test::InProcessRun r;
                                      test::RunFile(r, "special.idx");
                                      EXPECT_EQ(r.status, 1);
                                      EXPECT_FALSE(std::filesystem::exists("special_idx.res"));
                                      EXPECT_FALSE(std::filesystem::exists("LePage.inp"));
                                      return r.console.str();
                                    }},
                                   GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialInputs, ::testing::ValuesIn(mirvo::test::kSpecialFiles), mirvo::test::KindName);

}  // namespace
}  // namespace tessal
