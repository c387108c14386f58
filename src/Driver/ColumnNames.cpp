/*
 * Builds the texts the programs use about columns and lines up an input's named columns with a
 * map's. All mismatches are gathered and thrown as one message.
 */
#include "Driver/ColumnNames.h"

#include <cstddef>
#include <stdexcept>

namespace kartlo {

std::string ColumnText(int column, const std::string& name) {
  // Columns are counted from 0 but shown from 1: column 2 named "proline" gives "column 3
  // ('proline')".
  return "column " + std::to_string(column + 1) + (name.empty() ? "" : " ('" + name + "')");
}

std::string DeadColumnMessage(int column, const std::string& name) {
  return ColumnText(column, name) +
         " holds no value in any row: a map cannot learn it; leave it out with --drop " +
         (name.empty() ? std::to_string(column + 1) : name);
}

std::vector<int> MatchColumns(const std::vector<std::string>& map,
                              const std::vector<std::string>& input) {
  std::vector<int> order;
  // `used` lets repeated names match distinct input columns in order. Map ["a","a"] with input
  // ["a","b","a"] gives [0,2], and "b" is then reported as extra.
  std::vector<bool> used(input.size(), false);
  std::string missing;
  for (const std::string& name : map) {
    int found = -1;
    for (std::size_t k = 0; k < input.size(); ++k) {
      if (!used[k] && input[k] == name) {
        found = static_cast<int>(k);
        used[k] = true;
        break;
      }
    }
    if (found < 0) missing += (missing.empty() ? "'" : ", '") + name + "'";
    // A missing column is recorded as -1, but `order` is returned only when nothing is missing or
    // extra.
    order.push_back(found);
  }
  std::string extra;
  for (std::size_t k = 0; k < input.size(); ++k) {
    if (!used[k]) extra += (extra.empty() ? "'" : ", '") + input[k] + "'";
  }
  if (missing.empty() && extra.empty()) return order;
  std::string message = "the columns do not match the map's:";
  if (!missing.empty()) message += " missing " + missing;
  if (!missing.empty() && !extra.empty()) message += ";";
  if (!extra.empty()) message += " not in the map " + extra + " (leave them out with --drop)";
  throw std::runtime_error(message);
}

}  // namespace kartlo
