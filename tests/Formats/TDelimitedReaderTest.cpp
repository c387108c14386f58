/*
 * Tests TDelimitedReader. Records are split into fields for comma, tab, semicolon and whitespace
 * delimiters, including quoting, blank lines, CR LF endings and a byte order mark. Quotes that do
 * not close raise TFormatError with the record's line. The delimiter can be detected from the
 * first line. Single fields are classed as number, missing or text. A first line can be judged to
 * be a header.
 */
#include "Formats/TDelimitedReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/TFormatError.h"

namespace kartlo {
namespace {

/// Every record of `text` as its fields, with "|" between fields and the line in front.
std::vector<std::string> Records(const std::string& text, char delimiter,
                                 bool raw = false) {
  // Each record is written as its 1-based line, a colon, then its fields joined by '|'. With raw
  // set, Raw(i) is used in place of Field(i).
  std::istringstream in(text);
  TDelimitedReader reader(in, delimiter);
  std::vector<std::string> records;
  while (reader.Next()) {
    std::string record = std::to_string(reader.Line()) + ":";
    for (std::size_t i = 0; i < reader.Size(); ++i) {
      if (i > 0) record += '|';
      record += raw ? reader.Raw(i) : reader.Field(i);
    }
    records.push_back(record);
  }
  return records;
}

TEST(TDelimitedReader, SplitsRecordsIntoFields) {
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"comma", "a,b,c\n1,2,3\n", ',', {"1:a|b|c", "2:1|2|3"}},
      {"blanks around fields dropped", " a , b ,c \n", ',', {"1:a|b|c"}},
      {"empty fields kept", ",a,,\n", ',', {"1:|a||"}},
      {"tab keeps blanks apart", "a b\tc\t\t\n", '\t', {"1:a b|c||"}},
      {"semicolon", "1,5;2\n", ';', {"1:1,5|2"}},
      {"whitespace runs", "  1 \t 2   3\n", TDelimitedReader::kWhitespace, {"1:1|2|3"}},
      {"quoted delimiter", "\"a,b\",c\n", ',', {"1:a,b|c"}},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n", ',', {"1:say \"hi\"|x"}},
      {"quoted empty", "\"\",x\n", ',', {"1:|x"}},
      {"quote inside unquoted text", "ab\"c,d\n", ',', {"1:ab\"c|d"}},
      {"quoted field with blanks after", "\"a\"  ,b\n", ',', {"1:a|b"}},
      {"quoted in whitespace", "\"a b\" c\n", TDelimitedReader::kWhitespace, {"1:a b|c"}},
      {"blank lines passed over", "a\n\n  \t\nb\n", ',', {"1:a", "4:b"}},
      {"carriage returns", "a,b\r\nc,d\r\n", ',', {"1:a|b", "2:c|d"}},
      {"byte order mark", "\xEF\xBB\xBFid,x\n", ',', {"1:id|x"}},
      {"last line without end", "1,2", ',', {"1:1|2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Records(c.text, c.delimiter), c.records);
  }
}

TEST(TDelimitedReader, RawFieldsKeepTheirQuotes) {
  // Raw keeps the quotes but still drops the blanks around the field.
  EXPECT_EQ(Records(" \"a,b\" , c\n", ',', true), std::vector<std::string>{"1:\"a,b\"|c"});
}

TEST(TDelimitedReader, RefusesQuotesThatDoNotClose) {
  struct Case {
    std::string text;
    char delimiter;
    std::string message;
    long line;
  };
  // The message numbers fields from 1. An unclosed quote is reported on the line where it opens.
  const Case cases[] = {
      {"a\n\"b,c\n", ',', "a quoted field does not end on its line", 2},
      {"\"a\"b,c\n", ',', "text after the closing quote of field 1", 1},
      {"x,\"a\" b\n", ',', "text after the closing quote of field 2", 1},
      {"\"a\"b c\n", TDelimitedReader::kWhitespace, "text after the closing quote of field 1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Records(c.text, c.delimiter);
      ADD_FAILURE() << "accepted";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, c.line);
    }
  }
}

TEST(TDelimitedReader, TheFirstLineTellsTheDelimiter) {
  struct Case {
    const char* line;
    char delimiter;
  };
  // Tab wins over comma and comma over semicolon. A comma inside quotes does not count, so
  // "\"a,b\" c" falls back to whitespace.
  const Case cases[] = {
      {"a,b\tc", '\t'}, {"a,b;c", ','}, {"a;b", ';'}, {"1 2 3", TDelimitedReader::kWhitespace},
      {"\"a,b\" c", TDelimitedReader::kWhitespace}, {"single", TDelimitedReader::kWhitespace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TDelimitedReader::Detect(c.line), c.delimiter);
  }
  std::istringstream in("x\ty\n");
  TDelimitedReader reader(in);
  // Before the first Next, the reader reports kDetect; afterwards it reports the delimiter the
  // first line showed.
  EXPECT_EQ(reader.Delimiter(), TDelimitedReader::kDetect);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Delimiter(), '\t');
}

TEST(TDelimitedReader, ReadsValuesAsStrtodDoes) {
  using Value = TDelimitedReader::Value;
  struct Case {
    const char* field;
    Value kind;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Out-of-range numbers follow strtod: 1e400 becomes inf and 1e-400 becomes 0. Empty, blank, NA
  // and NaN count as missing. Hex, a decimal comma, "nan(1)" and trailing text are text.
  const Case cases[] = {
      {"1.5", Value::kNumber, 1.5},
      {" -2 ", Value::kNumber, -2.0},
      {"+3", Value::kNumber, 3.0},
      {".5", Value::kNumber, 0.5},
      {"5.", Value::kNumber, 5.0},
      {"1e3", Value::kNumber, 1000.0},
      {"-1.25E-2", Value::kNumber, -0.0125},
      {"0.1234567890123456789", Value::kNumber, 0.12345678901234568},
      {"123456789012345678901234567890", Value::kNumber, 1.2345678901234568e29},
      {"1e400", Value::kNumber, inf},
      {"-1e400", Value::kNumber, -inf},
      {"1e-400", Value::kNumber, 0.0},
      {"inf", Value::kNumber, inf},
      {"-Infinity", Value::kNumber, -inf},
      {"", Value::kMissing, 0.0},
      {"  ", Value::kMissing, 0.0},
      {"NA", Value::kMissing, 0.0},
      {"na", Value::kMissing, 0.0},
      {"NaN", Value::kMissing, 0.0},
      {"abc", Value::kText, 0.0},
      {"1,5", Value::kText, 0.0},
      {"0x10", Value::kText, 0.0},
      {"1e", Value::kText, 0.0},
      {"--1", Value::kText, 0.0},
      {"+-1", Value::kText, 0.0},
      {"nan(1)", Value::kText, 0.0},
      {"1.5abc", Value::kText, 0.0},
      {"-", Value::kText, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    double value = 42.0;
    EXPECT_EQ(TDelimitedReader::ParseValue(c.field, value), c.kind);
    if (c.kind == Value::kNumber) {
      EXPECT_EQ(value, c.value);
    } else if (c.kind == Value::kMissing) {
      // A missing value sets the output to NaN, replacing the 42 placed there beforehand.
      EXPECT_TRUE(std::isnan(value));
    }
  }
  double value = 1.0;
  ASSERT_EQ(TDelimitedReader::ParseValue("-0", value), Value::kNumber);
  // signbit is checked because -0.0 and 0.0 compare equal.
  EXPECT_TRUE(std::signbit(value));
}

TEST(TDelimitedReader, AHeaderHoldsTextWhereTheNextLineHoldsNumbers) {
  using Fields = std::vector<std::string>;
  struct Case {
    const char* name;
    Fields first;
    std::optional<Fields> second;
    bool header;
  };
  // Missing values count as neither text nor number. A line whose text is only in its label
  // column, with the same pattern on the next line, is not a header. Without a second line, a
  // first line of text alone counts as a header.
  const Case cases[] = {
      {"names over numbers", {"a", "b"}, Fields{"1", "2"}, true},
      {"label column alone is text in both", {"1", "setosa"}, Fields{"2", "virginica"}, false},
      {"names over a label row", {"x", "species"}, Fields{"1", "setosa"}, true},
      {"numbers", {"1", "2"}, Fields{"3", "4"}, false},
      {"missing values are not text", {"NA", ""}, Fields{"1", "2"}, false},
      {"text over missing values", {"a", "b"}, Fields{"NA", ""}, false},
      {"single line of names", {"a", "b"}, std::nullopt, true},
      {"single line with a number", {"a", "1"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDelimitedReader::LooksLikeHeader(c.first, c.second ? &*c.second : nullptr),
              c.header);
  }
}

}  // namespace
}  // namespace kartlo
