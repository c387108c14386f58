/*
 * Checks that TLineReader hands out each line as a view without its line end or a carriage return
 * just before it, counts lines and bytes taken, and returns lines longer than its chunk whole.
 */
#include "Text/TLineReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kartlo {
namespace {

TEST(TLineReader, HandsOutLinesWithoutTheirEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"plain", "a\nbb\n", {"a", "bb"}},
      {"no final line end", "a\nb", {"a", "b"}},
      {"carriage returns", "a\r\nb\r\n\r\n", {"a", "b", ""}},
      {"empty lines", "\n\nx\n", {"", "", "x"}},
      {"empty input", "", {}},
      {"lone carriage return inside", "a\rb\n", {"a\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    // A chunk of 16 bytes is longer than every case text, so these cases exercise the splitting of
    // lines rather than refills.
    TLineReader reader(in, 16);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
      lines.emplace_back(line);
      // Line gives the number of the line just handed out, so after the k-th line it is k.
      EXPECT_EQ(reader.Line(), static_cast<long>(lines.size()));
    }
    EXPECT_EQ(lines, c.lines);
    // Every byte read counts, line ends included, so this equals the text's size whether or not
    // the text ends in a line end.
    EXPECT_EQ(reader.Consumed(), c.text.size());
  }
}

TEST(TLineReader, LinesLongerThanItsChunkComeWhole) {
  const std::string longLine(10000, 'x');
  std::istringstream in("a\n" + longLine + "\nb\n" + longLine);
  // With 64-byte chunks each 10000-byte line spans many refills and must still come back as one
  // view; the last line has no line end.
  TLineReader reader(in, 64);
  std::string_view line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "a");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, longLine);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "b");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, longLine);
  EXPECT_FALSE(reader.Next(line));
}

}  // namespace
}  // namespace kartlo
