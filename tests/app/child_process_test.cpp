// Real child processes: waiting, the time limit, closed standard input, arguments with blanks,
// start failures and event processing during pumped waits; the module shell over real children.
#include "app/child_process.h"

#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

class QtCoreEnvironment : public ::testing::Environment {
 public:
  // Qt keeps references to argc and argv for as long as the application object lives, so all three
  // are static rather than locals of this call. An application that already exists is left in
  // place, since a process may hold only one.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_platform_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app_ = new QCoreApplication(argc, argv);
  }

 private:
  QCoreApplication* app_ = nullptr;
};
// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

class ChildProcess : public test::TempFolderTest {
 protected:
  // A small program: a shell script with its shebang, made executable.
  std::string Script(const std::string& name, const std::string& body) {
    // Made absolute because a bare program name is a start failure, and because the child runs in
    // a working folder of its own.
    const fs::path path = fs::absolute(Folder() / name);
    test::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    // Adds the owner's bits to those the file already has; without the execute bit the script
    // could not be started.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    return path.string();
  }
  ProcessRequest Request(const std::string& program, bool pump = false) {
    ProcessRequest request;
    request.program = program;
    request.workingFolder = fs::absolute(Folder()).string();
    request.pumpEvents = pump;
    request.timeLimitMs = 20000;  // a watchdog: nothing here should come near it
    return request;
  }
};

// The parameter is the request's pumpEvents: true waits while processing Qt events, false blocks.
class ChildProcessWait : public ChildProcess, public ::testing::WithParamInterface<bool> {};

TEST_P(ChildProcessWait, ReturnsOnlyAfterTheChildHasWrittenItsFile) {
  // The delay makes an early return visible: out.txt would not exist yet when the test reads it.
  const std::string program = Script("late", "sleep 0.3\necho done > out.txt");
  const ProcessResult result = RunChildProcess(Request(program, GetParam()));
  EXPECT_TRUE(result.Succeeded()) << result.message;
  EXPECT_EQ(test::ReadFile(Folder() / "out.txt"), "done\n");
}

TEST_P(ChildProcessWait, TimeLimitStopsAChildThatRunsTooLong) {
  // With exec, sleep takes over the shell's own process, so stopping the child stops the sleep too
  // instead of leaving it running.
  const std::string program = Script("hang", "exec sleep 30");
  ProcessRequest request = Request(program, GetParam());
  request.timeLimitMs = 300;
  QElapsedTimer clock;
  clock.start();
  const ProcessResult result = RunChildProcess(request);
  EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_FALSE(result.message.empty());
  // Far above the 300 ms limit yet well below the 30 s sleep, so passing means the child was
  // stopped, not waited for.
  EXPECT_LT(clock.elapsed(), 10000);
}

TEST_P(ChildProcessWait, StandardInputIsClosed) {
  // A console program that waits for Enter after an error must not hang the caller.
  const std::string program = Script("reader", "read line\necho \"[$line]\" > got.txt");
  // At end of file read returns at once with an empty line, and the script goes on to write "[]".
  const ProcessResult result = RunChildProcess(Request(program, GetParam()));
  EXPECT_EQ(result.outcome, ProcessOutcome::Finished);
  EXPECT_EQ(test::ReadFile(Folder() / "got.txt"), "[]\n");
}

INSTANTIATE_TEST_SUITE_P(PumpedOrBlocking, ChildProcessWait, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Pumped") : std::string("Blocking"); });

TEST_F(ChildProcess, ArgumentsWithBlanksArriveWhole) {
  const std::string program = Script("args", "for a in \"$@\"; do echo \"<$a>\"; done > args.txt\npwd > cwd.txt");
  ProcessRequest request = Request(program);
  // Each argument would change if a shell parsed the command line: split at its blanks, $HOME
  // expanded, or ls run after the semicolon.
  request.arguments = {"/a folder/p 1.mcpr", "two  blanks", "$HOME;ls"};
  ASSERT_TRUE(RunChildProcess(request).Succeeded());
  EXPECT_EQ(test::ReadFile(Folder() / "args.txt"), "</a folder/p 1.mcpr>\n<two  blanks>\n<$HOME;ls>\n");
  // Compared with symbolic links resolved; the newline that pwd prints is kept on both sides.
  EXPECT_EQ(fs::path(test::ReadFile(Folder() / "cwd.txt")).string(), fs::canonical(Folder()).string() + "\n");
}

TEST_F(ChildProcess, ExitCodeIsReported) {
  const ProcessResult result = RunChildProcess(Request(Script("three", "exit 3")));
  EXPECT_EQ(result.outcome, ProcessOutcome::Finished);
  EXPECT_EQ(result.exitCode, 3);
  // Finished only says that the child ended by itself; success also needs a suitable exit code.
  EXPECT_FALSE(result.Succeeded());
}

TEST_F(ChildProcess, MissingOrRelativeProgramIsAStartFailure) {
  EXPECT_EQ(RunChildProcess(Request(fs::absolute(Folder() / "absent").string())).outcome,
            ProcessOutcome::FailedToStart);
  // The script does exist in the working folder, so the refusal comes from the relative name, not
  // from an absent file.
  Script("here", "exit 0");
  const ProcessResult relative = RunChildProcess(Request("here"));
  EXPECT_EQ(relative.outcome, ProcessOutcome::FailedToStart);
  EXPECT_NE(relative.message.find("full path"), std::string::npos);
}

TEST_F(ChildProcess, PumpedWaitProcessesEventsAndBlockingWaitDoesNot) {
  const std::string program = Script("slow", "sleep 0.5");
  for (const bool pump : {true, false}) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // About 25 ticks fit into the child's 0.5 s; asking for three leaves room for a slow machine.
    // A blocking wait runs no event loop, so its count stays 0.
    timer.start(20);
    ASSERT_TRUE(RunChildProcess(Request(program, pump)).Succeeded());
    timer.stop();
    if (pump) {
      EXPECT_GE(ticks, 3);
    } else {
      EXPECT_EQ(ticks, 0);
    }
  }
}

TEST_F(ChildProcess, AbandonedPumpedWaitKillsTheChild) {
  ProcessRequest request = Request(Script("viewer", "exec sleep 30"), true);
  int polls = 0;
  // False at the first poll and true from the second on, so the wait goes on at least once before
  // it is given up.
  request.abandon = [&] { return ++polls >= 2; };
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(RunChildProcess(request).outcome, ProcessOutcome::Abandoned);
  EXPECT_LT(clock.elapsed(), 10000);
}

// The module shell over real children: the recording double with the child runner behind it.
class ChildServices : public RecordingPlatformServices {
 public:
  ProcessResult RunProcess(const ProcessRequest& request) override {
    // Recorded as the double's other calls are, then run for real.
    processes.push_back(request);
    return RunChildProcess(request);
  }
};

class ShellWithChildren : public test::TempFolderTest {};

TEST_F(ShellWithChildren, ChildRunsInTheProgramFolderWithItsArguments) {
  const fs::path folder = fs::absolute(Folder());
  test::WriteFile(folder / "Grenlap", "#!/bin/sh\nfor a in \"$@\"; do echo \"<$a>\"; done > out.txt\n");
  fs::permissions(folder / "Grenlap", fs::perms::owner_all, fs::perm_options::add);
  ChildServices services;
  ModuleShell shell(services, folder.string());
  // Asked for with ".exe" although the file is plain "Grenlap", so the run also depends on the
  // shell mapping the name. The script writes to a relative path, which shows the working folder.
  shell.RunChecked("Grenlap.exe", {"RLV.idx", "with blank"}, kWindowMinimised, false);
  EXPECT_EQ(test::ReadFile(folder / "out.txt"), "<RLV.idx>\n<with blank>\n");
  // One missing program, two reports: ShellAndWait throws, while RunAndGetExitCode returns the
  // start error base plus the file-not-found code.
  EXPECT_THROW(shell.ShellAndWait("Absent", {}, kWindowMinimised, false), ProcessError);
  EXPECT_EQ(shell.RunAndGetExitCode("Absent", {}), kStartErrorBase + kFileNotFoundError);
}

}  // namespace
}  // namespace mirvo
