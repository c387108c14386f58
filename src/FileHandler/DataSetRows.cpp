#include "FileHandler/DataSetRows.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>

#include "FileHandler/TDataSetReader.h"

namespace kartlo {

namespace {

/// Rows read at a time.
constexpr int kBlockRows = 4096;
/// Values reserved up front when the input's size is unknown.
constexpr std::size_t kUnknownSizeValues = std::size_t{1} << 20;

}  // namespace

void ReadDataSetRows(FileTools& tools, std::istream& in, TRowMatrix& rows, std::size_t bytes) {
  TDataSetReader reader(tools, in);
  reader.ReadHeader();
  const TRowLayout layout = reader.Layout();
  const int count = std::max(reader.Header().rows, 0);
  const int columns = layout.in1;
  rows = TRowMatrix(columns);
  if (columns > 0) {
    // Every value takes two bytes at least: a character and a separator.
    const std::size_t room = bytes > 0 ? bytes / 2 : kUnknownSizeValues;
    const std::size_t fit = room / static_cast<std::size_t>(columns);
    rows.Reserve(std::min(static_cast<std::size_t>(count), fit));
  }
  TRowBlock block;
  for (int first = 0; first < count; first += kBlockRows) {
    const int n = std::min(kBlockRows, count - first);
    block.Clear();
    reader.ReadRows(n, block);
    for (double& value : block.in1) {
      if (!std::isfinite(value)) value = std::numeric_limits<double>::quiet_NaN();
    }
    if (columns > 0) rows.AppendRows(block.in1.data(), static_cast<std::size_t>(n));
  }
  reader.ReadEnd();
  if (columns == 0) FileTools::Fail(in, "the data set has no input columns");
}

}  // namespace kartlo
