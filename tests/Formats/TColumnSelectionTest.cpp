/*
 * Tests TColumnSelection, which gives each column of a row a role from option lists. A list may
 * name columns by header name or by 1-based number, while the results are 0-based. The tests cover
 * how kept, dropped and label columns are found. They also check that unknown, out-of-range, empty
 * and repeated items raise TFormatError with the option's name and the given line.
 */
#include "Formats/TColumnSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Formats/TFormatError.h"

namespace kartlo {
namespace {

using Role = TColumnSelection::Role;

TEST(TColumnSelection, GivesNamedAndNumberedColumnsTheirParts) {
  TColumnSelection selection(5, {"id", "x", "y", "z", "species"});
  // "species, 1" maps to 0-based columns 4 and 0. Kept() keeps that order, and the blank after the
  // comma is allowed.
  selection.Assign(Role::kKeep, "--keep", "species, 1", 1);
  // Column number 3 is index 2. The columns given no role, 1 and 3, become Values().
  selection.Assign(Role::kDrop, "--drop", "3", 1);
  EXPECT_EQ(selection.Values(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(selection.Kept(), (std::vector<std::size_t>{4, 0}));
  EXPECT_EQ(selection.RoleOf(2), Role::kDrop);
  // With no label column assigned, Label() returns the column count, 5.
  EXPECT_EQ(selection.Label(), 5U);

  TColumnSelection labelled(3, {});
  // Without names, only numbers work, and "3" gives index 2. The empty drop list that follows
  // assigns nothing.
  labelled.Assign(Role::kLabel, "--label", "3", 1);
  labelled.Assign(Role::kDrop, "--drop", "", 1);
  EXPECT_EQ(labelled.Label(), 2U);
  EXPECT_EQ(labelled.Values(), (std::vector<std::size_t>{0, 1}));
}

TEST(TColumnSelection, RefusesWhatNamesNoColumnOrOneTwice) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::pair<Role, std::string>> lists;
    std::string message;
  };
  const std::vector<std::string> header = {"id", "x", "x", "label"};
  // Messages quote column numbers 1-based, and an oversized number is echoed exactly as written.
  // "4,label" names the same column twice.
  const Case cases[] = {
      {"unknown name", header, {{Role::kKeep, "idd"}}, "--keep: no column is named 'idd'"},
      {"name without header", {}, {{Role::kDrop, "id"}},
       "--drop: no header line names the columns, so 'id' can only be given as a column number"},
      {"number zero", header, {{Role::kKeep, "0"}},
       "--keep: there is no column 0 (the rows have 4 fields)"},
      {"number beyond", header, {{Role::kKeep, "5"}},
       "--keep: there is no column 5 (the rows have 4 fields)"},
      {"huge number", header, {{Role::kKeep, "99999999999999999999"}},
       "--keep: there is no column 99999999999999999999 (the rows have 4 fields)"},
      {"empty item", header, {{Role::kKeep, "id,,x"}}, "--keep: empty column name"},
      {"kept and dropped", header, {{Role::kKeep, "id"}, {Role::kDrop, "1"}},
       "--keep and --drop both name column 1 ('id')"},
      {"kept twice", header, {{Role::kKeep, "4,label"}}, "--keep names column 4 ('label') twice"},
      {"two labels", header, {{Role::kLabel, "1,4"}}, "--label: one label column only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TColumnSelection selection(4, c.names);
    try {
      for (const auto& [role, list] : c.lists) {
        const char* option = role == Role::kKeep ? "--keep" : role == Role::kDrop ? "--drop" : "--label";
        // The line argument 7 must come back as TFormatError.line.
        selection.Assign(role, option, list, 7);
      }
      ADD_FAILURE() << "accepted";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, 7);
    }
  }
}

TEST(TColumnSelection, ADuplicateNameMeansItsFirstColumn) {
  // "x" heads both index 1 and index 2.
  TColumnSelection selection(4, {"id", "x", "x", "label"});
  selection.Assign(Role::kDrop, "--drop", "x", 1);
  EXPECT_EQ(selection.RoleOf(1), Role::kDrop);
  EXPECT_EQ(selection.RoleOf(2), Role::kValue);
}

}  // namespace
}  // namespace kartlo
