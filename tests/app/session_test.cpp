// Start-up and shutdown without windows: the run flag cases, the font check, the command line
// and the clean-up of the exchange files.
#include "app/session.h"

#include "model/platform_services_double.h"
#include "common/exchange_files.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

extern char** environ;

namespace mirvo {
namespace {

namespace fs = std::filesystem;

// The program folder is a sub-folder of the case's folder, which stays the current folder, so
// that anything written or deleted by bare name in the current folder shows.
class SessionTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directory(Folder() / "prog");
    program = fs::absolute(Folder() / "prog").string() + "/";
  }
  std::string FlagPath() const { return program + kRunFlagFile; }
  std::string program;
  RecordingPlatformServices services;
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
  ProgramFolderLock lock;
};

struct StartCase {
  const char* flag;  // nullptr: no flag file
  MessageAnswer answer;
  bool asked;
  SessionStart start;
  bool beepOn;
  const char* flagAfter;     // nullptr: still no file
  bool anotherCopy = false;  // another copy holds the program folder's lock
};

class RunFlagStart : public SessionTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RunFlagStart, FollowsTheFlag) {
  const StartCase& c = GetParam();
  if (c.flag != nullptr) test::WriteFile(FlagPath(), c.flag);
  ProgramFolderLock other;
  if (c.anotherCopy) {
    other.Take(program);
    ASSERT_TRUE(other.Held());
  }
  services.messageAnswers = {c.answer};
  EXPECT_EQ(InitSession(*state, services, program, lock), c.start);
  // The lock is this session's unless another copy has it; the answer No gives it up.
  EXPECT_EQ(lock.Held(), !c.anotherCopy && c.start == SessionStart::Continue);
  EXPECT_EQ(lock.Busy(), c.anotherCopy);
  EXPECT_EQ(services.messages.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(services.messages[0].title, "Warning!");
    EXPECT_EQ(services.messages[0].text,
              "  Another copy of MirvoCalc is running or previous session was terminated in a non-standard way! "
              "Continue?  ");
    EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(services.messages[0].icon, MessageIcon::Question);
  }
  if (c.start == SessionStart::Continue) {
    EXPECT_EQ(state->BeepOn, c.beepOn);
    EXPECT_EQ(state->Wavelength, 1.54061);  // the start values were assigned
  }
  if (c.flagAfter == nullptr) {
    EXPECT_FALSE(fs::exists(FlagPath()));
  } else {
    EXPECT_EQ(test::ReadFile(FlagPath()), c.flagAfter);
  }
  EXPECT_FALSE(fs::exists(Folder() / kRunFlagFile));  // never in the current folder
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RunFlagStart,
    ::testing::Values(StartCase{nullptr, MessageAnswer::Yes, false, SessionStart::Continue, false, nullptr},
                      StartCase{"", MessageAnswer::Yes, false, SessionStart::Continue, false, " -1\r\n"},
                      StartCase{" 0\r\n", MessageAnswer::Yes, false, SessionStart::Continue, false, " -1\r\n"},
                      StartCase{" 1\r\n", MessageAnswer::Yes, false, SessionStart::Continue, true, " -1\r\n"},
                      StartCase{" 5\r\n", MessageAnswer::Yes, false, SessionStart::Continue, false, " -1\r\n"},
                      StartCase{" -1\r\n", MessageAnswer::Yes, true, SessionStart::Continue, false, " -1\r\n"},
                      StartCase{" -1\r\n", MessageAnswer::No, true, SessionStart::EndAtOnce, false, " -1\r\n"},
                      StartCase{"abc\r\n", MessageAnswer::Yes, false, SessionStart::Continue, false, "abc\r\n"},
                      // Beside another copy: asked once, whatever the flag says, and the flag is
                      // that copy's.
                      StartCase{nullptr, MessageAnswer::Yes, true, SessionStart::Continue, false, nullptr, true},
                      StartCase{" 1\r\n", MessageAnswer::Yes, true, SessionStart::Continue, true, " 1\r\n", true},
                      StartCase{" -1\r\n", MessageAnswer::Yes, true, SessionStart::Continue, false, " -1\r\n", true},
                      StartCase{" 0\r\n", MessageAnswer::No, true, SessionStart::EndAtOnce, false, " 0\r\n", true}),
    [](const auto& info) {
      return mirvo::test::CaseName(info.index, std::string(info.param.flag ? info.param.flag : "NoFile") +
                                                   (info.param.anotherCopy ? " AnotherCopy" : ""));
    });

TEST_F(SessionTest, NoEndsBeforeAnyStartValue) {
  test::WriteFile(FlagPath(), " -1\r\n");
  services.messageAnswers = {MessageAnswer::No};
  ASSERT_EQ(InitSession(*state, services, program, lock), SessionStart::EndAtOnce);
  EXPECT_EQ(state->Wavelength, 0.0);
}

TEST(FontCheck, SixteenPixelsIsTheLargestSmallFont) {
  for (const auto& [height, small] : {std::pair{13, true}, {16, true}, {17, false}, {20, false}, {-1, true}}) {
    RecordingPlatformServices services;
    services.systemTextHeight = height;
    EXPECT_EQ(IsSmallFonts(services), small) << height;
  }
}

TEST(FontCheck, NoteTextIsThreePiecesJoinedByOneCarriageReturn) {
  const std::string first =
      "     This program is designed to be used with normal/small fonts (default scale of 96DPI).";
  ASSERT_EQ(kFontNoteText.substr(0, first.size() + 1), first + "\r");
  const std::string second = std::string(55, ' ') + "MirvoCalc will exit!\r";
  EXPECT_EQ(kFontNoteText.substr(first.size() + 1, second.size()), second);
  EXPECT_EQ(kFontNoteText.find('\n'), std::string::npos);
}

struct CommandLineCase {
  std::vector<std::string> arguments;
  std::optional<std::string> project;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesTheProjectPath) {
  EXPECT_EQ(CommandLineProject(GetParam().arguments, "/home/u/work"), GetParam().project);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(CommandLineCase{{}, std::nullopt}, CommandLineCase{{"/data/p 1.mcpr"}, "/data/p 1.mcpr"},
                      CommandLineCase{{"\"/data/p 1.mcpr\""}, "/data/p 1.mcpr"},
                      CommandLineCase{{"  /data/p.mcpr  "}, "/data/p.mcpr"},
                      CommandLineCase{{"\"/data/p.mcpr"}, "/data/p.mcpr"},  // unclosed quote keeps the name
                      CommandLineCase{{"\""}, ""}, CommandLineCase{{"   "}, ""},
                      CommandLineCase{{"/data/a", "b.mcpr"}, "/data/a b.mcpr"},
                      CommandLineCase{{"p.mcpr"}, "/home/u/work/p.mcpr"},
                      CommandLineCase{{"../q/p.mcpr"}, "/home/u/q/p.mcpr"}),
    [](const auto& info) {
      std::string words;
      for (const std::string& a : info.param.arguments) words += " " + a;
      return mirvo::test::CaseName(info.index, words);
    });

TEST_F(SessionTest, ShutdownDeletesTheExchangeFilesOfTheProgramFolderOnly) {
  std::vector<std::string> deleted(kShutdownDeletions.begin(), kShutdownDeletions.end());
  deleted.push_back("FileWithProfiles.txt");
  for (const auto& name : deleted) test::WriteFile(program + name, "x");
  const std::vector<std::string> kept = {"Harbel.dat", "DetermiedCones.res", "list.hkl", "project.mcpr"};
  for (const auto& name : kept) test::WriteFile(program + name, "x");
  test::WriteFile(Folder() / "List.HKL", "a user's file of the same name in the current folder");
  state->ProfileWorkFile = "FileWithProfiles.txt";
  state->BeepOn = false;
  ModuleShell shell(services, program);

  ShutdownCleanup(*state, shell, program);

  for (const auto& name : deleted) EXPECT_FALSE(fs::exists(program + name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(program + name)) << name;
  EXPECT_TRUE(fs::exists(Folder() / "List.HKL"));
  EXPECT_EQ(test::ReadFile(FlagPath()), " 0\r\n");
  EXPECT_TRUE(services.sounds.empty());
}

TEST_F(SessionTest, ShutdownWithSoundsOnWritesOneAndPlaysSoundNine) {
  state->BeepOn = true;
  ModuleShell shell(services, program);
  ShutdownCleanup(*state, shell, program);
  EXPECT_EQ(test::ReadFile(FlagPath()), " 1\r\n");
  EXPECT_EQ(services.sounds, std::vector<std::string>{program + "Sounds/sound9.wav"});
  // The next start reads it back: sounds on.
  auto next = std::make_unique<ProgramState>();
  ASSERT_EQ(InitSession(*next, services, program, lock), SessionStart::Continue);
  EXPECT_TRUE(next->BeepOn);
}

TEST_F(SessionTest, ShutdownBesideAnotherCopyLeavesItsFilesAndItsFlag) {
  for (const char* name : kShutdownDeletions) test::WriteFile(program + name, "the other copy's");
  test::WriteFile(program + "FileWithProfiles.txt", "the other copy's profiles");
  test::WriteFile(FlagPath(), " -1\r\n");
  state->ProfileWorkFile = "FileWithProfiles.txt";
  state->BeepOn = true;
  ModuleShell shell(services, program);

  ShutdownCleanup(*state, shell, program, true);

  for (const char* name : kShutdownDeletions) EXPECT_TRUE(fs::exists(program + name)) << name;
  EXPECT_TRUE(fs::exists(program + "FileWithProfiles.txt"));
  EXPECT_EQ(test::ReadFile(FlagPath()), " -1\r\n");
  EXPECT_EQ(services.sounds, std::vector<std::string>{program + "Sounds/sound9.wav"});
}

// The folder's lock across processes: a copy that runs holds it, one that was killed does not,
// and neither does a program the copy started and left running.
class FolderLockTest : public SessionTest {
 protected:
  // A process that takes the lock, says so through a pipe and waits to be killed.
  pid_t StartHolder() {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      ProgramFolderLock held;
      held.Take(program);
      const char taken = held.Held() ? 'y' : 'n';
      if (write(ends[1], &taken, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(ends[1]);
    char taken = 0;
    const bool told = read(ends[0], &taken, 1) == 1;
    close(ends[0]);
    EXPECT_TRUE(told && taken == 'y') << "the holder could not take the lock";
    return pid;
  }
  static void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

TEST_F(FolderLockTest, ARunningCopyHoldsItAndAKilledOneLeavesItFree) {
  const pid_t holder = StartHolder();
  ASSERT_GT(holder, 0);
  ProgramFolderLock lock;
  lock.Take(program);
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(lock.Busy());
  Kill(holder);  // a crash: nothing ran at its end
  lock.Take(program);
  EXPECT_TRUE(lock.Held());
  EXPECT_FALSE(lock.Busy());
}

TEST_F(FolderLockTest, AProgramStartedByTheCopyDoesNotKeepIt) {
  ProgramFolderLock copy;
  copy.Take(program);
  ASSERT_TRUE(copy.Held());
  // A child left running, as the help viewer may be when the program ends.
  pid_t child = 0;
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  copy.Release();
  // The kernel closes the child's close-on-exec descriptors only during its exec, which may end
  // just after posix_spawnp has returned: the lock is free within moments, not for 30 s.
  ProgramFolderLock next;
  for (int attempt = 0; attempt < 200 && !next.Held(); ++attempt) {
    next.Take(program);
    if (!next.Held()) usleep(5000);
  }
  EXPECT_TRUE(next.Held());
  Kill(child);
}

TEST_F(FolderLockTest, AFolderThatCannotBeLockedLeavesTheFlagAloneToTell) {
  ProgramFolderLock lock;
  lock.Take(program + "no such folder/");
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.Busy());
  // The session goes on as the run flag says: no question without a flag.
  EXPECT_EQ(InitSession(*state, services, program + "no such folder/", lock), SessionStart::Continue);
  EXPECT_TRUE(services.messages.empty());
}

}  // namespace
}  // namespace mirvo
