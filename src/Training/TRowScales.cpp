/*
 * Gathers, across every process of a group, the total number of rows and each column's largest
 * absolute value. From these it builds the fixed-point scales of sums over rows. Of is collective:
 * every process must call it, since it uses the group's Max and AllGather.
 */
#include "TRowScales.h"

#include <cmath>

namespace kartlo {

TRowScales TRowScales::Of(const TRowMatrix& rows, TProcessGroup& group) {
  TRowScales scales;
  const std::size_t n = static_cast<std::size_t>(rows.Columns());
  scales.magnitudes.assign(n, 0.0);
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    for (std::size_t j = 0; j < n; ++j) {
      const double x = std::fabs(row[j]);
      // A NaN compares false, so missing values never raise a magnitude, and a column without
      // present values stays at 0.
      if (x > scales.magnitudes[j]) scales.magnitudes[j] = x;  // a NaN is passed over
    }
  }
  group.Max(scales.magnitudes.data(), n);
  // Each process's row count is gathered and summed, giving the same total in every process.
  for (std::int64_t count : group.AllGather(static_cast<std::int64_t>(rows.Rows())))
    scales.rows += static_cast<std::uint64_t>(count);
  return scales;
}

TFixedPoint TRowScales::Column(int j) const {
  return Of(magnitudes[static_cast<std::size_t>(j)]);
}

std::vector<TFixedPoint> TRowScales::Columns() const {
  std::vector<TFixedPoint> columns;
  columns.reserve(magnitudes.size());
  for (double m : magnitudes) columns.push_back(Of(m));
  return columns;
}

TFixedPoint TRowScales::Of(double bound) const {
  // The scale is sized for `rows` terms of at most `bound` each.
  return TFixedPoint::For(bound, static_cast<double>(rows));
}

}  // namespace kartlo
