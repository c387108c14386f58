#pragma once

#include <fstream>
#include <iosfwd>
#include <string>

namespace kartlo {

/// An input named on a command line: "-" is standard input, anything else a file opened for
/// reading in binary mode. A directory, which opens but cannot be read, does not open.
class TInputFile {
 public:
  explicit TInputFile(const std::string& name);

  bool IsOpen() const { return stream_ != nullptr; }
  std::istream& Stream() { return *stream_; }
  /// The name as given, or "(standard input)" for "-": what messages call the file.
  const std::string& DisplayName() const { return display_; }
  bool IsStandardInput() const { return standardInput_; }

 private:
  std::ifstream file_;
  std::istream* stream_ = nullptr;
  std::string display_;
  bool standardInput_ = false;
};

}  // namespace kartlo
