#pragma once

#include <iosfwd>

namespace kartlo {

/// kartlo-convert: converts data between data set files, delimited text and SOM_PAK data
/// files, and maps between network files and SOM_PAK codebooks, keeping every number's
/// value. `in` and `out` stand for standard input and output ("-"); messages go to `err`.
/// Returns the exit status: 0 success, 1 failure, 2 usage error.
int RunKartloConvert(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace kartlo
