/*
 * Gives every program the same CLI11 handling of help, version and usage errors. Parse runs CLI11
 * and turns its help, version and parse-error exceptions into exit statuses; PrintText writes help
 * or version text, reporting a failed write through TReporter.
 */
#include "Console/TCommandLine.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

#include "Console/TReporter.h"

#include "kartlo/Version.h"

namespace kartlo {

TCommandLine::TCommandLine(std::string program, std::string description)
    : program_(std::move(program)), app_(std::move(description), program_) {
  app_.set_version_flag("--version", program_ + " " + kVersion, "Print the version and exit");
  app_.set_help_flag("-h,--help", "Print this help and exit");
  app_.footer("Exit status: 0 success, 1 failure, 2 usage error.");
}

std::optional<int> TCommandLine::Parse(int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err) {
  try {
    app_.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    return PrintText(program_, app_.help(), out, err);
  } catch (const CLI::CallForVersion& e) {
    return PrintText(program_, std::string(e.what()) + "\n", out, err);
  } catch (const CLI::ParseError& e) {
    // CLI11's help and version exceptions derive from ParseError, so they must be caught first.
    err << program_ << ": " << e.what() << '\n'
        << "Try '" << program_ << " --help' for more information." << std::endl;
    return kUsageError;
  }
}

int TCommandLine::PrintText(const std::string& program, const std::string& text,
                            std::ostream& out, std::ostream& err) {
  // Cleared so a failed write that sets no errno reports no stale reason.
  errno = 0;
  out << text << std::flush;
  if (out) return 0;
  // A full device or a closed pipe: what the system said, if it said anything.
  const int code = errno;
  TReporter(program, err)
      .Error(std::string("cannot write to standard output") +
             (code != 0 ? std::string(": ") + std::strerror(code) : std::string()));
  return 1;
}

}  // namespace kartlo
