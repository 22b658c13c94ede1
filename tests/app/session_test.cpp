// Start-up and shutdown without windows: the run flag cases, the font check, the command line
// and the clean-up of the exchange files.
#include "app/session.h"

#include "model/platform_services_double.h"
#include "common/exchange_files.h"
#include "tests/support/case_name.h"
#include "tests/support/file_modes.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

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
  // Every copy that goes on holds its lock, beside another copy too; the answer No gives it up.
  EXPECT_EQ(lock.Held(), c.start == SessionStart::Continue);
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
                      // Beside another copy: asked once, whatever the flag says. Going on marks an
                      // existing flag " -1" (this copy may be the last to end); No leaves it.
                      StartCase{nullptr, MessageAnswer::Yes, true, SessionStart::Continue, false, nullptr, true},
                      StartCase{" 1\r\n", MessageAnswer::Yes, true, SessionStart::Continue, true, " -1\r\n", true},
                      StartCase{" 0\r\n", MessageAnswer::Yes, true, SessionStart::Continue, false, " -1\r\n", true},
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
  // Shared: a running copy. Exclusive: a copy at its end test, for good or for a short clean-up.
  enum class Holding { Shared, Exclusive, ExclusiveFor200Ms };
  // A process that takes the lock, says so through a pipe and waits to be killed (or, for the
  // short clean-up, ends by itself).
  pid_t StartHolder(Holding How = Holding::Shared) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      ProgramFolderLock held;
      held.Take(program);
      const bool taken = held.Held() && (How == Holding::Shared || held.LastToEnd());
      const char told = taken ? 'y' : 'n';
      if (write(ends[1], &told, 1) != 1) _exit(2);
      if (How == Holding::ExclusiveFor200Ms) {
        usleep(200000);
        _exit(0);
      }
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
  EXPECT_TRUE(lock.Held());  // its share beside the running copy
  EXPECT_TRUE(lock.Busy());
  Kill(holder);  // a crash: nothing ran at its end
  lock.Take(program);
  EXPECT_TRUE(lock.Held());
  EXPECT_FALSE(lock.Busy());
}

// The last copy holds the folder exclusively during its clean-up: a copy starting meanwhile
// waits for the end of it and then finds itself alone.
TEST_F(FolderLockTest, ACopyStartingDuringTheLastOnesCleanUpWaitsAndIsAlone) {
  const pid_t cleaning = StartHolder(Holding::ExclusiveFor200Ms);
  ASSERT_GT(cleaning, 0);
  ProgramFolderLock lock;
  lock.Take(program);
  EXPECT_TRUE(lock.Held());
  EXPECT_FALSE(lock.Busy());
  Kill(cleaning);
}

// A folder held exclusively beyond the wait (by a holder that keeps it so all its life, not for
// the moment of a copy's own test): the copy runs without the lock, as one beside another, and
// tests again at its end.
TEST_F(FolderLockTest, AFolderHeldExclusivelyForLongIsBusyAndTheEndTestsAgain) {
  const pid_t holder = StartHolder(Holding::Exclusive);
  ASSERT_GT(holder, 0);
  ProgramFolderLock lock;
  lock.Take(program);
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(lock.Busy());
  EXPECT_FALSE(lock.LastToEnd());
  Kill(holder);
  EXPECT_TRUE(lock.LastToEnd());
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
  // just after posix_spawnp has returned: the folder is free within moments, not for 30 s.
  ProgramFolderLock next;
  const auto alone = [&] { return next.Held() && !next.Busy(); };
  for (int attempt = 0; attempt < 200 && !alone(); ++attempt) {
    next.Take(program);
    if (!alone()) usleep(5000);
  }
  EXPECT_TRUE(alone());
  Kill(child);
}

// The lock calls of file systems that have no locks, and of one whose locks are shared only.
int NoLocks(int, int) {
  errno = ENOLCK;
  return -1;
}
int NotSupported(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
int NotForThisFile(int, int) {
  errno = EINVAL;
  return -1;
}
int SharedOnly(int Fd, int Operation) {
  if ((Operation & LOCK_EX) != 0) {
    errno = ENOLCK;
    return -1;
  }
  return ::flock(Fd, Operation);
}

// The words of a copy that cannot lock its program folder, for that folder (without its "/").
std::string Notice(std::string Folder, const std::string& Why) {
  Folder.pop_back();
  return "MirvoCalc cannot lock its program folder " + Folder + " (" + Why +
         "), so it cannot tell whether other copies of MirvoCalc are running there; it will leave the exchange "
         "files and the run flag file as they are when it ends.";
}

struct LocklessCase {
  const char* name;
  FolderLockCall call;  // nullptr: the folder cannot be opened for reading (its mode)
  const char* why;      // the system's reason the notice gives
  const char* flag;     // the run flag file at the start, and after the start and the end
  bool asked;           // the question follows the notice
  bool beepOn;
};

void PrintTo(const LocklessCase& c, std::ostream* os) { *os << c.name; }

// A copy that cannot lock its program folder says so once at its start, asks only when the flag
// says -1, and neither rewrites the flag nor deletes an exchange file, at its start or its end.
class LocklessSession : public SessionTest, public ::testing::WithParamInterface<LocklessCase> {
 protected:
  void TearDown() override {
    SetFolderLockCall(nullptr);
    fs::permissions(program, fs::perms::owner_all);
    SessionTest::TearDown();
  }
};

TEST_P(LocklessSession, SaysSoOnceAndLeavesTheFlagAndTheFiles) {
  const LocklessCase& c = GetParam();
  for (const char* name : kShutdownDeletions) test::WriteFile(program + name, "another copy's");
  test::WriteFile(FlagPath(), c.flag);
  std::unique_ptr<test::ModesHold> modes;
  if (c.call != nullptr) {
    SetFolderLockCall(c.call);
  } else {
    fs::permissions(program, fs::perms::owner_write | fs::perms::owner_exec);
    modes = std::make_unique<test::ModesHold>();
    if (!test::FolderUnreadable(program)) GTEST_SKIP() << "this file system lets every folder be read";
  }
  services.messageAnswers = {MessageAnswer::Ok, MessageAnswer::Yes};
  ASSERT_EQ(InitSession(*state, services, program, lock), SessionStart::Continue);
  EXPECT_TRUE(lock.CannotTell());
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.Busy());
  ASSERT_EQ(services.messages.size(), c.asked ? 2u : 1u);
  EXPECT_EQ(services.messages[0].text, Notice(program, c.why));
  EXPECT_EQ(services.messages[0].title, "Warning!");
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::Ok);
  if (c.asked) {
    EXPECT_EQ(services.messages[1].text, kAnotherCopyQuestion);
  }
  EXPECT_EQ(state->BeepOn, c.beepOn);
  EXPECT_EQ(test::ReadFile(FlagPath()), c.flag);

  ModuleShell shell(services, program);
  EndSession(*state, shell, program, lock);
  for (const char* name : kShutdownDeletions) EXPECT_EQ(test::ReadFile(program + name), "another copy's") << name;
  EXPECT_EQ(test::ReadFile(FlagPath()), c.flag);
  EXPECT_EQ(services.messages.size(), c.asked ? 2u : 1u);  // said once
  EXPECT_EQ(services.sounds.size(), c.beepOn ? 1u : 0u);   // sound 9 of the end
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LocklessSession,
    ::testing::Values(LocklessCase{"NoLocks", &NoLocks, "No locks available", " 0\r\n", false, false},
                      LocklessCase{"LocksNotSupported", &NotSupported, "Operation not supported", " 1\r\n", false,
                                   true},
                      LocklessCase{"NoLockForAFolder", &NotForThisFile, "Invalid argument", " -1\r\n", true, false},
                      LocklessCase{"SharedLocksOnly", &SharedOnly, "No locks available", " 0\r\n", false, false},
                      LocklessCase{"FolderCannotBeRead", nullptr, "Permission denied", " 1\r\n", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy whose lock worked at its start but fails at its end's test cannot tell either.
TEST_F(FolderLockTest, ALockThatFailsAtTheEndLeavesTheFiles) {
  ProgramFolderLock lock;
  lock.Take(program);
  ASSERT_TRUE(lock.Held());
  ASSERT_FALSE(lock.CannotTell());
  SetFolderLockCall(&NoLocks);
  const bool last = lock.LastToEnd();
  SetFolderLockCall(nullptr);
  EXPECT_FALSE(last);
  EXPECT_TRUE(lock.CannotTell());
  EXPECT_EQ(lock.Problem(), "No locks available");
  lock.Take(program);  // a new start on a folder that locks again
  EXPECT_TRUE(lock.Held());
  EXPECT_FALSE(lock.CannotTell());
  EXPECT_TRUE(lock.LastToEnd());
}

// Copies of the program in one program folder, each a forked process that starts and ends its
// session as the main window does (InitSession, then EndSession) and is driven by the case
// through two pipes: it says when it asks the question and waits for the answer, says when it
// runs (having written exchange files of its own, as a working copy does) and ends when told,
// or is killed. After each step the case looks at the exchange files and the run flag.
enum class Act { Starts, Asks, AnswersYes, AnswersNo, Exits, Crashes, StartsUnsure, AsksUnsure };

// How the copies of a sequence lock the folder: as it works, with a file system that has no
// locks, or in a folder that they cannot open for reading.
enum class Locking { Works, NoLocks, FolderUnreadable };

struct CopyStep {
  char copy;
  Act act;
  bool filesStay;    // the copies' exchange files are there after the step
  const char* flag;  // the run flag file after the step
};

struct CopySequence {
  const char* name;
  std::vector<CopyStep> steps;
  Locking locking = Locking::Works;
};

// What a copy tells the case: 'w' it says that it cannot lock the folder (and goes on), 'q' it
// asks the question, 'r' it runs, 'e' it ended at once (No), 'd' its end is done. The case
// answers 'y' or 'n' and tells it to end with 'x'.
class AskingThroughPipe : public RecordingPlatformServices {
 public:
  AskingThroughPipe(int In, int Out) : in_(In), out_(Out) {}
  MessageAnswer ShowMessage(const MessageRequest& request) override {
    RecordingPlatformServices::ShowMessage(request);
    if (request.text.rfind("MirvoCalc cannot lock its program folder ", 0) == 0 &&
        request.buttons == MessageButtons::Ok) {
      if (write(out_, "w", 1) != 1) _exit(3);
      return MessageAnswer::Ok;
    }
    const bool question = request.text == kAnotherCopyQuestion && request.title == kAnotherCopyTitle;
    char answer = 'n';
    if (!question || write(out_, "q", 1) != 1 || read(in_, &answer, 1) != 1) _exit(3);
    return answer == 'y' ? MessageAnswer::Yes : MessageAnswer::No;
  }

 private:
  int in_, out_;
};

[[noreturn]] void RunCopy(const std::string& Program, int In, int Out, Locking How) {
  if (How == Locking::NoLocks) SetFolderLockCall(&NoLocks);
  std::unique_ptr<test::ModesHold> modes;
  if (How == Locking::FolderUnreadable) modes = std::make_unique<test::ModesHold>();
  AskingThroughPipe services(In, Out);
  auto state = std::make_unique<ProgramState>();
  ProgramFolderLock lock;
  if (InitSession(*state, services, Program, lock) == SessionStart::EndAtOnce) {
    _exit(write(Out, "e", 1) == 1 ? 0 : 2);
  }
  for (const char* name : {kListHkl, kSolverDataFile}) std::ofstream(Program + name) << "a copy's file";
  char told = 0;
  if (write(Out, "r", 1) != 1 || read(In, &told, 1) != 1 || told != 'x') _exit(2);
  ModuleShell shell(services, Program);
  EndSession(*state, shell, Program, lock);
  _exit(write(Out, "d", 1) == 1 ? 0 : 2);
}

class CopiesInOneFolder : public SessionTest, public ::testing::WithParamInterface<CopySequence> {
 protected:
  struct Copy {
    pid_t pid = -1;
    int to = -1;
    int from = -1;
  };
  void TearDown() override {
    for (auto& [name, copy] : copies) {
      if (kill(copy.pid, SIGKILL) == 0) waitpid(copy.pid, nullptr, 0);
      close(copy.to);
      close(copy.from);
    }
    fs::permissions(program, fs::perms::owner_all);
    SessionTest::TearDown();
  }
  void Start(char Name) {
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      RunCopy(program, down[0], up[1], GetParam().locking);
    }
    close(down[0]);
    close(up[1]);
    copies[Name] = {pid, down[1], up[0]};
  }
  // The copy's next word, or 0 when it says nothing within 10 s.
  char Heard(char Name) {
    pollfd wait{copies[Name].from, POLLIN, 0};
    char word = 0;
    if (poll(&wait, 1, 10000) != 1 || read(copies[Name].from, &word, 1) != 1) return 0;
    return word;
  }
  void Tell(char Name, char Word) { ASSERT_EQ(write(copies[Name].to, &Word, 1), 1); }
  std::map<char, Copy> copies;
};

TEST_P(CopiesInOneFolder, OnlyTheLastToEndCleansUpAndEveryStartBesideACopyAsks) {
  test::WriteFile(FlagPath(), " 0\r\n");
  if (GetParam().locking == Locking::FolderUnreadable) {
    fs::permissions(program, fs::perms::owner_write | fs::perms::owner_exec);
    const test::ModesHold modes;
    if (!test::FolderUnreadable(program)) GTEST_SKIP() << "this file system lets every folder be read";
  }
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const CopyStep& step = GetParam().steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ", copy " + step.copy);
    switch (step.act) {
      case Act::Starts:
      case Act::Asks:
        Start(step.copy);
        ASSERT_EQ(Heard(step.copy), step.act == Act::Asks ? 'q' : 'r');
        break;
      case Act::AnswersYes:
        Tell(step.copy, 'y');
        ASSERT_EQ(Heard(step.copy), 'r');
        break;
      case Act::AnswersNo:
        Tell(step.copy, 'n');
        ASSERT_EQ(Heard(step.copy), 'e');
        break;
      case Act::Exits:
        Tell(step.copy, 'x');
        ASSERT_EQ(Heard(step.copy), 'd');
        break;
      case Act::Crashes:
        ASSERT_EQ(kill(copies[step.copy].pid, SIGKILL), 0);
        waitpid(copies[step.copy].pid, nullptr, 0);
        break;
      case Act::StartsUnsure:
      case Act::AsksUnsure:
        Start(step.copy);
        ASSERT_EQ(Heard(step.copy), 'w');
        ASSERT_EQ(Heard(step.copy), step.act == Act::AsksUnsure ? 'q' : 'r');
        break;
    }
    for (const char* name : {kListHkl, kSolverDataFile}) EXPECT_EQ(fs::exists(program + name), step.filesStay) << name;
    EXPECT_EQ(test::ReadFile(FlagPath()), step.flag);
  }
}

constexpr const char* kRunning = " -1\r\n";
constexpr const char* kEnded = " 0\r\n";

INSTANTIATE_TEST_SUITE_P(Sequences, CopiesInOneFolder,
                         ::testing::Values(
                             // A, B answers Yes, A exits, C starts: C is asked, and only the last to end cleans up.
                             CopySequence{"TheLastOfThreeCleansUp",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'B', Act::AnswersYes, true, kRunning},
                                           {'A', Act::Exits, true, kRunning},
                                           {'C', Act::Asks, true, kRunning},
                                           {'C', Act::AnswersYes, true, kRunning},
                                           {'B', Act::Exits, true, kRunning},
                                           {'C', Act::Exits, false, kEnded}}},
                             CopySequence{"TheFirstCopyEndingLastCleansUp",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'B', Act::AnswersYes, true, kRunning},
                                           {'B', Act::Exits, true, kRunning},
                                           {'A', Act::Exits, false, kEnded}}},
                             // The last copy crashes: the next start asks by the flag alone, and its end cleans up.
                             CopySequence{"ACrashOfTheLastCopyIsAskedAboutAtTheNextStart",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'B', Act::AnswersYes, true, kRunning},
                                           {'A', Act::Exits, true, kRunning},
                                           {'B', Act::Crashes, true, kRunning},
                                           {'C', Act::Asks, true, kRunning},
                                           {'C', Act::AnswersYes, true, kRunning},
                                           {'C', Act::Exits, false, kEnded}}},
                             CopySequence{"NoBesideARunningCopyLeavesItAll",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'B', Act::AnswersNo, true, kRunning},
                                           {'A', Act::Exits, false, kEnded}}},
                             // A copy at its question holds the folder: one that exits meanwhile leaves the clean-up
                             // to it, which No then does, and Yes at its own end.
                             CopySequence{"NoAfterTheOthersEndedCleansUpForThem",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'A', Act::Exits, true, kRunning},
                                           {'B', Act::AnswersNo, false, kEnded}}},
                             CopySequence{"YesAfterTheOthersEndedMakesThisCopyTheLast",
                                          {{'A', Act::Starts, true, kRunning},
                                           {'B', Act::Asks, true, kRunning},
                                           {'A', Act::Exits, true, kRunning},
                                           {'B', Act::AnswersYes, true, kRunning},
                                           {'C', Act::Asks, true, kRunning},
                                           {'C', Act::AnswersNo, true, kRunning},
                                           {'B', Act::Exits, false, kEnded}}},
                             // Without the lock no copy can tell that it is alone: none cleans up
                             // or rewrites the flag, and each says so at its start.
                             CopySequence{"WithoutLocksNoCopyCleansUp",
                                          {{'A', Act::StartsUnsure, true, kEnded},
                                           {'B', Act::StartsUnsure, true, kEnded},
                                           {'A', Act::Exits, true, kEnded},
                                           {'B', Act::Exits, true, kEnded}},
                                          Locking::NoLocks},
                             CopySequence{"InAFolderThatCannotBeReadNoCopyCleansUp",
                                          {{'A', Act::StartsUnsure, true, kEnded},
                                           {'B', Act::StartsUnsure, true, kEnded},
                                           {'B', Act::Exits, true, kEnded},
                                           {'A', Act::Exits, true, kEnded}},
                                          Locking::FolderUnreadable}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvo
