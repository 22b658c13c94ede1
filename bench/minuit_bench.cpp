// MIGRAD on every function of the validation table: wall time per minimisation and objective
// calls to converge, with MINUIT2's calls (python3-iminuit, same start, steps, limits, tolerance)
// and the ratio ours / MINUIT2 as counters. A summary table follows the benchmark output.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "tests/minuit/iminuit_runner.h"

namespace {

using minuit::testing::Case;

// A function-local static, built on the first call: main fills it before any benchmark runs, and
// BM_Migrad then only looks names up in it.
std::map<std::string, long>& ReferenceCalls() {
  static std::map<std::string, long> calls;
  return calls;
}

void BM_Migrad(benchmark::State& state, Case c) {
  minuit::testing::OurResult r;
  for (auto _ : state) {
    r = minuit::testing::RunOurMigrad(c);
    benchmark::DoNotOptimize(r.fval);
  }
  // r holds the last iteration's result, so the counters describe one minimisation, not a sum over
  // iterations.
  state.counters["calls"] = static_cast<double>(r.calls);
  const auto it = ReferenceCalls().find(c.name);
  // Without a positive reference both counters are left out, which also avoids dividing by zero;
  // 120 calls against 100 give a ratio of 1.2.
  if (it != ReferenceCalls().end() && it->second > 0) {
    state.counters["iminuit_calls"] = static_cast<double>(it->second);
    state.counters["ratio"] = static_cast<double>(r.calls) / static_cast<double>(it->second);
  }
  if (r.status != minuit::Status::kOk) state.SkipWithError(minuit::StatusText(r.status));
}

}  // namespace

int main(int argc, char** argv) {
  const auto cases = minuit::testing::ValidationCases();
  // The process id keeps runs going on at the same time from deleting each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("minuit_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  try {
    // If RunReference throws, the map stays empty and the benchmarks still run, without a ratio.
    for (const auto& ref : minuit::testing::RunReference(cases, folder)) ReferenceCalls()[ref.name] = ref.nfcn;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minuit_bench: no MINUIT2 reference: %s\n", e.what());
  }
  std::filesystem::remove_all(folder);

  // Registration must come before RunSpecifiedBenchmarks, which runs only what is registered by
  // then.
  for (const Case& c : cases) benchmark::RegisterBenchmark(("BM_Migrad/" + c.name).c_str(), BM_Migrad, c);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-18s %10s %10s %8s\n", "function", "ours", "iminuit", "ratio");
  for (const Case& c : cases) {
    // Minimised afresh, so the table lists every case even when a benchmark filter skipped some.
    const auto r = minuit::testing::RunOurMigrad(c);
    // A missing reference becomes 0 and prints a ratio of 0.000.
    const long ref = ReferenceCalls().count(c.name) ? ReferenceCalls()[c.name] : 0;
    std::printf("%-18s %10ld %10ld %8.3f\n", c.name.c_str(), r.calls, ref,
                ref > 0 ? static_cast<double>(r.calls) / static_cast<double>(ref) : 0.0);
  }
  return 0;
}
