#pragma once

#include <cstddef>
#include <vector>

namespace kartlo {

/// Rows of numbers held in memory once, row after row, `Columns()` values each (8 bytes per
/// value, nothing more per row). A NaN value is a missing value. A matrix may hold a part of
/// a larger data set: FirstRow() is the number of its first row in the whole set.
class TRowMatrix {
 public:
  TRowMatrix() = default;
  explicit TRowMatrix(int columns);

  int Columns() const { return columns_; }
  std::size_t Rows() const { return rows_; }
  /// The number of row 0 of this matrix in the whole data set (0 unless set).
  std::size_t FirstRow() const { return firstRow_; }
  void SetFirstRow(std::size_t first) { firstRow_ = first; }
  /// Whether any value is missing.
  bool HasMissing() const { return missing_; }

  /// Row r (of this matrix, counting from 0).
  const double* Row(std::size_t r) const { return values_.data() + r * Width(); }
  const std::vector<double>& Values() const { return values_; }
  /// Row r to change in place (a missing value must stay NaN).
  double* MutableRow(std::size_t r) { return values_.data() + r * Width(); }

  /// Room for `rows` rows in all, so that appending up to them allocates nothing.
  void Reserve(std::size_t rows);
  /// Appends `count` rows of Columns() values each; with `present` (one flag per value),
  /// a value whose flag is 0 is stored as missing.
  void AppendRows(const double* values, std::size_t count,
                  const unsigned char* present = nullptr);
  /// Removes the first `count` rows (at most Rows()); FirstRow() moves on by as many.
  void DropFirstRows(std::size_t count);

 private:
  std::size_t Width() const { return static_cast<std::size_t>(columns_); }

  int columns_ = 0;
  std::size_t rows_ = 0;
  std::size_t firstRow_ = 0;
  bool missing_ = false;
  std::vector<double> values_;
};

}  // namespace kartlo
