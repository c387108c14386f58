#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kartlo {

/// The part each column of delimited rows plays: a value (the default), a column kept
/// beside the result, a dropped column or the label column. Columns are named by the user
/// in lists such as "id,3": an item of digits only is a column number counted from 1, any
/// other item the name of a column in the header line (the first column of that name).
class TColumnSelection {
 public:
  enum class Role : unsigned char { kValue, kKeep, kDrop, kLabel };

  /// Every one of `columns` columns a value; `names` are the header line's fields (empty
  /// when there is none).
  TColumnSelection(std::size_t columns, std::vector<std::string> names);

  /// Gives the columns the items of `list` name the part `role`, in the order named;
  /// `option` names the list in messages. Throws TFormatError(message, `line`) for an
  /// empty item, a name without a header line or not in it, a number beyond the columns,
  /// a column named twice, or a second label column.
  void Assign(Role role, std::string_view option, std::string_view list, long line);

  std::size_t Columns() const { return roles_.size(); }
  Role RoleOf(std::size_t column) const { return roles_[column]; }
  /// The value columns, in column order.
  std::vector<std::size_t> Values() const;
  /// The kept columns, in the order they were named.
  const std::vector<std::size_t>& Kept() const { return kept_; }
  /// The label column, or Columns() when there is none.
  std::size_t Label() const { return label_; }
  const std::vector<std::string>& Names() const { return names_; }

  /// "a,b" split at commas, blanks around each item dropped; nothing for an empty list.
  static std::vector<std::string> SplitList(std::string_view list);

 private:
  std::vector<Role> roles_;
  std::vector<std::string> names_;
  /// Per column: the option that named it, as 1 + its place in options_ (0: none), so
  /// that a line of many columns takes a byte a column here.
  std::vector<unsigned char> assignedBy_;
  std::vector<std::string> options_;
  std::vector<std::size_t> kept_;
  std::size_t label_;
};

}  // namespace kartlo
