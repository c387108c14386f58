#pragma once

#include <cstddef>
#include <vector>

namespace kartlo {

/// What a pass over rows gathers: for every node the sum of the rows it won, value by value,
/// and how many values went into each sum; and for the whole pass the squared quantisation
/// errors, the rows placed, the rows without a best node and the topographic errors.
///
/// Without missing values a node keeps one count (its rows); with them, one count per
/// column (its rows that have that value). Sums start at 0 and take rows in the order they
/// are added; Add adds another TNodeSums value by value. Nodes that no row has reached are
/// kept at 0 and passed over by Add and Clear, so a chunk costs the nodes it touches.
class TNodeSums {
 public:
  /// `nodes` nodes of `inputs` values; `perColumnCounts` when rows may miss values;
  /// `withSums` false keeps the pass's tallies only.
  TNodeSums(int nodes, int inputs, bool perColumnCounts, bool withSums = true);

  /// Back to zero.
  void Clear();
  /// Adds row `row` (Inputs() values, NaN for a missing one), won by `node` at squared
  /// distance `squaredDistance`: each present value to the node's sum of that column.
  void AddRow(int node, const double* row, double squaredDistance);
  /// Counts a row that no node won (every value missing, or every distance overflowing).
  void AddUnplaced() { ++unplaced_; }
  void AddTopographicError() { ++topographicErrors_; }
  /// Adds `other` (of the same shape): every sum and count of the nodes it touched, and
  /// the tallies. Adding the sums of chunks in chunk order is what makes a pass's sums
  /// independent of how its chunks were shared out.
  void Add(const TNodeSums& other);
  /// Replaces the sums and counts of `node` (Inputs() and CountWidth() values; HasSums()
  /// only); a node with a count other than 0 counts as reached.
  void SetNode(int node, const double* sums, const double* counts);
  /// Replaces the pass's tallies.
  void SetTallies(double squaredError, long long placed, long long unplaced,
                  long long topographicErrors);
  /// The nodes some row has reached since the last Clear, in the order first reached.
  const std::vector<int>& Reached() const { return touchedList_; }

  int Nodes() const { return nodes_; }
  int Inputs() const { return inputs_; }
  /// Counts per node: 1, or Inputs() with per-column counts.
  int CountWidth() const { return countWidth_; }
  bool HasSums() const { return withSums_; }
  /// Nodes() × Inputs() sums, node after node (HasSums() only).
  const double* Sums() const { return sums_.data(); }
  /// Nodes() × CountWidth() counts, node after node (HasSums() only).
  const double* Counts() const { return counts_.data(); }

  /// The sum of the placed rows' squared distances to their best nodes.
  double SquaredError() const { return squaredError_; }
  long long Placed() const { return placed_; }
  long long Unplaced() const { return unplaced_; }
  long long TopographicErrors() const { return topographicErrors_; }

 private:
  void Touch(int node);

  int nodes_;
  int inputs_;
  int countWidth_;
  bool perColumn_;
  bool withSums_;
  std::vector<double> sums_;
  std::vector<double> counts_;
  std::vector<unsigned char> touched_;
  std::vector<int> touchedList_;
  double squaredError_ = 0.0;
  long long placed_ = 0;
  long long unplaced_ = 0;
  long long topographicErrors_ = 0;
};

}  // namespace kartlo
