/*
 * Maps lists of columns named by the user to roles for delimited rows. The constructor makes every
 * column a value. Each Assign call resolves its items to columns by number or by header name, and
 * records per column which option named it, so that a later naming of the same column, or a second
 * label column, is refused. Values, Kept and Label then report the outcome.
 */
#include "Text/Quoted.h"
#include "TColumnSelection.h"

#include <utility>

#include "TFormatError.h"
#include "KQmessage/Assert.h"



namespace kartlo {

TColumnSelection::TColumnSelection(std::size_t columns, std::vector<std::string> names)
    : roles_(columns, Role::kValue),
      names_(std::move(names)),
      assignedBy_(columns),
      label_(columns) {}

std::vector<std::string> TColumnSelection::SplitList(std::string_view list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  for (;;) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // Empty items are kept so that Assign can refuse them; "a,,b" gives three items.
    items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

void TColumnSelection::Assign(Role role, std::string_view option, std::string_view list,
                              long line) {
  const std::string where(option);
  // Each distinct option text gets one slot, and its index plus one is the byte stored per column,
  // which is why the index must stay below 255.
  std::size_t by = 0;
  while (by < options_.size() && options_[by] != where) ++by;
  if (by == options_.size()) options_.push_back(where);
  KARTLO_ASSERT(by < 255);
  for (const std::string& item : SplitList(list)) {
    if (item.empty()) throw TFormatError(where + ": empty column name", line);
    std::size_t column = roles_.size();
    if (item.find_first_not_of("0123456789") == std::string::npos) {
      // A column number; numbers too long to convert are beyond every file's columns.
      std::size_t number = 0;
      // Nine digits always fit in stoul, so longer items are refused without being converted.
      bool huge = item.size() > 9;
      if (!huge) number = std::stoul(item);
      if (huge || number < 1 || number > roles_.size()) {
        throw TFormatError(where + ": there is no column " + item + " (the rows have " +
                               std::to_string(roles_.size()) + " fields)",
                           line);
      }
      column = number - 1;
    } else {
      if (names_.empty()) {
        throw TFormatError(where + ": no header line names the columns, so '" + item +
                               "' can only be given as a column number",
                           line);
      }
      // The first column of that name is taken, and names beyond the rows' columns are not
      // searched.
      for (std::size_t i = 0; i < names_.size() && i < roles_.size(); ++i) {
        if (names_[i] == item) {
          column = i;
          break;
        }
      }
      if (column == roles_.size()) {
        throw TFormatError(where + ": no column is named '" + item + "'", line);
      }
    }
    // Example: if option A named column 2 and option B names it now, the message is "A and B both
    // name column 2"; A naming it again gives "A names column 2 twice".
    if (assignedBy_[column] != 0) {
      const std::string& other = options_[assignedBy_[column] - 1u];
      throw TFormatError(
          (other == where ? where + " names column " : other + " and " + where + " both name column ") +
              std::to_string(column + 1) + (names_.size() > column ? " (" + Quoted(names_[column]) + ")" : "") +
              (other == where ? " twice" : ""),
          line);
    }
    // label_ equal to the column count means that no label column has been set yet.
    if (role == Role::kLabel && label_ != roles_.size()) {
      throw TFormatError(where + ": one label column only", line);
    }
    assignedBy_[column] = static_cast<unsigned char>(by + 1);
    roles_[column] = role;
    if (role == Role::kKeep) kept_.push_back(column);
    if (role == Role::kLabel) label_ = column;
  }
}

std::vector<std::size_t> TColumnSelection::Values() const {
  std::vector<std::size_t> values;
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    if (roles_[i] == Role::kValue) values.push_back(i);
  }
  return values;
}

}  // namespace kartlo
