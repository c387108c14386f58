#pragma once

#include <string>
#include <utility>

#include "../FileHandler/FileTools.h"

namespace kartlo {

/// Bad content of a line-based file (delimited text, SOM_PAK data and codebooks): the
/// message and the number of the line it was found on (from 1; 0 when no line is to blame,
/// such as a file that ends too early). A FileTools::Error, so that every handler of file
/// errors takes it, and finds the line in the same place.
struct TFormatError : FileTools::Error {
  TFormatError(std::string message, long line) : FileTools::Error(std::move(message)) {
    this->line = line;
  }
};

}  // namespace kartlo
