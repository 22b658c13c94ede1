// Pattern-centre library: one six-parameter fit of pattern centre, camera length and orientation
// on 32 lines of 64 points (the main program's capacity), from a perturbed start; once on the
// lines in memory, once through the entry Noxbrill as the program calls it (reading "PC_CL.dat"
// of the current folder, a temporary one here).
#include "common/exchange_files.h"
#include "outside/noxbrill/noxbrill.h"
#include "tests/outside/pc_cl_synthesis.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// The lines of a known geometry, and the perturbed centre and camera length the caller passes.
struct Perturbed {
  std::vector<mirvo::noxbrill::PcClLine> lines;
  double cl = 0;
  std::array<double, 2> pc{};
};

Perturbed FullCapacity() {
  std::mt19937_64 random(11);
  mirvo::test::PcClScene scene;
  scene.HalfWidth = 40;
  Perturbed p;
  p.lines = mirvo::test::SyntheticPcClLines(scene, 32, 64, random);
  // The orientation the caller writes is off by about 0.3 degrees.
  mirvo::core::Mat3 R;
  mirvo::core::RodriguesToMatrix({0.0015, -0.001, 0.002}, R);
  for (auto& line : p.lines) line.Vector = mirvo::core::MatVec(mirvo::core::Transposed(R), line.Vector);
  p.cl = scene.CameraLength * 1.02;
  p.pc = {scene.PatternCenter[0] + 0.5, scene.PatternCenter[1] - 0.5};
  return p;
}

void BM_NoxbrillFullCapacity(benchmark::State& state) {
  const Perturbed given = FullCapacity();
  const auto& lines = given.lines;
  const double cl = given.cl;
  const std::array<double, 2> pc = given.pc;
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

void BM_NoxbrillEntryFullCapacity(benchmark::State& state) {
  const Perturbed given = FullCapacity();
  std::string pattern = (fs::temp_directory_path() / "noxbrill-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  const fs::path folder = pattern;
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  {
    std::ofstream out(mirvo::kPcClDat, std::ios::binary);
    out << mirvo::test::PcClText(given.lines);
  }
  const std::int32_t zero = 0;
  double res[6], res2[6];
  for (auto _ : state) {
    Noxbrill(&given.cl, given.pc.data(), &zero, res, res2);
    if (res2[0] != static_cast<double>(mirvo::noxbrill::kFitDone)) state.SkipWithError("the fit failed");
    benchmark::DoNotOptimize(res);
  }
  fs::current_path(previous);
  fs::remove_all(folder);
}
BENCHMARK(BM_NoxbrillEntryFullCapacity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
