#include "solver/pattern_pool.h"

#include <sched.h>

#include <chrono>
#include <mutex>
#include <system_error>

namespace mirvo::solver {

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// Waits until `a` no longer holds `old`. The objective is called again within microseconds
// during a minimisation, so a short spin catches the next call without the cost of a sleep and
// wake-up; past that the thread sleeps on the condition variable and costs nothing.
template <class T>
void PatternPool::WaitForChange(const std::atomic<T>& a, T old) {
  constexpr auto kSpin = std::chrono::microseconds(100);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    if (a.load(std::memory_order_acquire) != old) return;
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() - start > kSpin) break;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while (a.load(std::memory_order_seq_cst) == old) wake_.wait(lock);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

// Called after a change of generation_ or running_ (made with seq_cst): either a sleeper has
// registered before the change, and is woken here, or it sees the change before it sleeps.
void PatternPool::WakeSleepers() {
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  { const std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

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
  generation_.fetch_add(1, std::memory_order_seq_cst);
  WakeSleepers();
  for (std::thread& t : workers_) t.join();
}

void PatternPool::TakeTasks() {
  for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed))
    task_(context_, i);
}

void PatternPool::WorkerLoop() {
  // The generation before the first Run: a worker that starts late still takes part in it.
  unsigned seen = 0;
  for (;;) {
    WaitForChange(generation_, seen);
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_relaxed)) return;
    TakeTasks();
    if (running_.fetch_sub(1, std::memory_order_seq_cst) == 1) WakeSleepers();
  }
}

void PatternPool::Run(int count, void (*task)(void*, int), void* context) {
  if (workers_.empty() || count <= 1) {
    for (int i = 0; i < count; ++i) task(context, i);
    return;
  }
  // Every worker has finished the previous Run (running_ reached 0), so nothing reads these.
  count_ = count;
  task_ = task;
  context_ = context;
  next_.store(0, std::memory_order_relaxed);
  running_.store(static_cast<int>(workers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_seq_cst);
  WakeSleepers();
  TakeTasks();
  for (int left = running_.load(std::memory_order_acquire); left != 0;
       left = running_.load(std::memory_order_acquire))
    WaitForChange(running_, left);
}

}  // namespace mirvo::solver
