/*
 * Checks that Quoted wraps a text of up to 40 bytes whole in single quotes, and a longer one as
 * its first 32 bytes, an ellipsis and its full size in bytes.
 */
#include "Text/Quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace kartlo {
namespace {

TEST(Quoted, ShortTextWholeLongTextAMarkedExcerpt) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  // In the last case the three-byte character sits at bytes 31 to 33, so a cut at 32 keeps only
  // the 31 'a's; 31 + 3 + 20 gives the 54.
  const Case cases[] = {
      {"empty", "", "''"},
      {"short", "high", "'high'"},
      {"at the bound", std::string(40, 'a'), "'" + std::string(40, 'a') + "'"},
      {"one over", std::string(41, 'a'), "'" + std::string(32, 'a') + "...' (of 41 bytes)"},
      {"100 MB", std::string(100000000, 'x'), "'" + std::string(32, 'x') + "...' (of 100000000 bytes)"},
      // A character of three bytes that the cut would split is left out whole.
      {"not inside a character", std::string(31, 'a') + "\xE6\x97\xA5" + std::string(20, 'b'),
       "'" + std::string(31, 'a') + "...' (of 54 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quoted(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace kartlo
