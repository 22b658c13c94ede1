// LePage: our stand-in for the lattice-symmetry program. Reads the job "LePage.inp" in the
// current folder (a regular file of at most kLePageJobMaxBytes), finds the Bravais lattice of
// each cell within its metric tolerance and writes the listing "LePage.lis" there. Takes no
// arguments. Exit status 0 on success; otherwise a message, a pause when standard input is a
// terminal, and status 1 (no listing is left: one of an earlier run is removed first).
#include "common/atomic_file.h"
#include "common/console_pause.h"
#include "common/exchange_files.h"
#include "common/whole_file.h"
#include "outside/lepage/lepage_job.h"
#include "outside/program/old_outputs.h"

#include <exception>
#include <iostream>
#include <string>
#include <system_error>

namespace {

int Run() {
  mirvo::outside::RemoveOldOutputs({mirvo::kLePageLis});
  std::string text;
  try {
    text = mirvo::ReadWholeFile(mirvo::kLePageInp, mirvo::kLePageJobMaxBytes);
  } catch (const mirvo::WholeFileError& e) {
    if (e.Refused()) throw mirvo::lepage::JobError(std::string(e.what()) + ".");
    throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageInp + "' cannot be read in the current folder.");
  }
  const auto jobs = mirvo::lepage::ReadJobs(text);
  if (jobs.empty()) throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageInp + "' holds no CALC job.");
  std::vector<mirvo::lepage::LePageSection> sections;
  for (const auto& job : jobs) sections.push_back({job, mirvo::lepage::FindBravaisLattice(job.Input, job.Metr)});
  // Written whole, so that a half-written listing is never read.
  try {
    mirvo::WriteFileAtomically(mirvo::kLePageLis, mirvo::lepage::ListingText(sections));
  } catch (const std::system_error& e) {
    throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageLis + "' cannot be written (" + e.code().message() +
                                  ").");
  }
  for (const auto& s : sections)
    std::cout << " Bravais lattice " << mirvo::lepage::BravaisSymbol(s.Result.Type) << "\n";
  return 0;
}

}  // namespace

int main() {
  int status = 1;
  try {
    status = Run();
  } catch (const std::exception& e) {
    std::cout << " LePage: " << e.what() << "\n\n";
  }
  std::cout.flush();
  mirvo::PauseAfterFailure(status, std::cout, std::cin);
  return status;
}
