// Benchmark of the profile fit at full capacity: FitProfiles over 32 marked lines of 64 points
// on a 1024 x 1024 pattern at step size 10 (range +-50 samples), by grid search (101
// correlations per point) and by golden-section search (target: under 0.2 s on two cores).
#include "profiles/profile_fit.h"
#include "tests/profiles/profile_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace profiles = mirvo::profiles;

struct Scene {
  mirvo::DetectorGeometry geometry;
  profiles::MarkedLinesF lines;
  profiles::ProfilesFileContent references;
  profiles::test::Picture picture;
};

const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    s.geometry = profiles::test::Pattern512();
    s.geometry.PatternSize = {1024, 1024};
    // 32 elliptical traces on a 4 x 8 grid, each with 64 points on the picture.
    std::vector<mirvo::ConeVector> cones;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 8; ++c)
        cones.push_back(profiles::test::ConeAround(s.geometry, 190 + 92 * c, 230 + 185 * r, 6 + 0.5 * ((r + c) % 4)));
    s.lines = profiles::test::TracePoints(s.geometry, cones, 64);
    for (const auto& line : s.lines)
      if (line.size() != 64) {
        std::fprintf(stderr, "line of %zu points\n", line.size());
        std::abort();
      }
    const profiles::test::Picture reference = profiles::test::TracePicture(s.geometry, cones, 0);
    s.picture = profiles::test::TracePicture(s.geometry, cones, 1.2);
    s.references = profiles::ParseProfilesText(
        profiles::ProfilesFileText(profiles::ProfilesToSave(s.lines, reference.View(), s.geometry)), "bench");
    return s;
  }();
  return scene;
}

void FitAllPoints(benchmark::State& state, profiles::FitMethod method) {
  const Scene& s = TheScene();
  for (auto _ : state) {
    const profiles::FitRun run = profiles::FitProfiles(s.lines, s.references, s.picture.View(), s.geometry, 10, method);
    if (run.Status != profiles::RunStatus::Complete || run.Count == 0) std::abort();
    benchmark::DoNotOptimize(run.Sum);
  }
  state.counters["points"] = 32 * 64;
}

void BM_FitProfilesGridSearchStep10(benchmark::State& state) { FitAllPoints(state, profiles::FitMethod::GridSearch); }
void BM_FitProfilesGoldenSectionStep10(benchmark::State& state) {
  FitAllPoints(state, profiles::FitMethod::GoldenSection);
}

// Reading the working file of 2048 profiles, as every run does before it measures.
void BM_ReadWorkingFileFullCapacity(benchmark::State& state) {
  const std::string text = profiles::WorkingCopyText(TheScene().references);
  for (auto _ : state) benchmark::DoNotOptimize(profiles::ParseProfilesText(text, "bench").Conics.size());
}

// A whole "Fit" press as the controller runs it: the working file read and checked, then the
// grid search over every point.
void BM_FitRunFromWorkingFileGridSearchStep10(benchmark::State& state) {
  const Scene& s = TheScene();
  const std::string text = profiles::WorkingCopyText(s.references);
  for (auto _ : state) {
    const profiles::ProfilesFileContent references = profiles::ParseProfilesText(text, "bench");
    const profiles::FitRun run =
        profiles::FitProfiles(s.lines, references, s.picture.View(), s.geometry, 10, profiles::FitMethod::GridSearch);
    if (run.Status != profiles::RunStatus::Complete || run.Count == 0) std::abort();
    benchmark::DoNotOptimize(run.Sum);
  }
}

BENCHMARK(BM_FitProfilesGridSearchStep10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitRunFromWorkingFileGridSearchStep10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitProfilesGoldenSectionStep10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWorkingFileFullCapacity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
