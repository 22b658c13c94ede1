#include "common/worker_pool.h"

#include "common/processors.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace mirvo {

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr std::uint32_t GenerationOf(std::uint64_t w) { return static_cast<std::uint32_t>(w >> 32); }
constexpr int CountOf(std::uint64_t w) { return static_cast<int>((w >> 16) & 0xffff); }
constexpr int NextOf(std::uint64_t w) { return static_cast<int>(w & 0xffff); }
constexpr int HelpersOf(std::uint64_t h) { return static_cast<int>(static_cast<std::uint32_t>(h)); }
constexpr std::uint64_t Stamp(std::uint32_t generation, std::uint64_t low) {
  return (static_cast<std::uint64_t>(generation) << 32) | low;
}

// Calls follow each other within microseconds during a minimisation, so a short spin catches the
// next run (or the end of the current one) without the cost of a sleep and a wake-up; past that
// the thread sleeps and costs nothing.
constexpr auto kSpin = std::chrono::microseconds(50);

}  // namespace

WorkerPool::WorkerPool(int threads) {
  const int wanted = std::max(threads - 1, 0);
  slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(wanted));
  workers_.reserve(static_cast<std::size_t>(wanted));
  for (int index = 0; index < wanted; ++index) {
    try {
      workers_.emplace_back([this, index] { WorkerLoop(index); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none every call is serial
    }
  }
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  helpers_.store(Stamp(generation, workers_.size()), std::memory_order_seq_cst);
  work_.store(Stamp(generation, 0), std::memory_order_seq_cst);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < workers_.size(); ++i) slots_[i].wake.notify_one();
  }
  for (std::thread& t : workers_) t.join();
}

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(UsableProcessors());
  return pool;
}

std::uint32_t WorkerPool::NeededRun(int index, std::uint32_t& seen) const {
  for (;;) {
    const std::uint32_t current = GenerationOf(work_.load(std::memory_order_seq_cst));
    if (current == seen) return seen;
    const std::uint64_t h = helpers_.load(std::memory_order_seq_cst);
    if (GenerationOf(h) != current) continue;  // a newer run is being set up: look again
    if (index < HelpersOf(h)) return current;
    seen = current;  // a run without this worker
  }
}

std::uint32_t WorkerPool::WaitForRun(int index, std::uint32_t seen) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    const std::uint32_t run = NeededRun(index, seen);
    if (run != seen) return run;
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() - start > kSpin) break;
  }
  // A sleeper says so before it looks at the runs (both seq_cst), and the caller looks at the
  // sleepers after publishing a run: either this worker sees the run or the caller wakes it.
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  std::unique_lock<std::mutex> lock(mutex_);
  slot.asleep.store(true, std::memory_order_seq_cst);
  std::uint32_t run = NeededRun(index, seen);
  while (run == seen) {
    slot.wake.wait(lock);
    run = NeededRun(index, seen);
  }
  slot.asleep.store(false, std::memory_order_relaxed);
  return run;
}

void WorkerPool::TakeTasks(std::uint32_t generation) {
  std::uint64_t w = work_.load(std::memory_order_acquire);
  while (GenerationOf(w) == generation && NextOf(w) < CountOf(w)) {
    if (!work_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        task_(context_, first_ + NextOf(w));
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex_);
        if (!error_) error_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
      }
    }
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == CountOf(w)) done_.notify_all();
    w = work_.load(std::memory_order_acquire);
  }
}

void WorkerPool::WaitUntilDone(int count) {
  // Only tasks that a worker has begun are left; it may have lost its processor, so after the
  // spin the caller sleeps until the last task's end wakes it.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; done_.load(std::memory_order_acquire) != count; ++i) {
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() - start > kSpin) {
      for (int d = done_.load(std::memory_order_acquire); d != count; d = done_.load(std::memory_order_acquire))
        done_.wait(d, std::memory_order_acquire);
      return;
    }
  }
}

void WorkerPool::WorkerLoop(int index) {
  std::uint32_t seen = 0;  // the generation before the first run
  for (;;) {
    seen = WaitForRun(index, seen);
    if (stop_.load(std::memory_order_relaxed)) return;
    TakeTasks(seen);
  }
}

void WorkerPool::RunBlock(int first, int count, int helpers) {
  // The previous run has ended (done_ reached its count), so no worker reads these now.
  first_ = first;
  done_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  helpers_.store(Stamp(generation, static_cast<std::uint64_t>(helpers)), std::memory_order_seq_cst);
  work_.store(Stamp(generation, static_cast<std::uint64_t>(count) << 16), std::memory_order_seq_cst);
  bool anyAsleep = false;
  for (int i = 0; i < helpers && !anyAsleep; ++i) anyAsleep = slots_[i].asleep.load(std::memory_order_seq_cst);
  if (anyAsleep) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < helpers; ++i)
      if (slots_[i].asleep.load(std::memory_order_relaxed)) slots_[i].wake.notify_one();
  }
  TakeTasks(generation);
  WaitUntilDone(count);
}

void WorkerPool::Run(int count, void (*task)(void*, int), void* context, int maxThreads) {
  if (count <= 0) return;
  const int helpers = std::min(maxThreads - 1, static_cast<int>(workers_.size()));
  if (helpers <= 0 || count == 1 || busy_.exchange(true, std::memory_order_acquire)) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  task_ = task;
  context_ = context;
  failed_.store(false, std::memory_order_relaxed);
  error_ = nullptr;
  for (int first = 0; first < count && !failed_.load(std::memory_order_relaxed); first += kMaxRunTasks)
    RunBlock(first, std::min(kMaxRunTasks, count - first), std::min(helpers, count - first - 1));
  std::exception_ptr error = std::move(error_);
  error_ = nullptr;
  busy_.store(false, std::memory_order_release);
  if (error) std::rethrow_exception(error);
}

}  // namespace mirvo
