/*
 * Checks TReporter's message format. Each message starts with the program name. An optional
 * "file:line: " location follows, and a line of 0 drops the number. Warnings add "warning: " after
 * the location.
 */
#include "Console/TReporter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kartlo {
namespace {

TEST(TReporter, PrefixesTheProgramAndSaysWhere) {
  std::ostringstream err;
  const TReporter reporter("kartlo-map", err);
  reporter.Error("cannot read map.net: No such file or directory");
  reporter.Error("rows.csv", 12, "number expected");
  // A line number of 0 leaves only the name, as "-: ".
  reporter.Error("-", 0, "empty input");
  reporter.Warning("in.dat", 7, "row 3 has 2 values on its line, the header says 4");
  EXPECT_EQ(err.str(),
            "kartlo-map: cannot read map.net: No such file or directory\n"
            "kartlo-map: rows.csv:12: number expected\n"
            "kartlo-map: -: empty input\n"
            "kartlo-map: in.dat:7: warning: row 3 has 2 values on its line, the header says 4\n");
}

}  // namespace
}  // namespace kartlo
