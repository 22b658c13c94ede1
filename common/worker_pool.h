// The worker threads of the solver library, the indexing program and the main program's profile
// fits: one persistent pool that runs the numbered tasks of a call on the calling thread and its
// workers together.
//
// Conventions:
// - Tasks are numbered 0..count-1 and handed out in increasing order to whichever participant is
//   free, so which thread runs a task varies from call to call. Callers write each task's result
//   into a slot of its own and combine the slots in task order afterwards (or split the work into
//   a number of parts that does not depend on the threads); the result is then the same bit for
//   bit whatever the number of threads, serial included.
// - The calling thread takes tasks too and waits only for tasks that a worker has already begun:
//   a worker that is asleep or not scheduled (a busy machine) does not hold a call up, its share
//   is simply done by the others. A worker that cannot be started is left out; without any, every
//   call runs its tasks in order on the calling thread.
// - Workers stay alive between calls (a short spin, then asleep on a condition variable), so a
//   call costs no thread start: an objective function may use the pool tens of thousands of times
//   per fit. A call capped at fewer threads than the pool has wakes only the workers it uses; the
//   others go on sleeping.
// - One call at a time per pool. A call made while another is in progress (from another thread,
//   or from inside one of the pool's own tasks) runs its tasks serially on its own thread.
// - The first exception a task throws is rethrown by the call, after every task that had begun
//   has ended; tasks that had not begun by then are skipped.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirvo {

class WorkerPool {
 public:
  // `threads` counts the calling thread: 1 (or less) starts no worker.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The pool of the process: one participant per processor of the affinity mask at its first use
  // (UsableProcessors(), common/processors.h), its workers kept until the process ends.
  static WorkerPool& Shared();

  // The calling thread and the workers together.
  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(context, i) for i = 0..count-1 on at most maxThreads participants (the calling
  // thread included) and returns when every task has ended.
  void Run(int count, void (*task)(void* context, int i), void* context, int maxThreads = INT_MAX);

  // Runs any callable f(int i) the same way.
  template <class F>
  void Run(int count, F&& f, int maxThreads = INT_MAX) {
    using Fn = std::remove_reference_t<F>;
    Run(
        count, [](void* c, int i) { (*static_cast<Fn*>(c))(i); }, const_cast<void*>(static_cast<const void*>(&f)),
        maxThreads);
  }

 private:
  // One worker's sleeping place: the caller wakes exactly the sleeping workers a run needs.
  struct Slot {
    std::atomic<bool> asleep{false};
    std::condition_variable wake;
  };

  void WorkerLoop(int index);
  // One run of at most kMaxRunTasks tasks first..first+count-1 with workers 0..helpers-1.
  void RunBlock(int first, int count, int helpers);
  // Waits for a run after `seen` that worker `index` takes part in (or the pool's end); its
  // generation. Runs that need fewer workers pass this one by.
  std::uint32_t WaitForRun(int index, std::uint32_t seen);
  // The generation of a run newer than `seen` that needs worker `index`, or `seen` when there is
  // none yet (runs that do not need it are taken as seen).
  std::uint32_t NeededRun(int index, std::uint32_t& seen) const;
  // Takes and runs tasks of run `generation` until none is left.
  void TakeTasks(std::uint32_t generation);
  void WaitUntilDone(int count);

  static constexpr int kMaxRunTasks = 0xffff;

  std::vector<std::thread> workers_;
  std::unique_ptr<Slot[]> slots_;
  // The current run: generation (bits 32-63), task count (16-31), next task to hand out (0-15).
  // A task is taken by one compare-and-swap on the whole word, so a worker that wakes late can
  // never take a task of a run other than the one it saw.
  std::atomic<std::uint64_t> work_{0};
  // The workers the current run takes: generation (bits 32-63), their number h (0-31); workers
  // 0..h-1 take part. Stored before work_, so a worker that sees a run sees its helpers.
  std::atomic<std::uint64_t> helpers_{0};
  std::atomic<int> done_{0};  // tasks of the current run that have ended
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};    // a call is in progress
  std::atomic<bool> failed_{false};  // a task of the current call has thrown
  std::uint32_t generation_ = 0;     // the caller's count of runs
  void (*task_)(void*, int) = nullptr;
  void* context_ = nullptr;
  int first_ = 0;  // number of the current run's first task
  std::mutex error_mutex_;
  std::exception_ptr error_;
  std::mutex mutex_;  // of the slots' condition variables
};

// Runs f(i) for i = 0..count-1 on at most maxThreads participants of the shared pool, or in
// order on the calling thread when maxThreads or count is at most 1 (the pool is then never
// touched, so a serial program starts no thread).
template <class F>
void RunTasks(int count, F&& f, int maxThreads = INT_MAX) {
  if (maxThreads <= 1 || count <= 1) {
    for (int i = 0; i < count; ++i) f(i);
    return;
  }
  WorkerPool::Shared().Run(count, std::forward<F>(f), maxThreads);
}

}  // namespace mirvo
