// The command line of the Tessal program, run as a child process: arguments, the prompt with a
// typed name, exit statuses, no outputs after an error, and no wait with standard input from
// /dev/null.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "common/fortran_format.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::test::ProgramDir;
using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

// Runs Tessal in the current folder with `input` as its standard input (a file, or /dev/null).
mirvo::test::ProgramRun RunTessal(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
  return mirvo::test::RunProgram("Tessal", args, 60, input);
}

std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string GoodInput() {
  std::vector<Vec3> g;
  for (Vec3 h :
       std::vector<Vec3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 0}})
    g.push_back({h[0] / 4, h[1] / 4, h[2] / 4});
  return test::IdxText(g, " _UserProvidedTestVolumes\n 1 64\n _SaveLePage\n 2\n");
}

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  std::string typed;  // standard input text; empty: /dev/null
  int status;
  std::string expected;  // console text expected
  bool results;          // RLV_idx.res must exist afterwards
};

class CommandLine : public TempFolderTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CommandLine, BehavesAsTheTableSays) {
  const CliCase& c = GetParam();
  std::filesystem::create_directory("dir");
  WriteFile("RLV.idx", GoodInput());
  WriteFile("dir/x.idx", GoodInput());
  WriteFile("my file.idx", GoodInput());
  WriteFile("-H", GoodInput());
  std::string input = "/dev/null";
  if (!c.typed.empty()) {
    input = (std::filesystem::temp_directory_path() / ("typed_" + std::to_string(getpid()))).string();
    WriteFile(input, c.typed);
  }
  const auto before = FolderEntries();
  const mirvo::test::ProgramRun run = RunTessal(c.args, input);
  if (!c.typed.empty()) std::filesystem::remove(input);
  ASSERT_FALSE(run.timed_out) << "Tessal waited";
  EXPECT_EQ(run.exit_status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  if (c.results) {
    EXPECT_TRUE(std::filesystem::exists("RLV_idx.res") || std::filesystem::exists("dir/x_idx.res") ||
                std::filesystem::exists("my file_idx.res"));
  } else {
    EXPECT_EQ(FolderEntries(), before) << "outputs appeared after an error";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CliCase{"FileArgument", {"RLV.idx"}, "", 0, "Results saved in file : RLV_idx.res", true},
        CliCase{
            "HelpWithBlanks", {"   --help"}, "", 0, " This is a program for indexing of single crystal data.\n", false},
        CliCase{"HelpShort",
                {"h"},
                "",
                0,
                " The input file is described in the section \"Tessal's input file\" of MirvoCalc's README.md.\n",
                false},
        CliCase{"UpperCaseHelpIsAFileName", {"-H"}, "", 1, " Error: Extention of filename is not .idx.", false},
        CliCase{"TwoArguments",
                {"RLV.idx", "RLV.idx"},
                "",
                1,
                " Error: Too many command line arguments.\n        use    Tessal\n        or     Tessal -h\n"
                "        or     Tessal filename.idx\n",
                false},
        CliCase{"MissingFile", {"none.idx"}, "", 1, " Error: Cannot open none.idx.", false},
        CliCase{"WrongExtension", {"RLV.IDX"}, "", 1, " Error: Extention of filename is not .idx.", false},
        CliCase{"PromptTypedWithBlanks", {}, "   RLV.idx   \n", 0, " Enter filename : ", true},
        CliCase{"PromptTypedWithFolder", {}, "dir/x.idx\n", 0, "Results saved in file : dir/x_idx.res", true},
        CliCase{"PromptTypedWithBlankInside", {}, "my file.idx\n", 0, "Results saved in file : my file_idx.res", true},
        CliCase{"PromptWithNoInput", {}, "", 1, " Error: Extention of filename is not .idx.", false}),
    [](const auto& info) { return std::string(info.param.label); });

class CommandLineRuns : public TempFolderTest {};

TEST_F(CommandLineRuns, AnErrorRemovesTheEarlierRunsCandidates) {
  WriteFile("RLV.idx", GoodInput());
  ASSERT_EQ(RunTessal({"RLV.idx"}).exit_status, 0);
  ASSERT_TRUE(std::filesystem::exists("RLV_idx.res"));
  ASSERT_TRUE(std::filesystem::exists("LePage.inp"));
  WriteFile("RLV.idx", " _NumberOfReflections\n 0\n");
  const mirvo::test::ProgramRun bad = RunTessal({"RLV.idx"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_NE(bad.output.find(" Error: The number of reflections is smaller than the limit of 4."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("RLV_idx.res"));
  EXPECT_FALSE(std::filesystem::exists("LePage.inp"));
}

// The help names the README section that describes the input file; that section exists and the
// example input it shows is indexed as it stands.
TEST_F(CommandLineRuns, TheHelpNamesAReadmeSectionWhoseExampleIsIndexed) {
  const mirvo::test::ProgramRun help = RunTessal({"-h"});
  const std::size_t open = help.output.find("section \"");
  ASSERT_NE(open, std::string::npos) << help.output;
  const std::size_t close = help.output.find('"', open + 9);
  const std::string section = help.output.substr(open + 9, close - open - 9);
  const std::string readme = ReadFile(mirvo::test::TestData("../../README.md"));
  const std::size_t heading = readme.find("\n## " + section + "\n");
  ASSERT_NE(heading, std::string::npos) << section;
  const std::size_t begin = readme.find("```\n", heading);
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = readme.find("```", begin + 4);
  ASSERT_LT(end, readme.find("\n## ", heading + 1));  // the example belongs to the section
  WriteFile("example.idx", readme.substr(begin + 4, end - begin - 4));
  const mirvo::test::ProgramRun run = RunTessal({"example.idx"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Results saved in file : example_idx.res"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists("example_idx.res"));
}

TEST_F(CommandLineRuns, APeriodogramRequestWritesOnlyThePeriodogram) {
  std::vector<Vec3> g{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}, {0.25, 0.25, 0}, {0, 0.25, 0.25}};
  WriteFile("RLV.idx", test::IdxText(g, " _TypeOfPeriodogram\n -2\n _MinMaxVolumeOfPrimitiveCell\n 5 1000\n"));
  const mirvo::test::ProgramRun run = RunTessal({"RLV.idx"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(" Calculating Rayleigh periodogram\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("RLV_idx.res"));
  const std::string p = ReadFile("RLV_periodogram.res");
  EXPECT_EQ(p.find(" " + std::string("       Rayleigh periodogram created by Tessal_03.exe") + "\r\n"), 0u);
  const auto lines = std::count(p.begin(), p.end(), '\n');
  const auto countAt = p.find("  Number of periods :");
  ASSERT_NE(countAt, std::string::npos);
  EXPECT_EQ(lines, std::stol(p.substr(countAt + 21)) + 3);  // G + 4 records in all
}

// A long run must be told from a hung one: the console shows every volume step as it is reached,
// with the seconds since the start, in order, on the search's worker threads and, with a log, on
// one thread; the log keeps its own records.
TEST_F(CommandLineRuns, EveryVolumeStepIsShownWithTheTimeSinceTheStart) {
  for (const std::string log : {"", " _CreateLogFile\n 1\n"}) {
    SCOPED_TRACE(log);
    WriteFile("RLV.idx", GoodInput() + " _UserProvidedTestVolumes\n 2 64 128\n" + log);
    const mirvo::test::ProgramRun run = RunTessal({"RLV.idx"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    std::size_t at = 0;
    double last = 0;
    for (int t = 1; t <= 2; ++t)
      for (int step = 1; step <= 21; ++step) {
        const std::string record = "\r Progress : " + std::string(26, ' ') + mirvo::fio::FormatI(t, 6) +
                                   " -->     2  step" + mirvo::fio::FormatI(step, 4) + " of  21,";
        at = run.output.find(record, at);
        ASSERT_NE(at, std::string::npos) << record << "\n" << run.output;
        at += record.size();
        const double seconds = std::stod(run.output.substr(at, 10));
        EXPECT_GE(seconds, last);
        EXPECT_EQ(run.output.substr(at + 10, 2), " s");
        last = seconds;
      }
    if (!log.empty()) {
      EXPECT_EQ(ReadFile("RLV_idx.log").find("Progress"), std::string::npos);
    }
  }
}

// Names, refused inputs and full disks, each run as its own program. Every case checks the exit
// status and a message, and which files are left: none of this run's outputs after an error
// (no half-written file, no temporary one), an older file that the run does not replace as it
// was, and no "Results saved in file" before the results are.
struct HostileCase {
  const char* label;
  std::function<void()> setup;  // files of the folder before the run
  std::vector<std::string> args;
  std::string typed;        // standard input text; empty: /dev/null
  long long fileSizeLimit;  // 0: none
  int status;
  std::string message;            // console text expected
  std::vector<std::string> left;  // the folder afterwards (sorted)
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

std::string Repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// 40 reflections of a monoclinic cell with the cell and two multiples as test volumes: results
// of some 40 kB, far more than the console's few kB.
std::string LargeResultsInput(const std::string& keys) {
  std::mt19937_64 random(7);
  const Mat3 A = test::Rotated(test::CellFromParameters(4.1, 5.3, 6.2, 90, 103, 90), test::RandomRotation(random));
  const double V = std::fabs(DET3(A));
  return test::IdxText(test::LowIndexReflections(A, 40, 3, random),
                       " _UserProvidedTestVolumes\n 3 " + std::to_string(V) + " " + std::to_string(2 * V) + " " +
                           std::to_string(3 * V) + "\n _MaxNumberOfSavedBases\n 16\n" + keys);
}

// Five vectors of a cubic cell and a request for the Rayleigh periodogram alone, with `keys`.
std::string PeriodogramInput(const std::string& keys) {
  return test::IdxText({{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}, {0.25, 0.25, 0}, {0, 0.25, 0.25}},
                       " _TypeOfPeriodogram\n -2\n" + keys);
}

class HostileRuns : public TempFolderTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRuns, EndWithTheirStatusMessageAndFiles) {
  const HostileCase& c = GetParam();
  c.setup();
  std::string input = "/dev/null";
  if (!c.typed.empty()) {
    input = (std::filesystem::temp_directory_path() / ("typed_" + std::to_string(getpid()))).string();
    WriteFile(input, c.typed);
  }
  const auto oldFiles = FolderEntries();
  std::map<std::string, std::string> before;
  for (const std::string& f : oldFiles) before[f] = ReadFile(f);
  const mirvo::test::ProgramRun run = mirvo::test::RunProgram("Tessal", c.args, 60, input, c.fileSizeLimit);
  if (!c.typed.empty()) std::filesystem::remove(input);
  ASSERT_FALSE(run.timed_out) << "Tessal waited";
  EXPECT_EQ(run.exit_status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  if (c.status != 0) {
    EXPECT_EQ(run.output.find("Results saved in file"), std::string::npos) << run.output;
  }
  EXPECT_EQ(FolderEntries(), c.left);
  // Files there before the run and not its outputs stay as they were.
  for (const std::string& f : c.left)
    if (before.count(f) && f.find("_idx.") == std::string::npos) {
      EXPECT_EQ(ReadFile(f), before[f]) << f;
    }
}

const std::string kLongGood = Repeated("./", 600) + "RLV.idx";  // 1207 characters
// 1024 characters up to and including "abcd.idx": a name cut there would name that good file.
const std::string kCutToGood = Repeated("./", 508) + "abcd.idx" + "X.idx";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileRuns,
    ::testing::Values(HostileCase{"NameCutAt1024WouldNameAnotherFile",
                                  [] { WriteFile("abcd.idx", GoodInput()); },
                                  {kCutToGood},
                                  "",
                                  0,
                                  1,
                                  " Error: Cannot open " + kCutToGood + ".",
                                  {"abcd.idx"}},
                      HostileCase{"LongNameIsTakenWhole",
                                  [] { WriteFile("RLV.idx", GoodInput()); },
                                  {kLongGood},
                                  "",
                                  0,
                                  0,
                                  "Results saved in file : " + Repeated("./", 600) + "RLV_idx.res",
                                  {"LePage.inp", "RLV.idx", "RLV_idx.res"}},
                      HostileCase{"LongTypedNameIsTakenWhole",
                                  [] { WriteFile("RLV.idx", GoodInput()); },
                                  {},
                                  kLongGood + "\n",
                                  0,
                                  0,
                                  "Results saved in file : " + Repeated("./", 600) + "RLV_idx.res",
                                  {"LePage.inp", "RLV.idx", "RLV_idx.res"}},
                      HostileCase{"RefusedInputRemovesTheEarlierLog",
                                  [] {
                                    WriteFile("RLV.idx", " _NumberOfReflections\n 0\n");
                                    WriteFile("RLV_idx.log", "log of an earlier run\r\n");
                                    WriteFile("RLV_idx.res", "results of an earlier run\r\n");
                                  },
                                  {"RLV.idx"},
                                  "",
                                  0,
                                  1,
                                  " Error: The number of reflections is smaller than the limit of 4.",
                                  {"RLV.idx"}},
                      HostileCase{"FullDiskAtTheResults",
                                  [] { WriteFile("big.idx", LargeResultsInput("")); },
                                  {"big.idx"},
                                  "",
                                  16384,
                                  1,
                                  " Error: Cannot write to big_idx.res.",
                                  {"big.idx"}},
                      HostileCase{"FullDiskAtThePeriodogramLeavesNone",
                                  [] {
                                    WriteFile("p.idx", PeriodogramInput(" _MinMaxVolumeOfPrimitiveCell\n 5 20000\n"));
                                    WriteFile("p_periodogram.res", "periodogram of an earlier run\r\n");
                                  },
                                  {"p.idx"},
                                  "",
                                  4096,
                                  1,
                                  " Error: Cannot write to p_periodogram.res.",
                                  {"p.idx"}},
                      // A periodogram request whose input is then refused.
                      HostileCase{"RefusedInputRemovesTheEarlierPeriodogram",
                                  [] {
                                    WriteFile("p.idx", PeriodogramInput(" _ExtentOfTheSearch\n 9\n"));
                                    WriteFile("p_periodogram.res", "periodogram of an earlier run\r\n");
                                  },
                                  {"p.idx"},
                                  "",
                                  0,
                                  1,
                                  " Error: Integer for ExtentOfTheSearch is too large.",
                                  {"p.idx"}},
                      HostileCase{"SearchRemovesTheEarlierPeriodogramAndLog",
                                  [] {
                                    WriteFile("RLV.idx", GoodInput());
                                    WriteFile("RLV_periodogram.res", "periodogram of an earlier run\r\n");
                                    WriteFile("RLV_idx.log", "log of an earlier run\r\n");
                                  },
                                  {"RLV.idx"},
                                  "",
                                  0,
                                  0,
                                  "Results saved in file : RLV_idx.res",
                                  {"LePage.inp", "RLV.idx", "RLV_idx.res"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Input whose results the result files could not write: cells of reflections of 1e30 or 1e-30
// per angstrom print their edges and volumes as asterisks or zeros. Each is refused before the
// search with the limit named and exit status 1, and leaves no outputs, also none of an earlier
// run; input at the limits runs.
struct UnwritableCase {
  const char* label;
  double scale;      // the cubic reflections of GoodInput's cell (a = 4 A) times this
  std::string keys;  // after the reflections
  std::string more;  // one more reflection, as its three components
  int status;
  std::string message;  // console text expected
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.label; }

std::string UnwritableInput(const UnwritableCase& c) {
  const std::vector<Vec3> cubic{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 0}};
  const int n = static_cast<int>(cubic.size()) + (c.more.empty() ? 0 : 1);
  // Shortest round-trip texts: a fixed-width field would not hold 1e30.
  std::string t = " _NumberOfReflections\n " + std::to_string(n) + "\n _Reflections\n";
  for (const Vec3& h : cubic)
    for (int i = 0; i < 3; ++i) t += " " + mirvo::fio::FreeReal(h[i] / 4 * c.scale) + (i == 2 ? "\n" : "");
  if (!c.more.empty()) t += " " + c.more + "\n";
  return t + c.keys;
}

class UnwritableResults : public TempFolderTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableResults, AreRefusedNamingTheLimit) {
  const UnwritableCase& c = GetParam();
  WriteFile("x.idx", UnwritableInput(c));
  WriteFile("x_idx.res", "results of an earlier run\r\n");
  WriteFile("LePage.inp", "jobs of an earlier run\r\n");
  const mirvo::test::ProgramRun run = RunTessal({"x.idx"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  if (c.status != 0) {
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"x.idx"});
    return;
  }
  // A run: every cell edge and volume of the results is a number, none of them 0.
  const std::string results = ReadFile("x_idx.res");
  EXPECT_EQ(results.find('*'), std::string::npos);
  EXPECT_EQ(results.find("Volume of the cell  :        0.00"), std::string::npos);
  EXPECT_NE(results.find("Solution nr   1"), std::string::npos);
}

const std::string kWritable =
    "the range 0.05 to 999999999.99 cubic angstrom (the cell volumes the results file can write)";

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableResults,
    ::testing::Values(
        UnwritableCase{"ReflectionOf1e30", 1, " _MinMaxVolumeOfPrimitiveCell\n 5 1000\n", "1e30 0 0", 1,
                       " Error: Reflection 9 is 1E+30 1/angstrom long; the results file can write the cells of "
                       "reflections from 0.0001 to 1000 1/angstrom only."},
        UnwritableCase{"ReflectionOf1eMinus30", 1, " _MinMaxVolumeOfPrimitiveCell\n 5 1000\n", "0 1e-30 0", 1,
                       " Error: Reflection 9 is 1E-30 1/angstrom long;"},
        UnwritableCase{"CellOf1eMinus30Angstrom", 4e30, "", "", 1, " Error: Reflection 1 is 1E+30 1/angstrom long;"},
        UnwritableCase{"CellOf1e30Angstrom", 4e-30, " _UserProvidedTestVolumes\n 1 64\n", "", 1,
                       " Error: Reflection 1 is 1E-30 1/angstrom long;"},
        // No limits: the search runs from 1/gmin^3 to 10^4/gmin^3, cut to the writable volumes; less
        // than a factor 1.5 of it left is refused, a cut range runs.
        UnwritableCase{"AutomaticRangeAboveTheLargestVolume", 0.004, "", "", 1,
                       " Error: The shortest reflection (number 1, 0.001 1/angstrom) makes the volumes searched run "
                       "from 1E+09 to 1E+13 cubic angstrom, which leaves less than a factor 1.5 of them in " +
                           kWritable + "; give _MinMaxVolumeOfPrimitiveCell in that range."},
        UnwritableCase{"AutomaticRangeBelowTheSmallestVolume", 250, "", "", 1,
                       " Error: The shortest reflection (number 1, 62.5 1/angstrom) makes the volumes searched run "
                       "from 4.096E-06 to 0.04096 cubic angstrom, which leaves less than a factor 1.5 of them in " +
                           kWritable + ";"},
        UnwritableCase{"AutomaticRangeCutAtTheLargestVolumeRuns", 0.04, "", "", 0, "Results saved in file : x_idx.res"},
        UnwritableCase{"AutomaticRangeCutAtTheSmallestVolumeRuns", 12, "", "", 0, "Results saved in file : x_idx.res"},
        UnwritableCase{"LimitsBelowTheSmallestVolume", 1, " _MinMaxVolumeOfPrimitiveCell\n 0.01 1000\n", "", 1,
                       " Error: The limits on the volume of the primitive cell must lie in " + kWritable + "."},
        UnwritableCase{"LimitsAboveTheLargestVolume", 1, " _MinMaxVolumeOfPrimitiveCell\n 5 1e10\n", "", 1,
                       " Error: The limits on the volume of the primitive cell must lie in " + kWritable + "."},
        UnwritableCase{"TestVolumeAboveTheLargestVolume", 1, " _UserProvidedTestVolumes\n 2 64 2e9\n", "", 1,
                       " Error: The UserProvidedTestVolumes must lie in " + kWritable + "."},
        // The cell of 100 A, with limits that fit.
        UnwritableCase{"LargeCellWithLimitsRuns", 0.04, " _MinMaxVolumeOfPrimitiveCell\n 1e5 1e7\n", "", 0,
                       "Results saved in file : x_idx.res"},
        UnwritableCase{"SmallestVolumeLimitRuns", 1, " _MinMaxVolumeOfPrimitiveCell\n 0.05 1000\n", "", 0,
                       "Results saved in file : x_idx.res"},
        UnwritableCase{"LargestTestVolumeRuns", 1, " _UserProvidedTestVolumes\n 2 64 999999999.99\n", "", 0,
                       "Results saved in file : x_idx.res"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tessal
