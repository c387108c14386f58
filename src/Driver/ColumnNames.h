#pragma once

#include <string>
#include <vector>

namespace kartlo {

/// "column 3 ('proline')", or "column 3" for a column without a name; `column` from 0.
std::string ColumnText(int column, const std::string& name);

/// What kartlo-train, kartlo-map and kartlo-inspect say of a column that holds no value in
/// any row (`column` from 0, `name` "" when unnamed).
std::string DeadColumnMessage(int column, const std::string& name);

/// How the named value columns of an input line up with a map's: for each of the map's
/// columns the input's column that holds it. Throws std::runtime_error naming the columns
/// missing from the input and those it has beyond the map's, when they are not the same
/// set of names.
std::vector<int> MatchColumns(const std::vector<std::string>& map,
                              const std::vector<std::string>& input);

}  // namespace kartlo
