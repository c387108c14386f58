#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace kartlo {

/// A program's messages on standard error, each one line ending in a flush:
/// "program: MESSAGE", "program: FILE:LINE: MESSAGE" and "program: FILE:LINE: warning: MESSAGE".
class TReporter {
 public:
  TReporter(std::string program, std::ostream& err);

  const std::string& Program() const { return program_; }
  std::ostream& Stream() const { return err_; }

  void Error(std::string_view message) const;
  /// A line of 0 or less leaves the line out: "program: FILE: MESSAGE".
  void Error(std::string_view file, long line, std::string_view message) const;
  void Warning(std::string_view file, long line, std::string_view message) const;

 private:
  void Line(std::string_view file, long line, std::string_view kind, std::string_view message) const;

  std::string program_;
  std::ostream& err_;
};

}  // namespace kartlo
