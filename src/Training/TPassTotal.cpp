/*
 * Keeps a pass total as one flat vector of 128-bit integers: every node's sums, then every node's
 * counts, then four tallies at the end. Add turns each chunk's doubles into fixed point at the
 * scales given to SetScales. Merge and Combine add whole vectors value by value, and Result turns
 * the integers back into doubles. Clear zeroes the vector so the same total can be reused for
 * another pass.
 */
#include "TPassTotal.h"

#include <algorithm>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

// A negative count is clamped to 0, so a bad shape gives empty ranges instead of a huge unsigned
// size.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

TPassTotal::TPassTotal(int nodes, int inputs, bool perColumnCounts, bool withSums)
    : nodes_(nodes),
      inputs_(inputs),
      countWidth_(perColumnCounts ? inputs : 1),
      withSums_(withSums),
      columns_(Size(inputs)),
      values_((withSums ? Size(nodes) * (Size(inputs) + Size(countWidth_)) : 0) + 4, 0) {}

void TPassTotal::SetScales(const std::vector<TFixedPoint>& columns,
                           const TFixedPoint& squaredError) {
  KARTLO_ASSERT(columns.size() == Size(inputs_));
  columns_ = columns;
  squaredError_ = squaredError;
}

void TPassTotal::Clear() { std::fill(values_.begin(), values_.end(), 0); }

void TPassTotal::Add(const TNodeSums& chunk) {
  KARTLO_ASSERT(chunk.Nodes() == nodes_ && chunk.Inputs() == inputs_ &&
                chunk.CountWidth() == countWidth_ && chunk.HasSums() == withSums_);
  if (withSums_) {
    const std::size_t n = Size(inputs_);
    const std::size_t width = Size(countWidth_);
    // The counts block begins after the sums of all nodes, at offset nodes·inputs.
    TInt128* counts = values_.data() + Size(nodes_) * n;
    // Only the nodes the chunk reached are visited; the others would add zero anyway.
    for (int node : chunk.Reached()) {
      const std::size_t a = Size(node);
      const double* s = chunk.Sums() + a * n;
      TInt128* total = values_.data() + a * n;
      for (std::size_t j = 0; j < n; ++j) TFixedPoint::Add(total[j], columns_[j].ToFixed(s[j]));
      // A chunk's counts are whole numbers of at most its rows: exact as doubles.
      const double* c = chunk.Counts() + a * width;
      for (std::size_t j = 0; j < width; ++j)
        TFixedPoint::Add(counts[a * width + j], static_cast<TInt128>(static_cast<long long>(c[j])));
    }
  }
  TInt128* tally = values_.data() + Tally();
  // The squared error is a double and goes through its own scale; the three row counts are already
  // integers.
  TFixedPoint::Add(tally[0], squaredError_.ToFixed(chunk.SquaredError()));
  TFixedPoint::Add(tally[1], chunk.Placed());
  TFixedPoint::Add(tally[2], chunk.Unplaced());
  TFixedPoint::Add(tally[3], chunk.TopographicErrors());
}

void TPassTotal::Merge(const TPassTotal& other) {
  KARTLO_ASSERT(other.values_.size() == values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) TFixedPoint::Add(values_[i], other.values_[i]);
}

void TPassTotal::Combine(TProcessGroup& group) { group.Sum(values_.data(), values_.size()); }

void TPassTotal::Result(TNodeSums& sums) const {
  KARTLO_ASSERT(sums.Nodes() == nodes_ && sums.Inputs() == inputs_ &&
                sums.CountWidth() == countWidth_ && sums.HasSums() == withSums_);
  sums.Clear();
  if (withSums_) {
    const std::size_t n = Size(inputs_);
    const std::size_t width = Size(countWidth_);
    const TInt128* counts = values_.data() + Size(nodes_) * n;
    std::vector<double> s(n), c(width);
    for (std::size_t a = 0; a < Size(nodes_); ++a) {
      bool reached = false;
      for (std::size_t j = 0; j < width; ++j) {
        c[j] = static_cast<double>(counts[a * width + j]);
        reached = reached || c[j] != 0;
      }
      // A node with all counts zero keeps the state that sums.Clear gave it.
      if (!reached) continue;
      for (std::size_t j = 0; j < n; ++j) s[j] = columns_[j].ToDouble(values_[a * n + j]);
      sums.SetNode(static_cast<int>(a), s.data(), c.data());
    }
  }
  const TInt128* tally = values_.data() + Tally();
  sums.SetTallies(squaredError_.ToDouble(tally[0]), static_cast<long long>(tally[1]),
                  static_cast<long long>(tally[2]), static_cast<long long>(tally[3]));
}

}  // namespace kartlo
