#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kartlo {

/// A signed 128-bit integer: the accumulator of fixed-point sums (see FixedPoint.h).
__extension__ typedef __int128 TInt128;
__extension__ typedef unsigned __int128 TUInt128;

/// The processes that work on one task together, each holding a share of the rows: what
/// training needs of them. Every process calls the collective operations (all but Rank, Size,
/// Send and Receive) in the same order with the same counts; each returns once every process
/// has made the call. A lone process (TSingleProcess) is a group of one, for which every
/// collective operation leaves its values as they are.
class TProcessGroup {
 public:
  virtual ~TProcessGroup() = default;

  /// This process's number, from 0, and the number of processes.
  virtual int Rank() const = 0;
  virtual int Size() const = 0;

  /// Every process's `value`, in rank order.
  virtual std::vector<std::int64_t> AllGather(std::int64_t value) = 0;
  /// Replaces each of `count` values by its sum over the processes. Integer sums are exact,
  /// so the result does not depend on the order the processes are combined in.
  virtual void Sum(TInt128* values, std::size_t count) = 0;
  /// Replaces each of `count` values by its largest value over the processes (MaxOf).
  virtual void Max(double* values, std::size_t count) = 0;
  /// The larger of two values, the same whichever comes first: a NaN is less than any
  /// number, and −0 less than +0.
  static double MaxOf(double a, double b);
  /// Sends `count` values to process `to`, which receives them with Receive. A process sends
  /// only to lower ranks; it may return before the values are received.
  virtual void Send(int to, const double* values, std::size_t count) = 0;
  virtual void Receive(int from, double* values, std::size_t count) = 0;

  /// Whether any process passes true (collective).
  bool Any(bool flag);
  /// Ends every process of the group at once with `status`, where the group can do that
  /// (an MPI job); a lone process returns, and its caller ends as usual.
  virtual void Abort(int status) { (void)status; }
};

/// One process alone.
class TSingleProcess final : public TProcessGroup {
 public:
  int Rank() const override { return 0; }
  int Size() const override { return 1; }
  std::vector<std::int64_t> AllGather(std::int64_t value) override { return {value}; }
  void Sum(TInt128*, std::size_t) override {}
  void Max(double*, std::size_t) override {}
  void Send(int to, const double* values, std::size_t count) override;
  void Receive(int from, double* values, std::size_t count) override;

  /// A shared instance (it holds no state).
  static TSingleProcess& Instance();
};

}  // namespace kartlo
