/*
 * Checks TDataSetReader against tagged data set text held in memory. It checks four things. Each
 * row value must read to the very bits FileTools::ParseNumber gives, whatever the stream's chunk
 * size or text-keeping mode. The row watch must report the first row that does not fit its line.
 * Words ParseNumber refuses must raise FileTools::Error. End tags and label lists after a row's
 * values must be handled as shown. Each test builds the text, calls ReadHeader, then calls
 * ReadRows into one TRowBlock, and sometimes ReadEnd.
 */
#include "FileHandler/TDataSetReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Text/TLineCountingBuffer.h"

namespace kartlo {
namespace {

/// Serves a text a few characters at a time, so that words straddle the ends of the
/// buffer's get area.
class ChunkedBuffer : public std::streambuf {
 public:
  // The buffer owns its text and serves it from position 0, chunk characters per refill.
  ChunkedBuffer(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

 protected:
  // When the get area is spent, it is pointed at the next at most chunk_ characters of text_
  // itself, with no copy. For a 10-character text with chunk 3, the areas hold 3, 3, 3 and 1
  // characters, then eof.
  int_type underflow() override {
    // A call while characters remain must not advance; it only reports the current character.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (served_ >= text_.size()) return traits_type::eof();
    // The get area points into text_, so text_ must stay unchanged while the stream reads.
    char* begin = text_.data() + served_;
    const std::size_t n = std::min(chunk_, text_.size() - served_);
    served_ += n;
    setg(begin, begin, begin + n);
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string text_;
  std::size_t chunk_;
  // This is the offset of the first character not yet handed out.
  std::size_t served_ = 0;
};

/// Texts of row values: short decimals (read in place), and every other form that goes
/// through ParseNumber.
std::vector<std::string> Tokens() {
  // The literals cover signs, bare points, 15- and 16-digit integers, exponents, leading zeros,
  // special words, a hex float, trailing letters and a trailing comment. 2000 printf texts follow,
  // so the list holds 2023 tokens.
  std::vector<std::string> tokens = {
      "0.5", "-0.000", "+1.25", "5.", ".5", "-.5", "123456789012345", "1234567890123456",
      "0.1234567890123456789", "1e5", "1.5E-3", "-0", "007", "0.30000000000000004",
      "999999999999999", "0.000000000000001", "-123.456e2", "inf", "-nan", "0x1p3", "3abc",
      "0.25/*c*/", "42"};
  // A fixed seed gives the same tokens on every run.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(-1000.0, 1000.0);
  char buffer[64];
  for (int i = 0; i < 2000; ++i) {
    // i % 6 cycles the formats, so each format writes about 333 values.
    const char* formats[] = {"%.6f", "%.15g", "%.17g", "%.3e", "%.0f", "%.14f"};
    std::snprintf(buffer, sizeof buffer, formats[i % 6], unit(random));
    tokens.emplace_back(buffer);
  }
  return tokens;
}

TEST(TDataSetReader, ValuesReadExactlyAsParseNumberParsesThem) {
  const std::vector<std::string> tokens = Tokens();
  // Rows equals the token count and there is one input, so each data line is one row of one value.
  std::string text = "[DataSet]\n[Rows = " + std::to_string(tokens.size()) +
                     "]\n[Inputs = 1]\n[Data]\n";
  for (const std::string& token : tokens) text += token + "\n";
  text += "[~Data]\n[~DataSet]\n";

  FileTools tools;
  std::istringstream unused;
  enum class Texts { kNone, kKept, kDeferred };
  // The modes map to KeepInputTexts(false, false), (true, false) and (true, true). The count kept
  // sums over all four chunk sizes of a mode.
  for (const Texts texts : {Texts::kNone, Texts::kKept, Texts::kDeferred}) {
    SCOPED_TRACE(texts == Texts::kNone ? "no texts" : texts == Texts::kKept ? "texts" : "deferred");
    std::size_t kept = 0;
    // Chunks of 1, 3 and 7 split words and tags across refills. text.size() serves the whole text
    // at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, text.size()}) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      ChunkedBuffer buffer(text, chunk);
      std::istream in(&buffer);
      TDataSetReader reader(tools, in);
      reader.KeepInputTexts(texts != Texts::kNone, texts == Texts::kDeferred);
      reader.ReadHeader();
      TRowBlock block;
      // In two pieces, as the recall road reads.
      reader.ReadRows(static_cast<int>(tokens.size() / 2), block);
      // With 2023 tokens, the two calls read 1011 and then 1012 rows, both appended to the same
      // block.
      reader.ReadRows(static_cast<int>(tokens.size() - tokens.size() / 2), block);
      reader.ReadEnd();
      // The texts are inspected only after ConvertTexts, in every mode.
      block.ConvertTexts();
      ASSERT_EQ(block.in1.size(), tokens.size());
      // Kept texts give one entry per value; kNone gives none.
      ASSERT_EQ(block.texts1.Size(), texts == Texts::kNone ? 0 : tokens.size());
      // kept1 walks the concatenated texts. Each entry's length moves it on, and entries of length
      // 0 take no space.
      const char* kept1 = block.texts1.Text();
      for (std::size_t k = 0; k < tokens.size(); ++k) {
        // A comment after a word only ends it.
        const std::string word = tokens[k].substr(0, tokens[k].find('/'));
        const double expected = tools.ParseNumber(unused, word.c_str());
        // Bits are compared, so -0 must differ from 0 and NaN must match itself, which a plain
        // double comparison would not do.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(block.in1[k]),
                  std::bit_cast<std::uint64_t>(expected))
            << tokens[k];
        if (texts == Texts::kNone) continue;
        // A text is kept only when it is printf's.
        const std::size_t n = block.texts1.Lengths()[k];
        if (n == 0) continue;
        ++kept;
        char printed[64];
        // A kept text must equal "%.15g" plus a trailing blank; 0.5 must have been kept as "0.5 ".
        std::snprintf(printed, sizeof printed, "%.15g ", expected);
        EXPECT_EQ(std::string(kept1, n), printed) << tokens[k];
        kept1 += n;
      }
    }
    if (texts != Texts::kNone) {
      // Summed over four runs, this asks for more than 505 kept texts when there are 2023 tokens.
      EXPECT_GT(kept, tokens.size() / 4);
    }
  }
}

/// What reading the rows `rows` (the text right after the start tag "Data") one at a time
/// with the row watch on, as the recall road reads them, gives: the mismatch found, as
/// "row R line L: K of N" ("" for none), and the values read.
struct Watched {
  std::string mismatch;
  // The inputs (in1) come first, followed by the outputs (out1).
  std::vector<double> values;
};

// The rows text follows "[Data]" as given, so rows may start on the tag's own line. The stream
// passes through a TLineCountingBuffer named "in" that refills chunk characters at a time.
Watched WatchRows(int rowCount, const std::string& columns, const std::string& rows,
                  std::size_t chunk, bool watch = true) {
  FileTools tools;
  const std::string text = "[DataSet]\n[Rows = " + std::to_string(rowCount) + "]\n" + columns +
                           "[Data]" + rows + "[~Data]\n[~DataSet]\n";
  std::istringstream source(text);
  TLineCountingBuffer lines(*source.rdbuf(), "in", chunk);
  std::istream in(&lines);
  TDataSetReader reader(tools, in);
  // The watch is switched on before ReadHeader.
  reader.CheckRowLines(watch);
  reader.ReadHeader();
  TRowBlock block;
  Watched watched;
  for (int r = 0; r < rowCount; ++r) {
    // Reading one row per call lets a mismatch be taken right after the row that caused it.
    reader.ReadRows(1, block);
    if (const auto m = reader.TakeRowLineMismatch()) {
      // Only one report is expected per text.
      EXPECT_EQ(watched.mismatch, "") << "a second mismatch";
      watched.mismatch = "row " + std::to_string(m->row) + " line " + std::to_string(m->line) +
                         ": " + std::to_string(m->values) + " of " + std::to_string(m->expected);
    }
  }
  reader.ReadEnd();
  // After the last row, no further report may be pending.
  EXPECT_FALSE(reader.TakeRowLineMismatch().has_value());
  watched.values = block.in1;
  watched.values.insert(watched.values.end(), block.out1.begin(), block.out1.end());
  return watched;
}

TEST(TDataSetReader, RowWatchFindsTheFirstRowOfTheWrongLengthInAFileOfOneRowPerLine) {
  const std::string two = "[Inputs = 2]\n";  // "[Data]" on line 4
  const std::string twoAndOne = "[Inputs = 2]\n[ExpectedOutputs = 1]\n";  // and on line 5
  const std::string labelled = "[Inputs = 2]\n[ExpectedOutputs = Labels]\n";
  struct Case {
    const char* name;
    int rows;
    std::string columns;
    std::string text;
    std::string mismatch;
  };
  const Case cases[] = {
      {"one row per line", 3, two, "\n1 2\n3 4\n5 6\n", ""},
      {"a short row", 4, two, "\n1 2\n3\n4 5\n6 7\n8\n", "row 2 line 6: 1 of 2"},
      {"a long row", 3, two, "\n1 2\n3 4 5\n6\n", "row 2 line 6: 3 of 2"},
      {"a long row whose line ends inside a later row", 4, two, "\n1 2\n3 4 5 6 7\n8\n",
       "row 2 line 6: 5 of 2"},
      {"the first row short", 2, two, "\n1\n2 3\n4\n", "row 1 line 5: 1 of 2"},
      {"a short row after a blank line and a comment", 3, two,
       "\n1 2\n\n/* a\nb */ 3\n4 5\n6\n", "row 2 line 8: 1 of 2"},
      {"a short row of inputs and outputs", 3, twoAndOne, "\n1 2 3\n4 5\n6 7 8\n9\n",
       "row 2 line 7: 2 of 3"},
      {"two bad rows: the first counts", 4, two, "\n1 2\n3\n4 5 6\n7 8\n",
       "row 2 line 6: 1 of 2"},
      {"CR LF line ends", 3, two, "\r\n1 2\r\n3\r\n4 5\r\n6\r\n", "row 2 line 6: 1 of 2"},
      {"a line holding two whole rows", 4, two, "\n1 2\n3 4 5 6\n7 8\n", ""},
      {"rows wrapped over two lines", 2, "[Inputs = 4]\n", "\n1 2\n3 4\n5 6\n7 8\n", ""},
      {"wrapped rows, later a short one", 3, "[Inputs = 4]\n",
       "\n1 2\n3 4\n5 6\n7\n8 9\n10 11 12\n", ""},
      {"a row over three lines", 2, "[Inputs = 3]\n", "\n1\n2\n3 4 5 6\n", ""},
      {"every row on one line", 3, two, "\n1 2 3 4 5 6\n", ""},
      {"rows starting on the line of the start tag", 2, two, " 1 2\n3\n4\n", ""},
      {"comments and blanks at the ends of lines", 3, two, "\n1 2 /* a */\n3 4   \n\n5 6\t\n",
       ""},
      {"label lists on the lines of their rows", 2, labelled, "\n1 2 [a]\n3 4 [b c=2]\n", ""},
      {"label lists on lines of their own", 2, labelled, "\n1 2\n[a]\n3 4\n[b]\n", ""},
      {"the end tag on the last row's line", 2, two, "\n1 2\n3 4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kChunk is the buffer's own refill size; 1 and 3 make line ends fall at every refill
    // boundary.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, TLineCountingBuffer::kChunk}) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      const Watched watched = WatchRows(c.rows, c.columns, c.text, chunk);
      EXPECT_EQ(watched.mismatch, c.mismatch);
      // The rows are read as they are without the watch.
      EXPECT_EQ(watched.values, WatchRows(c.rows, c.columns, c.text, chunk, false).values);
    }
  }
}

TEST(TDataSetReader, RowWatchNeedsALineCounter) {
  FileTools tools;
  // A plain string stream has no line counter, so the mismatch from the short row "3" must go
  // unreported.
  std::istringstream in("[DataSet]\n[Rows = 2]\n[Inputs = 2]\n[Data]\n1 2\n3\n4 5 6\n");
  TDataSetReader reader(tools, in);
  reader.CheckRowLines(true);
  reader.ReadHeader();
  TRowBlock block;
  reader.ReadRows(2, block);
  EXPECT_FALSE(reader.TakeRowLineMismatch().has_value());
}

TEST(TDataSetReader, RefusesWhatParseNumberRefuses) {
  FileTools tools;
  // Each row is a single word that ParseNumber refuses.
  for (const char* row : {"abc", "-", ".", "+", "e5", "--1"}) {
    SCOPED_TRACE(row);
    std::istringstream in(std::string("[DataSet]\n[Rows = 1]\n[Inputs = 1]\n[Data]\n") + row +
                          "\n[~Data]\n[~DataSet]\n");
    TDataSetReader reader(tools, in);
    reader.ReadHeader();
    TRowBlock block;
    try {
      reader.ReadRows(1, block);
      // This is reached only if ReadRows returned without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, "number-expected");
    }
  }
}

TEST(TDataSetReader, AnEndTagWhereALabelListMayStandIsAValue) {
  struct Case {
    const char* row;
    const char* message;  ///< nullptr: read
  };
  // nullptr cases must read one input and one label list. The others must throw exactly the
  // message given.
  const Case cases[] = {
      {"1 [~c=2.5] [A] [~Data]", "Unexpected End Tag"},
      {"1 [~ c] [A] [~Data]", "Unexpected End Tag"},
      {"1 [~Data] [A]", "Token (number) expected"},
      {"1 [~data x", "Expected ']'"},
      {"1 2.5 [~c=2.5] [~Data]", nullptr},  // the label list «~c» after the values
      {"1 [c=2.5] 7 [~Data]", nullptr},     // a label list in place of the values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    FileTools tools;
    // The whole header sits on one line, with one input, labels as generated outputs and an Error
    // field.
    std::istringstream in(
        std::string("[DataSet] [Inputs = 1] [GeneratedOutputs = Labels] [Error = 1] [Rows = 1] "
                    "[Data] ") +
        c.row + " [~DataSet]");
    TDataSetReader reader(tools, in);
    reader.ReadHeader();
    TRowBlock block;
    try {
      reader.ReadRows(1, block);
      EXPECT_EQ(c.message, nullptr);
      EXPECT_EQ(block.in1, std::vector<double>{1.0});
      EXPECT_EQ(block.out2.size(), 1u);
    } catch (const FileTools::Error& e) {
      // A throw where a read was expected is compared against "", so the failure shows the
      // message.
      EXPECT_EQ(c.message != nullptr ? c.message : "", e.message);
    }
  }
}

}  // namespace
}  // namespace kartlo
