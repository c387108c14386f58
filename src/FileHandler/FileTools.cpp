/*
 * Creates FileTools echoing to standard output, and throws parse errors that carry the stream and,
 * where possible, where reading stopped.
 */
#include "FileHandler/FileTools.h"

#include <iostream>

#include "Text/TLineCountingBuffer.h"

namespace kartlo {

FileTools::FileTools() : echo_(&std::cout) {}

void FileTools::Fail(std::istream& in, std::string message) {
  Error error{std::move(message), &in, nullptr};
  // Only a TLineCountingBuffer reports a name and line; any other buffer leaves them empty and 0.
  if (const auto* lines = dynamic_cast<const TLineCountingBuffer*>(in.rdbuf())) {
    error.file = lines->Name();
    error.line = lines->Line();
  }
  throw error;
}

}  // namespace kartlo
