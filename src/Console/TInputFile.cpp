/*
 * Resolves a command-line name to a readable stream; a file that cannot be opened or read leaves
 * it null.
 */
#include "Console/TInputFile.h"

#include <iostream>

namespace kartlo {

TInputFile::TInputFile(const std::string& name) : display_(name) {
  if (name == "-") {
    standardInput_ = true;
    display_ = "(standard input)";
    stream_ = &std::cin;
    return;
  }
  file_.open(name, std::ios::binary);
  if (!file_.is_open()) return;
  file_.peek();  // a directory fails here
  if (file_.bad()) return;
  // Clears the end-of-file that peek sets on an empty file.
  file_.clear();
  stream_ = &file_;
}

}  // namespace kartlo
