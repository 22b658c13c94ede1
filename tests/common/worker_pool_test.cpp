// The worker pool: every task exactly once per call however the threads meet the tasks, the cap
// on the threads of a call, calls from inside a task and from two threads at once, exceptions,
// and the serial fallback.
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirvo {
namespace {

// Every task of every call is done exactly once, whether there are fewer tasks than threads, as
// many, or more (past the 65535 tasks of one round of hand-outs), and however late a worker
// wakes for a call.
TEST(WorkerPool, EveryTaskRunsOnceInEveryCall) {
  for (int threads : {1, 2, 3, 5}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.Threads(), threads);
    for (int count : {0, 1, 2, 4, 10, 70000}) {
      const int calls = count > 100 ? 3 : 300;
      std::vector<std::atomic<int>> done(static_cast<size_t>(count));
      auto task = [&done](int i) { done[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed); };
      for (int call = 0; call < calls; ++call) pool.Run(count, task);
      int wrong = 0;
      for (int i = 0; i < count; ++i) wrong += done[static_cast<size_t>(i)].load() != calls;
      EXPECT_EQ(wrong, 0) << threads << " threads, " << count << " tasks";
    }
  }
}

// Two tasks that can only end together: the caller takes one and a worker must take the other.
// With a cap of one thread the same call runs them in order on the caller instead.
TEST(WorkerPool, WorkersTakeTasksAndTheCapHoldsACallToItsThreads) {
  WorkerPool pool(4);
  ASSERT_GT(pool.Threads(), 1) << "no worker thread could be started";
  std::atomic<int> started{0};
  std::atomic<bool> met{true};
  auto meet = [&](int) {
    started.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started.load() < 2)
      if (std::chrono::steady_clock::now() > until) {
        met = false;
        return;
      }
  };
  pool.Run(2, meet);
  EXPECT_TRUE(met.load()) << "the second task was never taken while the first waited";

  for (int cap : {1, 2, 3}) {
    std::mutex m;
    std::set<std::thread::id> ids;
    std::vector<int> order;
    pool.Run(
        400,
        [&](int i) {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
          const std::lock_guard<std::mutex> lock(m);
          ids.insert(std::this_thread::get_id());
          order.push_back(i);
        },
        cap);
    EXPECT_LE(static_cast<int>(ids.size()), cap);
    EXPECT_EQ(order.size(), 400u);
    if (cap == 1) {
      EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
      for (int i = 0; i < 400; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
  }
}

// A call from inside a task of the same pool, and calls from two threads at once, run their
// tasks all the same (serially where the pool is taken) and never wait for each other.
TEST(WorkerPool, NestedAndConcurrentCallsRunEveryTask) {
  WorkerPool pool(3);
  std::atomic<int> inner{0};
  pool.Run(8, [&](int) { pool.Run(5, [&](int) { inner.fetch_add(1); }); });
  EXPECT_EQ(inner.load(), 40);

  std::atomic<long> sum{0};
  auto many = [&] {
    for (int call = 0; call < 200; ++call) pool.Run(16, [&](int i) { sum.fetch_add(i + 1); });
  };
  std::thread other(many);
  many();
  other.join();
  EXPECT_EQ(sum.load(), 2L * 200 * (16 * 17 / 2));
}

// The exception of a task reaches the caller once every begun task has ended, on a pool with
// workers and on one without (which stops at the throwing task, as a plain loop would), and the
// pool serves the next call as before.
TEST(WorkerPool, AnExceptionReachesTheCallerAndThePoolStaysUsable) {
  for (int threads : {1, 3}) {
    WorkerPool pool(threads);
    std::atomic<int> ran{0};
    std::string message;
    try {
      pool.Run(50, [&](int i) {
        ran.fetch_add(1);
        if (i == 7) throw std::runtime_error("task 7");
      });
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "task 7") << threads;
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 8);
    }
    std::atomic<int> after{0};
    pool.Run(50, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 50) << threads;
  }
}

// RunTasks with one thread runs in order on the calling thread; with more it spreads the tasks
// over the shared pool.
TEST(RunTasks, OneThreadRunsInOrderOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  bool elsewhere = false;
  RunTasks(
      5,
      [&](int i) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        order.push_back(i);
      },
      1);
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  std::vector<std::atomic<int>> hits(1000);
  RunTasks(1000, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); });
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
}

}  // namespace
}  // namespace mirvo
