#include "Formats/TDelimitedWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/TDelimitedReader.h"

namespace kartlo {
namespace {

TEST(TDelimitedWriter, QuotesOnlyTextThatWouldNotReadBack) {
  struct Case {
    const char* text;
    char delimiter;
    const char* written;
  };
  const char ws = TDelimitedReader::kWhitespace;
  const Case cases[] = {
      {"plain", ',', "plain"},
      {"a b", ',', "a b"},
      {"a,b", ',', "\"a,b\""},
      {"a,b", '\t', "a,b"},
      {"a\tb", '\t', "\"a\tb\""},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {" padded", ',', "\" padded\""},
      {"", ',', ""},
      {"a b", ws, "\"a b\""},
      {"a\tb", ws, "\"a\tb\""},
      {"", ws, "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    TDelimitedWriter writer(out, c.delimiter);
    writer.Text("x");
    writer.Text(c.text);
    writer.EndRecord();
    writer.Finish();
    const std::string separator = c.delimiter == ws ? " " : std::string(1, c.delimiter);
    EXPECT_EQ(out.str(), "x" + separator + c.written + "\n");
  }
}

TEST(TDelimitedWriter, WhatItWritesReadsBack) {
  const std::vector<std::string> texts = {"plain", "a,b", "a;b", "tab\there", "\"quoted\"",
                                          " lead", "trail ", "", "x y z", "\"", ",,"};
  for (const char delimiter : {',', '\t', ';', TDelimitedReader::kWhitespace}) {
    SCOPED_TRACE(static_cast<int>(delimiter));
    std::ostringstream out;
    TDelimitedWriter writer(out, delimiter);
    for (const std::string& text : texts) writer.Text(text);
    writer.EndRecord();
    // Records of empty texts only must not turn into blank lines.
    writer.Text("");
    writer.EndRecord();
    writer.Text("");
    writer.Text("");
    writer.EndRecord();
    writer.Finish();
    std::istringstream in(out.str());
    TDelimitedReader reader(in, delimiter);
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(reader.Field(i), texts[i]) << i;
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Size(), 1U);
    EXPECT_EQ(reader.Field(0), "");
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Size(), 2U);
    EXPECT_EQ(reader.Field(1), "");
    EXPECT_FALSE(reader.Next());
  }
}

TEST(TDelimitedWriter, WritesNumbersMissingValuesAndRawFields) {
  std::ostringstream out;
  TDelimitedWriter writer(out, ',');
  writer.Number(0.1);
  writer.Number(1e-7);
  writer.Number(std::numeric_limits<double>::quiet_NaN());
  writer.Number(-std::numeric_limits<double>::infinity());
  writer.Integer(-12);
  writer.Empty();
  writer.Raw("\"as,is\"");
  writer.EndRecord();
  std::ostringstream spaced;
  TDelimitedWriter blanks(spaced, TDelimitedReader::kWhitespace);
  blanks.Integer(3);
  blanks.Empty();
  blanks.Number(2.5);
  blanks.EndRecord();
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(blanks.Finish());
  EXPECT_EQ(out.str(), "0.1,1e-07,NA,-inf,-12,,\"as,is\"\n");
  EXPECT_EQ(spaced.str(), "3 NA 2.5\n");
}

}  // namespace
}  // namespace kartlo
