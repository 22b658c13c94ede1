// Strain solver: objective cost at full capacity (10 patterns x 32 lines x 64 points) for the
// line strategies 3, 4 and 5, the intersection objective with the most intersections a data
// file can give (32 lines: 992 per pattern) and with the storage capacity (4096 per pattern),
// and a whole line-strategy fit with 66 parameters (its objective spread over the processors
// the program may use: run under `taskset -c 0,1` for two cores).
#include "common/free_format_reader.h"
#include "minuit/minuit.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_intersections.h"
#include "solver/line_objective.h"
#include "solver/run_flow.h"
#include "tests/solver/forward_model.h"
#include "tests/solver/solver_call.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace mirvo::solver;

const std::array<double, 6> kStrain = {8e-4, -5e-4, 3e-4, 2e-4, -4e-4, 6e-4};

// Ten patterns of 32 lines with 64 points each, exactly on the cones of a known strain.
std::vector<test::PatternTruth> FullPatterns() {
  std::vector<test::PatternTruth> p(10);
  for (int i = 0; i < 10; ++i) {
    p[i].euler_deg = {10.0 + 37 * i, 30.0 + 4 * i, 20.0 + 53 * i};
    p[i].cl_true = 16;
    p[i].lines = 32;
    p[i].points = 64;
    p[i].delta = {1e-3, -1e-3};
    p[i].c = 1e-3;
    p[i].q0 = {1e-3, -2e-3, 1e-3};
  }
  return p;
}

// The data file in a folder of its own, made current; returns the lines per pattern.
std::vector<int> PrepareFolder(const char* name) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  return test::WriteDataset(test::MakeDataset(FullPatterns(), kStrain));
}

std::unique_ptr<SolverWork> ReadFull(int strategy) {
  PrepareFolder("mirvo_solver_bench");
  return test::ReadForStrategy(strategy);
}

void LineObjective(benchmark::State& state) {
  auto w = ReadFull(static_cast<int>(state.range(0)));
  long points = 0;
  for (int p = 0; p < w->NPAT; ++p)
    for (int m = 0; m < w->pat[p].NLINES_IDX; ++m) points += w->pat[p].NPTS[m];
  double X[66] = {};
  for (int i = 0; i < 66; ++i) X[i] = 1e-4 * ((i % 7) - 3);
  for (auto _ : state) benchmark::DoNotOptimize(FCN_LINES(*w, X));
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(LineObjective)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMicrosecond);

// The objective as a fit calls it: strategy, threads (the value is the same for any count).
void FitLineObjective(benchmark::State& state) {
  auto w = ReadFull(static_cast<int>(state.range(0)));
  const mirvo::solver::LineObjective f(*w, static_cast<int>(state.range(1)));
  double X[66] = {};
  for (int i = 0; i < 66; ++i) X[i] = 1e-4 * ((i % 7) - 3);
  for (auto _ : state) benchmark::DoNotOptimize(f(X));
  state.counters["threads"] = f.Threads();
}
BENCHMARK(FitLineObjective)
    ->ArgsProduct({{3, 4, 5}, {1, 2}})
    ->ArgNames({"strategy", "threads"})
    ->Unit(benchmark::kMicrosecond);

// Fills every pattern up to `count` intersections by repeating its measured ones (the cost of
// an evaluation depends on the count, not on where the crossings lie).
void FillIntersections(SolverWork& w, int count) {
  for (int p = 0; p < w.NPAT; ++p) {
    PatternData& P = w.pat[p];
    const int have = P.NINTS;
    for (int n = have; n < count; ++n) {
      const int s = n % have;
      P.INT_LINE1[n] = P.INT_LINE1[s];
      P.INT_LINE2[n] = P.INT_LINE2[s];
      for (int k = 0; k < 3; ++k) {
        P.INT_HKL1[n][k] = P.INT_HKL1[s][k];
        P.INT_HKL2[n][k] = P.INT_HKL2[s][k];
      }
      P.INT_X[n] = P.MODEL_X[n] = P.INT_X[s] + 1e-6 * n;
      P.INT_Y[n] = P.MODEL_Y[n] = P.INT_Y[s];
    }
    P.NINTS = count;
  }
}

void IntersectionObjective(benchmark::State& state) {
  auto w = ReadFull(static_cast<int>(state.range(1)));
  FillIntersections(*w, static_cast<int>(state.range(0)));
  double X[66] = {};
  for (auto _ : state) benchmark::DoNotOptimize(FCN_INTERSECTIONS(*w, X));
  state.counters["intersections/pattern"] = static_cast<double>(state.range(0));
}
BENCHMARK(IntersectionObjective)
    ->Args({992, 0})
    ->Args({992, 1})
    ->Args({992, 2})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond);

// A whole fit of strategy 3, 4 or 5 with 66 parameters (two passes of MIGRAD and IMPROVE).
void FullLineFit(benchmark::State& state) {
  const std::vector<int> lines = PrepareFolder("mirvo_solver_bench_fit");
  auto w = std::make_unique<SolverWork>();
  long calls = 0;
  int code = 0;
  for (auto _ : state) {
    test::SolverCall call(1, static_cast<int>(state.range(0)), 0, 0);
    minuit::Minuit m;
    code = RunStrainSolver(*w, m, call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(),
                           call.TRANSF.data(), call.VALUES.data(), call.ERRORS.data())
               .code;
    calls = m.TotalCalls();
  }
  int total = 0;
  for (int n : lines) total += n;
  state.counters["objective_calls"] = static_cast<double>(calls);
  state.counters["lines"] = total;
  state.counters["status"] = code;
}
BENCHMARK(FullLineFit)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
