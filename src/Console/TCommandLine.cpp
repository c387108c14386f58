#include "Console/TCommandLine.h"

#include <ostream>
#include <utility>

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
    out << app_.help() << std::flush;
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << std::endl;
    return 0;
  } catch (const CLI::ParseError& e) {
    err << program_ << ": " << e.what() << '\n'
        << "Try '" << program_ << " --help' for more information." << std::endl;
    return kUsageError;
  }
}

}  // namespace kartlo
