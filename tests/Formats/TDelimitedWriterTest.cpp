/*
 * Tests TDelimitedWriter. Text must be quoted exactly when it would not read back as the same
 * field, and every written record must read back through TDelimitedReader. Numbers, integers,
 * missing values and raw fields have fixed spellings. A very wide record must reach the stream in
 * pieces of under 256 KiB. Each record is closed with EndRecord and the output with Finish.
 */
#include "Formats/TDelimitedWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // With kWhitespace, blanks, tabs and an empty text need quotes, and fields are separated by one
  // space. With ',', leading blanks and embedded quotes force quoting, and quotes are doubled.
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
  // The cast shows the delimiter as a number, so tab and the whitespace marker stay readable in
  // the trace.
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
    // Every text, including "", the lone quote and ",,", must come back as one field each.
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
  // NaN is written as NA. Empty writes nothing between commas, but NA under kWhitespace, where an
  // empty field would vanish.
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

/// Keeps what is written, and the largest piece handed over at once.
class PieceBuf : public std::stringbuf {
 public:
  // This holds the largest count passed to one xsputn call so far.
  std::streamsize largest = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    largest = std::max(largest, n);
    return std::stringbuf::xsputn(s, n);
  }
};

TEST(TDelimitedWriter, HandsAWideRecordOnInPiecesAndStillQuotesABlankOne) {
  // A record of a million bytes or more is never held whole; records of blanks only, after
  // one that went out in pieces, are still quoted.
  PieceBuf buffer;
  std::ostream out(&buffer);
  TDelimitedWriter writer(out, ',');
  std::string expected;
  for (int i = 0; i < 400000; ++i) {
    writer.Number(i % 10 == 0 ? 0.5 : 7);
    expected += std::string(i == 0 ? "" : ",") + (i % 10 == 0 ? "0.5" : "7");
  }
  writer.EndRecord();
  expected += '\n';
  writer.Text("");
  writer.EndRecord();
  expected += "\"\"\n";
  for (int i = 0; i < 100000; ++i) writer.Text(i % 2 == 0 ? "name" : "a,b");
  writer.EndRecord();
  // Texts containing a comma are quoted, as they are in short records.
  for (int i = 0; i < 100000; ++i) expected += std::string(i == 0 ? "" : ",") + (i % 2 == 0 ? "name" : "\"a,b\"");
  expected += '\n';
  writer.Text("  ");
  writer.EndRecord();
  // The record made only of blanks is quoted, even after wide records went out in pieces.
  expected += "\"  \"\n";
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(buffer.str(), expected);
  // 256 KiB is 262144 bytes, so neither wide record may go out in a single write.
  EXPECT_LT(buffer.largest, 256 * 1024);
}

}  // namespace
}  // namespace kartlo
