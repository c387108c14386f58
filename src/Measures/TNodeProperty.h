#pragma once

#include <cstddef>
#include <vector>

namespace kartlo {

/// Per node, the mean of a value its rows carry besides their inputs (a column that was not
/// trained on): the values summed in row order over the rows whose best node it is, a missing
/// (NaN) value left out, divided by their count.
class TNodeProperty {
 public:
  explicit TNodeProperty(int nodes);

  /// Adds `count` rows: row k's best node bestNodes[k] (-1: none) and its value values[k].
  void AddRows(const int* bestNodes, const double* values, std::size_t count);

  /// Per node, the mean value; NaN for a node without a row that has one.
  std::vector<double> Means() const;

 private:
  std::vector<double> sums_;
  std::vector<long long> counts_;
};

}  // namespace kartlo
