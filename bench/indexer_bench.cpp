// Indexing program: complete runs with the default search (no keys besides the reflections)
// on 16, 100 and 999 reciprocal-lattice vectors of a monoclinic cell, in this process; the
// periodogram's sums alone; its FFTs beside FFTW's own plans of the same sizes.
#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/linalg.h"
#include "indexer/fft_plans.h"
#include "indexer/nufft.h"
#include "indexer/periodogram.h"
#include "indexer/run_driver.h"

namespace {

using tessal::Mat3;
using tessal::Vec3;

// CPU seconds of the process in user and kernel mode, and its minor page faults so far.
struct Usage {
  double user = 0, system = 0;
  long minorFaults = 0;
};
Usage UsageNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_minflt};
}

// Reflections h . R of the primitive reciprocal basis R, |h_i| <= maxIndex, in random order.
std::string InputText(int n, int maxIndex) {
  const double a = 4.1, b = 5.3, c = 6.2, beta = 103 * mirvo::la::kPi / 180;
  const Mat3 A{{{a, 0, 0}, {0, b, 0}, {c * std::cos(beta), 0, c * std::sin(beta)}}};
  Mat3 inv{};
  tessal::INVERSE3(A, inv, 1e-300);
  const Mat3 R = tessal::TRANSPOSE(inv);
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int> index(-maxIndex, maxIndex);
  std::ostringstream t;
  t << " _NumberOfReflections\n " << n << "\n _Reflections\n";
  t.precision(12);
  for (int i = 0; i < n;) {
    const Vec3 h{double(index(random)), double(index(random)), double(index(random))};
    if (h[0] == 0 && h[1] == 0 && h[2] == 0) continue;
    const Vec3 g = tessal::ROW_TIMES(h, R);
    t << " " << g[0] << " " << g[1] << " " << g[2] << "\n";
    ++i;
  }
  return t.str();
}

void BM_IndexingRun(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto folder = std::filesystem::temp_directory_path() / ("indexer_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  std::ofstream("bench.idx") << InputText(n, int(state.range(1)));
  int solutions = 0, grid = 0, volumes = 0;
  const Usage before = UsageNow();
  for (auto _ : state) {
    std::ostringstream console;
    tessal::IndexingRun run(console);
    if (tessal::RUN_INDEXING_STATUS(run, "bench.idx") != 0) state.SkipWithError("run failed");
    solutions = run.store.SolutionCount;
    grid = run.GridCount;
    volumes = int(run.TestVolumes.size());
  }
  const Usage after = UsageNow();
  state.counters["solutions"] = solutions;
  state.counters["grid_points"] = grid + 1;
  state.counters["test_volumes"] = volumes;
  // Kernel time is mostly the clearing of fresh pages at their first touch; perf tells them
  // apart exactly (perf record -e cpu-clock, the share of clear_page_erms).
  const double user = after.user - before.user, system = after.system - before.system;
  state.counters["kernel_cpu_share"] = user + system > 0 ? system / (user + system) : 0.0;
  state.counters["minor_faults"] = double(after.minorFaults - before.minorFaults) / double(state.iterations());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

// The basis search alone (ranking, triple tests, refits, solution store), on the same inputs
// with the test volumes given, as the periodogram finds them for these inputs: the cell, twice
// the cell and 98 large multiples of it, at which no triple passes and only the ranking works.
void BM_BasisSearch(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto folder = std::filesystem::temp_directory_path() / ("indexer_bench_search_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const double V = 4.1 * 5.3 * 6.2 * std::sin(103 * mirvo::la::kPi / 180);
  std::ostringstream volumes;
  volumes.precision(15);
  volumes << " _UserProvidedTestVolumes\n 100 " << V << " " << 2 * V;
  for (int i = 0; i < 98; ++i) volumes << " " << (3001 + 37 * i) * V;
  volumes << "\n";
  std::ofstream("bench.idx") << InputText(n, int(state.range(1))) << volumes.str();
  int solutions = 0;
  for (auto _ : state) {
    std::ostringstream console;
    tessal::IndexingRun run(console);
    if (tessal::RUN_INDEXING_STATUS(run, "bench.idx") != 0) state.SkipWithError("run failed");
    solutions = run.store.SolutionCount;
  }
  state.counters["solutions"] = solutions;
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BasisSearch)->Args({16, 2})->Args({100, 3})->Unit(benchmark::kMillisecond)->Iterations(3);

// Arguments: number of vectors, largest index. Low indices as the converter gives them, and a
// wider spread of lengths, whose automatic volume range fills the grid to its cap.
BENCHMARK(BM_IndexingRun)->Args({16, 2})->Args({16, 6})->Args({100, 3})->Unit(benchmark::kMillisecond)->Iterations(1);
// 999 vectors: C(999, 3) = 1.66e8 triples on every grid point; run on request only
// (--benchmark_filter=BM_IndexingRun999).
BENCHMARK(BM_IndexingRun)->Name("BM_IndexingRun999")->Args({999, 3})->Unit(benchmark::kSecond)->Iterations(1);

// 999 vectors that form no lattice: random directions, lengths uniform in 0.2 ... 1.0 per
// angstrom (seed 1), the default search. The periodogram shows no peak above its noise, so no
// volume is tested and the run ends with no solution; without that verdict each of its 113 test
// volumes would rank all C(999, 3) triples at each of 21 volume steps: about an hour on 2 cores.
// Measured on 2 cores: taskset -c 0,1 build/bench/indexer_bench --benchmark_filter=Random999
void BM_IndexingRunRandom999(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("indexer_bench_random_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> u(-1, 1), length(0.2, 1.0);
    std::ostringstream t;
    t << " _NumberOfReflections\n 999\n _Reflections\n";
    t.precision(12);
    for (int i = 0; i < 999;) {
      const Vec3 v{u(random), u(random), u(random)};
      const double n = std::sqrt(tessal::DOT(v, v));
      if (n > 1 || n < 0.1) continue;
      const double l = length(random) / n;
      t << " " << v[0] * l << " " << v[1] * l << " " << v[2] * l << "\n";
      ++i;
    }
    std::ofstream("random.idx") << t.str();
  }
  int solutions = -1, volumes = -1;
  for (auto _ : state) {
    std::ostringstream console;
    tessal::IndexingRun run(console);
    if (tessal::RUN_INDEXING_STATUS(run, "random.idx") != 0) state.SkipWithError("run failed");
    solutions = run.store.SolutionCount;
    volumes = int(run.TestVolumes.size());
  }
  if (solutions != 0) state.SkipWithError("a solution for vectors without a lattice");
  state.counters["solutions"] = solutions;
  state.counters["test_volumes"] = volumes;
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_IndexingRunRandom999)->Unit(benchmark::kSecond)->Iterations(1);

// --- Periodogram sums alone ---------------------------------------------------------------
// The Rayleigh sums of a run with the default search (E = 2, automatic volume range) on n of
// the vectors above, by the direct running rotation and by the NUFFT, on two threads at most.

struct SumsProblem {
  std::vector<Vec3> g;
  double v0 = 0, D = 0, q = 1.0 / 6;
  std::size_t M = 0;
};

SumsProblem Problem(int n, int maxIndex) {
  SumsProblem p;
  std::istringstream text(InputText(n, maxIndex));
  std::string line;
  std::getline(text, line), std::getline(text, line), std::getline(text, line);
  double gmin = 1e300;
  for (int i = 0; i < n; ++i) {
    Vec3 g;
    text >> g[0] >> g[1] >> g[2];
    p.g.push_back(g);
    gmin = std::min(gmin, std::sqrt(tessal::DOT(g, g)));
  }
  tessal::ReflectionTriples(p.g, n).Visit([&](const double* d, std::size_t k) {
    for (std::size_t t = 0; t < k; ++t) p.D = std::max(p.D, d[t]);
  });
  const double g3 = gmin * gmin * gmin, Vmin = 1.0 / g3, Vmax = 1.0e4 / g3;
  p.v0 = 1.0 / Vmax;
  p.M = std::size_t(std::min(8388607.0, std::floor((Vmax - Vmin) * p.D * 6.0))) + 1;
  return p;
}

void BM_RayleighSums(benchmark::State& state) {
  const bool nufft = state.range(0) != 0;
  const SumsProblem p = Problem(int(state.range(1)), int(state.range(2)));
  const int threads = std::min(2, tessal::UsableProcessors());
  const tessal::ReflectionTriples triples(p.g, int(p.g.size()));
  std::vector<double> d, grid;
  if (!nufft) {
    tessal::TRIPLE_VOLUMES(p.g, int(p.g.size()), d);
    grid.resize(p.M);
    for (std::size_t m = 0; m < p.M; ++m) grid[m] = p.v0 / (1.0 - m * p.q * p.v0 / p.D);
  }
  for (auto _ : state) {
    tessal::PeriodogramSums sums;
    if (nufft)
      tessal::NUFFT_SUMS(triples, p.v0, p.D, p.q, p.M, false, sums, threads);
    else
      tessal::PERIODOGRAM_SUMS(d, grid, p.D, p.q, false, sums, threads);
    benchmark::DoNotOptimize(sums.S.data());
  }
  state.counters["triples"] = double(triples.Count());
  state.counters["grid_points"] = double(p.M);
  state.counters["estimate_direct_s"] = tessal::DIRECT_SUMS_COST(double(triples.Count()), double(p.M), false);
  state.counters["estimate_nufft_s"] = tessal::NUFFT_SUMS_COST(double(triples.Count()), double(p.M), false);
}

// Arguments: NUFFT (1) or direct (0), number of vectors, largest index. 16 vectors: 560 triples
// on about 2M points; 100 vectors: 161,700 triples on the capped grid of 8,388,608 points (the
// direct path there takes minutes and runs on request only: --benchmark_filter=Direct100);
// 999 vectors: 1.66e8 triples streamed into the spreading.
BENCHMARK(BM_RayleighSums)
    ->Args({0, 16, 2})
    ->Args({1, 16, 2})
    ->Args({1, 100, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RayleighSums)
    ->Name("BM_RayleighSumsDirect100")
    ->Args({0, 100, 3})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_RayleighSums)->Name("BM_RayleighSums999")->Args({1, 999, 3})->Unit(benchmark::kSecond)->Iterations(1);

// --- The periodogram's FFTs ------------------------------------------------------------------
// The transforms as the periodogram runs them (FftPlans: four steps of single-threaded FFTW
// block plans, so that the values do not depend on the thread count) against FFTW's own
// plan of the same size on as many threads (libfftw3_threads), timed in the same iterations.
// Sizes: 2^20 is the residue transform of the 16/2 input (fine grid 2^22, four residues),
// 2^22 that of the 16/6 and 100/3 inputs (fine grid 2^24), 2^24 the largest whole grid.
// FFTW's reference takes the faster of its FFTW_ESTIMATE and FFTW_MEASURE plans (FFTW_MEASURE
// up to 2^22; its planning time is not counted).

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void Fill(tessal::Complex* x, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) x[j] = tessal::Complex(std::sin(0.1 * double(j)), std::cos(0.37 * double(j)));
}

void BM_PeriodogramTransform(benchmark::State& state) {
  const int log2n = int(state.range(0)), threads = int(state.range(1));
  const std::size_t n = std::size_t(1) << log2n;
  static const bool threadsReady = fftw_init_threads() != 0;
  if (!threadsReady) {
    state.SkipWithError("FFTW threads unavailable");
    return;
  }
  tessal::HugeArray<tessal::Complex> ours(n), theirs(n);
  tessal::FftPlans plans;
  plans.Prepare(log2n, threads);
  fftw_complex* t = reinterpret_cast<fftw_complex*>(theirs.data());
  // FFTW's planner is global: the thread count is set for these plans only and put back, so
  // that FftPlans keeps making single-threaded plans.
  fftw_plan_with_nthreads(threads);
  auto start = std::chrono::steady_clock::now();
  fftw_plan estimate = fftw_plan_dft_1d(int(n), t, t, FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan measure = log2n <= 22 ? fftw_plan_dft_1d(int(n), t, t, FFTW_FORWARD, FFTW_MEASURE) : nullptr;
  const double planning = Seconds(start, std::chrono::steady_clock::now());
  fftw_plan_with_nthreads(1);
  double oursTotal = 0, estimateTotal = 0, measureTotal = 0;
  for (auto _ : state) {
    Fill(ours.data(), n);
    auto a = std::chrono::steady_clock::now();
    plans.Forward(ours.data(), log2n, threads);
    auto b = std::chrono::steady_clock::now();
    Fill(theirs.data(), n);
    auto c = std::chrono::steady_clock::now();
    fftw_execute(estimate);
    auto d = std::chrono::steady_clock::now();
    double m = 0;
    if (measure) {
      Fill(theirs.data(), n);
      auto e = std::chrono::steady_clock::now();
      fftw_execute(measure);
      m = Seconds(e, std::chrono::steady_clock::now());
    }
    state.SetIterationTime(Seconds(a, b));
    oursTotal += Seconds(a, b);
    estimateTotal += Seconds(c, d);
    measureTotal += m;
  }
  const double it = double(state.iterations());
  const double best = measure ? std::min(estimateTotal, measureTotal) : estimateTotal;
  state.counters["fftw_estimate_ms"] = 1e3 * estimateTotal / it;
  if (measure) state.counters["fftw_measure_ms"] = 1e3 * measureTotal / it;
  state.counters["fftw_planning_s"] = planning;
  state.counters["ratio_to_fftw"] = oursTotal / best;
  fftw_destroy_plan(estimate);
  if (measure) fftw_destroy_plan(measure);
  fftw_forget_wisdom();  // estimated plans made later would otherwise use what was measured
}
BENCHMARK(BM_PeriodogramTransform)
    ->ArgsProduct({{20, 22, 24}, {1, 2}})
    ->ArgNames({"log2n", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The planning flag of FftPlans: the time to make the plans of one size and the transform with
// them, FFTW_ESTIMATE (0) against FFTW_MEASURE (1), on two threads. The runs they serve take
// 0.1 to 1 s.
void BM_FftPlanning(benchmark::State& state) {
  const int log2n = int(state.range(0));
  const auto planning = state.range(1) ? tessal::FftPlans::Planning::Measure : tessal::FftPlans::Planning::Estimate;
  const std::size_t n = std::size_t(1) << log2n;
  tessal::HugeArray<tessal::Complex> x(n);
  tessal::FftPlans plans(planning);
  const auto start = std::chrono::steady_clock::now();
  plans.Prepare(log2n, 2);
  state.counters["planning_s"] = Seconds(start, std::chrono::steady_clock::now());
  for (auto _ : state) {
    state.PauseTiming();
    Fill(x.data(), n);
    state.ResumeTiming();
    plans.Forward(x.data(), log2n, 2);
  }
  fftw_forget_wisdom();
}
BENCHMARK(BM_FftPlanning)
    ->ArgsProduct({{16, 20, 22, 24}, {0, 1}})
    ->ArgNames({"log2n", "measure"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
