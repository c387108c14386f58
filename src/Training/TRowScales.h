#pragma once

#include <cstdint>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "../Parallel/TFixedPoint.h"
#include "../Parallel/TProcessGroup.h"

namespace kartlo {

/// What every process of a group agrees on about the rows of all of them: how many there are
/// and the largest magnitude of each column; from these, the fixed-point scales of sums over
/// the rows (TFixedPoint), the same in every process and for any split of the rows.
struct TRowScales {
  std::uint64_t rows = 0;
  /// Per column, the largest |x| over the present values (0 for a column without any).
  std::vector<double> magnitudes;

  /// Of the rows every process of `group` holds (collective).
  static TRowScales Of(const TRowMatrix& rows, TProcessGroup& group);

  /// The scale of a sum over rows of column j's values.
  TFixedPoint Column(int j) const;
  /// Column(j) for every column.
  std::vector<TFixedPoint> Columns() const;
  /// The scale of a sum over rows of terms at most `bound` each.
  TFixedPoint Of(double bound) const;
};

}  // namespace kartlo
