#pragma once

#include <iosfwd>
#include <string>

namespace kartlo {

/// kartlo-inspect: how good a map is and what it looks like. Summary on `out` (text, CSV or
/// JSON), messages on `err`, pictures as SVG files and a self-contained HTML report on request;
/// "-" as MAP or DATA reads `in`. Returns the exit status.
int RunKartloInspect(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace kartlo
