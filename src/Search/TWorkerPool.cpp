#include "TWorkerPool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Parallel/ThreadCount.h"

namespace kartlo {

namespace {

/// The threads that batches of the whole process run besides their callers': at most
/// ProcessorCount() at once, however many callers there are.
class TThreadBudget {
 public:
  /// Takes up to `wanted` threads from the budget; returns how many were taken.
  static std::size_t Take(std::size_t wanted) {
    static const std::size_t limit = Limit();
    std::size_t used = used_.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t granted = std::min(wanted, limit - std::min(used, limit));
      if (granted == 0) return 0;
      if (used_.compare_exchange_weak(used, used + granted, std::memory_order_relaxed))
        return granted;
    }
  }
  static void Give(std::size_t count) { used_.fetch_sub(count, std::memory_order_relaxed); }

 private:
  static std::size_t Limit() {
    // A forked child has none of its parent's batches: it starts with the whole budget.
    pthread_atfork(nullptr, nullptr, [] { used_.store(0, std::memory_order_relaxed); });
    return static_cast<std::size_t>(ProcessorCount());
  }
  static inline std::atomic<std::size_t> used_{0};
};

/// Threads taken from the budget for one batch, given back when it ends.
class TBudgetShare {
 public:
  explicit TBudgetShare(std::size_t wanted) : count_(TThreadBudget::Take(wanted)) {}
  TBudgetShare(const TBudgetShare&) = delete;
  TBudgetShare& operator=(const TBudgetShare&) = delete;
  ~TBudgetShare() { TThreadBudget::Give(count_); }
  std::size_t Count() const { return count_; }

 private:
  std::size_t count_;
};

/// The first exception of a batch.
class TFirstError {
 public:
  void Keep(std::exception_ptr error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  bool Any() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(error_);
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

struct TWorkerPool::State {
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
    bool go = false;  ///< a task waits for this worker
    std::atomic<std::size_t> wakeUps{0};
  };

  /// Worker `index` runs task(index + 1) of every batch that wakes it.
  void Loop(Worker& self, std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (!stop && !self.go) {
        self.wake.wait(lock);
        self.wakeUps.fetch_add(1, std::memory_order_relaxed);
      }
      if (stop) return;
      self.go = false;
      const Task* current = task;
      TFirstError* errors = error;
      lock.unlock();
      try {
        (*current)(index + 1);
      } catch (...) {
        errors->Keep(std::current_exception());
      }
      lock.lock();
      if (--busy == 0) finished.notify_one();
    }
  }

  /// Starts workers until there are `count` (fewer if a thread or memory is refused).
  void Grow(std::size_t count) {
    if (workers.size() >= count) return;
    // Marked before the first thread exists, so that a child forked at any moment after
    // knows that this pool's workers are not its own.
    owner.store(getpid(), std::memory_order_relaxed);
    try {
      workers.reserve(count);
      while (workers.size() < count) {
        auto worker = std::make_unique<Worker>();
        worker->thread = std::thread(&State::Loop, this, std::ref(*worker), workers.size());
        workers.push_back(std::move(worker));  // cannot throw: room was reserved
        started.store(workers.size(), std::memory_order_relaxed);
      }
    } catch (...) {
      // Fewer workers: the calling thread runs the rest.
    }
  }

  /// Whether the workers were started by another process (this is a forked child).
  bool Foreign() const {
    const pid_t by = owner.load(std::memory_order_relaxed);
    return by != 0 && by != getpid();
  }

  std::mutex use;  ///< held by the batch that has the workers
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<std::size_t> started{0};
  std::atomic<pid_t> owner{0};  ///< the process that started the workers; 0 before any
  const Task* task = nullptr;
  TFirstError* error = nullptr;
  std::size_t busy = 0;
  bool stop = false;
};

TWorkerPool::TWorkerPool() : state_(std::make_unique<State>()) {}

TWorkerPool::~TWorkerPool() {
  if (state_->Foreign()) {
    // The workers exist only in the parent: joining them would wait for ever, and their
    // condition variables cannot be destroyed while they count waiters. The state is kept
    // unused for the life of this process.
    static auto* const abandoned = new std::vector<std::unique_ptr<State>>;
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    try {
      abandoned->push_back(std::move(state_));
    } catch (...) {
      static_cast<void>(state_.release());
    }
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  for (auto& worker : state_->workers) worker->wake.notify_one();
  for (auto& worker : state_->workers) worker->thread.join();
}

std::size_t TWorkerPool::Workers() const { return state_->started.load(std::memory_order_relaxed); }

std::vector<std::size_t> TWorkerPool::WakeUps() const {
  const std::size_t count = Workers();
  std::vector<std::size_t> wakeUps(count);
  for (std::size_t w = 0; w < count; ++w)
    wakeUps[w] = state_->workers[w]->wakeUps.load(std::memory_order_relaxed);
  return wakeUps;
}

void TWorkerPool::Run(std::size_t count, const Task& task) {
  // Threads besides the caller's: none in a child whose pool's workers are its parent's
  // (a multi-threaded process's child is best left with one thread).
  const TBudgetShare share(count > 1 && !state_->Foreign() ? count - 1 : 0);
  TFirstError error;
  std::size_t next = 1;  // the first task without a thread
  // Runs the tasks from `next` on, and first task(0), on the calling thread, keeping the
  // first exception and starting no task after one.
  auto runHere = [&] {
    try {
      task(0);
    } catch (...) {
      error.Keep(std::current_exception());
    }
    for (; next < count && !error.Any(); ++next) {
      try {
        task(next);
      } catch (...) {
        error.Keep(std::current_exception());
      }
    }
  };

  if (share.Count() == 0) {
    runHere();
    error.Rethrow();
    return;
  }

  std::unique_lock<std::mutex> use(state_->use, std::try_to_lock);
  if (use.owns_lock()) {
    State& s = *state_;
    s.Grow(share.Count());
    const std::size_t woken = std::min(share.Count(), s.workers.size());
    {
      const std::lock_guard<std::mutex> lock(s.mutex);
      s.task = &task;
      s.error = &error;
      s.busy = woken;
      for (std::size_t w = 0; w < woken; ++w) s.workers[w]->go = true;
    }
    // Only the workers this batch needs are woken.
    for (std::size_t w = 0; w < woken; ++w) s.workers[w]->wake.notify_one();
    next = woken + 1;
    runHere();
    // The tasks read the caller's memory: return (or throw) only once none runs.
    std::unique_lock<std::mutex> lock(s.mutex);
    s.finished.wait(lock, [&] { return s.busy == 0; });
    s.task = nullptr;
    s.error = nullptr;
  } else {
    // The workers serve another batch: threads for this one alone, joined on every way out.
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(share.Count());
      for (std::size_t t = 1; t <= share.Count() && t < count; ++t) {
        helpers.emplace_back([&task, &error, t] {
          try {
            task(t);
          } catch (...) {
            error.Keep(std::current_exception());
          }
        });
        next = t + 1;
      }
    } catch (...) {
      // Fewer threads: the calling thread runs the rest.
    }
    runHere();
    helpers.clear();  // joins
  }
  error.Rethrow();
}

}  // namespace kartlo
