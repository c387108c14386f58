/*
 * Reads the part-1 input values of a data set file into a TRowMatrix, either whole or only the
 * rows that fall to one process. TRowShare turns a process's fraction of the bytes into a row
 * range by scaling the header's row count. ReadDataSetShare reads the header, fixes or checks the
 * matrix width, then reads and discards the rows before the range block by block before appending
 * the range's rows. The closing tags are checked only by the share that holds the last row.
 * ReadDataSetRows is the single-share case over the whole file.
 */
#include "FileHandler/DataSetRows.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <string>

#include "FileHandler/TDataSetReader.h"

namespace kartlo {

namespace {

/// Rows read at a time.
constexpr int kBlockRows = 4096;
/// Values reserved up front when the input's size is unknown.
constexpr std::size_t kUnknownSizeValues = std::size_t{1} << 20;

// 128 bits, so the product rows·at in Part cannot overflow before the division.
__extension__ typedef unsigned __int128 Wide;

// floor(rows·at/of); `of` must not be 0. For example, Part(10, 1, 3) = 10/3 = 3.
std::uint64_t Part(std::uint64_t rows, std::uint64_t at, std::uint64_t of) {
  return static_cast<std::uint64_t>(static_cast<Wide>(rows) * at / of);
}

}  // namespace

// With 10 rows split three ways, First gives 0, 3 and 6 and End gives 3, 6 and 10, so the ranges
// meet without gaps or overlaps.
std::uint64_t TRowShare::First(std::uint64_t rows) const { return Part(rows, from, of); }
std::uint64_t TRowShare::End(std::uint64_t rows) const { return Part(rows, to, of); }

bool ReadDataSetShare(FileTools& tools, std::istream& in, TRowMatrix& rows, const TRowShare& share,
                      std::size_t bytes, const std::function<void(std::string_view)>& firstLabel) {
  TDataSetReader reader(tools, in);
  // Label lists are kept only when a callback will receive them.
  reader.KeepLabels(static_cast<bool>(firstLabel));
  reader.ReadHeader();
  const TRowLayout layout = reader.Layout();
  const int columns = layout.in1;
  if (columns == 0) FileTools::Fail(in, "the data set has no input columns");
  // A matrix with no columns and no rows takes the file's width. Any other matrix must already be
  // exactly that wide.
  if (rows.Columns() == 0 && rows.Rows() == 0) {
    rows = TRowMatrix(columns);
  } else if (rows.Columns() != columns) {
    FileTools::Fail(in, std::to_string(columns) + " input column" + (columns == 1 ? "" : "s") +
                            " where the rows read before have " + std::to_string(rows.Columns()));
  }
  // A negative row count in the header is read as 0 rows.
  const std::uint64_t count = static_cast<std::uint64_t>(std::max(reader.Header().rows, 0));
  const std::uint64_t first = share.First(count);
  const std::uint64_t end = share.End(count);
  // With rows, the share that ends at the last row and holds at least one row is the last one. Of
  // 2 rows in 3 shares, [0,0) [0,1) [1,2), only the third is last. Without rows, only the share
  // starting at byte 0 counts as last.
  const bool last = count > 0 ? end == count && first < end : share.from == 0;
  // A share without rows reads no further, unless it has the end to check.
  if (first == end && !last) return false;
  // Every value takes two bytes at least: a character and a separator.
  const std::size_t room = bytes > 0 ? bytes / 2 : kUnknownSizeValues;
  // For example, 1000 bytes and 5 columns give room for 500 values, so at most 100 rows are
  // reserved.
  const std::size_t fit = room / static_cast<std::size_t>(columns);
  rows.Reserve(rows.Rows() + std::min(static_cast<std::size_t>(end - first), fit));
  TRowBlock block;
  // Before `first`, each block is capped to stop exactly at `first`, so no block holds rows from
  // both sides. With first = 5000, blocks of 4096 and 904 rows are skipped before appending
  // starts.
  for (std::uint64_t at = 0; at < end;) {
    const int n = static_cast<int>(std::min<std::uint64_t>(kBlockRows, (at < first ? first : end) - at));
    block.Clear();
    reader.ReadRows(n, block);
    if (at >= first) {
      for (double& value : block.in1) {
        // Infinities as well as NaNs become the quiet NaN that marks a missing value.
        if (!std::isfinite(value)) value = std::numeric_limits<double>::quiet_NaN();
      }
      rows.AppendRows(block.in1.data(), static_cast<std::size_t>(n));
      for (std::size_t k = 0; firstLabel && k < static_cast<std::size_t>(n); ++k) {
        // A block may hold fewer label lists than rows. Such a row, or one with an empty list, is
        // reported with an empty view.
        const bool any = k < block.lists1 && !block.labels1[k].labels.empty();
        firstLabel(any ? std::string_view(block.labels1[k].labels.front().text) : std::string_view());
      }
    }
    at += static_cast<std::uint64_t>(n);
  }
  if (last) reader.ReadEnd();
  return last;
}

void ReadDataSetRows(FileTools& tools, std::istream& in, TRowMatrix& rows, std::size_t bytes) {
  // The matrix is cleared first so that it takes the file's width instead of being checked against
  // an earlier one. The default TRowShare covers all rows and is always the last share, so the end
  // is always read.
  rows = TRowMatrix();
  ReadDataSetShare(tools, in, rows, TRowShare{}, bytes);
}

}  // namespace kartlo
