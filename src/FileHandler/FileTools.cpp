#include "FileHandler/FileTools.h"

#include <iostream>

namespace kartlo {

FileTools::FileTools() : echo_(&std::cout) {}

void FileTools::Fail(std::istream& in, std::string message) {
  throw Error{std::move(message), &in, nullptr};
}

}  // namespace kartlo
