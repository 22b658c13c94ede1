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
constexpr std::uint32_t PlacesOf(std::uint64_t j) { return static_cast<std::uint32_t>(j); }

// Calls follow each other within microseconds during a minimisation, so a short spin catches the
// next run (or the end of the current one) without the cost of a sleep and a wake-up; past that
// the thread sleeps and costs nothing.
constexpr auto kSpin = std::chrono::microseconds(50);

// Spins while `waiting()` holds, for at most kSpin; true when it stopped holding.
template <class Waiting>
bool SpinWhile(const Waiting& waiting) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    if (!waiting()) return true;
    CpuRelax();
    if (i % 64 == 0 && std::chrono::steady_clock::now() - start > kSpin) return false;
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  for (int t = 1; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none every call is serial
    }
  }
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_relaxed);
  work_.store(static_cast<std::uint64_t>(++generation_) << 32, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }
  for (std::thread& t : workers_) t.join();
}

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(UsableProcessors());
  return pool;
}

bool WorkerPool::Join(std::uint32_t generation) {
  std::uint64_t j = join_.load(std::memory_order_acquire);
  while (GenerationOf(j) == generation && PlacesOf(j) > 0)
    if (join_.compare_exchange_weak(j, j - 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  return false;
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

void WorkerPool::WaitForRunAfter(std::uint32_t seen) {
  const auto same = [&] { return GenerationOf(work_.load(std::memory_order_acquire)) == seen; };
  if (SpinWhile(same)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while (GenerationOf(work_.load(std::memory_order_seq_cst)) == seen) wake_.wait(lock);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void WorkerPool::WaitUntilDone(int count) {
  // Only tasks that a worker has begun are left; it may have lost its processor, so after the
  // spin the caller sleeps until the last task's end wakes it.
  if (SpinWhile([&] { return done_.load(std::memory_order_acquire) != count; })) return;
  for (int d = done_.load(std::memory_order_acquire); d != count; d = done_.load(std::memory_order_acquire))
    done_.wait(d, std::memory_order_acquire);
}

void WorkerPool::WorkerLoop() {
  std::uint32_t seen = 0;  // the generation before the first run
  for (;;) {
    WaitForRunAfter(seen);
    seen = GenerationOf(work_.load(std::memory_order_acquire));
    if (stop_.load(std::memory_order_relaxed)) return;
    if (Join(seen)) TakeTasks(seen);
  }
}

void WorkerPool::RunBlock(int first, int count, int helpers) {
  // The previous run has ended (done_ reached its count), so no worker reads these now.
  first_ = first;
  done_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = ++generation_;
  join_.store((static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(helpers),
              std::memory_order_relaxed);
  work_.store((static_cast<std::uint64_t>(generation) << 32) | (static_cast<std::uint64_t>(count) << 16),
              std::memory_order_seq_cst);
  // A sleeper registers before it looks at work_ (both seq_cst): it either sees this run or is
  // counted here and woken.
  if (sleepers_.load(std::memory_order_seq_cst) > 0) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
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
    RunBlock(first, std::min(kMaxRunTasks, count - first), helpers);
  std::exception_ptr error = std::move(error_);
  error_ = nullptr;
  busy_.store(false, std::memory_order_release);
  if (error) std::rethrow_exception(error);
}

}  // namespace mirvo
