// The programs the main program starts, each given the input it reads first as a named pipe no
// one writes, a link to /dev/zero, a folder or a file longer than its format holds: each ends at
// once with a failure status and a message that names the file and the reason. A program that
// blocked on the pipe or read the device without end would be killed at the run's limit, which
// the case reports.
#include "common/exchange_files.h"
#include "indexer/idx_input.h"
#include "outside/falvon2/orientation_job.h"
#include "tests/support/run_program.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mirvo {
namespace {

// A run that must end well within this many seconds.
constexpr int kRunLimit = 20;

// Runs Program with Arguments, after copying the test data files Inputs (name in the folder, test
// data file); what it printed, or why it is no refusal.
std::string Refusal(const std::string& Program, const std::vector<std::string>& Arguments = {},
                    const std::vector<std::pair<const char*, const char*>>& Inputs = {}) {
  for (const auto& [name, data] : Inputs) std::filesystem::copy_file(test::TestData(data), name);
  const test::ProgramRun run = test::RunProgram(Program, Arguments, kRunLimit);
  if (run.timed_out) return "timed out";
  if (run.exit_status <= 0) return "ended with status " + std::to_string(run.exit_status) + ": " + run.output;
  return run.output;
}

const test::FileReaderCase kPrograms[] = {
    {"TessalInput", "special.idx", tessal::kMaxIdxFileBytes, [] { return Refusal("Tessal", {"special.idx"}); }},
    {"GrenlapGeometry", kBasDatFvk, kBasDatFileMaxBytes, [] { return Refusal("Grenlap"); }},
    {"GrenlapLines", kKosselLns, kKosselFileMaxBytes,
     [] {
       return Refusal("Grenlap", {}, {{kBasDatFvk, "grenlap_bas_dat_square_pattern.fvk"}});
     }},
    {"LePageJob", kLePageInp, kLePageJobMaxBytes, [] { return Refusal("LePage"); }},
    {"HarbeluxPicture", kHarbelDat, kHarbelFileMaxBytes, [] { return Refusal("Harbelux"); }},
    {"Falvon2Job", "Falvon2.fv2", outside::kMaxJobBytes, [] { return Refusal("Falvon2", {"Falvon2.fv2"}); }, nullptr,
     "is larger than 1024 KB"},
    {"Pendrax1Symmetry", kSymmetryDat, kSymmetryDatMaxBytes, [] { return Refusal("Pendrax1"); }},
    {"Brisolt2Reflections", kListHkl, kListHklMaxBytes, [] { return Refusal("Brisolt_2"); }},
};

class SpecialProgramInputs : public test::SpecialFileReaders {};

TEST_P(SpecialProgramInputs, EndTheRunAtOnceWithTheReason) { ExpectRefused(); }

INSTANTIATE_TEST_SUITE_P(Programs, SpecialProgramInputs,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(test::kSpecialFiles)),
                         test::ReaderAndKindName);

}  // namespace
}  // namespace mirvo
