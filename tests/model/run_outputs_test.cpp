// The check that a file read back after a run is that run's: missing, older than the run,
// changed after it, or its own, including a file written in the same clock tick as the run began
// or ended.
#include "model/run_outputs.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace mirvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunOutputsTest : public test::TempFolderTest {};

struct AgeCase {
  const char* name;
  bool written;
  fs::file_time_type::duration shift;  // of the file's time from now, after writing it
  bool ended;                          // Ended() was called before the file was written
  OutputAge age;
  const char* refusal;  // part of the sentence; nullptr: none
};

class OutputAges : public RunOutputsTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(OutputAges, FollowTheFilesTime) {
  const AgeCase& c = GetParam();
  RunOutputs run;
  if (c.ended) run.Ended();
  if (c.written) {
    test::WriteFile("out.res", "x");
    fs::last_write_time("out.res", fs::file_time_type::clock::now() + c.shift);
  }
  EXPECT_EQ(run.Check("out.res"), c.age);
  const std::string refusal = run.Refusal(Folder() / "out.res", "Falvon2");
  if (c.refusal == nullptr) {
    EXPECT_EQ(refusal, "");
  } else {
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputAges,
    ::testing::Values(AgeCase{"Missing", false, 0s, false, OutputAge::Missing, "Falvon2 wrote no \"out.res\"."},
                      AgeCase{"WrittenDuringTheRun", true, 0s, false, OutputAge::OfTheRun, nullptr},
                      AgeCase{"LeftByAnEarlierRun", true, -1h, false, OutputAge::OlderThanTheRun,
                              "\"out.res\" is older than this run of Falvon2"},
                      AgeCase{"WrittenLaterByAnotherCopy", true, 1h, true, OutputAge::ChangedAfterTheRun,
                              "\"out.res\" was changed after Falvon2 had ended"},
                      AgeCase{"NewerButTheRunHasNotEnded", true, 1h, false, OutputAge::OfTheRun, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunOutputsTest, AFolderOfTheNameIsNoOutput) {
  RunOutputs run;
  fs::create_directory("out.res");
  EXPECT_EQ(run.Check("out.res"), OutputAge::Missing);
}

// The file system stamps files from a clock that lags the precise one by up to a tick: a file
// written at once after the start, or just before the end, must still count as the run's.
TEST_F(RunOutputsTest, AFileWrittenInTheTickTheRunBeganOrEndedIsItsOwn) {
  for (int i = 0; i < 300; ++i) {
    RunOutputs run;
    test::WriteFile("out.res", "x");
    ASSERT_EQ(run.Check("out.res"), OutputAge::OfTheRun) << "begin, pass " << i;
    run.Ended();
    ASSERT_EQ(run.Check("out.res"), OutputAge::OfTheRun) << "end, pass " << i;
    fs::remove("out.res");
  }
}

}  // namespace
}  // namespace mirvo
