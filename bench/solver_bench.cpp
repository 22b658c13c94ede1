// Strain solver: objective cost at full capacity (10 patterns x 32 lines x 64 points) for the
// line strategies 3, 4 and 5, the intersection objective with the most intersections a data
// file can give (32 lines: 992 per pattern) and with the storage capacity (4096 per pattern),
// and a whole line-strategy fit with 66 parameters (its objective spread over the processors
// the program may use: run under `taskset -c 0,1` for two cores). Beside the line objective, a
// plain loop of its per-point arithmetic over all points, built in the same vector clones; beside
// the intersection objective, its serial evaluation, held to one processor and on two. The
// line objective and the strategy-3 fit on one processor against two, in the same process on
// the same data, at 1, 2, 5 and 10 patterns of 16 lines and at the capacity:
//   taskset -c 0,1 build/bench/solver_bench --benchmark_filter='OneAndTwoCores'
//     --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (two_over_one, the median over the repetitions, is the ratio of two processors to one).
#include "common/free_format_reader.h"
#include "common/worker_pool.h"
#include "minuit/minuit.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_intersections.h"
#include "solver/line_objective.h"
#include "solver/run_flow.h"
#include "solver/vector_clones.h"
#include "tests/solver/forward_model.h"
#include "tests/solver/solver_call.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mirvo::solver;

const std::array<double, 6> kStrain = {8e-4, -5e-4, 3e-4, 2e-4, -4e-4, 6e-4};

// `patterns` patterns of `lines` lines with `points` points each, exactly on the cones of a known
// strain; by default the capacity (10 x 32 x 64).
std::vector<test::PatternTruth> Patterns(int patterns = 10, int lines = 32, int points = 64) {
  std::vector<test::PatternTruth> p(static_cast<std::size_t>(patterns));
  for (int i = 0; i < patterns; ++i) {
    p[i].euler_deg = {10.0 + 37 * i, 30.0 + 4 * i, 20.0 + 53 * i};
    p[i].cl_true = 16;
    p[i].lines = lines;
    p[i].points = points;
    p[i].delta = {1e-3, -1e-3};
    p[i].c = 1e-3;
    p[i].q0 = {1e-3, -2e-3, 1e-3};
  }
  return p;
}

// The data file in a folder of its own, made current; returns the lines per pattern.
std::vector<int> PrepareFolder(const char* name, const std::vector<test::PatternTruth>& patterns = Patterns()) {
  const auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  return test::WriteDataset(test::MakeDataset(patterns, kStrain));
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

// --- The line objective against a plain loop of its per-point arithmetic -------------------
// The plain loops run over every point of the data at once (20480), with one line's constants,
// in the same clones as the objective's loops: the bound of the arithmetic itself. The objective
// is the one a fit evaluates (LineObjective, one thread).

MIRVO_VECTOR_CLONES double PlainExact(const double* px, const double* py, int n, const double* h, double Q, double pcx,
                                      double pcy, double cl) {
  const double cz = cl * h[2], cl2 = cl * cl;
  double s = 0;
#pragma omp simd reduction(+ : s)
  for (int k = 0; k < n; ++k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy;
    const double r = (ex * h[0] + ey * h[1] + cz) / std::sqrt(ex * ex + ey * ey + cl2) - Q;
    s += r * r;
  }
  return s;
}

MIRVO_VECTOR_CLONES double PlainLinear(const double* px, const double* py, const double* inv, int n, const double* a,
                                       const double* b, const double* t, double Pm, double pcx, double pcy, double cl,
                                       double lam) {
  const double two_over_lam = 2.0 / lam;
  const double bt = b[0] * t[0] + b[1] * t[1] + b[2] * t[2];
  double s = 0;
#pragma omp simd reduction(+ : s)
  for (int k = 0; k < n; ++k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy, ez = cl, iv = inv[k];
    const double ae = ex * a[0] + ey * a[1] + ez * a[2];
    const double et = ex * t[0] + ey * t[1] + ez * t[2];
    const double be = ex * b[0] + ey * b[1] + ez * b[2];
    const double r = two_over_lam * iv * (ae + cl * bt - cl * et * be * (iv * iv)) - Pm;
    s += r * r;
  }
  return s;
}

MIRVO_VECTOR_CLONES double PlainAxis(const double* px, const double* py, int n, double pcx, double pcy, double cl,
                                     double lam) {
  double sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0, bx = 0, by = 0, bz = 0;
#pragma omp simd reduction(+ : sxx, sxy, sxz, syy, syz, szz, bx, by, bz)
  for (int k = 0; k < n; ++k) {
    const double ex = px[k] - pcx, ey = py[k] - pcy, ez = cl;
    const double f = 1.0 / (std::sqrt(ex * ex + ey * ey + ez * ez) * lam);
    const double ux = ex * f, uy = ey * f, uz = ez * f;
    sxx += ux * ux;
    sxy += ux * uy;
    sxz += ux * uz;
    syy += uy * uy;
    syz += uy * uz;
    szz += uz * uz;
    bx += ux;
    by += uy;
    bz += uz;
  }
  return sxx + sxy + sxz + syy + syz + szz + bx + by + bz;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void LineObjectiveAgainstPlainLoop(benchmark::State& state) {
  const int strategy = static_cast<int>(state.range(0));
  auto w = ReadFull(strategy);
  std::vector<double> px, py, inv;
  for (int p = 0; p < w->NPAT; ++p) {
    const PatternData& P = w->pat[p];
    for (int m = 0; m < P.NLINES_IDX; ++m)
      for (int k = 0; k < P.NPTS[m]; ++k) {
        px.push_back(P.PT_X[m][k]);
        py.push_back(P.PT_Y[m][k]);
        const double ex = P.PT_X[m][k] - P.PC_X, ey = P.PT_Y[m][k] - P.PC_Y, ez = P.CAMLEN;
        inv.push_back(1.0 / std::sqrt(ex * ex + ey * ey + ez * ez));
      }
  }
  const int n = static_cast<int>(px.size());
  const PatternData& P0 = w->pat[0];
  const double h[3] = {0.31, -0.22, 0.45}, a[3] = {0.3, -0.2, 0.4}, b[3] = {0.29, -0.21, 0.41},
               t[3] = {-1e-3, 1e-3, 1e-3};
  const mirvo::solver::LineObjective f(*w, 1);
  double X[66] = {};
  for (int i = 0; i < 66; ++i) X[i] = 1e-4 * ((i % 7) - 3);
  constexpr int kBatch = 20;
  double objective = 0, plain = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(f(X));
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      double v = 0;
      if (strategy == 3) v = PlainExact(px.data(), py.data(), n, h, 0.5, P0.PC_X, P0.PC_Y, P0.CAMLEN);
      if (strategy == 4)
        v = PlainLinear(px.data(), py.data(), inv.data(), n, a, b, t, 0.5, P0.PC_X, P0.PC_Y, P0.CAMLEN, P0.WAVELEN);
      if (strategy == 5) v = PlainAxis(px.data(), py.data(), n, P0.PC_X, P0.PC_Y, P0.CAMLEN, P0.WAVELEN);
      benchmark::DoNotOptimize(v);
    }
    const auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(Seconds(t0, t2));  // the objective and the plain loops, kBatch calls each
    objective += Seconds(t0, t1);
    plain += Seconds(t1, t2);
  }
  const double calls = kBatch * static_cast<double>(state.iterations());
  state.counters["objective_us"] = 1e6 * objective / calls;
  state.counters["plain_loop_us"] = 1e6 * plain / calls;
  state.counters["ratio_to_plain"] = objective / plain;
  state.counters["points"] = n;
}
BENCHMARK(LineObjectiveAgainstPlainLoop)->Arg(3)->Arg(4)->Arg(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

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

// --- The intersection objective on one and two processors --------------------------------
// Every thread of the process held to the given processors (the worker pool's too, so that
// "two processors" is not more), by thread id from /proc/self/task.
bool PinProcess(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ok = sched_setaffinity(static_cast<pid_t>(std::atoi(e->d_name)), sizeof(set), &set) == 0 && ok;
  }
  closedir(dir);
  return ok;
}

// The processors of the affinity mask at the start (all) and the first two of them (cpus); false
// when there are fewer than two.
bool TwoProcessors(std::vector<int>& all, std::vector<int>& cpus) {
  cpu_set_t start;
  CPU_ZERO(&start);
  sched_getaffinity(0, sizeof(start), &start);
  all.clear();
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &start)) all.push_back(c);
  cpus.assign(all.begin(), all.begin() + std::min<std::size_t>(2, all.size()));
  return cpus.size() == 2;
}

// The objective at the given intersections per pattern (10 patterns), in the same iterations:
// serial (one thread asked for), as chosen with every thread held to one processor, and as
// chosen on two processors (the first two of the affinity mask at the start); the time shown is
// the last. Counters: the ratios to the serial evaluation.
void IntersectionObjectiveThreads(benchmark::State& state) {
  auto w = ReadFull(static_cast<int>(state.range(0)));
  FillIntersections(*w, static_cast<int>(state.range(1)));
  std::vector<int> all, cpus;
  if (!TwoProcessors(all, cpus)) {
    state.SkipWithError("needs two processors in the affinity mask");
    return;
  }
  double X[66] = {};
  FCN_INTERSECTIONS(*w, X);  // the pool started, the intersections settled at X
  // Runs of consecutive evaluations, as a fit makes them (the workers stay awake between the
  // evaluations of a run; the first of a run may find them asleep).
  constexpr int kRun = 8;
  double serial = 0, one = 0, two = 0;
  auto run = [&](int threads) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRun; ++i) benchmark::DoNotOptimize(FCN_INTERSECTIONS(*w, X, threads));
    return Seconds(t0, std::chrono::steady_clock::now());
  };
  for (auto _ : state) {
    PinProcess(cpus);
    serial += run(1);
    PinProcess({cpus[0]});
    one += run(0);
    PinProcess(cpus);
    const double t = run(0);
    two += t;
    state.SetIterationTime(t / kRun);
  }
  PinProcess(all);
  const double it = static_cast<double>(state.iterations());
  state.counters["serial_ms"] = 1e3 * serial / (it * kRun);
  state.counters["one_core_ms"] = 1e3 * one / (it * kRun);
  state.counters["one_core_over_serial"] = one / serial;
  state.counters["serial_over_two_cores"] = serial / two;
}
// Strategies 0 to 2 at the most intersections a data file gives, and strategy 0 at 174 per
// pattern, the fewest with which the objective splits its patterns, and at 240, those of 16
// lines.
BENCHMARK(IntersectionObjectiveThreads)
    ->ArgNames({"strategy", "intersections"})
    ->Args({0, 992})
    ->Args({1, 992})
    ->Args({2, 992})
    ->Args({0, 174})
    ->Args({0, 240})
    ->UseManualTime()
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
    code = RunStrainSolver(*w, m, call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(),
                           call.VALUES.data(), call.ERRORS.data())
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

// --- Line strategies on one core and on two ------------------------------------------------
// The line objective and the whole fit as a program runs them (LineObjective choosing its own
// threads), on one processor and on two, alternately in each iteration on the same data so that
// both see the same load. Every thread of the process is held to the first two processors of
// the affinity mask at the start; for the one-processor runs the calling thread alone is held to
// the first (the workers, which a serial evaluation never wakes, keep their places, so that
// the two-processor runs find them as a program that is not moved would). Arguments: patterns,
// lines per pattern, points per line. Counters: the times on one processor and on two,
// two_over_one (the figure that must stay at most 1) and, for one evaluation, the threads
// chosen on two.

constexpr const char* kPairedFolder = "mirvo_solver_bench_paired";

bool PinCaller(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof(set), &set) == 0;
}

// The pair of processors, the pool made (with its workers on them) and the data file written;
// false, with the benchmark skipped, without two processors.
bool PreparePaired(benchmark::State& state, std::vector<int>& all, std::vector<int>& cpus) {
  if (!TwoProcessors(all, cpus)) {
    state.SkipWithError("needs two processors in the affinity mask");
    return false;
  }
  benchmark::DoNotOptimize(mirvo::WorkerPool::Shared().Threads());
  PinProcess(cpus);
  PrepareFolder(kPairedFolder, Patterns(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                        static_cast<int>(state.range(2))));
  return true;
}

// One evaluation of strategy 3, in runs of kRun consecutive evaluations as a fit makes them
// (the time shown is that of a run on two processors). Beside the chosen split,
// forced_two_over_one: both processors made to take part (LineObjective(w, 2)) against one,
// what a split costs or gains at this size.
void LineObjectiveOneAndTwoCores(benchmark::State& state) {
  std::vector<int> all, cpus;
  if (!PreparePaired(state, all, cpus)) return;
  auto w = test::ReadForStrategy(3);
  long points = 0;
  for (int p = 0; p < w->NPAT; ++p)
    for (int m = 0; m < w->pat[p].NLINES_IDX; ++m) points += w->pat[p].NPTS[m];
  PinCaller({cpus[0]});
  const mirvo::solver::LineObjective one(*w);  // as chosen on one processor
  PinCaller(cpus);
  const mirvo::solver::LineObjective two(*w), forced(*w, 2);
  double X[66] = {};
  for (int i = 0; i < 66; ++i) X[i] = 1e-4 * ((i % 7) - 3);
  // A few evaluations first, untimed, so that a run does not pay for the caches and the worker
  // that the run before left elsewhere or asleep (the fit below pays for them as a fit does).
  constexpr int kRun = 64, kWarm = 8;
  auto run = [&](const mirvo::solver::LineObjective& f) {
    for (int i = 0; i < kWarm; ++i) benchmark::DoNotOptimize(f(X));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRun; ++i) benchmark::DoNotOptimize(f(X));
    return Seconds(t0, std::chrono::steady_clock::now());
  };
  double t1 = 0, t2 = 0, tf = 0;
  bool oneFirst = true;  // the order changes from iteration to iteration
  for (auto _ : state) {
    auto serial = [&] {
      PinCaller({cpus[0]});
      t1 += run(one);
      PinCaller(cpus);
    };
    if (oneFirst) serial();
    const double t = run(two);
    t2 += t;
    tf += run(forced);
    if (!oneFirst) serial();
    oneFirst = !oneFirst;
    state.SetIterationTime(t);
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(one(X));
  if (bits != std::bit_cast<std::uint64_t>(two(X)) || bits != std::bit_cast<std::uint64_t>(forced(X)))
    state.SkipWithError("the objective differs between the thread counts");
  PinProcess(all);
  const double calls = static_cast<double>(state.iterations()) * kRun;
  state.counters["points"] = static_cast<double>(points);
  state.counters["threads"] = two.Threads();
  state.counters["one_core_us"] = 1e6 * t1 / calls;
  state.counters["two_cores_us"] = 1e6 * t2 / calls;
  state.counters["two_over_one"] = t2 / t1;
  state.counters["forced_two_over_one"] = tf / t1;
}

// A whole strategy-3 fit (every parameter free, two passes of MIGRAD and IMPROVE) on one
// processor and on two; the values, errors and objective calls must be the same. Beside it,
// forced_two_over_one: the fit with its objective made to split on both processors.
void LineFitOneAndTwoCores(benchmark::State& state) {
  std::vector<int> all, cpus;
  if (!PreparePaired(state, all, cpus)) return;
  struct Fit {
    std::array<double, 66> values, errors;
    int code;
    long calls;
    double seconds;
  };
  auto fit = [](const std::vector<int>& processors, int threads) {
    PinCaller(processors);
    test::SolverCall call(1, 3, 0, 0);
    minuit::Minuit m;
    auto w = std::make_unique<SolverWork>();
    w->OBJECTIVE_THREADS = threads;
    const auto t0 = std::chrono::steady_clock::now();
    const int code = RunStrainSolver(*w, m, call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(),
                                     call.VALUES.data(), call.ERRORS.data())
                         .code;
    const double seconds = Seconds(t0, std::chrono::steady_clock::now());
    return Fit{call.VALUES, call.ERRORS, code, m.TotalCalls(), seconds};
  };
  auto equal = [](const Fit& a, const Fit& b) {
    return a.code == b.code && a.calls == b.calls && std::memcmp(&a.values, &b.values, sizeof a.values) == 0 &&
           std::memcmp(&a.errors, &b.errors, sizeof a.errors) == 0;
  };
  double t1 = 0, t2 = 0, tf = 0;
  bool same = true;
  int code = 0;
  long calls = 0;
  bool oneFirst = true;  // the order changes from iteration to iteration
  for (auto _ : state) {
    Fit a{}, b{}, f{};
    if (oneFirst) a = fit({cpus[0]}, 0);
    b = fit(cpus, 0);
    f = fit(cpus, 2);
    if (!oneFirst) a = fit({cpus[0]}, 0);
    oneFirst = !oneFirst;
    same = same && equal(a, b) && equal(a, f);
    code = a.code;
    calls = a.calls;
    t1 += a.seconds;
    t2 += b.seconds;
    tf += f.seconds;
    state.SetIterationTime(b.seconds);
  }
  PinProcess(all);
  if (!same) state.SkipWithError("the fit differs between one processor and two");
  state.counters["status"] = code;
  state.counters["objective_calls"] = static_cast<double>(calls);
  state.counters["one_core_ms"] = 1e3 * t1 / static_cast<double>(state.iterations());
  state.counters["two_cores_ms"] = 1e3 * t2 / static_cast<double>(state.iterations());
  state.counters["two_over_one"] = t2 / t1;
  state.counters["forced_two_over_one"] = tf / t1;
}

// 1, 2, 5 and 10 patterns of 16 lines (16 points each, the marking of a typical pattern) and
// the capacity.
void PairedSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"patterns", "lines", "points"});
  for (int n : {1, 2, 5, 10}) b->Args({n, 16, 16});
  b->Args({10, 32, 64});
}
// Sizes between, for the work at which a split pays (LineObjectiveSplit, LineFitSplit: the
// measurements behind the threshold in solver/line_objective.cpp).
void SplitSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"patterns", "lines", "points"});
  for (const auto& a : std::vector<std::vector<std::int64_t>>{{2, 32, 32},
                                                              {2, 32, 64},
                                                              {3, 32, 64},
                                                              {5, 32, 32},
                                                              {5, 32, 64},
                                                              {10, 16, 32},
                                                              {10, 16, 48},
                                                              {10, 32, 32},
                                                              {10, 32, 48}})
    b->Args(a);
}
BENCHMARK(LineObjectiveOneAndTwoCores)->Apply(PairedSizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LineObjectiveOneAndTwoCores)
    ->Name("LineObjectiveSplit")
    ->Apply(SplitSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LineFitOneAndTwoCores)->Apply(PairedSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LineFitOneAndTwoCores)
    ->Name("LineFitSplit")
    ->Apply(SplitSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
