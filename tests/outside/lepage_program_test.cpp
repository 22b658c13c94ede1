// The LePage program as the main program runs it: the job of the current folder in, the listing
// out, exit status 0; without a usable job a message, a failing status and no listing.
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <set>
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
  // No temporary of the listing is left beside it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"LePage.inp", "LePage.lis"}));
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
      // Its lattice has a row of 0.02 angstrom, on which spglib's symmetry search crashes or runs
      // without end.
      {"nearly_flat_cell",
       {{"LePage.inp", Job("0.3", "2.545257 2.550218 2.560283 120 120 119.998")}},
       {},
       1,
       "line 3: The lattice of the cell has a row shorter than 0.1 angstrom: the cell is nearly flat."},
      // A plate of 0.1 by 1000 angstrom given with its long rows 0.006 degree apart: the
      // transformation holds an element of -10000, which the listing would write as asterisks.
      {"transformation_wider_than_its_field",
       {{"LePage.inp", Job("0.3", "0.1 1000 1000 90 90 0.006")}},
       {},
       1,
       "LePage: The conventional cell lies more than 9999 rows of the given cell away from it, more than the "
       "listing's fields hold: the cell needs to be given in a less oblique setting."},
      // The simple cubic lattice a = 4 angstrom given by the rows (4, 0, 0), (24, 4, 0),
      // (144, 24, 4): listed as cP, not as aP beside a cubic conventional cell.
      {"simple_cubic_given_by_oblique_rows",
       {},
       {},
       0,
       " Bravais lattice cP\n",
       {{"LePage.inp", "lepage_cubic_job_in_oblique_rows.inp"}}},
      {"no_job", {}, {}, 1, "LePage: 'LePage.inp' cannot be read in the current folder."},
      // The job as the indexing program writes it, and three by hand (a fourth after QUIT).
      {"job_written_by_the_indexing_program",
       {},
       {},
       0,
       " Bravais lattice cF\n",
       {{"LePage.inp", "lepage_fcc_job_from_tessal.inp"}}},
      {"three_jobs_by_hand",
       {},
       {},
       0,
       " Bravais lattice cF\n Bravais lattice cP\n Bravais lattice cP\n",
       {{"LePage.inp", "lepage_three_jobs_by_hand.inp"}}},
      // An exact cubic cell would come out triclinic after seconds at METR 0.0001, and the
      // smallest double would keep the search going for good.
      {"metr_of_a_ten_thousandth_of_a_degree",
       {{"LePage.inp", Job("0.0001", "5.397138 5.397138 13.220233 114.0948 35.2644 90")}},
       {},
       1,
       "LePage: LePage.inp, line 2: METR needs a tolerance of at least 0.001 degrees, ten times the precision of "
       "the cell's angles."},
      {"metr_of_the_smallest_double",
       {{"LePage.inp", Job("4.9e-324", "2.556191 2.556191 2.556191 60 60 60")}},
       {},
       1,
       "line 2: METR needs a tolerance of at least 0.001 degrees"},
  };
}

class LePageRuns : public mirvo::test::TempFolderTest, public testing::WithParamInterface<mirvo::test::StandInRun> {};

TEST_P(LePageRuns, LeaveTheirOwnListingOrNone) { mirvo::test::ExpectStandInRun("LePage", {"LePage.lis"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, LePageRuns, testing::ValuesIn(LePageRunCases()),
                         [](const testing::TestParamInfo<mirvo::test::StandInRun>& info) {
                           return std::string(info.param.name);
                         });

// Needle and plate cells, and cells whose edges differ some fifty times given in oblique
// settings, at tolerances up to 90 degrees (on needle and plate cells spglib's own search crashes
// or runs for minutes). Each run ends by itself with its listing, whose lattice has its twofolds
// within METR and as many lattice points per conventional cell as its centring letter says.
struct SearchCase {
  const char* name;
  const char* metr;
  const char* cell;
};

void PrintTo(const SearchCase& Case, std::ostream* Out) { *Out << Case.name; }

class LePageSearch : public mirvo::test::TempFolderTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(LePageSearch, EndsWithAListingWhoseTwofoldsLieWithinMetr) {
  const SearchCase& c = GetParam();
  mirvo::test::WriteFile("LePage.inp", Job(c.metr, c.cell));
  // The search ends within a fraction of a second whatever the cell and METR
  // (bravais_lattice.h); a run beyond 15 s is taken for one that does not end.
  const auto run = mirvo::test::RunProgram("LePage", {}, 15);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_status, 0) << "-1 is an end by a signal: " << run.output;
  const std::string listing = mirvo::test::ReadFile("LePage.lis");
  const std::string misfitLabel = "largest twofold misfit (degrees) :";
  const std::size_t type = listing.find(" Bravais lattice : ");
  const std::size_t misfit = listing.find(misfitLabel);
  const std::size_t determinant = listing.find("Determinant :");
  ASSERT_TRUE(type != std::string::npos && misfit != std::string::npos && determinant != std::string::npos) << listing;
  EXPECT_LE(std::stod(listing.substr(misfit + misfitLabel.size(), 9)), std::stod(c.metr)) << listing;
  const std::string symbol = listing.substr(type + 19, 2);
  const std::map<char, int> pointsOfCentring{{'P', 1}, {'C', 2}, {'I', 2}, {'R', 3}, {'F', 4}};
  ASSERT_EQ(pointsOfCentring.count(symbol[1]), 1u) << listing;
  EXPECT_EQ(std::stoi(listing.substr(determinant + 13, 6)), pointsOfCentring.at(symbol[1])) << listing;
  EXPECT_NE(listing.find("\r\nCONVENTIONAL " + symbol + " "), std::string::npos) << listing;
  EXPECT_NE(run.output.find("Bravais lattice " + symbol), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, LePageSearch,
    testing::Values(
        SearchCase{"plate_of_half_an_angstrom_at_metr_10", "10", "0.5 200 200 89 91 90"},
        SearchCase{"plate_of_a_tenth_at_metr_1", "1", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_tenth_at_metr_3", "3", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_tenth_at_metr_10", "10", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_tenth_at_metr_30", "30", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_tenth_at_metr_60", "60", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_tenth_at_metr_90", "90", "0.1 1000 1000 89.99 90.01 90"},
        SearchCase{"plate_of_a_fifth_at_metr_90", "90", "0.2 500 500 89.9 90.1 90"},
        SearchCase{"needle_of_1000_angstrom", "0.3", "1 1 1000 90.1 89.9 90.05"},
        SearchCase{"plate_of_1_5_angstrom", "0.3", "1.5 500 500 89.9 90.1 90"},
        SearchCase{"needle_of_800_angstrom", "0.3", "0.75 1.5 800 89.8 90.2 90.1"},
        SearchCase{"oblique_ratio_50_at_metr_2", "2", "5.044188 15.124061 5.044478 1.9854 3.4369 1.9848"},
        SearchCase{"oblique_ratio_50_at_metr_3", "3", "5.044188 15.124061 5.044478 1.9854 3.4369 1.9848"},
        SearchCase{"obtuse_ratio_50_at_metr_3", "3", "8.725210 13.092020 4.364777 179.2360 178.1221 1.5365"},
        SearchCase{"acute_ratio_50_at_metr_3", "3", "9.575026 3.193201 9.576013 1.1413 1.1550 1.9929"},
        // spglib's reduction gives up on them; our own reduces them.
        SearchCase{"plate_with_edges_four_orders_apart", "0.3", "1000 0.1 508.914553 78.6923 73.7253 75.2795"},
        SearchCase{"needle_of_698_angstrom_at_35_degrees", "0.3", "3.11 5.09 697.8 90 100.8 35.0"},
        // The slow jobs: edges alike or far apart at wide tolerances (bench/lepage_bench.cpp).
        SearchCase{"rhombohedral_looking_at_metr_90", "90", "650.7 650.7 650.7 120 60 109.5"},
        SearchCase{"edges_of_2_2_and_50_at_metr_1", "1", "2 2 50 57 91 120"},
        SearchCase{"near_cubic_of_95_6_angstrom_at_metr_77", "77",
                   "95.738689 95.769323 95.853789 90.6325 90.7420 90.2060"},
        SearchCase{"edges_of_0_48_12_and_0_6_at_metr_3", "3", "0.480 12. 0.6 90 52 90"}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
