/*
 * Runs the Kartlo command. RunKartlo checks the arguments and that standard output is open, then
 * chooses where messages go. It hands RecallRoad to RunHandled, which turns each kind of exception
 * into printed lines and exit status 1. When LabelFile is not a data set file, a hint lambda
 * inspects the file's start with OtherDataFormat and names the programs that read delimited text
 * or SOM_PAK data.
 */
#include "Driver/Kartlo.h"

#include <exception>
#include <fstream>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TReporter.h"
#include "FileHandler/FileTools.h"
#include "Text/TOutputFile.h"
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
    "'Kartlo: FILE:LINE: MESSAGE', and for data that is delimited text or SOM_PAK data\n"
    "by a line naming the program that reads it.\n"
    "Environment: KARTLO_THREADS=N uses at most N threads (1: no worker threads).\n"
    "Exit status: 0 success, 1 failure.\n"
    "\n"
    "  Kartlo --help, -h   print this help\n"
    "  Kartlo --version    print the version\n";

// An absent text still prints an empty line, so each of the three TException fields always takes
// one line.
void PrintLine(std::ostream& stream, const std::optional<std::string>& text) {
  if (text) stream << *text;
  stream << '\n';
}

}  // namespace

std::string OtherDataFormat(std::istream& head) {
  // The first line that holds more than blanks, within the first 64 KiB.
  constexpr std::size_t kLook = std::size_t{1} << 16;
  std::string start(kLook, '\0');
  head.read(start.data(), static_cast<std::streamsize>(kLook));
  // Shrinks the buffer to the bytes actually read, so a 10-byte file leaves 10 bytes rather than
  // 64 KiB of NULs.
  start.resize(static_cast<std::size_t>(head.gcount()));
  // Drops a UTF-8 byte order mark, so it is not read as part of the first field.
  if (start.rfind("\xEF\xBB\xBF", 0) == 0) start.erase(0, 3);
  std::istringstream lines(start);
  std::string line;
  while (std::getline(lines, line) && line.find_first_not_of(" \t\r") == std::string::npos) line.clear();
  const std::size_t first = line.find_first_not_of(" \t\r");
  // A leading '[' is a tag, which this function treats as neither format.
  if (first == std::string::npos || line[first] == '[') return "";
  // Text: no control characters but tabs and carriage returns (binary data has them, and
  // UTF-16 its NUL bytes).
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) return "";
  }
  if (line.find_first_of(",;\t") != std::string::npos) return "delimited text";
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string word; words >> word;) fields.push_back(word);
  // Blank-separated fields also count as delimited text; for example, "1.5 2.0" gives two fields.
  if (fields.size() >= 2) return "delimited text";
  const std::string& only = fields.front();
  // A single all-digit word such as "3" is taken as SOM_PAK's input-count line; "3.5" or "x" gives
  // "".
  return only.find_first_not_of("0123456789") == std::string::npos ? "SOM_PAK data" : "";
}

int RunHandled(const std::function<int()>& road, std::ostream& out, std::ostream& err,
               const std::function<std::string(const std::string&, const std::string&)>& hint) {
  try {
    // The road's own status passes through unchanged; every caught failure falls through to return
    // 1.
    return road();
  } catch (const TException& e) {
    PrintLine(err, e.text);
    PrintLine(err, e.category);
    PrintLine(err, e.origin);
    err.flush();
  } catch (const FileTools::Error& e) {
    // The message goes to `out`, which RunKartlo sets to standard error when the result is written
    // to standard output.
    out << e.message << '\n';
    out.flush();
    // Where it lies, when the error knows its input.
    if (!e.file.empty()) {
      TReporter(kProgram, err).Error(e.file, e.line, e.message);
      const std::string text = hint ? hint(e.file, e.message) : std::string();
      if (!text.empty()) TReporter(kProgram, err).Error(e.file, 0, text);
    }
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
  // Data that is not a data set file, the programs that read it.
  const std::string dataName = std::string_view(argv[2]) == "-" ? "(standard input)" : argv[2];
  const auto hint = [&](const std::string& file, const std::string& message) -> std::string {
    // A hint is given only for the label file's own "[DATASET] expected" error; errors in any
    // other file get none.
    if (file != dataName || message != "[DATASET] expected") return "";
    // Standard input was already consumed by the reader and cannot be read again, so only a
    // general hint is possible.
    if (std::string_view(argv[2]) == "-") {
      return "not a data set file; if it is delimited text (CSV, TSV), kartlo-map maps it and "
             "kartlo-convert converts it to a data set file";
    }
    // A fresh stream reads the file from its first byte, whatever the failed reader consumed.
    std::ifstream head(argv[2], std::ios::binary);
    const std::string format = OtherDataFormat(head);
    if (format.empty()) return "";
    return "the file looks like " + format + (format == "delimited text" ? " (CSV, TSV)" : "") +
           ", not a data set file: " + (format == "delimited text" ? "kartlo-map maps it and " : "") +
           "kartlo-convert converts it to a data set file";
  };
  // `messages` serves as both RecallRoad's and RunHandled's output stream, so no message can mix
  // into a result written to standard output.
  return RunHandled([&] { return RecallRoad(argv[1], argv[2], argv[3], in, messages, err); },
                    messages, err, hint);
}

}  // namespace kartlo
