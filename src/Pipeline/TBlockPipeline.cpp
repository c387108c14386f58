/*
 * Passes blocks from a producer to the calling thread through depth_ slots. Block n lives in slot
 * n % depth_, and the counters produced_ and consumed_, guarded by mutex_ and signalled on
 * changed_, keep the producer at most depth_ blocks ahead. Run resets the state, starts Produce on
 * a thread and consumes on the caller. A producer failure is parked in failure_ and rethrown after
 * the join; a consumer failure cancels the producer first.
 */
#include "Pipeline/TBlockPipeline.h"

#include <system_error>
#include <thread>

namespace kartlo {

// At least one slot, so the modulo in slot selection never divides by zero.
TBlockHandOver::TBlockHandOver(std::size_t depth) : depth_(depth < 1 ? 1 : depth) {}

void TBlockHandOver::RunInline(const std::function<bool(std::size_t)>& produce,
                               const std::function<void(std::size_t)>& consume) {
  threaded_ = false;
  while (produce(0)) consume(0);
}

void TBlockHandOver::Produce(const std::function<bool(std::size_t)>& produce) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits for a free slot: with depth 3, produced 5 and consumed 2 it waits until block 2 is
      // consumed, then fills slot 5 % 3 = 2.
      changed_.wait(lock, [&] { return cancelled_ || produced_ < consumed_ + depth_; });
      if (cancelled_) return;
      slot = produced_ % depth_;
    }
    bool more = false;
    std::exception_ptr failure;
    // A throw is handled like returning false: finished_ is set and the exception is kept for Run
    // to rethrow.
    try {
      more = produce(slot);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (more) {
        ++produced_;
      } else {
        finished_ = true;
        failure_ = failure;
      }
    }
    changed_.notify_one();
    if (!more) return;
  }
}

std::size_t TBlockHandOver::InHand() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return produced_ - consumed_;
}

void TBlockHandOver::Cancel() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_one();
}

void TBlockHandOver::Run(bool threaded, const std::function<bool(std::size_t)>& produce,
                         const std::function<void(std::size_t)>& consume) {
  if (!threaded || depth_ < 2) {
    RunInline(produce, consume);
    return;
  }
  produced_ = 0;
  consumed_ = 0;
  finished_ = false;
  cancelled_ = false;
  failure_ = nullptr;
  std::thread producer;
  try {
    producer = std::thread([&] { Produce(produce); });
  } catch (const std::system_error&) {
    RunInline(produce, consume);  // no thread to be had: the same work in turn
    return;
  }
  threaded_ = true;
  try {
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || consumed_ < produced_; });
        // The wait ends on a block or on finished_; equal counts then mean the producer stopped
        // and every block was consumed.
        if (consumed_ == produced_) break;  // finished, and every block consumed
        slot = consumed_ % depth_;
      }
      consume(slot);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Counted only after consume returns, so the producer cannot refill the slot still being
        // read.
        ++consumed_;
      }
      changed_.notify_one();
    }
  } catch (...) {
    // Cancel wakes a producer that is waiting for a slot; the join waits for any block it is still
    // filling.
    Cancel();
    producer.join();
    throw;
  }
  producer.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace kartlo
