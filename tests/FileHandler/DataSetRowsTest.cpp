/*
 * Checks ReadDataSetRows, which reads a data set file from a stream into a TRowMatrix holding only
 * each row's input columns. DataSet wraps a header and row text in the format-version line and the
 * DataSet and Data tags, Read runs the reader on a string stream and returns the matrix, and
 * Values copies its values out in row order. The cases cover dropping label lists and other
 * columns, values that are not finite, the room reserved when the byte count is given, and the
 * FileTools::Error messages for refused input.
 */
#include "FileHandler/DataSetRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"

namespace kartlo {
namespace {

// The header text goes between the DataSet and Data tags; `rows` must end each of its lines with a
// newline, since the end tags are appended directly.
std::string DataSet(const std::string& header, const std::string& rows) {
  return "[FormatVersion = 1.0]\n[DataSet]\n" + header + "\n[Data]\n" + rows + "[~Data]\n[~DataSet]\n";
}

// `bytes` stays 0 unless a test passes the text's size, which is what lets the reader size its
// storage from the input.
TRowMatrix Read(const std::string& text, std::size_t bytes = 0) {
  FileTools tools;
  std::istringstream in(text);
  TRowMatrix rows;
  ReadDataSetRows(tools, in, rows, bytes);
  return rows;
}

std::vector<double> Values(const TRowMatrix& m) {
  return std::vector<double>(m.Values().begin(), m.Values().end());
}

TEST(ReadDataSetRows, KeepsPartOnesInputsOnly) {
  const TRowMatrix rows = Read(DataSet(
      "[Rows = 3]\n[Inputs = 2]\n[ExpectedOutputs = Labels]\n[GeneratedOutputs = 1]\n[Error = 0]",
      "1 2   [a ]   7\n3.5 -4   [b x=2 ]   8\n0 1e3   [ ]   9\n"));
  // Each row holds 2 inputs, a label list and one generated output; only the 2 inputs are kept, so
  // 3 rows give 6 values.
  EXPECT_EQ(rows.Columns(), 2);
  EXPECT_EQ(rows.Rows(), 3U);
  EXPECT_FALSE(rows.HasMissing());
  EXPECT_EQ(Values(rows), (std::vector<double>{1, 2, 3.5, -4, 0, 1000}));
}

TEST(ReadDataSetRows, ValuesThatAreNotFiniteNumbersAreMissing) {
  const TRowMatrix rows =
      Read(DataSet("[Rows = 2]\n[Inputs = 3]\n[ExpectedOutputs = 0]", "nan 1 inf\n-inf 2 -nan\n"));
  ASSERT_EQ(rows.Rows(), 2U);
  // nan, inf, -inf and -nan all become missing values, while the finite 1 and 2 keep their places.
  EXPECT_TRUE(rows.HasMissing());
  const std::vector<double> v = Values(rows);
  // With 3 columns, indexes 0 and 2 are row 0's nan and inf, and 3 and 5 are row 1's -inf and
  // -nan.
  for (std::size_t k : {0U, 2U, 3U, 5U}) EXPECT_TRUE(std::isnan(v[k])) << k;
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[4], 2);
}

// With the input's size known, room for the rows is made once: exactly the values the header
// announces, or no more than the bytes could hold when the header claims more.
TEST(ReadDataSetRows, MakesRoomForTheRowsOnce) {
  std::string lines;
  for (int r = 0; r < 5000; ++r) lines += std::to_string(r) + " 0.5 " + std::to_string(-r) + "\n";
  const std::string text = DataSet("[Rows = 5000]\n[Inputs = 3]\n[ExpectedOutputs = 0]", lines);
  const TRowMatrix rows = Read(text, text.size());
  EXPECT_EQ(rows.Values().size(), 15000U);
  // Capacity equal to the 5000 × 3 values shows room was made once for exactly the announced
  // count, with no spare room left by growing.
  EXPECT_EQ(rows.Values().capacity(), 15000U);

  // 2000000000 rows of 4 values would be 8000000000 values; only one row follows before the end
  // tag, so the read fails.
  const std::string claims = DataSet("[Rows = 2000000000]\n[Inputs = 4]\n[ExpectedOutputs = 0]", "1 2 3 4\n");
  FileTools tools;
  std::istringstream in(claims);
  TRowMatrix partial;
  EXPECT_THROW(ReadDataSetRows(tools, in, partial, claims.size()), FileTools::Error);
  // The room made before the failure stays within the file's byte count rather than following the
  // header's claim.
  EXPECT_LE(partial.Values().capacity(), claims.size());
}

TEST(ReadDataSetRows, RefusesWhatTheReaderRefusesAndDataWithoutInputs) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Too few rows fail on the end tag where a value is due; zero input columns are refused even
  // when output columns exist.
  const Case cases[] = {
      {"a word for a number", DataSet("[Rows = 1]\n[Inputs = 2]\n[ExpectedOutputs = 0]", "1 abc\n"),
       "number-expected"},
      {"fewer rows than announced",
       DataSet("[Rows = 3]\n[Inputs = 1]\n[ExpectedOutputs = 0]", "1\n2\n"),
       "Token (number) expected"},
      {"no input columns", DataSet("[Rows = 1]\n[Inputs = 0]\n[ExpectedOutputs = 1]", "5\n"),
       "the data set has no input columns"},
      {"not a data set", "[NeuralNetwork]\n", "[DATASET] expected"},
      {"empty", "", "[DATASET] expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Read(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace kartlo
