// LePage: our stand-in for the lattice-symmetry program. Reads the job "LePage.inp" in the
// current folder, finds the Bravais lattice of each cell within its metric tolerance and writes
// the listing "LePage.lis" there. Takes no arguments. Exit status 0 on success; otherwise a
// message, a pause when standard input is a terminal, and status 1 (no listing is left: one of an
// earlier run is removed first).
#include "common/console_pause.h"
#include "common/exchange_files.h"
#include "outside/lepage/lepage_job.h"
#include "outside/program/old_outputs.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int Run() {
  // Written under another name first, so that a half-written listing is never read.
  const std::string temporary = std::string(mirvo::kLePageLis) + ".tmp";
  mirvo::outside::RemoveOldOutputs({mirvo::kLePageLis, temporary.c_str()});
  std::ifstream in(mirvo::kLePageInp, std::ios::binary);
  if (!in)
    throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageInp + "' cannot be read in the current folder.");
  std::stringstream text;
  text << in.rdbuf();
  const auto jobs = mirvo::lepage::ReadJobs(text.str());
  if (jobs.empty()) throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageInp + "' holds no CALC job.");
  std::vector<mirvo::lepage::LePageSection> sections;
  for (const auto& job : jobs) sections.push_back({job, mirvo::lepage::FindBravaisLattice(job.Input, job.Metr)});
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << mirvo::lepage::ListingText(sections);
    if (!out.flush()) throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageLis + "' cannot be written.");
  }
  if (std::rename(temporary.c_str(), mirvo::kLePageLis) != 0)
    throw mirvo::lepage::JobError(std::string("'") + mirvo::kLePageLis + "' cannot be written.");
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
