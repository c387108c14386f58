#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace kartlo {

/// The options of a companion program, parsed by CLI11 the same way for every program:
/// `--help` (usage and options on standard output) and `--version` ("program VERSION"), both
/// status 0 (1 when the text cannot be written); a usage error as "program: MESSAGE" and a
/// hint to try --help on standard error, status 2.
class TCommandLine {
 public:
  /// Status of a usage error.
  static constexpr int kUsageError = 2;

  TCommandLine(std::string program, std::string description);

  /// Where the program declares its options and positional arguments.
  CLI::App& App() { return app_; }
  const std::string& Program() const { return program_; }

  /// Parses the arguments: nothing when the program should go on, else its exit status.
  std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out,
                           std::ostream& err);

  /// Writes `text` (a help or version text) to `out` and flushes it: status 0, or 1 with
  /// "program: cannot write to standard output: REASON" on `err` when the write failed.
  static int PrintText(const std::string& program, const std::string& text, std::ostream& out,
                       std::ostream& err);

 private:
  std::string program_;
  CLI::App app_;
};

}  // namespace kartlo
