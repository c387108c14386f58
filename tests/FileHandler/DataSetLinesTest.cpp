// Errors of the data set reader say where reading stopped when the input is read through a
// line counter, and nothing of where otherwise.
#include <gtest/gtest.h>

#include <cstddef>
#include <istream>
#include <sstream>
#include <string>

#include "FileHandler/FileTools.h"
#include "FileHandler/TDataSetReader.h"
#include "Text/TLineCountingBuffer.h"

namespace kartlo {
namespace {

/// What reading `text` as a data set through a line counter named "in.dat" refuses it with:
/// "FILE:LINE: MESSAGE", or "" when it is read.
std::string ErrorWhere(const std::string& text, std::size_t chunk) {
  // The counter wraps the string stream's buffer and the reader is given only the istream built on
  // it, so every position the reader reports has passed through the counter; `chunk` is handed to
  // the counter as its chunk size.
  FileTools tools;
  std::istringstream source(text);
  TLineCountingBuffer lines(*source.rdbuf(), "in.dat", chunk);
  std::istream in(&lines);
  TDataSetReader reader(tools, in);
  try {
    // Header, then the rows the header announces, then the end tags, in that order; the first
    // refusal skips the rest and becomes the FILE:LINE: MESSAGE text.
    reader.ReadHeader();
    TRowBlock block;
    reader.ReadRows(reader.Header().rows, block);
    reader.ReadEnd();
  } catch (const FileTools::Error& e) {
    // The error points at the stream it was read from, which is the counted stream rather than the
    // string stream beneath it.
    EXPECT_EQ(e.input, &in);
    return e.file + ":" + std::to_string(e.line) + ": " + e.message;
  }
  return "";
}

TEST(TLineCountingBuffer, ErrorsSayWhereReadingStopped) {
  const std::string header = "[DataSet]\n[Rows = 2]\n[Inputs = 2]\n[Data]\n";
  const std::string labelled = "[DataSet]\n[Rows = 2]\n[Inputs = 1]\n[ExpectedOutputs = Labels]\n[Data]\n";
  struct Case {
    const char* name;
    std::string text;
    std::string where;
  };
  const Case cases[] = {
      {"a bad value ending its line", header + "1 2\n3 x\n[~Data]\n[~DataSet]\n",
       "in.dat:6: number-expected"},
      {"a bad value starting its line", header + "1 2\nx 3\n[~Data]\n[~DataSet]\n",
       "in.dat:6: number-expected"},
      {"a bad value after blank lines and a comment", header + "1 2\n\n/* a\nb */\n\n x 3\n",
       "in.dat:10: number-expected"},
      {"an end tag where a value belongs", header + "1 2\n3\n[~Data]\n[~DataSet]\n",
       "in.dat:7: Token (number) expected"},
      {"a missing label list at the start of a line", labelled + "1 [a]\n2\nx\n",
       "in.dat:8: Label list expected"},
      {"the end of the input inside the rows", header + "1 2\n3\n\n",
       "in.dat:7: Unexpected end of file"},
      {"a comment never closed", header + "1 2 3 4\n/* open\n\n",
       "in.dat:7: Unexpected end of file during comment"},
      {"text after the end", header + "1 2\n3 4\n[~Data]\n[~DataSet]\n\n\nrest\n",
       "in.dat:11: End Tag expected"},
      {"a bad header", "[DataSet]\n[Rows = 2]\n[Foo = 1]\n[Data]\n", "in.dat:3: [DATA] expected"},
      {"CR LF line ends", "[DataSet]\r\n[Rows = 1]\r\n[Inputs = 1]\r\n[Data]\r\nx\r\n",
       "in.dat:5: number-expected"},
      {"no error", header + "1 2\n3 4\n[~Data]\n[~DataSet]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks of 1 and 4 bytes put chunk borders inside lines and values; the line told must not
    // depend on them.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4}, TLineCountingBuffer::kChunk}) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      EXPECT_EQ(ErrorWhere(c.text, chunk), c.where);
    }
  }
}

TEST(TLineCountingBuffer, ErrorsOnOtherStreamsSayNothingOfWhere) {
  FileTools tools;
  std::istringstream in("[DataSet]\n[Rows = x]\n");
  try {
    TDataSetReader(tools, in).ReadHeader();
    ADD_FAILURE() << "accepted";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "integer-expected");
    EXPECT_EQ(e.file, "");
    EXPECT_EQ(e.line, 0);
  }
}

}  // namespace
}  // namespace kartlo
