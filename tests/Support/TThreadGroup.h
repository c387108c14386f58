/*
 * Stands in for a group of processes by running each rank as a thread of one program. Rank threads
 * share one barrier, and each has its own slot in per-collective vectors. A collective writes its
 * value or pointer into that slot, waits at the barrier, reads every slot, then waits again before
 * returning. Because the barrier is shared, every rank must call the collectives in the same
 * order. Send and Receive use a mailbox per (sender, receiver) pair under one mutex.
 */
#pragma once

// Processes of a group played by threads of one test program: what runs on MPI, tested in
// process (and under the sanitizers).

#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Parallel/TProcessGroup.h"

namespace kartlo::testsupport {

/// `size` processes, each a thread; Run gives each its TProcessGroup.
class TThreadGroup {
 public:
  // The barrier needs all `size` ranks to arrive before any moves on.
  explicit TThreadGroup(int size)
      : size_(size),
        barrier_(size),
        gathered_(static_cast<std::size_t>(size)),
        sums_(static_cast<std::size_t>(size)),
        maxima_(static_cast<std::size_t>(size)) {}

  /// Runs body(group) for every process, each on a thread of its own, and returns their
  /// results in rank order.
  template <class Result>
  std::vector<Result> Run(const std::function<Result(TProcessGroup&)>& body) {
    // Each thread writes only its own rank's slot, so Result must be default-constructible.
    std::vector<Result> results(static_cast<std::size_t>(size_));
    std::vector<std::thread> threads;
    for (int rank = 0; rank < size_; ++rank) {
      threads.emplace_back([this, rank, &body, &results] {
        Member member(*this, rank);
        results[static_cast<std::size_t>(rank)] = body(member);
      });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  }

 private:
  class Member final : public TProcessGroup {
   public:
    Member(TThreadGroup& group, int rank) : group_(group), rank_(rank) {}
    int Rank() const override { return rank_; }
    int Size() const override { return group_.size_; }

    std::vector<std::int64_t> AllGather(std::int64_t value) override {
      group_.gathered_[Slot()] = value;
      // After this wait every rank's value is in gathered_.
      group_.barrier_.arrive_and_wait();
      std::vector<std::int64_t> values = group_.gathered_;
      // The second wait stops a fast rank from starting its next collective and overwriting a slot
      // before everyone has copied.
      group_.barrier_.arrive_and_wait();
      return values;
    }

    void Sum(TInt128* values, std::size_t count) override {
      // Publishes a pointer to the caller's own array, so other ranks read it in place.
      group_.sums_[Slot()] = values;
      group_.barrier_.arrive_and_wait();
      std::vector<TInt128> total(count, 0);
      for (TInt128* other : group_.sums_) {
        for (std::size_t i = 0; i < count; ++i) {
          // Adds through the unsigned type, which wraps instead of overflowing a signed value.
          total[i] = static_cast<TInt128>(static_cast<TUInt128>(total[i]) +
                                          static_cast<TUInt128>(other[i]));
        }
      }
      group_.barrier_.arrive_and_wait();
      // Written back only after the second barrier, since other ranks may still be reading this
      // array until then.
      std::copy(total.begin(), total.end(), values);
    }

    void Max(double* values, std::size_t count) override {
      group_.maxima_[Slot()] = values;
      group_.barrier_.arrive_and_wait();
      std::vector<double> largest(values, values + count);
      for (double* other : group_.maxima_) {
        for (std::size_t i = 0; i < count; ++i) largest[i] = MaxOf(largest[i], other[i]);
      }
      group_.barrier_.arrive_and_wait();
      std::copy(largest.begin(), largest.end(), values);
    }

    void Send(int to, const double* values, std::size_t count) override {
      const std::lock_guard<std::mutex> lock(group_.mailMutex_);
      // Appends a copy and returns at once; each pair's messages queue in the order sent.
      group_.mail_[{rank_, to}].emplace_back(values, values + count);
      group_.mailArrived_.notify_all();
    }

    void Receive(int from, double* values, std::size_t count) override {
      std::unique_lock<std::mutex> lock(group_.mailMutex_);
      std::deque<std::vector<double>>& box = group_.mail_[{from, rank_}];
      // Blocks until a message from `from` to this rank is queued.
      group_.mailArrived_.wait(lock, [&] { return !box.empty(); });
      std::vector<double> message = std::move(box.front());
      box.pop_front();
      // Only `count` values are copied, so the message must hold at least that many.
      std::copy(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(count), values);
    }

   private:
    std::size_t Slot() const { return static_cast<std::size_t>(rank_); }

    TThreadGroup& group_;
    int rank_;
  };

  int size_;
  std::barrier<> barrier_;
  std::vector<std::int64_t> gathered_;
  std::vector<TInt128*> sums_;
  std::vector<double*> maxima_;
  std::mutex mailMutex_;
  std::condition_variable mailArrived_;
  std::map<std::pair<int, int>, std::deque<std::vector<double>>> mail_;
};

}  // namespace kartlo::testsupport
