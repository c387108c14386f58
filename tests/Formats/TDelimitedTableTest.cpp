/*
 * Tests TDelimitedTable, which reads delimited records with a detected delimiter. It decides, or
 * is told by the Header setting, whether the first non-blank line names the columns. Start must be
 * called before HasHeader, Names and Next. Every later record must have as many fields as the
 * first line, or TFormatError reports the line.
 */
#include "Formats/TDelimitedTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Formats/TFormatError.h"

namespace kartlo {
namespace {

using Header = TDelimitedTable::Header;

struct Read {
  bool header = false;
  std::vector<std::string> names;
  std::vector<std::string> records;  ///< "line:field|field"
};

// A false return from Start means the input had no non-blank line, and an empty Read is returned.
Read ReadAll(const std::string& text, Header header) {
  std::istringstream in(text);
  TDelimitedTable table(in, TDelimitedReader::kDetect, header);
  Read read;
  if (!table.Start()) return read;
  read.header = table.HasHeader();
  read.names = table.Names();
  while (table.Next()) {
    std::string record = std::to_string(table.Line()) + ":";
    for (std::size_t i = 0; i < table.Size(); ++i) {
      if (i > 0) record += '|';
      record += table.Field(i);
    }
    read.records.push_back(record);
  }
  return read;
}

TEST(TDelimitedTable, DecidesAboutTheHeaderAndHandsOutEveryRecordOnce) {
  struct Case {
    const char* name;
    std::string text;
    Header header;
    bool hasHeader;
    std::vector<std::string> names;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"detected", "a,b\n1,2\n3,4\n", Header::kDetect, true, {"a", "b"}, {"2:1|2", "3:3|4"}},
      {"detected absent", "1,2\n3,4\n5,6\n", Header::kDetect, false, {}, {"1:1|2", "2:3|4", "3:5|6"}},
      {"one data line", "1,2\n", Header::kDetect, false, {}, {"1:1|2"}},
      {"header only", "a,b\n", Header::kDetect, true, {"a", "b"}, {}},
      {"forced present", "1,2\n3,4\n", Header::kPresent, true, {"1", "2"}, {"2:3|4"}},
      {"forced absent", "a,b\n1,2\n", Header::kAbsent, false, {}, {"1:a|b", "2:1|2"}},
      {"blank lines before", "\n\nx,y\n\n1,2\n", Header::kDetect, true, {"x", "y"}, {"5:1|2"}},
      {"numbers, then text: no header", "1,,2\nx,y,z\n", Header::kDetect, false, {},
       {"1:1||2", "2:x|y|z"}},
      {"text among numbers, one line", "1,x\n", Header::kDetect, false, {}, {"1:1|x"}},
      {"forced present, one line", "a,\"b c\"\n", Header::kPresent, true, {"a", "b c"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadAll(c.text, c.header);
    EXPECT_EQ(read.header, c.hasHeader);
    EXPECT_EQ(read.names, c.names);
    EXPECT_EQ(read.records, c.records);
  }
}

TEST(TDelimitedTable, AnEmptyInputHasNoFirstLine) {
  // Blank and all-space lines alone leave nothing to start from.
  std::istringstream in("\n  \n");
  TDelimitedTable table(in, TDelimitedReader::kDetect, Header::kDetect);
  EXPECT_FALSE(table.Start());
}

TEST(TDelimitedTable, RefusesRecordsOfAnotherWidthWithTheirLine) {
  struct Case {
    std::string text;
    Header header;
    std::string message;
    long line;
  };
  // Under every Header setting, the first non-blank line sets the width, whether it is a header or
  // data.
  const Case cases[] = {
      {"a,b\n1,2,3\n", Header::kDetect, "3 fields where the first line has 2", 2},
      {"1,2\n3,4\n\n5\n", Header::kDetect, "1 field where the first line has 2", 4},
      {"a,b\n1,2\n3\n", Header::kPresent, "1 field where the first line has 2", 3},
      {"1,2\n3\n", Header::kDetect, "1 field where the first line has 2", 2},
      {"x,y\n1,2,3\n", Header::kAbsent, "3 fields where the first line has 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadAll(c.text, c.header);
      ADD_FAILURE() << "accepted";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, c.line);
    }
  }
}

}  // namespace
}  // namespace kartlo
