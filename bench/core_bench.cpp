// Benchmark of the tuning redraw: the whole simulated pattern, read from the reflection list,
// traced and drawn into the pattern window's 1024 × 1024 QImage canvas (target: under 16 ms
// with about 500 visible cones, so that every tuning press redraws at once); and of the build of
// the reflection list itself, after every close of the Settings dialog.
#include "common/exchange_files.h"
#include "core/kossel_conics.h"
#include "core/qimage_canvas.h"
#include "core/reflection_list.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace core = mirvo::core;
namespace fs = std::filesystem;

// A cubic cell of 8 Å seen with λ = 1.54 Å has cones for every h² + k² + l² ≤ 107; the list holds
// the Friedel-unique reflections in order of growing |g|, as an intensity order would roughly.
struct Scene {
  fs::path folder;
  core::SimulationSettings settings;
};

Scene& TheScene() {
  static Scene scene = [] {
    Scene s;
    std::string pattern = (fs::temp_directory_path() / "mirvo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    s.folder = pattern;
    const double a = 8.0;
    struct E {
      int h, k, l, n;
    };
    std::vector<E> entries;
    for (int h = -10; h <= 10; ++h)
      for (int k = -10; k <= 10; ++k)
        for (int l = -10; l <= 10; ++l) {
          const int first = h != 0 ? h : (k != 0 ? k : l);
          const int n = h * h + k * k + l * l;
          if (first > 0 && n <= 107) entries.push_back({h, k, l, n});
        }
    std::stable_sort(entries.begin(), entries.end(), [](const E& x, const E& y) { return x.n < y.n; });
    std::ofstream out(s.folder / mirvo::kListHkl, std::ios::binary);
    out << "Benchmark list\r\n" << entries.size() << " reflections\r\n  h k l\r\n";
    for (const E& e : entries) out << e.h << " " << e.k << " " << e.l << " x\r\n";
    out.close();
    s.settings.geometry.Wavelength = 1.54061;
    s.settings.geometry.CameraLength = 21.77;
    s.settings.geometry.PixelSize = 0.048;
    s.settings.geometry.PatternSize = {1024, 1024};
    s.settings.EulerAngles = {12, 37, 58};
    s.settings.ReciprocalBasis = {{{1 / a, 0, 0}, {0, 1 / a, 0}, {0, 0, 1 / a}}};
    s.settings.NumberOfReflections = 498;  // up to 500 cones
    return s;
  }();
  return scene;
}

void BM_DrawSimulatedCones(benchmark::State& state) {
  Scene& scene = TheScene();
  core::QImageCanvas canvas(1024, 1024);
  canvas.SetDrawColour(core::CanvasRgb(0, 200, 0));
  canvas.SetFillColour(core::CanvasRgb(0, 200, 0));
  for (auto _ : state) {
    canvas.Clear();
    core::DrawSimulatedCones(canvas, scene.settings, scene.folder);
    benchmark::DoNotOptimize(canvas.Image().constBits());
  }
  auto list = core::OpenReflectionList(scene.folder);
  state.counters["cones"] = static_cast<double>(core::ComputeSimulatedCones(scene.settings, list).cones.size());
}
BENCHMARK(BM_DrawSimulatedCones)->Unit(benchmark::kMillisecond);

// The computation alone (list reading and tracing), without drawing.
void BM_ComputeSimulatedCones(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    auto list = core::OpenReflectionList(scene.folder);
    benchmark::DoNotOptimize(core::ComputeSimulatedCones(scene.settings, list));
  }
}
BENCHMARK(BM_ComputeSimulatedCones)->Unit(benchmark::kMillisecond);

// The reflection-list library on the program's default crystal (face-centred cubic, a = 3.62 Å,
// the default element record, λ = 1.54061 Å) with the smallest intensity ratio 0.2: at the
// default largest Miller index 4 (range 0), at 999, the largest Settings takes, where the Bragg
// limit bounds the indices (range 1), and at λ = 0.02 Å with indices up to 40, whose 265720
// reflections within reach fill the list's capacity, with the ratio 0.9 (range 2).
void BM_BuildReflectionList(benchmark::State& state) {
  const fs::path folder = TheScene().folder / "list";
  fs::create_directories(folder);
  fs::copy_file(MIRVO_SCATTERING_TABLE, folder / "f0_WaasKirf.dat", fs::copy_options::overwrite_existing);
  core::ReflectionListRequest request;
  request.LatticeBasis = {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}};
  request.ElementNumbers[0] = 62;
  request.AtomCount[0] = 4;
  request.AtomXYZ[0][1] = {0, 0.5f, 0.5f};
  request.AtomXYZ[0][2] = {0.5f, 0, 0.5f};
  request.AtomXYZ[0][3] = {0.5f, 0.5f, 0};
  request.Occupancy[0].fill(1.0f);
  const int range = static_cast<int>(state.range(0));
  request.MaxMillerIndex = range == 0 ? 4 : range == 1 ? 999 : 40;
  request.MinIntensityRatio = range == 2 ? 0.9f : 0.2f;
  request.Wavelength = range == 2 ? 0.02 : 1.54061;
  for (auto _ : state)
    if (!core::BuildReflectionList(request, folder)) state.SkipWithError("the list was not built");
  state.counters["entries"] = static_cast<double>(core::OpenReflectionList(folder).Count());
}
BENCHMARK(BM_BuildReflectionList)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the canvas's fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(TheScene().folder, ignored);
  return 0;
}
