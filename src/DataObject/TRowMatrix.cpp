/*
 * Stores rows in one flat vector of Rows() × Columns() doubles. AppendRows turns flagged values
 * into NaN and records that a value is missing. DropFirstRows removes rows from the front and
 * advances FirstRow by as many.
 */
#include "DataObject/TRowMatrix.h"

#include <cmath>
#include <limits>

#include "KQmessage/Assert.h"

namespace kartlo {

TRowMatrix::TRowMatrix(int columns) : columns_(columns) { KARTLO_ASSERT(columns >= 0); }

void TRowMatrix::Reserve(std::size_t rows) { values_.reserve(rows * Width()); }

void TRowMatrix::AppendRows(const double* values, std::size_t count,
                            const unsigned char* present) {
  const std::size_t n = count * Width();
  const std::size_t start = values_.size();
  values_.insert(values_.end(), values, values + n);
  for (std::size_t k = start; k < values_.size(); ++k) {
    // `present` is indexed from the first appended value. A NaN already in `values` also counts as
    // missing without any flag.
    if (present != nullptr && present[k - start] == 0)
      values_[k] = std::numeric_limits<double>::quiet_NaN();
    // `missing_` is only ever set, so it stays true after DropFirstRows removes the rows holding
    // NaN.
    if (std::isnan(values_[k])) missing_ = true;
  }
  rows_ += count;
}

void TRowMatrix::DropFirstRows(std::size_t count) {
  KARTLO_ASSERT(count <= rows_);
  values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(count * Width()));
  rows_ -= count;
  firstRow_ += count;
}

}  // namespace kartlo
