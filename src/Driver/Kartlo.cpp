#include "Driver/Kartlo.h"

#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Console/TCommandLine.h"
#include "Console/TReporter.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/TOutputFile.h"
#include "KQmessage/TException.h"
#include "kartlo/Version.h"

namespace kartlo {

namespace {

constexpr const char* kProgram = "Kartlo";

constexpr const char* kHelp =
    "Usage: Kartlo WeightFile LabelFile CoordinateFile\n"
    "\n"
    "Maps every row of the data set file LabelFile onto the trained Kohonen map in the\n"
    "network file WeightFile and writes the rows, each followed by the grid coordinates of\n"
    "its best-matching node, as the data set file CoordinateFile. Prints nothing on success.\n"
    "\n"
    "  WeightFile      network file holding the map\n"
    "  LabelFile       data set file to map; - reads standard input\n"
    "  CoordinateFile  data set file to write (replaced whole, or left as it was when the\n"
    "                  run fails); - writes standard output\n"
    "\n"
    "Errors in the content of an input file are printed on standard output (on standard\n"
    "error when the result goes to standard output), followed on standard error by\n"
    "'Kartlo: FILE:LINE: MESSAGE'.\n"
    "Environment: KARTLO_THREADS=N uses at most N threads (1: no worker threads).\n"
    "Exit status: 0 success, 1 failure.\n"
    "\n"
    "  Kartlo --help, -h   print this help\n"
    "  Kartlo --version    print the version\n";

void PrintLine(std::ostream& stream, const std::optional<std::string>& text) {
  if (text) stream << *text;
  stream << '\n';
}

}  // namespace

int RunHandled(const std::function<int()>& road, std::ostream& out, std::ostream& err) {
  try {
    return road();
  } catch (const TException& e) {
    PrintLine(err, e.text);
    PrintLine(err, e.category);
    PrintLine(err, e.origin);
    err.flush();
  } catch (const FileTools::Error& e) {
    out << e.message << '\n';
    out.flush();
    // Where it lies, when the error knows its input.
    if (!e.file.empty()) TReporter(kProgram, err).Error(e.file, e.line, e.message);
  } catch (const std::bad_alloc&) {
    err << "Kartlo: out of memory" << '\n';
    err.flush();
  } catch (const std::exception& e) {
    err << "Kartlo: " << e.what() << '\n';
    err.flush();
  }
  return 1;
}

bool ResultIsStandardOutput(const char* name) {
  return std::string_view(name) == "-" || TOutputFile::NamesStandardOutput(name);
}

int RunKartlo(int argc, const char* const* argv, std::istream& in, std::ostream& out,
              std::ostream& err) {
  // A single option is asked for only alone: three arguments are always three file names.
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h") {
      return TCommandLine::PrintText(kProgram, kHelp, out, err);
    }
    if (option == "--version") {
      return TCommandLine::PrintText(kProgram, std::string(kProgram) + ' ' + kVersion + '\n',
                                     out, err);
    }
  }
  if (argc != 4) {
    err << kUsageLine << '\n';
    err.flush();
    return 1;
  }
  // With descriptor 1 closed, the first file opened would take its place.
  if (!TOutputFile::StandardOutputIsOpen()) {
    err << "Kartlo: standard output is closed" << '\n';
    err.flush();
    return 1;
  }
  // Nothing but the result may reach standard output when the result goes there.
  std::ostream& messages = ResultIsStandardOutput(argv[3]) ? err : out;
  return RunHandled([&] { return RecallRoad(argv[1], argv[2], argv[3], in, messages, err); },
                    messages, err);
}

}  // namespace kartlo
