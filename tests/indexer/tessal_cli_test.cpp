// The command line of the Tessal program, run as a child process: arguments, the prompt with a
// typed name, exit statuses, no outputs after an error, and no wait with standard input from
// /dev/null.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/test_folder.h"

extern char** environ;

namespace tessal {
namespace {

using mirvo::test::ProgramDir;
using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

struct ChildRun {
  int status = -1;
  bool timedOut = false;
  std::string output;
};

// Runs Tessal in the current folder with `input` as its standard input (a file, or /dev/null).
// Output goes to a file outside the folder, so that the folder holds only what Tessal wrote.
ChildRun RunTessal(const std::vector<std::string>& args, const std::string& input = "/dev/null") {
  ChildRun run;
  const std::string program = (ProgramDir() / "Tessal").string();
  char capture[] = "/tmp/tessal_cli_XXXXXX";
  const int fd = mkstemp(capture);
  close(fd);
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, capture, O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!run.timedOut && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = ReadFile(capture);
  std::filesystem::remove(capture);
  return run;
}

std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string GoodInput() {
  std::vector<Vec3> g;
  for (Vec3 h : std::vector<Vec3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 0}})
    g.push_back({h[0] / 4, h[1] / 4, h[2] / 4});
  return test::IdxText(g, " _UserProvidedTestVolumes\n 1 64\n _SaveLePage\n 2\n");
}

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  std::string typed;       // standard input text; empty: /dev/null
  int status;
  std::string expected;    // console text expected
  bool results;            // RLV_idx.res must exist afterwards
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
  const ChildRun run = RunTessal(c.args, input);
  if (!c.typed.empty()) std::filesystem::remove(input);
  ASSERT_FALSE(run.timedOut) << "Tessal waited";
  EXPECT_EQ(run.status, c.status) << run.output;
  EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  if (c.results) {
    EXPECT_TRUE(std::filesystem::exists("RLV_idx.res") || std::filesystem::exists("dir/x_idx.res") ||
                std::filesystem::exists("my file_idx.res"));
  } else {
    EXPECT_EQ(FolderEntries(), before) << "outputs appeared after an error";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::Values(
    CliCase{"FileArgument", {"RLV.idx"}, "", 0, "Results saved in file : RLV_idx.res", true},
    CliCase{"HelpWithBlanks", {"   --help"}, "", 0, " This is a program for indexing of single crystal data.\n", false},
    CliCase{"HelpShort", {"h"}, "", 0, " For a description see the Tessal.pdf file.\n", false},
    CliCase{"UpperCaseHelpIsAFileName", {"-H"}, "", 1, " Error: Extention of filename is not .idx.", false},
    CliCase{"TwoArguments", {"RLV.idx", "RLV.idx"}, "", 1,
            " Error: Too many command line arguments.\n        use    Tessal\n        or     Tessal -h\n"
            "        or     Tessal filename.idx\n", false},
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
  ASSERT_EQ(RunTessal({"RLV.idx"}).status, 0);
  ASSERT_TRUE(std::filesystem::exists("RLV_idx.res"));
  ASSERT_TRUE(std::filesystem::exists("LePage.inp"));
  WriteFile("RLV.idx", " _NumberOfReflections\n 0\n");
  const ChildRun bad = RunTessal({"RLV.idx"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find(" Error: The number of reflections is smaller than the limit of 4."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("RLV_idx.res"));
  EXPECT_FALSE(std::filesystem::exists("LePage.inp"));
}

TEST_F(CommandLineRuns, APeriodogramRequestWritesOnlyThePeriodogram) {
  std::vector<Vec3> g{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}, {0.25, 0.25, 0}, {0, 0.25, 0.25}};
  WriteFile("RLV.idx", test::IdxText(g, " _TypeOfPeriodogram\n -2\n _MinMaxVolumeOfPrimitiveCell\n 5 1000\n"));
  const ChildRun run = RunTessal({"RLV.idx"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find(" Calculating Rayleigh periodogram\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("RLV_idx.res"));
  const std::string p = ReadFile("RLV_periodogram.res");
  EXPECT_EQ(p.find(" " + std::string("       Rayleigh periodogram created by Tessal_03.exe") + "\r\n"), 0u);
  const auto lines = std::count(p.begin(), p.end(), '\n');
  const auto countAt = p.find("  Number of periods :");
  ASSERT_NE(countAt, std::string::npos);
  EXPECT_EQ(lines, std::stol(p.substr(countAt + 21)) + 3);  // G + 4 records in all
}

}  // namespace
}  // namespace tessal
