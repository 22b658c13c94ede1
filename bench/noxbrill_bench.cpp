// Pattern-centre library: one six-parameter fit of pattern centre, camera length and orientation
// on 32 lines of 64 points (the main program's capacity), from a perturbed start.
#include "outside/noxbrill/noxbrill.h"
#include "tests/outside/pc_cl_synthesis.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_NoxbrillFullCapacity(benchmark::State& state) {
  std::mt19937_64 random(11);
  mirvo::test::PcClScene scene;
  scene.HalfWidth = 40;
  auto lines = mirvo::test::SyntheticPcClLines(scene, 32, 64, random);
  // The orientation the caller writes is off by about 0.3 degrees.
  mirvo::core::Mat3 R;
  mirvo::core::RodriguesToMatrix({0.0015, -0.001, 0.002}, R);
  for (auto& line : lines) line.Vector = mirvo::core::MatVec(mirvo::core::Transposed(R), line.Vector);
  const double cl = scene.CameraLength * 1.02;
  const std::array<double, 2> pc{scene.PatternCenter[0] + 0.5, scene.PatternCenter[1] - 0.5};
  int points = 0;
  for (const auto& line : lines) points += static_cast<int>(line.Points.size());
  for (auto _ : state) {
    const auto fit = mirvo::noxbrill::FitCentreLengthOrientation(lines, cl, pc);
    if (fit.Status != mirvo::noxbrill::kFitDone) state.SkipWithError("the fit failed");
    benchmark::DoNotOptimize(fit.Res);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["points"] = points;
}
BENCHMARK(BM_NoxbrillFullCapacity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
