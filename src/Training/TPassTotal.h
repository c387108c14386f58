#pragma once

#include <cstddef>
#include <vector>

#include "../Parallel/TFixedPoint.h"
#include "../Parallel/TProcessGroup.h"
#include "TNodeSums.h"

namespace kartlo {

/// The total of a pass over rows in fixed point, the same to the bit however the rows' chunks
/// were shared among threads and processes and in whatever order they were added.
///
/// Each chunk's sums (a TNodeSums: rows added from 0 in row order) are added by Add: every
/// sum of a reached node rounded once to fixed point at its column's scale, every count and
/// tally as an integer, the chunk's sum of squared distances at the scale of squared
/// distances. Totals of other threads (Merge) and other processes (Combine) are added as
/// integers, which is associative: so the total depends on the chunks alone, never on who
/// summed them or when. Result gives it back as doubles, each rounded once.
class TPassTotal {
 public:
  TPassTotal() = default;
  /// A total of TNodeSums of this shape (see TNodeSums), at scale 0 until SetScales.
  TPassTotal(int nodes, int inputs, bool perColumnCounts, bool withSums);

  /// The scales: one per column for the node sums, one for the squared distances.
  void SetScales(const std::vector<TFixedPoint>& columns, const TFixedPoint& squaredError);
  void Clear();
  /// Adds one chunk's sums (of the same shape).
  void Add(const TNodeSums& chunk);
  /// Adds another total of the same shape and scales.
  void Merge(const TPassTotal& other);
  /// Adds the totals of every process of `group` (collective): every process then holds the
  /// total of all.
  void Combine(TProcessGroup& group);
  /// The total as doubles, into `sums` (of the same shape, every node set).
  void Result(TNodeSums& sums) const;

  /// The integers Combine adds up: per node its sums, then per node its counts, then the
  /// squared distances, the rows placed, unplaced and with a topographic error.
  std::size_t Length() const { return values_.size(); }

 private:
  std::size_t Tally() const { return values_.size() - 4; }

  int nodes_ = 0;
  int inputs_ = 0;
  int countWidth_ = 1;
  bool withSums_ = false;
  std::vector<TFixedPoint> columns_;
  TFixedPoint squaredError_;
  std::vector<TInt128> values_;
};

}  // namespace kartlo
