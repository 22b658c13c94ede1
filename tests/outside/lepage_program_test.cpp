// The LePage program as the main program runs it: the job of the current folder in, the listing
// out, exit status 0; without a usable job a message, a failing status and no listing.
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// LePage as the ab-initio step runs it, in a folder that holds an earlier run's listing. Cells no
// crystal has are refused, not listed with fields of asterisks and "Infinity".
std::string Job(const std::string& metr, const std::string& cell) {
  return "  NOSCREEN\r\n  METR      " + metr + "\r\n  CELL  " + cell + "  P\r\n  CALC\r\n  QUIT\r\n";
}

std::vector<mirvo::test::StandInRun> LePageRunCases() {
  const std::string edges = "The cell edges a, b and c must lie between 0.1 and 1000 angstrom.";
  return {
      {"fcc_primitive",
       {{"LePage.inp", Job("0.3", "2.556191 2.556191 2.556191 60 60 60")}},
       {},
       0,
       "Bravais lattice cF"},
      {"alpha_minus_one_degree",
       {{"LePage.inp", Job("0.3", "2.556191 2.556191 2.556191 -1 60 60")}},
       {},
       1,
       "LePage: LePage.inp, line 3: The cell angles must lie strictly between 0 and 180 degrees."},
      {"edge_of_1e308_angstrom",
       {{"LePage.inp", Job("0.3", "1e308 2.556191 2.556191 60 60 60")}},
       {},
       1,
       "line 3: " + edges},
      {"edge_of_1e_minus_320_angstrom",
       {{"LePage.inp", Job("0.3", "2.556191 1e-320 2.556191 60 60 60")}},
       {},
       1,
       "line 3: " + edges},
      {"metr_of_1e308_degrees",
       {{"LePage.inp", Job("1e308", "2.556191 2.556191 2.556191 60 60 60")}},
       {},
       1,
       "LePage: LePage.inp, line 2: METR needs a tolerance above 0 and at most 90 degrees."},
      // Both ended LePage with a segmentation fault in the symmetry search.
      {"nearly_flat_cell",
       {{"LePage.inp", Job("0.3", "2.545257 2.550218 2.560283 120 120 119.998")}},
       {},
       1,
       "line 3: The cell cannot be reduced"},
      {"edges_four_orders_apart",
       {{"LePage.inp", Job("0.3", "1000 0.1 508.914553 78.6923 73.7253 75.2795")}},
       {},
       1,
       "line 3: The cell cannot be reduced"},
      {"no_job", {}, {}, 1, "LePage: 'LePage.inp' cannot be read in the current folder."},
  };
}

class LePageRuns : public mirvo::test::TempFolderTest, public testing::WithParamInterface<mirvo::test::StandInRun> {};

TEST_P(LePageRuns, LeaveTheirOwnListingOrNone) {
  mirvo::test::ExpectStandInRun("LePage", {"LePage.lis"}, GetParam());
  EXPECT_FALSE(std::filesystem::exists("LePage.lis.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Table, LePageRuns, testing::ValuesIn(LePageRunCases()),
                         [](const testing::TestParamInfo<mirvo::test::StandInRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
