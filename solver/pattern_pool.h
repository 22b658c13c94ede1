// A small set of worker threads that stays alive for one fit and runs the per-pattern work of
// an objective function, tens of thousands of times, without starting threads on every call.
//
// Conventions: tasks are numbered 0..count-1 and are handed out in increasing order to whichever
// thread is free, so which thread runs a task varies from call to call. Callers therefore write
// each task's result into a slot of its own and combine the slots in task order afterwards; the
// combined value is then the same bit for bit whatever the number of threads.
//
// The calling thread takes tasks too and waits only for tasks that a worker has already begun:
// a worker that is asleep or not scheduled (a busy machine) does not hold a call up, its share
// is simply done by the others.
#pragma once

#include "common/processors.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvo::solver {

class PatternPool {
 public:
  // `threads` counts the calling thread: 1 starts no worker. A worker that cannot be started is
  // simply left out.
  explicit PatternPool(int threads);
  ~PatternPool();
  PatternPool(const PatternPool&) = delete;
  PatternPool& operator=(const PatternPool&) = delete;

  // The calling thread and the workers together.
  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(context, i) for i = 0..count-1 (count at most 65535) and returns when every task
  // has ended. Tasks must not throw. One Run at a time.
  void Run(int count, void (*task)(void* context, int i), void* context);

  // Runs any callable f(int i) the same way.
  template <class F>
  void Run(int count, F& f) {
    Run(count, [](void* c, int i) { (*static_cast<F*>(c))(i); }, &f);
  }

 private:
  void WorkerLoop();
  // Takes and runs tasks of run `generation` until none is left; false once another run began.
  void TakeTasks(std::uint32_t generation);
  void WaitForRunAfter(std::uint32_t seen);

  std::vector<std::thread> workers_;
  // The current run: generation (bits 32-63), task count (16-31), next task to hand out (0-15).
  // A task is taken by one compare-and-swap on the whole word, so a worker that wakes late can
  // never take a task of a run other than the one it saw.
  std::atomic<std::uint64_t> work_{0};
  std::atomic<int> done_{0};  // tasks of the current run that have ended
  std::atomic<bool> stop_{false};
  std::uint32_t generation_ = 0;  // the caller's count of runs
  void (*task_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<int> sleepers_{0};  // workers asleep (or about to sleep) on wake_
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace mirvo::solver
