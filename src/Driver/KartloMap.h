#pragma once

#include <iosfwd>

namespace kartlo {

/// kartlo-map: maps delimited rows, one per line, to the grid coordinates of their best
/// node on a map (a network file or a SOM_PAK codebook), writing one line per row. `in` and
/// `out` stand for standard input and output ("-"); messages go to `err`. Returns the exit
/// status: 0 success, 1 failure, 2 usage error.
int RunKartloMap(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace kartlo
