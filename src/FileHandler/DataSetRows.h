#pragma once

#include <cstddef>
#include <iosfwd>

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

}  // namespace kartlo
