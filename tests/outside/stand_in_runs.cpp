/*
 * Fills the current folder with a case's inputs, fixtures and leftover outputs, starts the program
 * there, and compares what it finds afterwards with what the case promises. Names() is read once
 * before the run and once after it, so the folder must belong to this test alone while the check
 * works.
 */
#include "tests/outside/stand_in_runs.h"

#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace mirvo::test {

namespace {

std::set<std::string> Names() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

void ExpectStandInRun(const std::string& Program, const std::vector<std::string>& Outputs, const StandInRun& Case) {
  constexpr char kEarlier[] = "output of an earlier run\r\n";
  constexpr char kOtherCopys[] = "another copy's output, half written\r\n";
  for (const auto& [name, text] : Case.inputs) WriteFile(name, text);
  for (const auto& [name, fixture] : Case.fixtures) WriteFile(name, ReadFile(TestData(fixture)));
  for (const std::string& output : Outputs) {
    WriteFile(output, kEarlier);
    WriteFile(output + ".tmp", kOtherCopys);
  }
  // Taken after all the seeding, so the outputs and their ".tmp" neighbours are already in the
  // set. A successful run must therefore leave the same names, and a failing one the same names
  // less its outputs.
  std::set<std::string> expected = Names();
  for (const std::string& output : Outputs) {
    if (Case.status != 0) expected.erase(output);
  }
  const ProgramRun run = RunProgram(Program, Case.arguments, 60);
  // A program that was stopped for time has no exit status worth comparing, so the check ends
  // here.
  ASSERT_FALSE(run.timed_out) << Program;
  EXPECT_EQ(run.exit_status, Case.status) << Program << ": " << run.output;
  EXPECT_NE(run.output.find(Case.message), std::string::npos) << Program << ": " << run.output;
  for (const std::string& output : Outputs) {
    if (Case.status == 0) {
      ASSERT_TRUE(std::filesystem::exists(output)) << output;
      EXPECT_NE(ReadFile(output), kEarlier) << output;
    } else {
      EXPECT_FALSE(std::filesystem::exists(output)) << output << " is left after a failed run";
    }
    // A copy sharing the folder may be writing under the name: the run leaves that file alone.
    EXPECT_EQ(ReadFile(output + ".tmp"), kOtherCopys) << output << ".tmp";
  }
  EXPECT_EQ(Names(), expected) << "the run left files of its own beside its outputs, or removed others";
}

}  // namespace mirvo::test
