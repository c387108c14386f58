#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kartlo {

/// Threads kept between batches of work, so that a batch costs a wake-up rather than a
/// thread start. One batch holds the workers at a time; a batch that finds them busy runs
/// on threads of its own. Every batch of the process together runs at most
/// ProcessorCount() threads besides the threads that called Run.
///
/// Thread safety: Run and Workers may be called from any number of threads at once; the
/// destructor and WakeUps must not run while a Run does. After fork(), the child may call
/// Run and destroy the pool: if the parent had started workers, they do not exist in the
/// child and are never waited for, and the child's batches run on the calling thread.
class TWorkerPool {
 public:
  using Task = std::function<void(std::size_t)>;

  TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;
  /// Stops and joins the workers (in the process that started them).
  ~TWorkerPool();

  /// Runs task(t) once for every t in [0, count) and returns when all have finished.
  /// task(0) runs on the calling thread, the others on up to count - 1 other threads
  /// (workers, started here on first need); a task that gets no thread, because none could
  /// be started or the process has no more to give, runs on the calling thread after
  /// task(0). An exception thrown by a task is rethrown here once no task runs any more
  /// (the first one, if several threw); tasks that had not started by then are skipped.
  void Run(std::size_t count, const Task& task);

  /// The worker threads this pool keeps (for tests).
  std::size_t Workers() const;
  /// How often each worker was woken (for tests; not while a Run runs).
  std::vector<std::size_t> WakeUps() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kartlo
