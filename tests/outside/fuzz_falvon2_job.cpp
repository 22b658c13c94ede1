// libFuzzer target: Falvon2's job reader ("Falvon2.fv2") on arbitrary bytes. A job it refuses
// gives an OrientationJobError and nothing else; a job it takes is within every limit the search
// relies on, and a small one is searched under a small bound of work, so that no input takes more
// than a fraction of a second: it ends with an orientation, none, or a SearchWorkError.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "outside/falvon2/orientation_job.h"
#include "outside/falvon2/orientation_search.h"

namespace {

using namespace mirvo;

// Jobs of at most this many reflection directions (families times rotations, both signs) and
// lines are searched, with at most kFuzzWork units of work (about 10 ms).
constexpr std::size_t kFuzzDirections = 2000;
constexpr std::size_t kFuzzLines = 64;
constexpr double kFuzzWork = 1e7;

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

void CheckTaken(const outside::OrientationJob& job) {
  if (job.Families.empty() || job.Families.size() > static_cast<std::size_t>(outside::kMaxFamilies)) std::abort();
  for (const core::Hkl& h : job.Families)
    if (h == core::Hkl{0, 0, 0}) std::abort();
  if (job.Operations.empty()) std::abort();
  for (const la::Mat3& S : job.Operations) {  // rotations: SᵀS = I, det S = 1
    const la::Mat3 P = la::MatMul(la::Transposed(S), S);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (!Near(P[i][j], i == j ? 1 : 0, 1e-12)) std::abort();
    if (!Near(core::Det3(S), 1, 1e-12)) std::abort();
  }
  if (job.Strategy < 1 || job.Strategy > 4) std::abort();
  for (double p : {job.P1, job.P2})
    if (!(p >= outside::kSmallestTolerance && p <= outside::kLargestTolerance)) std::abort();
  if (job.Axes.size() > static_cast<std::size_t>(outside::kMaxLines)) std::abort();
  for (const la::Vec3& u : job.Axes)
    if (!Near(la::Norm(u), 1, 1e-12)) std::abort();
  if (!(std::fabs(core::Det3(job.LatticeBasis)) > 0) || !std::isfinite(core::Det3(job.LatticeBasis))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  outside::OrientationJob job;
  try {
    job = outside::ParseOrientationJob(std::string_view(reinterpret_cast<const char*>(Data), Size), "fuzz.fv2");
  } catch (const outside::OrientationJobError&) {
    return 0;
  }
  CheckTaken(job);
  if (2 * job.Families.size() * job.Operations.size() > kFuzzDirections || job.Axes.size() > kFuzzLines) return 0;
  try {
    const outside::OrientationResult result = outside::SearchOrientation(job, {}, kFuzzWork);
    if (result.LineCount != static_cast<int>(job.Axes.size())) std::abort();
    if (result.Found) {
      if (result.Indexed < 3 || result.Indexed > result.LineCount) std::abort();
      for (double a : result.EulerDegrees)
        if (!std::isfinite(a)) std::abort();
    } else if (result.EulerDegrees != la::Vec3{-1, -1, -1}) {
      std::abort();
    }
  } catch (const outside::SearchWorkError&) {
  }
  return 0;
}
