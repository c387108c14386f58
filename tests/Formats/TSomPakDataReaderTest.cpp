/*
 * Tests TSomPakDataReader, which reads a SOM_PAK data file: a header line giving the vector
 * dimension, then one vector per line. ReadHeader comes first, and each call of Next then exposes
 * Line, Values and Labels for the vector just read, with NaN for an 'x' component.
 * TSomPakDataWriter writes such files through Header, then Values, Label and EndRow for each row,
 * then Finish. Its Label returns false for a label it had to change.
 */
#include "Formats/TSomPakDataReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/TFormatError.h"
#include "Formats/TSomPakDataWriter.h"

namespace kartlo {
namespace {

/// Each vector as "line: values | labels", "x" for a missing component.
std::vector<std::string> Vectors(const std::string& text, int* dimension = nullptr) {
  std::istringstream in(text);
  TSomPakDataReader reader(in);
  reader.ReadHeader();
  if (dimension != nullptr) *dimension = reader.Dimension();
  std::vector<std::string> vectors;
  while (reader.Next()) {
    std::ostringstream v;
    v << reader.Line() << ":";
    for (double value : reader.Values()) {
      if (std::isnan(value)) {
        v << " x";
      } else {
        v << ' ' << value;
      }
    }
    v << " |";
    for (std::string_view label : reader.Labels()) v << ' ' << label;
    vectors.push_back(v.str());
  }
  return vectors;
}

TEST(TSomPakDataReader, ReadsVectorsMissingComponentsAndLabels) {
  int dimension = 0;
  const std::vector<std::string> vectors = Vectors(
      "# colours\n"
      "3 hexa 4 3 bubble\n"
      "181.0  196.0    17.0   yellow\n"
      "# then the red ones\n"
      "\n"
      "248 x\t110 red weight=3 fixed=1,2 dark\r\n"
      "1 2 3\n",
      &dimension);
  EXPECT_EQ(dimension, 3);
  EXPECT_EQ(vectors, (std::vector<std::string>{"3: 181 196 17 | yellow", "6: 248 x 110 | red dark",
                                                "7: 1 2 3 |"}));
}

TEST(TSomPakDataReader, RefusesBadTextWithItsLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    long line;
  };
  const Case cases[] = {
      {"no header", "# only a comment\n", "no header line: a SOM_PAK file starts with the vector dimension", 1},
      {"header not a number", "three\n1 2 3\n",
       "the header line must start with the vector dimension (a whole number from 1), not 'three'", 1},
      {"dimension zero", "0\n", "the header line must start with the vector dimension (a whole number from 1), not '0'", 1},
      {"too few components", "3\n1 2 3\n1 2\n", "a vector of 2 components where the header gives 3", 3},
      {"a label where a component goes", "3\n1 two 3\n", "component 2 is not a number: 'two'", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Vectors(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, c.line);
    }
  }
}

TEST(TSomPakDataWriter, WritesWhatTheReaderReadsBack) {
  std::ostringstream out;
  TSomPakDataWriter writer(out);
  writer.Header(3);
  // NaN is written as "x", and the tiny value in enough digits to read back exactly.
  const double first[] = {0.1, std::nan(""), -1.2345678901234568e-300};
  writer.Values(first, 3);
  // An empty label adds nothing and still returns true. A space becomes '_', and a word with '='
  // gains a leading '_'; both changes make Label return false.
  EXPECT_TRUE(writer.Label("a"));
  EXPECT_TRUE(writer.Label(""));
  EXPECT_FALSE(writer.Label("two words"));
  EXPECT_FALSE(writer.Label("weight=2"));
  writer.EndRow();
  const double second[] = {1, 2, 3};
  writer.Values(second, 3);
  writer.EndRow();
  EXPECT_TRUE(writer.Finish());
  EXPECT_EQ(out.str(), "3\n0.1 x -1.2345678901234568e-300 a two_words _weight=2\n1 2 3\n");

  std::istringstream in(out.str());
  TSomPakDataReader reader(in);
  reader.ReadHeader();
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Values()[0], 0.1);
  EXPECT_TRUE(std::isnan(reader.Values()[1]));
  EXPECT_EQ(reader.Values()[2], -1.2345678901234568e-300);
  // The labels come back as the writer changed them.
  EXPECT_EQ(reader.Labels(), (std::vector<std::string_view>{"a", "two_words", "_weight=2"}));
}

TEST(TSomPakDataWriter, HandsAWideRowOnInPieces) {
  // PieceBuf keeps the largest block the stream passes to xsputn in one call.
  class PieceBuf : public std::stringbuf {
   public:
    std::streamsize largest = 0;

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      largest = std::max(largest, n);
      return std::stringbuf::xsputn(s, n);
    }
  } buffer;
  std::ostream out(&buffer);
  TSomPakDataWriter writer(out);
  const std::vector<double> row(500000, 2.5);
  writer.Header(static_cast<int>(row.size()));
  // The row's 500000 values come in two calls of 200000 and 300000 before its label.
  writer.Values(row.data(), 200000);  // a row may come in parts
  writer.Values(row.data() + 200000, 300000);
  EXPECT_TRUE(writer.Label("a"));
  writer.EndRow();
  ASSERT_TRUE(writer.Finish());
  std::string expected = "500000\n2.5";
  for (std::size_t i = 1; i < row.size(); ++i) expected += " 2.5";
  EXPECT_EQ(buffer.str(), expected + " a\n");
  // The row's text is about 2 MB, yet each block handed to the stream stays under 256 KiB.
  EXPECT_LT(buffer.largest, 256 * 1024);
}

}  // namespace
}  // namespace kartlo
