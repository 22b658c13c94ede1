#include "solver/pattern_pool.h"


#include <chrono>
#include <system_error>

namespace mirvo::solver {

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr std::uint32_t GenerationOf(std::uint64_t w) { return static_cast<std::uint32_t>(w >> 32); }
constexpr int CountOf(std::uint64_t w) { return static_cast<int>((w >> 16) & 0xffff); }
constexpr int NextOf(std::uint64_t w) { return static_cast<int>(w & 0xffff); }

}  // namespace

PatternPool::PatternPool(int threads) {
  for (int t = 1; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

PatternPool::~PatternPool() {
  stop_.store(true, std::memory_order_relaxed);
  work_.store(static_cast<std::uint64_t>(++generation_) << 32, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }
  for (std::thread& t : workers_) t.join();
}

void PatternPool::TakeTasks(std::uint32_t generation) {
  std::uint64_t w = work_.load(std::memory_order_acquire);
  while (GenerationOf(w) == generation && NextOf(w) < CountOf(w)) {
    if (!work_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    task_(context_, NextOf(w));
    done_.fetch_add(1, std::memory_order_release);
    w = work_.load(std::memory_order_acquire);
  }
}

// The objective is called again within microseconds during a minimisation, so a short spin
// catches the next run without the cost of a sleep and a wake-up; past that the worker sleeps
// on the condition variable and costs nothing.
void PatternPool::WaitForRunAfter(std::uint32_t seen) {
  constexpr auto kSpin = std::chrono::microseconds(50);
  const auto changed = [&] { return GenerationOf(work_.load(std::memory_order_acquire)) != seen; };
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    if (changed()) return;
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() - start > kSpin) break;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while (GenerationOf(work_.load(std::memory_order_seq_cst)) == seen) wake_.wait(lock);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void PatternPool::WorkerLoop() {
  std::uint32_t seen = 0;  // the generation before the first run
  for (;;) {
    WaitForRunAfter(seen);
    seen = GenerationOf(work_.load(std::memory_order_acquire));
    if (stop_.load(std::memory_order_relaxed)) return;
    TakeTasks(seen);
  }
}

void PatternPool::Run(int count, void (*task)(void*, int), void* context) {
  if (workers_.empty() || count <= 1) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  // The previous run has ended (done_ reached its count), so no worker reads these now.
  task_ = task;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  work_.store((static_cast<std::uint64_t>(generation) << 32) | (static_cast<std::uint64_t>(count) << 16),
              std::memory_order_seq_cst);
  // A sleeper registers before it looks at work_ (both seq_cst): it either sees this run or is
  // counted here and woken.
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }
  TakeTasks(generation);
  // Only tasks that a worker has begun are left; it may have lost its processor, so give way.
  for (int i = 0; done_.load(std::memory_order_acquire) != count; ++i) {
    if (i < 64)
      CpuRelax();
    else
      std::this_thread::yield();
  }
}

}  // namespace mirvo::solver
