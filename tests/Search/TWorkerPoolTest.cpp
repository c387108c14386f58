#include "Search/TWorkerPool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Parallel/ThreadCount.h"

namespace kartlo {
namespace {

using namespace std::chrono_literals;

/// Threads inside a task at once, and the most there ever were.
struct TConcurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int inside = ++now;
    int seen = most.load();
    while (inside > seen && !most.compare_exchange_weak(seen, inside)) {
    }
  }
  void Leave() { --now; }
};

TEST(TWorkerPool, RunsEveryTaskOnceAndKeepsItsWorkers) {
  TWorkerPool pool;
  for (std::size_t count : {1, 2, 3, 8, 2}) {
    SCOPED_TRACE(std::to_string(count) + " tasks");
    std::vector<std::atomic<int>> runs(count);
    pool.Run(count, [&](std::size_t t) { ++runs[t]; });
    for (std::size_t t = 0; t < count; ++t) EXPECT_EQ(runs[t].load(), 1) << "task " << t;
  }
  // Never more workers than the processors the process may use.
  EXPECT_LE(pool.Workers(), static_cast<std::size_t>(ProcessorCount()));
}

TEST(TWorkerPool, WakesOnlyTheWorkersABatchNeeds) {
  TWorkerPool pool;
  pool.Run(3, [](std::size_t) {});
  if (pool.Workers() < 2) GTEST_SKIP() << "one processor: a single worker";
  const std::vector<std::size_t> before = pool.WakeUps();
  for (int batch = 0; batch < 50; ++batch) pool.Run(2, [](std::size_t) {});
  const std::vector<std::size_t> after = pool.WakeUps();
  EXPECT_GE(after[0], before[0] + 50) << "the first worker serves every batch";
  for (std::size_t w = 1; w < after.size(); ++w) EXPECT_EQ(after[w], before[w]) << "worker " << w;
}

/// Where a batch's task throws.
enum class Thrower { kCaller, kWorker, kEvery };

TEST(TWorkerPool, PassesAnExceptionOnOnceNoTaskRunsAndStaysUsable) {
  const struct {
    const char* name;
    Thrower thrower;
    bool busy;  ///< another batch holds the workers: this one starts threads of its own
  } cases[] = {
      {"thrown on the calling thread", Thrower::kCaller, false},
      {"thrown on a worker", Thrower::kWorker, false},
      {"thrown by every task", Thrower::kEvery, false},
      {"thrown on the calling thread, workers busy", Thrower::kCaller, true},
      {"thrown on a thread of the batch's own, workers busy", Thrower::kWorker, true},
  };
  if (ProcessorCount() < 2) GTEST_SKIP() << "one processor: no thread besides the caller's";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWorkerPool pool;
    // A batch that holds the workers until this case is over.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::thread holder;
    if (c.busy) {
      holder = std::thread([&] {
        pool.Run(2, [&](std::size_t t) {
          if (t == 0) holding.set_value();
          released.wait();
        });
      });
      holding.get_future().wait();
    }
    std::atomic<int> running{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> lateTask{false};
    try {
      pool.Run(2, [&](std::size_t t) {
        ++running;
        const bool throws =
            c.thrower == Thrower::kEvery || (t == 0) == (c.thrower == Thrower::kCaller);
        if (!throws) std::this_thread::sleep_for(20ms);  // still at work when the other throws
        if (returned) lateTask = true;
        --running;
        if (throws) throw std::runtime_error("task " + std::to_string(t));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      returned = true;
      EXPECT_EQ(running.load(), 0) << "a task still ran when Run threw";
      if (c.thrower != Thrower::kEvery) {
        EXPECT_EQ(std::string(e.what()), c.thrower == Thrower::kCaller ? "task 0" : "task 1");
      }
    }
    EXPECT_FALSE(lateTask);
    release.set_value();
    if (holder.joinable()) holder.join();
    // Usable after the failure: every task runs.
    std::vector<std::atomic<int>> runs(2);
    pool.Run(2, [&](std::size_t t) { ++runs[t]; });
    EXPECT_EQ(runs[0].load() + runs[1].load(), 2);
  }
}

TEST(TWorkerPool, BatchesOfManyCallersShareOneBudgetOfThreads) {
  // Four callers each ask for eight threads, on one pool and on pools of their own: however
  // the workers are shared out, no more than one extra thread per processor works at once.
  const int processors = ProcessorCount();
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "one pool" : "a pool each");
    std::vector<std::unique_ptr<TWorkerPool>> pools;
    for (int p = 0; p < (shared ? 1 : 4); ++p) pools.push_back(std::make_unique<TWorkerPool>());
    TConcurrency inside;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
      callers.emplace_back([&, caller] {
        TWorkerPool& pool = *pools[shared ? 0 : static_cast<std::size_t>(caller)];
        for (int batch = 0; batch < 3; ++batch) {
          pool.Run(8, [&](std::size_t) {
            inside.Enter();
            std::this_thread::sleep_for(5ms);
            inside.Leave();
          });
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_LE(inside.most.load(), 4 + processors);
  }
}

TEST(TWorkerPool, AForkedChildRunsOnItsOwnThreadAndLeavesTheParentsWorkers) {
  auto pool = std::make_unique<TWorkerPool>();
  pool->Run(2, [](std::size_t) {});
  if (pool->Workers() == 0) GTEST_SKIP() << "one processor: no worker to leave behind";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a hang ends the child with SIGALRM
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    std::atomic<int> runs{0};
    pool->Run(4, [&](std::size_t) {
      ++runs;
      if (std::this_thread::get_id() != self) ++elsewhere;
    });
    bool thrown = false;
    try {
      pool->Run(2, [](std::size_t) { throw std::runtime_error("in the child"); });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    pool.reset();  // must not wait for the parent's workers
    _exit(runs == 4 && elsewhere == 0 && thrown ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's workers are untouched.
  std::vector<std::atomic<int>> runs(2);
  pool->Run(2, [&](std::size_t t) { ++runs[t]; });
  EXPECT_EQ(runs[0].load() + runs[1].load(), 2);
}

}  // namespace
}  // namespace kartlo
