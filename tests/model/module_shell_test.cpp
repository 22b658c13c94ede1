// Process, pause, sound and path utilities.
#include "model/module_shell.h"

#include "model/platform_services_double.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

// Checks path splitting, text reversal and a shell object that starts programs, waits for them,
// pauses and plays sounds. The shell fixture joins the shell to a recording double: a test scripts
// results or sets hooks on the double, calls the shell, then reads the requests the double has
// kept. Scripted process results are used up in order, so their sequence has to match the sequence
// of calls that reach the double. Splitting is checked by a table of text, delimiter and the two
// expected parts.
struct SplitCase {
  std::string text;
  std::string delimiter;
  std::string folder;
  std::string name;
};

class SplitAtLastTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtLastTable, SplitsAtTheLastDelimiter) {
  const auto parts = SplitAtLast(GetParam().text, GetParam().delimiter);
  EXPECT_EQ(parts[0], GetParam().folder);
  EXPECT_EQ(parts[1], GetParam().name);
}

// The delimiter belongs to neither part: "C:\" gives "C:" and an empty name, "\x" an empty folder
// and "x". The last case seeks a backslash in a path that has only slashes, finds none and gets
// the whole text back as the name.
INSTANTIATE_TEST_SUITE_P(Paths, SplitAtLastTable,
                         ::testing::Values(SplitCase{"C:\\data\\p1.bmp", "\\", "C:\\data", "p1.bmp"},
                                           SplitCase{"C:\\", "\\", "C:", ""},
                                           SplitCase{"p1.bmp", "\\", "", "p1.bmp"},  // a bare name stays whole
                                           SplitCase{"", "\\", "", ""}, SplitCase{"\\x", "\\", "", "x"},
                                           SplitCase{"a\\b\\c", "\\", "a\\b", "c"},
                                           SplitCase{"/home/u/p 1.mcpr", "/", "/home/u", "p 1.mcpr"},
                                           SplitCase{"/home/u/p.mcpr", "\\", "", "/home/u/p.mcpr"}),
                         [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.text); });

TEST(SplitPath, TakesTheLaterOfBothSeparators) {
  EXPECT_EQ(SplitPath("C:\\data\\p1.bmp")[1], "p1.bmp");
  // Here the backslash comes after the last slash and decides the split; in the next path the
  // slash comes last, and the folder keeps its earlier mixed separators.
  EXPECT_EQ(SplitPath("/home/u/a\\b.bmp")[0], "/home/u/a");
  EXPECT_EQ(SplitPath("C:\\x/y/p.bmp")[0], "C:\\x/y");
  EXPECT_EQ(SplitPath("p.bmp")[0], "");
}

TEST(ReverseText, ReversesCharacters) {
  // Some literals are broken after \x85 because a hex escape takes in every hex digit that
  // follows: "\x851" or "\x85a" would be read as one escape.
  for (const auto& [text, reversed] : {std::pair<std::string, std::string>{"abc", "cba"},
                                       {"", ""},
                                       {"x", "x"},
                                       {"\xC3\x85"
                                        "1",
                                        "1\xC3\x85"},  // Å1: the letter stays one character
                                       {"a\x85z",
                                        "z\x85"
                                        "a"}}) {  // a stray byte stays a byte
    EXPECT_EQ(ReverseText(text), reversed);
    // Reversing twice must give the same bytes, so no byte may be dropped or replaced, the stray
    // 0x85 included.
    EXPECT_EQ(ReverseText(ReverseText(text)), text);
  }
}

class ShellWithDouble : public ::testing::Test {
 protected:
  // Must stay declared before the shell, which is constructed with it; members are initialised in
  // order of declaration.
  RecordingPlatformServices services;
  ModuleShell shell{services, "/opt/mirvo"};
};

TEST_F(ShellWithDouble, ProgramsAreFoundByAbsolutePathInTheProgramFolder) {
  EXPECT_EQ(shell.ProgramFolder(), "/opt/mirvo/");
  EXPECT_EQ(shell.ProgramPath("Tessal"), "/opt/mirvo/Tessal");
  EXPECT_EQ(shell.ProgramPath("Tessal.exe"), "/opt/mirvo/Tessal");
  // A name must be a plain file name: one with a separator of either kind, ".." and the empty name
  // are refused, so the result cannot lie outside the program folder.
  for (const char* planted : {"../bin/sh", "/bin/sh", "sub/prog", "..", "", "a\\b"}) {
    EXPECT_THROW(shell.ProgramPath(planted), ProcessError) << planted;
  }
}

TEST_F(ShellWithDouble, ShellAndWaitPassesArgumentsFolderAndTimeLimit) {
  shell.SetTimeLimitMs(1234);
  shell.ShellAndWait("Tessal.exe", {"RLV.idx", "a b"}, kWindowMinimised, false);
  ASSERT_EQ(services.processes.size(), 1u);
  const ProcessRequest& request = services.processes[0];
  EXPECT_EQ(request.program, "/opt/mirvo/Tessal");
  EXPECT_EQ(request.arguments, (std::vector<std::string>{"RLV.idx", "a b"}));
  EXPECT_EQ(request.workingFolder, "/opt/mirvo/");
  EXPECT_EQ(request.windowStyle, kWindowMinimised);
  EXPECT_FALSE(request.pumpEvents);
  EXPECT_EQ(request.timeLimitMs, 1234);
}

TEST_F(ShellWithDouble, StartFailureReachesTheCallerAndFailedRunsAreReported) {
  // One result for each call below. RunChecked must throw both for a program that ended with code
  // 3 and for one that ran out of time.
  services.processResults = {ProcessResult{ProcessOutcome::FailedToStart, -1, "cannot start"},
                             ProcessResult{ProcessOutcome::Finished, 3, "exit code 3"},
                             ProcessResult{ProcessOutcome::TimedOut, -1, "too long"}};
  EXPECT_THROW(shell.ShellAndWait("Grenlap", {}, kWindowMinimised, false), ProcessError);
  EXPECT_THROW(shell.RunChecked("Grenlap", {}, kWindowMinimised, false), ProcessError);
  EXPECT_THROW(shell.RunChecked("Grenlap", {}, kWindowMinimised, false), ProcessError);
}

TEST_F(ShellWithDouble, RunAndGetExitCodeMapsStylesAndNeverThrows) {
  // Four results serve five calls, because the name "../hh" is refused before a request is made;
  // that is why four processes are counted below.
  services.processResults = {ProcessResult{ProcessOutcome::Finished, 4, ""}, ProcessResult{}, ProcessResult{},
                             ProcessResult{ProcessOutcome::FailedToStart, -1, "absent"}};
  EXPECT_EQ(shell.RunAndGetExitCode("hh", {"/opt/mirvo/MirvoCalc.html"}, kWindowNormal), 4);
  shell.RunAndGetExitCode("hh", {});
  shell.RunAndGetExitCode("hh", {}, 7);
  EXPECT_EQ(shell.RunAndGetExitCode("hh", {}, -1), kStartErrorBase + kFileNotFoundError);
  EXPECT_EQ(shell.RunAndGetExitCode("../hh", {}), kStartErrorBase + kFileNotFoundError);
  ASSERT_EQ(services.processes.size(), 4u);
  EXPECT_EQ(services.processes[0].windowStyle, kWindowNormal);
  // Both the omitted style and the unknown style 7 end as minimised without activation.
  EXPECT_EQ(services.processes[1].windowStyle, kWindowMinimisedNoActivate);
  EXPECT_EQ(services.processes[2].windowStyle, kWindowMinimisedNoActivate);
  EXPECT_TRUE(services.processes[0].pumpEvents);
  EXPECT_EQ(services.processes[0].timeLimitMs, 0);  // the help stays open as long as it is read
}

TEST_F(ShellWithDouble, PumpedWaitsCountAndCanBeAbandoned) {
  // Starts at -1, a depth no wait can have, so a hook that never ran would not pass for a result.
  int depthInside = -1;
  services.whileProcessRuns = [&](const ProcessRequest& request) {
    depthInside = shell.WaitDepth();
    // Only a wait that pumps events carries the abandon callback.
    EXPECT_EQ(static_cast<bool>(request.abandon), request.pumpEvents);
    if (request.abandon) {
      EXPECT_FALSE(request.abandon());
    }
  };
  shell.RunAndGetExitCode("hh", {}, kWindowNormal);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(shell.WaitDepth(), 0);
  shell.ShellAndWait("Grenlap", {}, kWindowMinimised, false);
  EXPECT_EQ(depthInside, 0);  // a blocking wait processes no events

  bool closing = false;
  shell.SetAbandonCheck([&] { return closing; });
  services.whileProcessRuns = [&](const ProcessRequest& request) {
    // The flag changes while the process is running, so the callback has to ask the check anew at
    // each call; an answer kept from the start would still be false.
    closing = true;
    EXPECT_TRUE(request.abandon());
  };
  shell.RunAndGetExitCode("hh", {}, kWindowNormal);
}

TEST_F(ShellWithDouble, PauseProcessesEventsAtLeastOnceAndLastsLongerThanAsked) {
  // Even a pause of zero makes one pass over the events.
  shell.Pause(0);
  EXPECT_GE(services.eventPasses, 1);
  int depth = 0;
  services.onProcessEvents = [&] { depth = shell.WaitDepth(); };
  const auto start = std::chrono::steady_clock::now();
  shell.Pause(50);
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(shell.WaitDepth(), 0);
}

TEST_F(ShellWithDouble, PauseEndsWhenTheProgramCloses) {
  shell.SetAbandonCheck([] { return true; });
  const auto start = std::chrono::steady_clock::now();
  shell.Pause(10000);
  // The limit lies far below the 10 seconds asked for, yet leaves a slow machine ample time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ShellWithDouble, PlaySoundNoPlaysTheNumberedFile) {
  shell.PlaySoundNo(4);
  EXPECT_EQ(services.sounds, std::vector<std::string>{"/opt/mirvo/Sounds/sound4.wav"});
}

}  // namespace
}  // namespace mirvo
