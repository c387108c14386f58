#pragma once

#include <functional>
#include <iosfwd>

namespace kartlo {

/// The usage line printed for a wrong argument count.
inline constexpr const char* kUsageLine = "Usage: Kartlo WeightFile LabelFile CoordinateFile";

/// Runs `road` inside the program's one handler and returns the exit status:
/// 0 when it returns; 1 for a TException (three lines on `err`), a
/// FileTools::Error (its message on `out`, and on `err` "Kartlo: FILE:LINE: MESSAGE" when it
/// knows its file) or any other failure (one line on `err`).
int RunHandled(const std::function<int()>& road, std::ostream& out, std::ostream& err);

/// The whole program: --help, -h or --version as the only argument; else the argument check,
/// a check that standard output is open, then the recall road inside the handler. `in` is
/// standard input (LabelFile "-"). When the result goes to standard output, messages meant
/// for `out` go to `err`.
int RunKartlo(int argc, const char* const* argv, std::istream& in, std::ostream& out,
              std::ostream& err);

/// Loads the map and the data set, maps every row to its best node's grid
/// coordinates and saves the result; returns the exit status. LabelFile "-" reads `in`,
/// CoordinateFile "-" writes standard output.
int RecallRoad(const char* weightFile, const char* labelFile, const char* coordinateFile,
               std::istream& in, std::ostream& out, std::ostream& err);

/// Whether CoordinateFile `name` means standard output: "-", or a name such as /dev/stdout.
bool ResultIsStandardOutput(const char* name);

}  // namespace kartlo
