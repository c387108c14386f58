/*
 * Accumulates per-node row sums and counts, plus pass-wide error tallies. It tracks which nodes
 * were reached, so clearing and merging cost only those nodes. AddRow feeds a pass, Add merges
 * chunk results, SetNode and SetTallies overwrite them, and Clear resets the object for reuse.
 */
#include "TNodeSums.h"

#include <algorithm>
#include <cmath>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

TNodeSums::TNodeSums(int nodes, int inputs, bool perColumnCounts, bool withSums)
    : nodes_(nodes),
      inputs_(inputs),
      countWidth_(perColumnCounts ? inputs : 1),
      perColumn_(perColumnCounts),
      withSums_(withSums) {
  KARTLO_ASSERT(nodes >= 0 && inputs >= 0);
  // Without sums the buffers stay empty; AddRow returns before using them and SetNode asserts.
  if (withSums_) {
    sums_.assign(Size(nodes) * Size(inputs), 0.0);
    counts_.assign(Size(nodes) * Size(countWidth_), 0.0);
    touched_.assign(Size(nodes), 0);
  }
}

void TNodeSums::Clear() {
  // Zeroes only the reached nodes, so Clear costs what the last pass touched rather than every
  // node.
  for (int node : touchedList_) {
    double* sums = sums_.data() + Size(node) * Size(inputs_);
    std::fill(sums, sums + inputs_, 0.0);
    double* counts = counts_.data() + Size(node) * Size(countWidth_);
    std::fill(counts, counts + countWidth_, 0.0);
    touched_[Size(node)] = 0;
  }
  touchedList_.clear();
  squaredError_ = 0.0;
  placed_ = 0;
  unplaced_ = 0;
  topographicErrors_ = 0;
}

void TNodeSums::Touch(int node) {
  // The flag keeps each node in touchedList_ once, in the order it was first reached.
  if (touched_[Size(node)] != 0) return;
  touched_[Size(node)] = 1;
  touchedList_.push_back(node);
}

void TNodeSums::AddRow(int node, const double* row, double squaredDistance) {
  squaredError_ = squaredError_ + squaredDistance;
  ++placed_;
  // Tallies are kept even without sums, so a measuring pass still counts errors and placements.
  if (!withSums_) return;
  KARTLO_ASSERT(node >= 0 && node < nodes_);
  Touch(node);
  double* sums = sums_.data() + Size(node) * Size(inputs_);
  double* counts = counts_.data() + Size(node) * Size(countWidth_);
  // With per-column counts a NaN is neither summed nor counted; row (1, NaN) adds 1 only to sum 0
  // and count 0.
  if (perColumn_) {
    for (int j = 0; j < inputs_; ++j) {
      if (std::isnan(row[j])) continue;
      sums[j] = sums[j] + row[j];
      counts[j] = counts[j] + 1.0;
    }
    return;
  }
  // Here every value is summed as it stands, and the single count tallies rows.
  for (int j = 0; j < inputs_; ++j) sums[j] = sums[j] + row[j];
  counts[0] = counts[0] + 1.0;
}

void TNodeSums::Add(const TNodeSums& other) {
  KARTLO_ASSERT(other.nodes_ == nodes_ && other.inputs_ == inputs_ &&
                other.perColumn_ == perColumn_ && other.withSums_ == withSums_);
  squaredError_ = squaredError_ + other.squaredError_;
  placed_ += other.placed_;
  unplaced_ += other.unplaced_;
  topographicErrors_ += other.topographicErrors_;
  // Walking other's reached list in its order makes this list's order depend only on the sequence
  // of Adds.
  for (int node : other.touchedList_) {
    Touch(node);
    double* sums = sums_.data() + Size(node) * Size(inputs_);
    const double* add = other.sums_.data() + Size(node) * Size(inputs_);
    for (int j = 0; j < inputs_; ++j) sums[j] = sums[j] + add[j];
    double* counts = counts_.data() + Size(node) * Size(countWidth_);
    const double* more = other.counts_.data() + Size(node) * Size(countWidth_);
    for (int j = 0; j < countWidth_; ++j) counts[j] = counts[j] + more[j];
  }
}

void TNodeSums::SetNode(int node, const double* sums, const double* counts) {
  KARTLO_ASSERT(withSums_ && node >= 0 && node < nodes_);
  std::copy(sums, sums + inputs_, sums_.data() + Size(node) * Size(inputs_));
  std::copy(counts, counts + countWidth_, counts_.data() + Size(node) * Size(countWidth_));
  for (int j = 0; j < countWidth_; ++j) {
    // A node whose counts are all 0 is not marked reached, so Reached() leaves it out.
    if (counts[j] != 0) {
      Touch(node);
      break;
    }
  }
}

void TNodeSums::SetTallies(double squaredError, long long placed, long long unplaced,
                           long long topographicErrors) {
  squaredError_ = squaredError;
  placed_ = placed;
  unplaced_ = unplaced;
  topographicErrors_ = topographicErrors;
}

}  // namespace kartlo
