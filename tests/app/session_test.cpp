// Start-up and shutdown without windows: the run flag cases, the font check, the command line
// and the clean-up of the exchange files.
#include "app/session.h"

#include "model/platform_services_double.h"
#include "common/exchange_files.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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
  const char* flagAfter;  // nullptr: still no file
};

class RunFlagStart : public SessionTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RunFlagStart, FollowsTheFlag) {
  const StartCase& c = GetParam();
  if (c.flag != nullptr) test::WriteFile(FlagPath(), c.flag);
  services.messageAnswers = {c.answer};
  EXPECT_EQ(InitSession(*state, services, program, lock), c.start);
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
                      StartCase{"abc\r\n", MessageAnswer::Yes, false, SessionStart::Continue, false, "abc\r\n"}),
                      [](const auto& info) {
                        return mirvo::test::CaseName(info.index, info.param.flag ? info.param.flag : "NoFile");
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
    ::testing::Values(CommandLineCase{{}, std::nullopt},
                      CommandLineCase{{"/data/p 1.mcpr"}, "/data/p 1.mcpr"},
                      CommandLineCase{{"\"/data/p 1.mcpr\""}, "/data/p 1.mcpr"},
                      CommandLineCase{{"  /data/p.mcpr  "}, "/data/p.mcpr"},
                      CommandLineCase{{"\"/data/p.mcpr"}, "/data/p.mcpr"},  // unclosed quote keeps the name
                      CommandLineCase{{"\""}, ""},
                      CommandLineCase{{"   "}, ""},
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

}  // namespace
}  // namespace mirvo
