#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "../DataObject/TRowMatrix.h"
#include "FileTools.h"

namespace kartlo {

/// Reads a whole data set file from `in` into `rows`: the input values of part 1, row after
/// row (labels, outputs and part 2 are read and checked, but not kept). A value that is not a
/// finite number ("nan", "inf") is kept as missing. Content that the data set readers refuse
/// is refused the same way (FileTools::Error); so is a data set without input columns.
/// `bytes`, when not 0, is the size of the input: room for the rows is made once, up front,
/// for as many rows as the header announces and so many bytes can hold.
void ReadDataSetRows(FileTools& tools, std::istream& in, TRowMatrix& rows, std::size_t bytes = 0);

/// A share of the rows of a file, by the share [from/of, to/of) of its bytes that a process
/// takes: of R rows, those numbered R·from/of to R·to/of − 1 (rounded down), so that the
/// shares of consecutive byte ranges are consecutive rows.
struct TRowShare {
  std::uint64_t from = 0;
  std::uint64_t to = 1;
  std::uint64_t of = 1;

  /// [First(R), End(R)): the rows of the share.
  std::uint64_t First(std::uint64_t rows) const;
  std::uint64_t End(std::uint64_t rows) const;
};

/// As ReadDataSetRows, for the share `share` of the rows, appended to `rows` (which, unless
/// it has no columns yet, must have as many as the file has inputs). The header and the rows
/// before the share are read (and checked); the end of the file only when the share holds
/// the last row (or, for a file without rows, when it starts at byte 0). Returns whether
/// the end was read. With `firstLabel`, it is called for each row of the share, in order,
/// with the row's first label ("" for a row without one).
bool ReadDataSetShare(FileTools& tools, std::istream& in, TRowMatrix& rows, const TRowShare& share,
                      std::size_t bytes = 0,
                      const std::function<void(std::string_view)>& firstLabel = {});

}  // namespace kartlo
