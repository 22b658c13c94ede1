// The LePage program as the main program runs it: the job of the current folder in, the listing
// out, exit status 0; without a usable job a message, a failing status and no listing.
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class LePageProgram : public mirvo::test::TempFolderTest {};

TEST_F(LePageProgram, WritesTheListingOfTheJob) {
  mirvo::test::WriteFile("LePage.inp",
                         "  NOSCREEN\r\n  METR      0.3\r\n  CELL      2.556191    2.556191    2.556191      "
                         "60.0000   60.0000   60.0000  P\r\n  CALC\r\n  QUIT\r\n");
  const auto run = mirvo::test::RunProgram("LePage");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  const std::string listing = mirvo::test::ReadFile("LePage.lis");
  EXPECT_NE(listing.find("CONVENTIONAL cF"), std::string::npos) << listing;
  EXPECT_FALSE(std::filesystem::exists("LePage.lis.tmp"));
}

TEST_F(LePageProgram, FailsWithoutAJobAndLeavesNoListing) {
  const auto missing = mirvo::test::RunProgram("LePage");
  EXPECT_NE(missing.exit_status, 0);
  EXPECT_NE(missing.output.find("'LePage.inp' cannot be read"), std::string::npos) << missing.output;
  mirvo::test::WriteFile("LePage.inp", "  CELL 4 4 4 170 170 170\r\n  CALC\r\n");
  const auto impossible = mirvo::test::RunProgram("LePage");
  EXPECT_NE(impossible.exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists("LePage.lis"));
}

}  // namespace
