#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kartlo {

class TProcessGroup;
class TRowMatrix;

/// What the training rows say about each column, and the scaling that follows from it:
/// "zscore" centres each column on its mean and divides by its sample standard deviation
/// (n - 1), "range" maps its minimum to 0 and its maximum to 1, "none" leaves it. Missing
/// values are left out of every figure. A column of one value (or, for "zscore", of one
/// row) is constant: its offset is its value and its divisor 1.
///
/// Every figure comes out the same double whatever the number of threads and processes:
/// the sums of the values and of the squared deviations from the mean are fixed-point sums
/// (TFixedPoint, a scale from the column's largest magnitude and the rows of all
/// processes), rounded once; the mean is that sum divided by the count; the standard
/// deviation the square root of the sum of squares divided by count - 1.
struct TColumnScaling {
  std::vector<std::int64_t> present;  ///< values per column in all rows of all processes
  std::vector<double> offsets;        ///< empty for "none"
  std::vector<double> divisors;       ///< empty for "none"
  std::vector<int> constant;          ///< the constant columns (from 0), for "zscore"/"range"

  /// The figures of `rows`, this process's share of the training rows (collective).
  static TColumnScaling Fit(const TRowMatrix& rows, const std::string& kind,
                            TProcessGroup& group);
  /// Scales every row in place: (x - offset) / divisor, NaN staying NaN.
  void Apply(TRowMatrix& rows) const;
};

}  // namespace kartlo
