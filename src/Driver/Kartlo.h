#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace kartlo {

/// The usage line printed for a wrong argument count.
inline constexpr const char* kUsageLine = "Usage: Kartlo WeightFile LabelFile CoordinateFile";

/// Runs `road` inside the program's one handler and returns the exit status:
/// 0 when it returns; 1 for a TException (three lines on `err`), a
/// FileTools::Error (its message on `out`, and on `err` "Kartlo: FILE:LINE: MESSAGE" when it
/// knows its file) or any other failure (one line on `err`). A FileTools::Error that knows its
/// file is followed on `err` by "Kartlo: FILE: HINT" when hint(file, message) gives one.
int RunHandled(const std::function<int()>& road, std::ostream& out, std::ostream& err,
               const std::function<std::string(const std::string&, const std::string&)>& hint = {});

/// What the start of a file that is no data set file looks like: "delimited text" (a first
/// line of two fields or more, parted by commas, semicolons, tabs or spaces), "SOM_PAK data"
/// (a first line of one whole number, the input count), or "" (neither, or a tag).
std::string OtherDataFormat(std::istream& head);

/// The whole program: --help, -h or --version as the only argument; else the argument check,
/// a check that standard output is open, then the recall road inside the handler. `in` is
/// standard input (LabelFile "-"). When the result goes to standard output, messages meant
/// for `out` go to `err`.
int RunKartlo(int argc, const char* const* argv, std::istream& in, std::ostream& out,
              std::ostream& err);

/// How the recall road goes about its work; every byte it writes is the same whatever they
/// are. Tests vary them.
struct TRecallSettings {
  /// Threads: 1 reads, maps and writes on the calling thread alone; more reads on a thread
  /// of its own while the calling thread maps and writes, and the search uses that many.
  /// 0: DefaultThreadCount().
  int threads = 0;
  /// Rows per block; 0: as many as hold about two megabytes of values.
  int blockRows = 0;
  /// Bytes the data set is read in at a time; 0: TLineCountingBuffer's chunk.
  std::size_t chunk = 0;
};

/// Loads the map and the data set, maps every row to its best node's grid
/// coordinates and saves the result; returns the exit status. LabelFile "-" reads `in`,
/// CoordinateFile "-" writes standard output.
int RecallRoad(const char* weightFile, const char* labelFile, const char* coordinateFile,
               std::istream& in, std::ostream& out, std::ostream& err,
               const TRecallSettings& settings = {});

/// Whether CoordinateFile `name` means standard output: "-", or a name such as /dev/stdout.
bool ResultIsStandardOutput(const char* name);

}  // namespace kartlo
