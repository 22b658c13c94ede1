// Benchmark of the orientation search (Falvon2): 32 cone axes with 0.2° noise against a cubic
// (face-centred) list of 40 families at a random orientation, the default strategy and
// tolerances (target: under 0.2 s on 2 cores; the user waits on it with the hourglass).
#include "outside/brisolt2/reflection_families.h"
#include "outside/falvon2/orientation_search.h"
#include "outside/pendrax1/laue_rotations.h"
#include "tests/outside/chain_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

namespace la = mirvo::la;
namespace out = mirvo::outside;
namespace test = mirvo::test;

out::OrientationJob CubicJob(unsigned seed, int foreign) {
  out::OrientationJob job;
  job.LatticeBasis = test::CellBasis(3.61, 3.61, 3.61, 90, 90, 90);
  job.Operations = out::ProperRotations(out::LaueGroupAt(1), job.LatticeBasis, 0.01).Operations;
  std::vector<mirvo::core::Hkl> fcc;
  for (const auto& h : test::IndexRange(job.LatticeBasis, 12))
    if ((h[0] + h[1]) % 2 == 0 && (h[1] + h[2]) % 2 == 0) fcc.push_back(h);
  for (const auto& f : out::ReduceToFamilies(fcc, job.LatticeBasis, job.Operations))
    job.Families.push_back(f.Representative);
  if (job.Families.size() != 40) std::abort();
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

}  // namespace

BENCHMARK_MAIN();
