// libFuzzer target: LePage's job reader and the Bravais search it feeds, on arbitrary text. Every
// input must end in a listing or in a JobError or LatticeError, never a crash or a hang; a listing
// whose group has a twofold beyond METR, a determinant other than its centring's or a field of
// asterisks is a fault too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/lepage/bravais_lattice.h"
#include "outside/lepage/lepage_job.h"

namespace {

// The search of METR 90 takes some 25 ms, forty times that under the sanitizers and the fuzzer's
// coverage: only the first job of a file is searched, so that one input stays within a second.
constexpr std::size_t kJobsSearched = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<mirvo::lepage::LePageJob> jobs;
  try {
    jobs = mirvo::lepage::ReadJobs(text);
  } catch (const mirvo::lepage::JobError&) {
    return 0;
  }
  std::vector<mirvo::lepage::LePageSection> sections;
  for (const mirvo::lepage::LePageJob& job : jobs) {
    if (sections.size() == kJobsSearched) break;
    try {
      const mirvo::lepage::BravaisResult r = mirvo::lepage::FindBravaisLattice(job.Input, job.Metr);
      if (!(r.LargestMisfit <= job.Metr)) __builtin_trap();
      if (std::lround(std::fabs(mirvo::la::Det3(r.T))) != mirvo::lepage::CentringMultiplicity(r.Type)) __builtin_trap();
      sections.push_back({job, r});
    } catch (const mirvo::lepage::LatticeError&) {
    }
  }
  if (mirvo::lepage::ListingText(sections).find('*') != std::string::npos) __builtin_trap();
  return 0;
}
