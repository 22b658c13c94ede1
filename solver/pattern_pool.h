// A small set of worker threads that stays alive for one fit and runs the per-pattern work of
// an objective function, tens of thousands of times, without starting threads on every call.
//
// Conventions: tasks are numbered 0..count-1 and are handed out in increasing order to whichever
// thread is free, so which thread runs a task varies from call to call. Callers therefore write
// each task's result into a slot of its own and combine the slots in task order afterwards; the
// combined value is then the same bit for bit whatever the number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvo::solver {

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessors();

class PatternPool {
 public:
  // `threads` counts the calling thread: 1 starts no worker. A worker that cannot be started is
  // simply left out (its share then runs on the other threads).
  explicit PatternPool(int threads);
  ~PatternPool();
  PatternPool(const PatternPool&) = delete;
  PatternPool& operator=(const PatternPool&) = delete;

  // The calling thread and the workers together.
  int Threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(context, i) for i = 0..count-1 and returns when every task has ended. The calling
  // thread takes part. Tasks must not throw.
  void Run(int count, void (*task)(void* context, int i), void* context);

  // Runs any callable f(int i) the same way.
  template <class F>
  void Run(int count, F& f) {
    Run(count, [](void* c, int i) { (*static_cast<F*>(c))(i); }, &f);
  }

 private:
  void WorkerLoop();
  void TakeTasks();
  template <class T>
  void WaitForChange(const std::atomic<T>& a, T old);
  void WakeSleepers();

  std::vector<std::thread> workers_;
  std::atomic<unsigned> generation_{0};  // bumped once per Run; workers wait for a change
  std::atomic<int> next_{0};             // next task to hand out
  std::atomic<int> running_{0};          // workers still busy with the current Run
  std::atomic<bool> stop_{false};
  std::atomic<int> sleepers_{0};  // threads asleep (or about to sleep) on wake_
  std::mutex mutex_;
  std::condition_variable wake_;
  int count_ = 0;
  void (*task_)(void*, int) = nullptr;
  void* context_ = nullptr;
};

}  // namespace mirvo::solver
