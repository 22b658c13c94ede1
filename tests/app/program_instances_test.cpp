// The real program as processes, offscreen, on a temporary program folder that holds a copy of
// the executable and its scattering-factor table: two copies in one folder, a copy killed
// without its end, and file arguments named like the toolkit's own options. What each process
// shows is read from the window dump it writes (MIRVO_UI_DUMP).
#include "app/session.h"

#include "common/exchange_files.h"
#include "tests/support/file_modes.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mirvo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One shown window of a dump: its name in "windows.txt" and the text of its own file.
struct Shown {
  std::string name;
  std::string dump;
};

class ProgramInstances : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    program = Folder() / "program folder";
    fs::create_directory(program);
    for (const char* name : {"MirvoCalc", "f0_WaasKirf.dat"}) fs::copy_file(test::ProgramDir() / name, program / name);
  }
  void TearDown() override {
    for (pid_t pid : started) Kill(pid);
    fs::permissions(program, fs::perms::owner_all);
    TempFolderTest::TearDown();
  }

  // Starts the program copy in Launch with the arguments; its windows are dumped into Dump. With
  // ModesHold the copy runs without passing by folder modes, root or not.
  pid_t Start(const std::vector<std::string>& arguments, const fs::path& launch, const fs::path& dump,
              bool ModesHold = false) {
    std::vector<std::string> texts{(program / "MirvoCalc").string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string log = (Folder() / (dump.filename().string() + ".log")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(launch.c_str()) != 0) _exit(127);
      if (ModesHold && !test::DropModeOverridesForPrograms()) _exit(126);
      setenv("MIRVO_UI_DUMP", dump.c_str(), 1);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid > 0) started.push_back(pid);
    return pid;
  }

  static void Kill(pid_t pid) {
    if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
  void Crash(pid_t pid) {
    Kill(pid);
    std::erase(started, pid);
  }

  // The windows the process shows now, by its dump.
  static std::vector<Shown> Windows(const fs::path& dump) {
    std::vector<Shown> shown;
    std::ifstream list(dump / "windows.txt");
    std::string line;
    while (std::getline(list, line)) {
      const std::string name = line.substr(0, line.find('\t'));
      std::ifstream file(dump / (name + ".txt"));
      std::ostringstream text;
      text << file.rdbuf();
      shown.push_back({name, text.str()});
    }
    return shown;
  }
  static bool Has(const std::vector<Shown>& shown, const std::string& name) {
    for (const Shown& s : shown)
      if (s.name == name) return true;
    return false;
  }
  static const Shown* Find(const std::vector<Shown>& shown, const std::string& name) {
    for (const Shown& s : shown)
      if (s.name == name) return &s;
    return nullptr;
  }

  // Waits until Ready holds for the process's windows; false after a minute.
  template <class Predicate>
  static bool WaitFor(const fs::path& dump, Predicate Ready) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      if (Ready(Windows(dump))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The question of a second copy: a box titled "Warning!" with Yes and No.
  static bool AsksWhetherToGoOn(const std::vector<Shown>& shown) {
    const Shown* box = Find(shown, "QMessageBox");
    return box != nullptr && box->dump.find("\tWarning!\n") != std::string::npos &&
           box->dump.find("\tYes\n") != std::string::npos && box->dump.find("\tNo\n") != std::string::npos;
  }

  bool FolderLockedByAnother() const {
    ProgramFolderLock probe;
    probe.Take(program.string());
    return probe.Busy();
  }

  fs::path program;
  std::vector<pid_t> started;
};

TEST_F(ProgramInstances, ASecondCopyAsksAndACopyKilledWithoutItsEndDoesNotBlockTheNext) {
  // No run flag file: only the lock can tell the later copies.
  const pid_t first = Start({}, Folder(), Folder() / "first");
  ASSERT_TRUE(WaitFor(Folder() / "first", [](const auto& w) { return Has(w, "Form1"); }));
  EXPECT_FALSE(Has(Windows(Folder() / "first"), "QMessageBox"));
  EXPECT_TRUE(FolderLockedByAnother());

  const pid_t second = Start({}, Folder(), Folder() / "second");
  ASSERT_TRUE(WaitFor(Folder() / "second", AsksWhetherToGoOn)) << "the second copy did not ask";
  EXPECT_FALSE(Has(Windows(Folder() / "second"), "Form1"));  // it waits for the answer

  // The first copy dies; the second, at its question, holds the folder still, so a third asks.
  Crash(first);
  EXPECT_FALSE(fs::exists(program / kRunFlagFile));
  EXPECT_TRUE(FolderLockedByAnother());
  const pid_t third = Start({}, Folder(), Folder() / "third");
  ASSERT_TRUE(WaitFor(Folder() / "third", AsksWhetherToGoOn)) << "the third copy did not ask";

  // Killed at their questions, neither blocks the next copy.
  Crash(second);
  Crash(third);
  const pid_t fourth = Start({}, Folder(), Folder() / "fourth");
  ASSERT_TRUE(WaitFor(Folder() / "fourth", [](const auto& w) { return Has(w, "Form1"); }));
  EXPECT_FALSE(fs::exists(Folder() / "fourth" / "QMessageBox.txt")) << "the fourth copy asked";
  Crash(fourth);
}

// The real program in a program folder it cannot open for reading, so that it cannot lock it:
// it says so in a box with OK alone (the running-copy question has Yes and No), before its main
// window, and leaves the run flag as it found it.
TEST_F(ProgramInstances, ACopyThatCannotLockItsFolderSaysSoAndLeavesTheFlag) {
  test::WriteFile(program / kRunFlagFile, " 0\r\n");
  fs::permissions(program, fs::perms::owner_write | fs::perms::owner_exec);
  {
    const test::ModesHold modes;
    if (!test::FolderUnreadable(program)) GTEST_SKIP() << "this file system lets every folder be read";
  }
  const pid_t copy = Start({}, Folder(), Folder() / "copy", true);
  const auto notice = [](const std::vector<Shown>& w) {
    const Shown* box = Find(w, "QMessageBox");
    return box != nullptr && box->dump.find("\tWarning!\n") != std::string::npos &&
           box->dump.find("\tOK\n") != std::string::npos && box->dump.find("\tYes\n") == std::string::npos;
  };
  ASSERT_TRUE(WaitFor(Folder() / "copy", notice)) << "the copy did not say that it cannot lock its folder";
  EXPECT_FALSE(Has(Windows(Folder() / "copy"), "Form1"));
  EXPECT_EQ(test::ReadFile(program / kRunFlagFile), " 0\r\n");
  EXPECT_FALSE(FolderLockedByAnother());
  Crash(copy);
}

// File arguments reach the program whatever they are called. Each case's folder holds the sample
// project under the names of the case (beside the sample's pictures); the project is open when
// the pattern window shows its first picture.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> projects;  // copies of the sample project in the launch folder
  std::vector<std::string> arguments;
};

class ProgramArgumentsReach : public ProgramInstances, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ProgramArgumentsReach, TheProjectOpens) {
  const ArgumentCase& c = GetParam();
  const fs::path samples = test::ProgramDir() / "Samples";
  for (const char* picture : {"Sample_1.bmp", "Sample_2.bmp", "Sample_3.bmp"})
    fs::create_symlink(samples / picture, Folder() / picture);
  for (const std::string& name : c.projects) fs::copy_file(samples / "Sample.mcpr", Folder() / name);
  Start(c.arguments, Folder(), Folder() / "dump");
  const bool opened = WaitFor(Folder() / "dump", [](const std::vector<Shown>& w) {
    const Shown* pattern = Find(w, "FormPattern");
    return Has(w, "QMessageBox") ||
           (pattern != nullptr && pattern->dump.find("[ Sample_1.bmp  ]") != std::string::npos);
  });
  ASSERT_TRUE(opened) << "the program did not open the project";
  EXPECT_FALSE(Has(Windows(Folder() / "dump"), "QMessageBox")) << "the program gave a message instead";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramArgumentsReach,
    ::testing::Values(ArgumentCase{"Reverse", {"-reverse"}, {"-reverse"}},
                      ArgumentCase{"StylesheetWithItsValue", {"-stylesheet=p.mcpr"}, {"-stylesheet=p.mcpr"}},
                      // A name with a blank given unquoted, as two arguments, joined again.
                      ArgumentCase{"AfterTheSeparator", {"-stylesheet p.mcpr"}, {"--", "-stylesheet", "p.mcpr"}},
                      ArgumentCase{"NameWithBlanks", {"my -style project.mcpr"}, {"my -style project.mcpr"}},
                      // An option of the toolkit before "--" is still the toolkit's.
                      ArgumentCase{"ToolkitOptionBeforeTheSeparator", {"p.mcpr"}, {"-reverse", "--", "p.mcpr"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
