// Benchmark of the orientation search (Falvon2): 32 cone axes with 0.2° noise against a cubic
// (face-centred) list of 40 families at a random orientation, the default strategy and
// tolerances (target: under 0.2 s on 2 cores; the user waits on it with the hourglass); and the
// same pattern against long lists of distinct families and at the widest tolerances, where every
// job the program takes must end within 10 s and 1 GB on one core (the peak resident memory of the
// process during a search is the counter peak_MB).
#include "outside/brisolt2/reflection_families.h"
#include "outside/falvon2/orientation_search.h"
#include "outside/pendrax1/laue_rotations.h"
#include "tests/outside/chain_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>

namespace {

namespace la = mirvo::la;
namespace out = mirvo::outside;
namespace test = mirvo::test;

// The peak resident memory of this process (MB) since the last ResetPeakMemory: the kernel's
// high-water mark VmHWM, which writing 5 to /proc/self/clear_refs sets back to the memory in use.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMemoryMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;  // kB
  return -1;
}

// The families of a face-centred cubic cell (Cu) in the order of |g|: all of them up to index 12
// when Distinct is 0 (the 40 of Brisolt_2 are the first 40), otherwise the first Distinct whose
// indices have no common divisor, so that no two of them share a direction.
std::vector<mirvo::core::Hkl> CubicFamilies(const la::Mat3& basis, const std::vector<la::Mat3>& operations,
                                            int distinct) {
  const std::size_t wanted = distinct == 0 ? 40 : distinct;
  // A sphere of |g| that grows until it holds enough of them (IndexRange lists the whole sphere).
  for (int limit = 12;; limit += 6) {
    std::vector<mirvo::core::Hkl> listed;
    for (const auto& h : test::IndexRange(basis, limit)) {
      const bool fcc = (h[0] + h[1]) % 2 == 0 && (h[1] + h[2]) % 2 == 0;
      const int divisor = std::gcd(std::gcd(std::abs(h[0]), std::abs(h[1])), std::abs(h[2]));
      if (distinct == 0 ? fcc : divisor == 1) listed.push_back(h);
    }
    std::vector<mirvo::core::Hkl> families;
    for (const auto& f : out::ReduceToFamilies(listed, basis, operations, static_cast<int>(wanted)))
      families.push_back(f.Representative);
    if (families.size() == wanted) return families;
    if (limit > 100) std::abort();
  }
}

// 32 axes of reflections of the first 20 families at a random orientation, of which `foreign`
// are replaced by random directions.
out::OrientationJob CubicJob(unsigned seed, int foreign, int distinct = 0) {
  out::OrientationJob job;
  job.LatticeBasis = test::CellBasis(3.61, 3.61, 3.61, 90, 90, 90);
  job.Operations = out::ProperRotations(out::LaueGroupAt(1), job.LatticeBasis, 0.01).Operations;
  job.Families = CubicFamilies(job.LatticeBasis, job.Operations, distinct);
  job.Strategy = 3;
  std::mt19937 random(seed);
  const la::Mat3 G = test::RandomRotation(random);
  const la::Mat3 reciprocal = mirvo::core::MatInverse3(job.LatticeBasis);
  std::uniform_int_distribution<std::size_t> family(0, 19), operation(0, job.Operations.size() - 1);
  while (job.Axes.size() < 32) {
    mirvo::core::Vec3 g;
    mirvo::core::MillerToReciprocal(reciprocal, job.Families[family(random)], g);
    const la::Vec3 u = la::MatTVec(G, la::MatVec(job.Operations[operation(random)], g));
    const double n = -la::Norm(u);
    const la::Vec3 axis = static_cast<int>(job.Axes.size()) < foreign
                              ? test::RandomUnitVector(random)
                              : test::Jittered({u[0] / n, u[1] / n, u[2] / n}, 0.2 * la::kDegree, random);
    bool apart = true;
    for (const auto& v : job.Axes) apart = apart && std::fabs(la::Dot(v, axis)) < std::cos(5 * la::kDegree);
    if (apart) job.Axes.push_back(axis);
  }
  return job;
}

// Arguments: the seed of the orientation and the axes, and how many of the 32 axes are foreign.
// With four foreign axes no orientation indexes nine in ten, so every line pair is searched.
void BM_Falvon2Cubic32Axes(benchmark::State& state) {
  const out::OrientationJob job = CubicJob(static_cast<unsigned>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const out::OrientationResult result = out::SearchOrientation(job);
    if (!result.Found) state.SkipWithError("no orientation found");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Falvon2Cubic32Axes)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({1, 4})
    ->Args({2, 4})
    ->Unit(benchmark::kMillisecond);

// Searches Job at each iteration; the counters: the peak resident memory (MB), whether the
// orientation was found (1), not found (0) or the job refused as too large to search (−1), and
// the work counted (units of kSearchWork; 0 for a refused job).
void Search(benchmark::State& state, const out::OrientationJob& job) {
  double peak = 0, work = 0;
  int outcome = 0;
  for (auto _ : state) {
    ResetPeakMemory();
    try {
      const out::OrientationResult result = out::SearchOrientation(job);
      outcome = result.Found ? 1 : 0;
      work = result.Work;
      benchmark::DoNotOptimize(result);
    } catch (const out::SearchWorkError&) {
      outcome = -1;
    }
    peak = std::max(peak, PeakMemoryMB());
  }
  state.counters["peak_MB"] = peak;
  state.counters["found"] = outcome;
  state.counters["work"] = work;
}

// Arguments: distinct families (0: the 40 of the face-centred cell), p1 and p2 (hundredths of a
// degree), the strategy and the foreign axes of 32.
void BM_Falvon2ManyFamilies(benchmark::State& state) {
  out::OrientationJob job = CubicJob(1, static_cast<int>(state.range(4)), static_cast<int>(state.range(0)));
  job.P1 = static_cast<double>(state.range(1)) / 100;
  job.P2 = static_cast<double>(state.range(2)) / 100;
  job.Strategy = static_cast<int>(state.range(3));
  Search(state, job);
}
BENCHMARK(BM_Falvon2ManyFamilies)
    ->ArgNames({"families", "p1x100", "p2x100", "strategy", "foreign"})
    ->Args({0, 300, 300, 3, 0})     // the main program's default job
    ->Args({0, 1000, 1000, 4, 16})  // the hardest of its jobs with the families of Brisolt_2
    ->Args({0, 1000, 1000, 4, 32})  // the same with no line of the crystal
    ->Args({40, 300, 300, 4, 4})
    ->Args({40, 9000, 9000, 3, 4})
    ->Args({40, 9000, 9000, 4, 4})
    ->Args({0, 9000, 300, 3, 4})
    ->Args({200, 300, 300, 3, 4})
    ->Args({999, 300, 300, 3, 0})
    ->Args({999, 1, 1, 3, 4})
    ->Args({999, 1000, 1000, 4, 4})
    ->Args({999, 9000, 300, 3, 0})
    ->Args({999, 9000, 9000, 3, 0})
    ->Args({2000, 300, 300, 3, 0})
    ->Args({4000, 300, 300, 3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: the number of cone axes (random directions, as many as the job reader takes) and the
// strategy (1 and 3 stop early once nine in ten axes are indexed; 4 never does), against the 40 families of the face-centred cell at p1 = p2 = 3°.
void BM_Falvon2ManyLines(benchmark::State& state) {
  out::OrientationJob job = CubicJob(1, 0);
  std::mt19937 random(7);
  job.Axes.clear();
  while (job.Axes.size() < static_cast<std::size_t>(state.range(0))) job.Axes.push_back(test::RandomUnitVector(random));
  job.Strategy = static_cast<int>(state.range(1));
  Search(state, job);
}
BENCHMARK(BM_Falvon2ManyLines)
    ->ArgNames({"lines", "strategy"})
    ->Args({out::kMaxLines, 1})
    ->Args({out::kMaxLines, 3})
    ->Args({out::kMaxLines, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
