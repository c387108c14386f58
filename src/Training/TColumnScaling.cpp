/*
 * Computes each column's figures in passes over this process's rows, each followed by a group
 * reduction: counts and extremes, then for "zscore" fixed-point sums for the means and then for
 * the squared deviations. Every process gets the same group-wide totals and so the same result,
 * which Apply uses to rescale rows in place.
 */
#include "TColumnScaling.h"

#include <cmath>
#include <cstddef>

#include "DataObject/TRowMatrix.h"
#include "KQmessage/Assert.h"
#include "Parallel/TFixedPoint.h"
#include "Parallel/TProcessGroup.h"

namespace kartlo {

TColumnScaling TColumnScaling::Fit(const TRowMatrix& rows, const std::string& kind,
                                   TProcessGroup& group) {
  KARTLO_ASSERT(kind == "none" || kind == "zscore" || kind == "range");
  const auto n = static_cast<std::size_t>(rows.Columns());
  // Per column: the count, the largest value and the largest negated value.
  std::vector<TInt128> counts(n, 0);
  // Taking the maximum of x and of -x yields the maximum and minus the minimum, so one Max
  // reduction finds both.
  std::vector<double> extremes(2 * n, -HUGE_VAL);
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    for (std::size_t j = 0; j < n; ++j) {
      if (std::isnan(row[j])) continue;
      ++counts[j];
      extremes[j] = TProcessGroup::MaxOf(extremes[j], row[j]);
      extremes[n + j] = TProcessGroup::MaxOf(extremes[n + j], -row[j]);
    }
  }
  group.Sum(counts.data(), n);
  group.Max(extremes.data(), 2 * n);
  std::int64_t allRows = 0;
  // The rows of all processes size the fixed-point scales; they divide no figure.
  for (std::int64_t count : group.AllGather(static_cast<std::int64_t>(rows.Rows()))) allRows += count;

  TColumnScaling result;
  for (std::size_t j = 0; j < n; ++j) result.present.push_back(static_cast<std::int64_t>(counts[j]));
  if (kind == "none") return result;
  result.offsets.assign(n, 0.0);
  result.divisors.assign(n, 1.0);
  const double rowCount = static_cast<double>(allRows);

  if (kind == "range") {
    for (std::size_t j = 0; j < n; ++j) {
      // A column with no value keeps offset 0 and divisor 1 and is not listed as constant.
      if (result.present[j] == 0) continue;
      const double low = -extremes[n + j];
      const double high = extremes[j];
      result.offsets[j] = low;
      // E.g. low 2 and high 6 give offset 2 and divisor 4, so 5 becomes 0.75; equal extremes or an
      // infinite span make the column constant.
      if (high > low && std::isfinite(high - low)) {
        result.divisors[j] = high - low;
      } else {
        result.constant.push_back(static_cast<int>(j));
      }
    }
    return result;
  }

  // zscore: the sums of the values, then of the squared deviations from the means.
  std::vector<TFixedPoint> scales(n);
  std::vector<TInt128> sums(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    scales[j] = TFixedPoint::For(std::fmax(extremes[j], extremes[n + j]), rowCount);
  }
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    for (std::size_t j = 0; j < n; ++j) {
      if (!std::isnan(row[j])) TFixedPoint::Add(sums[j], scales[j].ToFixed(row[j]));
    }
  }
  group.Sum(sums.data(), n);
  std::vector<double> means(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    if (result.present[j] > 0) {
      means[j] = scales[j].ToDouble(sums[j]) / static_cast<double>(result.present[j]);
    }
    // No deviation exceeds the largest magnitude plus |mean|, so its square bounds every term.
    const double spread = std::fmax(extremes[j], extremes[n + j]) + std::fabs(means[j]);
    scales[j] = TFixedPoint::For(spread * spread, rowCount);
    sums[j] = 0;
  }
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    for (std::size_t j = 0; j < n; ++j) {
      if (std::isnan(row[j])) continue;
      const double d = row[j] - means[j];
      TFixedPoint::Add(sums[j], scales[j].ToFixed(d * d));
    }
  }
  group.Sum(sums.data(), n);
  for (std::size_t j = 0; j < n; ++j) {
    if (result.present[j] == 0) continue;
    result.offsets[j] = means[j];
    // Divides by present − 1; a single value gives 0, so the column becomes constant.
    const double deviation =
        result.present[j] > 1
            ? std::sqrt(scales[j].ToDouble(sums[j]) / static_cast<double>(result.present[j] - 1))
            : 0.0;
    if (deviation > 0 && std::isfinite(deviation)) {
      result.divisors[j] = deviation;
    } else {
      result.constant.push_back(static_cast<int>(j));
    }
  }
  return result;
}

void TColumnScaling::Apply(TRowMatrix& rows) const {
  if (offsets.empty()) return;
  const auto n = static_cast<std::size_t>(rows.Columns());
  KARTLO_ASSERT(offsets.size() == n && divisors.size() == n);
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    double* row = rows.MutableRow(r);
    // NaN minus anything stays NaN, so missing values stay missing.
    for (std::size_t j = 0; j < n; ++j) row[j] = (row[j] - offsets[j]) / divisors[j];
  }
}

}  // namespace kartlo
