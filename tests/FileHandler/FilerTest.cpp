/*
 * Tests the FileTools data set reader and writer: the text layout WriteDataSet produces, header
 * and label list parsing, whole-file, single-part and block reading, the probe, and the file-level
 * save, load and append calls on disks, pipes and failing devices. Helpers build Data objects row
 * by row (Rows, Labels), write them to a string (Written) and read strings back (Load), so most
 * tests compare text with text; Rewritten chains the two to show that varied input layouts reduce
 * to one written form. Refusals arrive as FileTools::Error exceptions, whose message ErrorOf
 * captures, while ordinary outcomes come back as FileTools result codes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DataObject/Data.h"
#include "DataObject/TLabelList.h"
#include "FileHandler/FileTools.h"
#include "KQmessage/KQML.h"

namespace kartlo {
namespace {

/// The message of the FileTools::Error that `action` throws, or "(no error)".
std::string ErrorOf(const std::function<void()>& action) {
  // Only FileTools::Error is caught; any other exception escapes and fails the test, and a failed
  // gtest ASSERT inside `action` just returns from the lambda, giving "(no error)".
  try {
    action();
  } catch (const FileTools::Error& error) {
    return error.message;
  }
  return "(no error)";
}

/// The complete file text WriteDataSet produces.
std::string Written(Data* expected, Data* generated) {
  FileTools tools;
  std::ostringstream out;
  // A failed write is reported by this expectation, and the partly written text is still returned
  // so the text comparison shows what came out.
  EXPECT_EQ(tools.WriteDataSet(out, expected, generated), FileTools::kSuccess);
  return out.str();
}

/// The header lines 1 to 10 as written for the given counts (-1: "Labels").
std::string HeaderText(int rows, int inputs, int expected, int generated, int error) {
  // -1 is written as Labels, the same value the header reader gives back for a labelled part.
  auto count = [](int n) { return n == -1 ? std::string("Labels") : std::to_string(n); };
  // A blank line follows the format version and the Error line, as in the complete layout tested
  // below.
  return "[FormatVersion = 1.0]\n\n[DataSet]\n[Rows = " + std::to_string(rows) +
         "]\n[Inputs = " + std::to_string(inputs) + "]\n[ExpectedOutputs = " + count(expected) +
         "]\n[GeneratedOutputs = " + count(generated) + "]\n[Error = " + std::to_string(error) +
         "]\n\n[Data]\n";
}

const std::string kEnd = "[~Data]\n\n[~DataSet]\n";

/// A file of the given header and row text.
std::string FileText(int rows, int inputs, int expected, int generated, int error,
                     const std::string& rowText) {
  return HeaderText(rows, inputs, expected, generated, error) + rowText + kEnd;
}

/// A data set whose rows are given as value lists, appended in order.
std::unique_ptr<Data> Rows(int inputs, int outputs, const std::vector<std::vector<double>>& rows,
                           std::vector<TLabelList> labels = {}) {
  // The first constructor argument is the row count; it equals the number of rows given, so no
  // appended row replaces an earlier one as in the ring of RowsInStorageOrder.
  auto data =
      std::make_unique<Data>(static_cast<int>(rows.size()), inputs, outputs, !labels.empty());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Each value list holds the inputs followed by the outputs, so it needs inputs + outputs
    // entries; labels, when given, need one list per row.
    data->AddRow(rows[r].data(), rows[r].data() + inputs, labels.empty() ? nullptr : &labels[r]);
  }
  return data;
}

TLabelList Labels(std::vector<std::pair<const char*, double>> entries) {
  TLabelList list;
  // Adding a text already present adds to its value: two A's of 1 give A=2, as LabelListText
  // shows.
  for (const auto& [text, value] : entries) list.Add(text, value);
  return list;
}

/// Reads `text` with the whole-file reader; both parts come back.
struct Loaded {
  int result = 0;
  std::unique_ptr<Data> expected;
  std::unique_ptr<Data> generated;
};
Loaded Load(const std::string& text) {
  FileTools tools;
  std::istringstream in(text);
  Loaded loaded;
  // A part the file does not contain comes back as a null pointer.
  loaded.result = tools.ReadDataSets(in, loaded.expected, loaded.generated);
  return loaded;
}

/// What the writer makes of a file after reading it.
std::string Rewritten(const std::string& text) {
  Loaded loaded = Load(text);
  EXPECT_EQ(loaded.result, FileTools::kSuccess);
  // Read, then written again: input in any accepted layout comes out in the writer's form.
  return Written(loaded.expected.get(), loaded.generated.get());
}

/// The row lines of a written file (between the start and end tag "Data").
std::string RowLines(const std::string& file) {
  // 7 is the length of "[Data]" and its newline; the rows run up to the "[~Data]" tag.
  const std::size_t start = file.find("[Data]\n") + 7;
  return file.substr(start, file.find("[~Data]") - start);
}

// --- Writer layout --------------------------------------------------------------------

TEST(FilerWrite, CompleteFileLayout) {
  // One row of 3 inputs followed by 2 expected outputs.
  auto data = Rows(3, 2, {{0.5, 1, 2, 3, 4}});
  // Inputs are joined by single spaces, three spaces follow them, and each output is followed by
  // one space; with no outputs the line ends in the three spaces, as the one-third case below
  // shows.
  EXPECT_EQ(Written(data.get(), nullptr),
            "[FormatVersion = 1.0]\n"
            "\n"
            "[DataSet]\n"
            "[Rows = 1]\n"
            "[Inputs = 3]\n"
            "[ExpectedOutputs = 2]\n"
            "[GeneratedOutputs = 0]\n"
            "[Error = 0]\n"
            "\n"
            "[Data]\n"
            "0.5 1 2   3 4 \n"
            "[~Data]\n"
            "\n"
            "[~DataSet]\n");
}

TEST(FilerWrite, RowLinesOfPartsAndLabels) {
  auto plain = Rows(3, 2, {{0.5, 1, 2, 3, 4}, {-1, 0, 1e-7, 1e20, 2.5}});
  auto third = Rows(1, 0, {{1.0 / 3}});
  auto labelled = Rows(1, 0, {{7}, {8}}, {Labels({{"A", 1}, {"B", 2}}), TLabelList()});
  auto part2 = Rows(1, 2, {{9, 0.25, -0.5}, {1, 2, 3}});
  auto part2Labels = Rows(0, 1, {{0.125}, {4}}, {Labels({{"x", 0.5}}), Labels({{"y", 1}})});
  auto inputsOnly = Rows(2, 0, {{1, 2}, {3, 4}});
  struct Case {
    const char* name;
    Data* expected;
    Data* generated;
    std::string header;
    std::string rows;
  };
  // Part 2's inputs are written as the generated outputs and its outputs as the error values:
  // part2 has 1 input and 2 outputs, so its header says GeneratedOutputs = 1 and Error = 2. A
  // label of value 1 is written bare, any other value with nine decimals, and a labelled part gets
  // Labels in the header with its list in place of its columns.
  const Case cases[] = {
      {"values of part 1", plain.get(), nullptr, HeaderText(2, 3, 2, 0, 0),
       "0.5 1 2   3 4 \n-1 0 1e-07   1e+20 2.5 \n"},
      {"one third with fifteen digits", third.get(), nullptr, HeaderText(1, 1, 0, 0, 0),
       "0.333333333333333   \n"},
      {"label lists in place of outputs", labelled.get(), nullptr, HeaderText(2, 1, -1, 0, 0),
       "7   [A B=2.000000000 ] \n8   [] \n"},
      {"part 2 only", nullptr, part2.get(), HeaderText(2, 0, 0, 1, 2),
       "  9   0.25 -0.5 \n  1   2 3 \n"},
      {"both parts", inputsOnly.get(), part2.get(), HeaderText(2, 2, 0, 1, 2),
       "1 2     9   0.25 -0.5 \n3 4     1   2 3 \n"},
      {"both parts, part 2 labelled", inputsOnly.get(), part2Labels.get(),
       HeaderText(2, 2, 0, -1, 1), "1 2     [x=0.500000000 ]   0.125 \n3 4     [y ]   4 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(c.expected, c.generated), c.header + c.rows + kEnd);
  }
}

// The writer's text of each value equals printf's %.15g, including signed zero, subnormals, the
// largest double, NaN, both infinities and 999999999999999.5, which rounds to 1e+15.
TEST(FilerWrite, ValuesInGeneralNotationWithFifteenDigits) {
  const double values[] = {1.0 / 3,
                           0.1,
                           1e-5,
                           1e-4,
                           1e15,
                           1e16,
                           123456789012345678.0,
                           -0.0,
                           0.0,
                           -2.5e-300,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           999999999999999.5};
  for (double value : values) {
    char expected[64];
    // A lone input followed by the three spaces of the empty output group and the line end.
    std::snprintf(expected, sizeof expected, "%.15g   \n", value);
    SCOPED_TRACE(expected);
    auto data = Rows(1, 0, {{value}});
    EXPECT_EQ(RowLines(Written(data.get(), nullptr)), expected);
  }
  auto data = Rows(4, 0, {{1e-5, 1e15, 1e16, -0.0}});
  // %.15g switches to exponent form below 1e-4 and from 1e15 up: 1e-5 gives 1e-05 and 1e15 gives
  // 1e+15, while 1e-4 would stay 0.0001; in one row the values share a line, separated by single
  // spaces.
  EXPECT_EQ(RowLines(Written(data.get(), nullptr)), "1e-05 1e+15 1e+16 -0   \n");
}

TEST(FilerWrite, RowsInStorageOrder) {
  // Three rows appended to a ring of two: storage row 0 holds the third row.
  Data ring(2, 1, 0, false);
  for (double v : {1.0, 2.0, 3.0}) ring.AddRow(&v, nullptr, nullptr);
  // Rows come out in storage order, 3 then 2, not in the order they were appended.
  EXPECT_EQ(RowLines(Written(&ring, nullptr)), "3   \n2   \n");
}

TEST(FilerWrite, LabelListText) {
  struct Case {
    const char* name;
    TLabelList list;
    std::string text;
  };
  // The long fixed text is the exact decimal value of the double nearest 1e25, printed with nine
  // decimals.
  const Case cases[] = {
      {"plain and valued", Labels({{"A", 1}, {"B", 2}}), "[A B=2.000000000 ] "},
      {"empty", TLabelList(), "[] "},
      {"nine decimals, rounded", Labels({{"c", 1.0 / 3}, {"d", -0.25}}),
       "[c=0.333333333 d=-0.250000000 ] "},
      {"a sum of plain labels", Labels({{"A", 1}, {"A", 1}}), "[A=2.000000000 ] "},
      {"long fixed text", Labels({{"big", 1e25}}), "[big=10000000000000000905969664.000000000 ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTools tools;
    std::ostringstream out;
    // WriteLabelList takes a pointer to the list and writes only the bracketed text and its
    // trailing space.
    tools.WriteLabelList(out, &c.list);
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(FilerWrite, RowCountsAndMissingParts) {
  FileTools tools;
  auto three = Rows(1, 0, {{1}, {2}, {3}});
  auto four = Rows(1, 0, {{1}, {2}, {3}, {4}});
  std::ostringstream out;
  // Parts of different row counts, 3 against 4, are refused, as are two absent parts and a header
  // row count of -1.
  EXPECT_EQ(tools.WriteDataSet(out, three.get(), four.get()), FileTools::kBadRows);
  EXPECT_EQ(tools.WriteDataSet(out, nullptr, nullptr), FileTools::kBadRows);
  EXPECT_EQ(tools.WriteDataRows(out, three.get(), four.get()), FileTools::kBadRows);
  EXPECT_EQ(tools.WriteDataRows(out, nullptr, nullptr), FileTools::kBadRows);
  EXPECT_EQ(tools.WriteDataSetHeader(out, 1, 0, 0, 0, -1), FileTools::kBadRows);
  // None of the refused calls wrote anything, so the counts are checked before any output.
  EXPECT_EQ(out.str(), "");
}

TEST(FilerWrite, FailingStreamIsReported) {
  FileTools tools;
  auto data = Rows(1, 0, {{1}});
  std::ostringstream out;
  // With badbit set before the call, each step reports kWriteFailed.
  out.setstate(std::ios_base::badbit);
  EXPECT_EQ(tools.WriteDataSet(out, data.get(), nullptr), FileTools::kWriteFailed);
  EXPECT_EQ(tools.WriteDataSetHeader(out, 1, 0, 0, 0, 1), FileTools::kWriteFailed);
  EXPECT_EQ(tools.WriteDataRows(out, data.get(), nullptr), FileTools::kWriteFailed);
  EXPECT_EQ(tools.WriteDataSetEnd(out), FileTools::kWriteFailed);
}

TEST(FilerWriteDeathTest, LabelledPartWithOutputColumns) {
  // One row, one input and one output column, with labels: a labelled part may have no output
  // columns, since its list stands in their place.
  Data data(1, 1, 1, true);
  FileTools tools;
  std::ostringstream out;
  // EXPECT_DEATH runs the call in a child process and matches the assertion text on its error
  // output; the part 1 and part 2 checks name different fields.
  EXPECT_DEATH(tools.WriteDataSet(out, &data, nullptr), "LngExpectedOutputs == 0");
  EXPECT_DEATH(tools.WriteDataSet(out, nullptr, &data), "LngCalculatedOutputs == 0");
}

// --- Header --------------------------------------------------------------------------

TEST(FilerHeader, KeywordsOrderAndValues) {
  struct Case {
    const char* text;
    int result;
    std::vector<int> counts;  // inputs, expected, generated, error, rows
    std::string message;      // when an Error is thrown
  };
  // Inputs, ExpectedOutputs, GeneratedOutputs and Error must come in that order, each at most
  // once, while Rows may stand anywhere and a repeated Rows keeps the last value. A keyword out of
  // order, repeated or unknown, or an assignment without its closing bracket, ends the header with
  // -82, keeping the counts read before it. Labels in any case, and -1, read as -1, and an absent
  // Rows as -1.
  const Case cases[] = {
      {"[Inputs = 2][Rows = 3][ExpectedOutputs = 1][Data]", 0, {2, 1, 0, 0, 3}, ""},
      {"[Rows=5][Inputs=2][ExpectedOutputs=Labels][Data]", 0, {2, -1, 0, 0, 5}, ""},
      {"[rows=5][INPUTS=2][expectedoutputs=lAbElS][Data]", 0, {2, -1, 0, 0, 5}, ""},
      {"[Inputs=1][ExpectedOutputs=2][GeneratedOutputs=3][Error=4][Rows=5][Data]",
       0,
       {1, 2, 3, 4, 5},
       ""},
      {"[GeneratedOutputs=Labels][Error=2][Data]", 0, {0, 0, -1, 2, -1}, ""},
      {"[Rows=1][Rows=4][Data]", 0, {0, 0, 0, 0, 4}, ""},
      {"[ExpectedOutputs=-1][Data]", 0, {0, -1, 0, 0, -1}, ""},
      {"[Data]", 0, {0, 0, 0, 0, -1}, ""},
      {"[Rows=5][ExpectedOutputs=1][Inputs=2][Data]", -82, {0, 1, 0, 0, 5}, ""},
      {"[Inputs=1][Inputs=1]", -82, {1, 0, 0, 0, -1}, ""},
      {"[Error=1][ExpectedOutputs=1]", -82, {0, 0, 0, 1, -1}, ""},
      {"[Foo=1][Data]", -82, {0, 0, 0, 0, -1}, ""},
      {"[Inputs=1 Rows=2]", -82, {0, 0, 0, 0, -1}, ""},
      {"[Rows=2][ExpectedOutputs=1][Inputs=Labels]", -82, {0, 1, 0, 0, 2}, ""},
      {"[Inputs=Labels]", 0, {}, "No labels in inputs"},
      {"[Error=-1]", 0, {}, "No labels in inputs"},
      {"[Rows=LABELS]", 0, {}, "No labels in inputs"},
      {"[Rows=-2]", 0, {}, "No labels in inputs"},
      {"[Inputs=x]", 0, {}, "integer-expected"},
      {"[Foo=x]", 0, {}, "integer-expected"},
      {"[Rows=5000000000]", 0, {}, "Count out of range"},
  };
  // Cases with a message throw: Labels or a negative count for Inputs, Error or Rows alike gives
  // "No labels in inputs", a value that is not an integer is refused even after an unknown
  // keyword, and 5000000000 is out of range.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileTools tools;
    std::istringstream in(c.text);
    // -9 matches no expected count, so a count the reader neither set nor reset would show; even a
    // bare [Data] header gives 0 for each absent part and -1 for the absent row count.
    int counts[5] = {-9, -9, -9, -9, -9};
    TagInfo tag;
    int result = 0;
    const std::string message = ErrorOf([&] {
      result =
          tools.ReadDataSetHeader(in, counts[0], counts[1], counts[2], counts[3], counts[4], tag);
    });
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
      continue;
    }
    ASSERT_EQ(message, "(no error)");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::vector<int>(counts, counts + 5), c.counts);
    // A completed header leaves the Data start tag in `tag`.
    if (result == 0) {
      EXPECT_EQ(tag.kind, StartTag);
      EXPECT_EQ(tag.name, "Data");
    } else {
      EXPECT_EQ(tag.kind, Assignment);  // the tag that ended the header stays with the caller
    }
  }
}

// --- Label list reader ------------------------------------------------------------------

TEST(FilerLabels, ReadLabelList) {
  struct Case {
    const char* text;
    std::string labels;  // "text=value;" per entry, or the error message
    std::string rest;    // the next token after the list
  };
  // Separators, commas and nested comments before the list are skipped; a repeated label adds its
  // value, a bare label counts 1, and "=2.000000000" reads back as 2. Without an opening "[" the
  // list is refused, and running out of input anywhere inside it is refused as an end of file.
  const Case cases[] = {
      {"[A B=2.5 ] next", "A=1;B=2.5;", "next"},
      {"  [ ]next", "", "next"},
      {"[]", "", ""},
      {"[A A b=0.5 A]", "A=3;b=0.5;", ""},
      {", /* a /* nested */ comment */\t[x]1", "x=1;", "1"},
      {"[A=2.000000000 B ] ", "A=2;B=1;", ""},
      {"A B]", "Label list expected", ""},
      {"/ [A]", "Label list expected", ""},
      {"[~Data]", "~Data=1;", ""},  // the "[" is a character: a label, as written
      {"", "Unexpected end of file", ""},
      {"  /* c */ ", "Unexpected end of file", ""},
      {"[", "Unexpected end of file", ""},
      {"[A B", "Unexpected end of file", ""},
      {"[A=", "Unexpected end of file", ""},
      {"[A=x]", "number-expected", ""},
      {"[=2]", "Unexpected special character", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileTools tools;
    std::istringstream in(c.text);
    std::string got;
    const std::string message = ErrorOf([&] {
      const auto list = tools.ReadLabelList(in);
      ASSERT_NE(list, nullptr);
      // numLabels must agree with the stored entries.
      EXPECT_EQ(list->numLabels, static_cast<int>(list->labels.size()));
      for (const TLabel& label : list->labels) {
        std::ostringstream entry;
        entry << label.text << '=' << label.value << ';';
        got += entry.str();
      }
    });
    if (message != "(no error)") {
      EXPECT_EQ(message, c.labels);
      continue;
    }
    EXPECT_EQ(got, c.labels);
    // The token after the list shows the reader stopped just past its "]": "[ ]next" leaves
    // "next", and "[]" leaves nothing.
    EXPECT_EQ(tools.ReadToken(in), c.rest);
  }
}

// --- Whole-file reader ------------------------------------------------------------------

TEST(FilerRead, WrittenFilesReadBackToTheSameBytes) {
  auto plain = Rows(3, 2, {{0.5, 1, 2, 3, 4}, {1.0 / 3, -0.0, 1e-300, 1e300, 0.1}});
  auto labelled =
      Rows(2, 0, {{1, 2}, {3, 4}, {5, 6}},
           {Labels({{"A", 1}, {"B", 2}}), TLabelList(), Labels({{"long-name_1", 0.123456789}})});
  auto part2 = Rows(1, 2, {{9, 0.25, -0.5}, {1, 2, 3}});
  auto inputsOnly = Rows(2, 0, {{1, 2}, {3, 4}});
  auto part2Labels = Rows(0, 1, {{0.125}, {4}}, {Labels({{"x", 0.5}}), Labels({{"y", 1}})});
  auto labelled2 = Rows(2, 0, {{1, 2}, {3, 4}}, {Labels({{"p", 1}}), Labels({{"q", 3}})});
  // No rows, 4 inputs and 1 output: only the header and the end tags are written.
  Data empty(0, 4, 1, false);
  struct Case {
    const char* name;
    Data* expected;
    Data* generated;
  };
  const Case cases[] = {
      {"values", plain.get(), nullptr},
      {"labels", labelled.get(), nullptr},
      {"part 2 only", nullptr, part2.get()},
      {"both parts", inputsOnly.get(), part2.get()},
      {"both parts, part 2 labelled", inputsOnly.get(), part2Labels.get()},
      {"both parts labelled", labelled2.get(), part2Labels.get()},
      {"part 1 labelled, part 2 values", labelled2.get(), part2.get()},
      {"no rows", &empty, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equality is of text: 1.0/3 is written with fifteen digits, read back as a nearby double and
    // written again as the same digits.
    const std::string text = Written(c.expected, c.generated);
    Loaded loaded = Load(text);
    ASSERT_EQ(loaded.result, FileTools::kSuccess);
    // A part is delivered exactly when it was written.
    EXPECT_EQ(loaded.expected != nullptr, c.expected != nullptr);
    EXPECT_EQ(loaded.generated != nullptr, c.generated != nullptr);
    EXPECT_EQ(Written(loaded.expected.get(), loaded.generated.get()), text);
  }
}

TEST(FilerRead, ReadDataHasAppendedRowsAndLabels) {
  // Two inputs and label lists for part 1, no part 2; "[A B=2]" gives A the value 1 and B the
  // value 2, and "[]" an empty list.
  Loaded loaded = Load(FileText(2, 2, -1, 0, 0, "1 2 [A B=2] 3 4 []"));
  ASSERT_EQ(loaded.result, FileTools::kSuccess);
  ASSERT_NE(loaded.expected, nullptr);
  EXPECT_EQ(loaded.generated, nullptr);
  const Data& data = *loaded.expected;
  EXPECT_EQ(data.MbrNdxRows, 2);
  EXPECT_EQ(data.MbrLngInputs, 2);
  EXPECT_EQ(data.MbrLngOutputs, 0);
  EXPECT_TRUE(data.MbrFlgLabels);
  EXPECT_EQ(data.MbrNdxDataRows, 2);
  // The read rows are appended from storage row 0, so the first row is 0 and the last 1.
  EXPECT_EQ(data.MbrNdxFirstRow, 0);
  EXPECT_EQ(data.MbrNdxLastRow, 1);
  EXPECT_EQ(data.GetInputDatum(1, 0), 3);
  EXPECT_EQ(data.GetInputDatum(1, 1), 4);
  ASSERT_EQ(data.GetLabels(0)->numLabels, 2);
  EXPECT_EQ(data.GetLabels(0)->labels[1].text, "B");
  EXPECT_EQ(data.GetLabels(0)->labels[1].value, 2);
  EXPECT_EQ(data.GetLabels(1)->numLabels, 0);
}

TEST(FilerRead, SeparatorsAndLayoutBetweenValues) {
  // Every layout below must read as these six values, 2 rows of 2 inputs and 1 output, and be
  // rewritten in this form.
  const std::string canonical = FileText(2, 2, 1, 0, 0, "0.5 -1   2 \n3 4   5 \n");
  const char* rows[] = {
      "0.5 -1 2 3 4 5",
      "0.5,-1,2,3,4,5",
      "0.5\t-1\t2\r\n3\t4\t5",
      "0.5 /* one */ -1 /* two /* nested */ */2 3,,4 5",
      "\n\n0.5\n-1\n2\n3\n4\n5\n\n",
      "0.5/**/-1\x01"
      "2\x7f"
      "3\xff"
      "4 +5",
      "5e-1 -1.0 2 3e0 .4e1 5x",
  };
  // Commas, tabs, CR LF, runs of newlines, nested comments, a few other bytes and empty fields
  // between commas all separate values; +5, 5e-1, 3e0 and .4e1 read as numbers, and the x after
  // the last 5 does not make the read fail.
  for (const char* rowText : rows) {
    SCOPED_TRACE(rowText);
    EXPECT_EQ(Rewritten(FileText(2, 2, 1, 0, 0, rowText)), canonical);
  }
  // Tags and end tags in any case, and a file without the format-version line.
  EXPECT_EQ(Rewritten("[dataset][ROWS=2][inputs=2][expectedoutputs=1][DATA]"
                      "0.5 -1 2 3 4 5[~data][~DATASET]/* trailing */\n"),
            canonical);
}

TEST(FilerRead, LabelsInAnyCase) {
  // The Labels value is matched without regard to case, and each spelling gives a labelled part
  // with no output columns and no part 2.
  for (const char* value : {"Labels", "LABELS", "labels", "lAbElS"}) {
    SCOPED_TRACE(value);
    Loaded loaded = Load(std::string("[DataSet][Rows=1][Inputs=1][ExpectedOutputs=") + value +
                         "][Data] 7 [A] [~Data][~DataSet]");
    ASSERT_EQ(loaded.result, FileTools::kSuccess);
    ASSERT_NE(loaded.expected, nullptr);
    EXPECT_TRUE(loaded.expected->MbrFlgLabels);
    EXPECT_EQ(loaded.expected->MbrLngOutputs, 0);
    EXPECT_EQ(loaded.generated, nullptr);
  }
}

TEST(FilerRead, LabelListsInReaderOrWriterPlacement) {
  // Part 1: one input and labels; part 2: one generated output and one error.
  const std::string mixedValues = FileText(2, 1, -1, 1, 1, "1   [A ]   5   6 \n2   []   7   8 \n");
  const char* placements[] = {
      "1 [A] 5 6  2 [] 7 8",  // as written: the list in place of the outputs
      "1 5 6 [A]  2 7 8 []",  // all values first, then the list
      "1 /* c */ [A] 5 6  2 7 8 /* c */ []",
  };
  // The list is taken where the writer puts it or after all the row's values, with comments
  // anywhere between.
  for (const char* rowText : placements) {
    SCOPED_TRACE(rowText);
    EXPECT_EQ(Rewritten(FileText(2, 1, -1, 1, 1, rowText)), mixedValues);
  }
  // Both parts labelled, with error values.
  const std::string bothLabelled = FileText(1, 1, -1, -1, 1, "1   [A ]   [B ]   7 \n");
  for (const char* rowText : {"1 [A] [B] 7", "1 7 [A] [B]", "1 [A] 7 [B]"}) {
    SCOPED_TRACE(rowText);
    EXPECT_EQ(Rewritten(FileText(1, 1, -1, -1, 1, rowText)), bothLabelled);
  }
  // A format-version header is invisible wherever an item is read: never a label list.
  const std::string partTwoLabelled = FileText(1, 1, 0, -1, 1, "1     [A ]   7 \n");
  // A version header among the row items is skipped for 1.0, 0.9 and 1, even where the label list
  // is due.
  for (const char* rowText : {"1 [FormatVersion = 1.0] 7 [A]", "1 [formatversion=0.9] [A] 7",
                              "1 [A] [FormatVersion = 1.0] 7", "1 /* c */ [FormatVersion=1] 7 [A]"}) {
    SCOPED_TRACE(rowText);
    EXPECT_EQ(Rewritten(FileText(1, 1, 0, -1, 1, rowText)), partTwoLabelled);
  }
  // A version of 1.1 among the rows is refused rather than skipped.
  EXPECT_EQ(ErrorOf([&] { Load(FileText(1, 1, 0, -1, 1, "1 [FormatVersion = 1.1] 7 [A]")); }),
            "Illegal Format Version");
  // A list where a value is due but the rest of the row does not follow it.
  EXPECT_EQ(ErrorOf([&] { Load(FileText(1, 1, -1, -1, 1, "1 7 [A] 8")); }), "Label list expected");
  // A lone slash where the list or the next value is due is refused as a failed number.
  EXPECT_EQ(ErrorOf([&] { Load(FileText(1, 1, -1, 1, 1, "1 / [A] 5 6")); }), "number-expected");
}

TEST(FilerRead, Errors) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Two rows of one input and one output: exactly four values must stand between the Data tags.
  const std::string head = "[DataSet][Rows=2][Inputs=1][ExpectedOutputs=1][Data]";
  const Case cases[] = {
      {"misplaced Inputs",
       "[DataSet][Rows=1][ExpectedOutputs=1][Inputs=1][Data] 1 2 [~Data][~DataSet]",
       "[DATA] expected"},
      {"bracket left open", "[DataSet][Rows=1][Inputs=1 ExpectedOutputs=1][Data]",
       "[DATA] expected"},
      {"no row count", "[DataSet][Inputs=1][ExpectedOutputs=1][Data] 1 2 [~Data][~DataSet]",
       "[ROWS = <integer>] expected"},
      {"no DataSet tag", "[Data]", "[DATASET] expected"},
      {"Labels for inputs", "[DataSet][Rows=1][Inputs=Labels][Data]", "No labels in inputs"},
      {"end tag before all rows", head + "1 2 [~Data][~DataSet]", "Token (number) expected"},
      {"end of file inside Data", head + "1 2 3", "Unexpected end of file"},
      {"a tag among the values", head + "1 2 [X] 4 [~Data][~DataSet]", "Token (number) expected"},
      {"a stray bracket", head + "1 2 ] 4 [~Data][~DataSet]", "Unexpected ']'"},
      {"a word for a value", head + "1 2 abc 4 [~Data][~DataSet]", "number-expected"},
      {"a special character", head + "1 2 3 = 4 [~Data][~DataSet]", "number-expected"},
      {"a lone slash", head + "1 2 3 / [~Data][~DataSet]", "number-expected"},
      {"unclosed comment", head + "1 2 3 /* 4", "Unexpected end of file during comment"},
      {"a value too many", head + "1 2 3 4 5 [~Data][~DataSet]", "End Tag expected"},
      {"no DataSet end tag", head + "1 2 3 4 [~Data]", "Unexpected end of file"},
      {"text after the file", head + "1 2 3 4 [~Data][~DataSet] 5", "End Tag expected"},
      {"wrong end tag", head + "1 2 3 4 [~DataSet]", "Unexpected End Tag"},
      {"a label list cut short", "[DataSet][Rows=1][Inputs=1][ExpectedOutputs=Labels][Data] 1 [A",
       "Unexpected end of file"},
      {"a label list missing at the end",
       "[DataSet][Rows=1][Inputs=1][ExpectedOutputs=Labels][Data] 1", "Unexpected end of file"},
      {"no label list",
       "[DataSet][Rows=1][Inputs=1][ExpectedOutputs=Labels][Data] 1 2 [~Data][~DataSet]",
       "Label list expected"},
      // Where a label list may stand in place of the values, an end tag is still a value.
      {"another block's end tag for an error value",
       "[DataSet][Inputs=0][ExpectedOutputs=0][GeneratedOutputs=Labels][Error=1][Rows=1][Data]"
       " [~c=2.5] [~Data] [~DataSet]",
       "Unexpected End Tag"},
      {"the Data end tag for an error value",
       "[DataSet][Inputs=0][GeneratedOutputs=Labels][Error=1][Rows=1][Data] [~Data] [~DataSet]",
       "Token (number) expected"},
      {"another block's end tag for an error value after a part-1 label list",
       "[DataSet][Inputs=0][ExpectedOutputs=Labels][Error=1][Rows=1][Data] [~c] [~Data][~DataSet]",
       "Unexpected End Tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTools tools;
    std::istringstream in(c.text);
    // `expected` starts holding a Data so that the check after the read shows a failure clears it
    // rather than leaving it as it was.
    auto expected = std::make_unique<Data>(1, 1, 1, false);
    std::unique_ptr<Data> generated;
    EXPECT_EQ(ErrorOf([&] { tools.ReadDataSets(in, expected, generated); }), c.message);
    EXPECT_EQ(expected, nullptr);  // nothing half-built comes back
  }
}

TEST(FilerRead, HugeCountsFailWithoutReservingMemory) {
  // Four values and the end tags: with one input and one output per row, the end tag stands where
  // the third row's first value is due.
  const std::string twoRows = "1 2 3 4 [~Data][~DataSet]";
  struct Case {
    const char* name;
    std::string header;
    std::string rows;
    std::string message;
  };
  // A huge count gives only the error met in the text, an end tag where a value is due or the end
  // of the input; counts of 2147483647, the largest int, sum and multiply far past that range.
  // Zero rows of huge width, and rows with no columns, need no values at all and succeed.
  const Case cases[] = {
      {"two billion rows", "[Rows=2000000000][Inputs=1][ExpectedOutputs=1]", twoRows,
       "Token (number) expected"},
      {"two billion rows, end of file", "[Rows=2000000000][Inputs=1][ExpectedOutputs=1]", "1 2 3 4",
       "Unexpected end of file"},
      {"columns whose product overflows",
       "[Rows=2147483647][Inputs=2147483647][ExpectedOutputs=2147483647]"
       "[GeneratedOutputs=2147483647][Error=2147483647]",
       twoRows, "Token (number) expected"},
      // The lists' "[" is a plain character, so the end tags read as two more
      // labels («~Data», «~DataSet») before the input runs out.
      {"labelled rows", "[Rows=2147483647][Inputs=0][ExpectedOutputs=Labels]",
       "[A] [B] [~Data] [~DataSet]", "Unexpected end of file"},
      {"labelled rows, end of file", "[Rows=2147483647][Inputs=0][ExpectedOutputs=Labels]",
       "[A] [B]", "Unexpected end of file"},
      {"no rows of huge width", "[Rows=0][Inputs=2147483647][ExpectedOutputs=2147483647]",
       "[~Data][~DataSet]", "(no error)"},
      {"many rows without any part", "[Rows=2147483647][Inputs=0]", "[~Data][~DataSet]",
       "(no error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTools tools;
    std::istringstream in("[DataSet]" + c.header + "[Data]" + c.rows);
    std::unique_ptr<Data> expected;
    std::unique_ptr<Data> generated;
    EXPECT_EQ(ErrorOf([&] { tools.ReadDataSets(in, expected, generated); }), c.message);
  }
  // A part of 2147483647 inputs and no rows is still built and returned with that width.
  Loaded wide = Load("[DataSet][Rows=0][Inputs=2147483647][Data][~Data][~DataSet]");
  ASSERT_NE(wide.expected, nullptr);
  EXPECT_EQ(wide.expected->MbrNdxRows, 0);
  EXPECT_EQ(wide.expected->MbrLngInputs, 2147483647);
}

TEST(FilerRead, PartTwoMakesReadDataSetRefuse) {
  // Inputs 2 with Error 1 gives a part 2 with one error value per row: the 3 after the two inputs.
  const std::string text = "[DataSet][Rows=1][Inputs=2][Error=1][Data] 1 2 3 [~Data][~DataSet]";
  Loaded both = Load(text);
  ASSERT_EQ(both.result, FileTools::kSuccess);
  ASSERT_NE(both.expected, nullptr);
  ASSERT_NE(both.generated, nullptr);
  EXPECT_EQ(both.expected->MbrLngInputs, 2);
  EXPECT_EQ(both.expected->MbrLngOutputs, 0);
  // As on writing, the error values are part 2's outputs and its generated outputs its inputs,
  // here none.
  EXPECT_EQ(both.generated->MbrLngInputs, 0);
  EXPECT_EQ(both.generated->MbrLngOutputs, 1);
  EXPECT_EQ(both.generated->GetOutputDatum(0, 0), 3);

  FileTools tools;
  std::istringstream in(text);
  std::unique_ptr<Data> expected;
  // The single-part reader refuses a file with a part 2 as kBadHeader but still hands back part 1.
  EXPECT_EQ(tools.ReadDataSet(in, expected), FileTools::kBadHeader);
  ASSERT_NE(expected, nullptr);  // part 1 is still delivered
  EXPECT_EQ(expected->GetInputDatum(0, 1), 2);

  std::istringstream one("[DataSet][Rows=1][Inputs=2][Data] 1 2 [~Data][~DataSet]");
  // A file with only part 1 reads with kSuccess, replacing the earlier part 1 held by the same
  // pointer.
  EXPECT_EQ(tools.ReadDataSet(one, expected), FileTools::kSuccess);
  EXPECT_EQ(expected->GetInputDatum(0, 0), 1);
}

// --- Block reader -----------------------------------------------------------------------

struct Block {
  int result = 0;
  int offset = 0;
  std::unique_ptr<Data> expected;
  std::unique_ptr<Data> generated;
};
// `offset` goes in as the position to start from and comes back as the position after the block;
// `rows` is the number of rows to read.
Block ReadBlock(const std::string& text, int offset, int rows) {
  FileTools tools;
  std::istringstream in(text);
  Block block;
  block.offset = offset;
  block.result = tools.ReadDataBlock(in, &block.offset, &rows, block.expected, block.generated);
  return block;
}

TEST(FilerBlock, SuccessiveBlocksReadSuccessiveRows) {
  auto data = Rows(1, 1, {{1, 10}, {2, 20}, {3, 30}});
  auto part2 = Rows(1, 0, {{-1}, {-2}, {-3}});
  // Part 1 has an input and an expected output, and part 2 an input written as a generated output,
  // so each row holds three values.
  const std::string text = Written(data.get(), part2.get());

  Block first = ReadBlock(text, 0, 2);
  ASSERT_EQ(first.result, FileTools::kSuccess);
  ASSERT_NE(first.expected, nullptr);
  ASSERT_NE(first.generated, nullptr);
  EXPECT_EQ(first.expected->MbrNdxRows, 2);
  EXPECT_EQ(first.expected->GetInputDatum(1, 0), 2);
  EXPECT_EQ(first.expected->GetOutputDatum(1, 0), 20);
  EXPECT_EQ(first.generated->GetInputDatum(1, 0), -2);
  // The offset counts from the character after "[Data]" to the separator after the last value.
  EXPECT_EQ(text.substr(text.find("[Data]") + 6, static_cast<std::size_t>(first.offset)),
            "\n1   10   -1   \n2   20   -2 ");

  // Starting from the first block's offset, the next call reads the third row into fresh parts
  // holding just that row.
  Block second = ReadBlock(text, first.offset, 1);
  ASSERT_EQ(second.result, FileTools::kSuccess);
  EXPECT_EQ(second.expected->MbrNdxRows, 1);
  EXPECT_EQ(second.expected->GetInputDatum(0, 0), 3);
  EXPECT_EQ(second.expected->GetOutputDatum(0, 0), 30);
  EXPECT_EQ(second.generated->GetInputDatum(0, 0), -3);

  // Past the last row the end tag stands where a value is due.
  EXPECT_EQ(ErrorOf([&] { ReadBlock(text, second.offset, 1); }), "Token (number) expected");
  // A negative offset is refused.
  EXPECT_EQ(ErrorOf([&] { ReadBlock(text, -1, 1); }), "Bad block offset");

  // Zero rows succeed with an empty part and leave the offset where it was.
  Block none = ReadBlock(text, 0, 0);
  ASSERT_EQ(none.result, FileTools::kSuccess);
  EXPECT_EQ(none.expected->MbrNdxRows, 0);
  EXPECT_EQ(none.offset, 0);
}

TEST(FilerBlock, LabelledPartsAreReadToo) {
  // Rows with no columns at all: each holds only its label list.
  auto labelled = Rows(0, 0, {{}, {}}, {Labels({{"A", 1}}), Labels({{"B", 2}})});
  const std::string text = Written(labelled.get(), nullptr);
  Block first = ReadBlock(text, 0, 1);
  ASSERT_EQ(first.result, FileTools::kSuccess);
  ASSERT_NE(first.expected, nullptr);
  EXPECT_TRUE(first.expected->MbrFlgLabels);
  EXPECT_EQ(first.expected->GetLabels(0)->labels[0].text, "A");
  // The second block starts after the first row's list.
  Block second = ReadBlock(text, first.offset, 1);
  EXPECT_EQ(second.expected->GetLabels(0)->labels[0].text, "B");
  EXPECT_EQ(second.expected->GetLabels(0)->labels[0].value, 2);
}

TEST(FilerBlock, FormatVersionHeaderBeforeARowValueIsNoLabelList) {
  const std::string text =
      "[DataSet][Rows=1][Inputs=1][GeneratedOutputs=Labels][Error=1][Data] 1 "
      "[FormatVersion = 1.0] 7 [A] [~Data][~DataSet]";
  Block block = ReadBlock(text, 0, 1);
  ASSERT_EQ(block.result, FileTools::kSuccess);
  ASSERT_NE(block.expected, nullptr);
  ASSERT_NE(block.generated, nullptr);
  EXPECT_EQ(block.expected->GetInputDatum(0, 0), 1);
  EXPECT_EQ(block.generated->GetOutputDatum(0, 0), 7);
  ASSERT_EQ(block.generated->GetLabels(0)->labels.size(), 1u);
  EXPECT_EQ(block.generated->GetLabels(0)->labels[0].text, "A");
  // The offset ends just after "[A]", so the version header inside the row lies within the block.
  EXPECT_EQ(text.substr(text.find("[Data]") + 6, static_cast<std::size_t>(block.offset)),
            " 1 [FormatVersion = 1.0] 7 [A]");
}

TEST(FilerBlock, HeaderMustGiveRows) {
  EXPECT_EQ(ErrorOf([] { ReadBlock("[DataSet][Inputs=1][Data] 1 [~Data][~DataSet]", 0, 1); }),
            "[ROWS = <integer>] expected");
  // The header's row count only has to be present; the caller's count is read.
  Block block = ReadBlock("[DataSet][Rows=0][Inputs=1][Data] 1 2 [~Data][~DataSet]", 0, 2);
  ASSERT_EQ(block.result, FileTools::kSuccess);
  EXPECT_EQ(block.expected->GetInputDatum(1, 0), 2);
  // The caller's count is used even past the file's rows: after the one row, the end tag stands
  // where the second value is due.
  EXPECT_EQ(
      ErrorOf([] { ReadBlock("[DataSet][Rows=1][Inputs=1][Data] 1 [~Data]", 0, 2000000000); }),
      "Token (number) expected");
}

// --- Probe ------------------------------------------------------------------------------

TEST(FilerProbe, Answers) {
  struct Case {
    const char* text;
    std::string answer;  // the structure's text, or the error message
  };
  // Data headers are answered with their counts as the header reader gives them (-1 for Labels, -1
  // rows when absent), a faulty data header with bad-header, a Network tag in any case with
  // network, and any other tag with its name; input that opens no tag, and Labels for inputs,
  // throw instead.
  const Case cases[] = {
      {"[DataSet][Rows=5][Inputs=2][ExpectedOutputs=Labels][Data]",
       "(data :rows 5 :inputs 2 :actual-outputs -1 :calc-outputs 0 :errors 0)"},
      {"[FormatVersion = 1.0]\n[dataset]\n[Inputs=1][GeneratedOutputs=labels][Error=3]",
       "(data :rows -1 :inputs 1 :actual-outputs 0 :calc-outputs -1 :errors 3)"},
      {"[DataSet][Rows=5][ExpectedOutputs=1][Inputs=2][Data]", "(error :type bad-header)"},
      {"[DataSet][Rows=5 Inputs=2]", "(error :type bad-header)"},
      {"[Network][NumberOfLayers = 3]", "network"},
      {"[NETWORK]", "network"},
      {"[NeuralNetwork]\n[NetworkType = Kohonen]\n",
       "(error :type unknown-header :header NeuralNetwork)"},
      {"/* c */ [Data]", "(error :type unknown-header :header Data)"},
      {"0.5", "start of block expected"},
      {"", "start of block expected"},
      {"[DataSet][Inputs=Labels]", "No labels in inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileTools tools;
    std::istringstream in(c.text);
    std::string answer;
    const std::string message = ErrorOf([&] {
      const auto result = tools.ProbeStream(in);
      ASSERT_NE(result, nullptr);
      answer = result->ToText();
    });
    // Thrown messages and answer texts are compared alike against the expected text.
    EXPECT_EQ(message == "(no error)" ? answer : message, c.answer);
  }
}

// --- Files --------------------------------------------------------------------------------

class FilerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory,
    // so each test gets its own, removed with its contents in TearDown.
    std::string pattern = ::testing::TempDir() + "filer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }

  static std::string Contents(const std::string& path) {
    // Read in binary mode so the comparison sees the bytes as written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// A FIFO whose reading end is held open, so that writers neither block nor fail.
  int OpenFifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening for reading without O_NONBLOCK would wait for a writer; the descriptor returned is
    // the reading end later handed to Drain.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  static std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The loop ends at end of file, once no writer is left, or, the descriptor being non-blocking,
    // when read fails with nothing buffered; it takes only what the pipe already holds.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
  }

  std::string dir_;
  // One FileTools per test, so WriteFailure reflects only that test's calls.
  FileTools tools_;
};

TEST_F(FilerFiles, SaveAndLoadThroughTheDisk) {
  auto data = Rows(2, 1, {{0.5, 1, 2}, {1.0 / 3, 4, 5}}, {});
  const std::string file = Path("set.dat");
  // The saved file matches the string writer's text byte for byte, and loading it writes the same
  // text again.
  ASSERT_EQ(tools_.SaveDataSet(file.c_str(), data.get(), nullptr), FileTools::kSuccess);
  EXPECT_EQ(Contents(file), Written(data.get(), nullptr));

  std::unique_ptr<Data> loaded;
  ASSERT_EQ(tools_.LoadDataSet(file.c_str(), loaded), FileTools::kSuccess);
  EXPECT_EQ(Written(loaded.get(), nullptr), Contents(file));

  // The three writing steps give the same file.
  const std::string steps = Path("steps.dat");
  // The header counts go in the order inputs, expected outputs, generated outputs, error values,
  // rows, as ReadDataSetHeader returns them.
  EXPECT_EQ(tools_.WriteDataSetHeader(steps.c_str(), 2, 1, 0, 0, 2), FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteDataRows(steps.c_str(), data.get(), nullptr), FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteDataSetEnd(steps.c_str()), FileTools::kSuccess);
  EXPECT_EQ(Contents(steps), Contents(file));

  int offset = 0;
  int rows = 1;
  std::unique_ptr<Data> block;
  // The same offset variable carries over from call to call, so the second call reads the second
  // row: second input 1, then 4.
  ASSERT_EQ(tools_.LoadDataBlock(file.c_str(), &offset, &rows, block), FileTools::kSuccess);
  EXPECT_EQ(block->GetInputDatum(0, 1), 1);
  ASSERT_EQ(tools_.LoadDataBlock(file.c_str(), &offset, &rows, block), FileTools::kSuccess);
  EXPECT_EQ(block->GetInputDatum(0, 1), 4);

  // ProbeFile answers from the file's header as ProbeStream does for a stream.
  const auto probe = tools_.ProbeFile(file.c_str());
  EXPECT_EQ(probe->ToText(),
            "(data :rows 2 :inputs 2 :actual-outputs 1 :calc-outputs 0 :errors 0)");
}

// The header step replaces the file whole as every result file is replaced (through a link,
// keeping the mode); the rows and the end are appended to it in place.
TEST_F(FilerFiles, TheThreeWritingStepsReplaceThenAppend) {
  auto data = Rows(2, 1, {{0.5, 1, 2}, {1.0 / 3, 4, 5}}, {});
  const std::string whole = Path("whole.dat");
  ASSERT_EQ(tools_.SaveDataSet(whole.c_str(), data.get(), nullptr), FileTools::kSuccess);
  const std::string target = Path("target.dat");
  const std::string link = Path("link.dat");
  // The target's old text is longer than the new header, so a header written over it in place
  // would leave its tail behind.
  std::ofstream(target) << "previous content, longer than the header of the new one";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  std::filesystem::create_symlink("target.dat", link);

  // A refused row count leaves the target untouched.
  EXPECT_EQ(tools_.WriteDataSetHeader(link.c_str(), 2, 1, 0, 0, -1), FileTools::kBadRows);
  EXPECT_EQ(Contents(target), "previous content, longer than the header of the new one");
  EXPECT_EQ(tools_.WriteDataSetHeader(link.c_str(), 2, 1, 0, 0, 2), FileTools::kSuccess);
  const std::string header = Contents(whole).substr(0, Contents(whole).find("0.5"));
  // The target now holds the header alone: the old text is gone and the link still leads to it.
  EXPECT_EQ(Contents(target), header);
  EXPECT_EQ(tools_.WriteDataRows(link.c_str(), data.get(), nullptr), FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteDataSetEnd(link.c_str()), FileTools::kSuccess);
  EXPECT_EQ(Contents(target), Contents(whole));
  // The link remains a link, and the target keeps its 0600 mode after being replaced.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Appending creates a missing file, as it always did.
  const std::string fresh = Path("fresh.dat");
  EXPECT_EQ(tools_.WriteDataSetEnd(fresh.c_str()), FileTools::kSuccess);
  EXPECT_EQ(Contents(fresh), "[~Data]\n\n[~DataSet]\n");
}

TEST_F(FilerFiles, MissingFiles) {
  const std::string missing = Path("missing.dat");
  // Both pointers start filled, and a missing file must leave them as they were.
  auto keep = std::make_unique<Data>(1, 1, 1, false);
  Data* const kept = keep.get();
  std::unique_ptr<Data> generated = std::make_unique<Data>(1, 1, 1, false);
  EXPECT_EQ(tools_.LoadDataSets(missing.c_str(), keep, generated), FileTools::kCannotOpen);
  EXPECT_EQ(keep.get(), kept);  // left as they were
  EXPECT_NE(generated, nullptr);
  EXPECT_EQ(tools_.LoadDataSet(missing.c_str(), keep), FileTools::kCannotOpen);
  int offset = 0;
  int rows = 1;
  EXPECT_EQ(tools_.LoadDataBlock(missing.c_str(), &offset, &rows, keep), FileTools::kCannotOpen);
  EXPECT_EQ(keep.get(), kept);
  // ProbeFile reports a file it cannot read in its answer instead of throwing.
  EXPECT_EQ(tools_.ProbeFile(missing.c_str())->ToText(), "(error :type file-read-error)");
}

TEST_F(FilerFiles, FailedWritesAreReported) {
  auto data = Rows(1, 0, {{1}, {2}});
  auto other = Rows(1, 0, {{1}, {2}, {3}});
  const std::string noDir = Path("no/such/dir.dat");
  // /dev/full can be opened but fails each write for lack of space, while a path in a missing
  // directory fails to open; WriteFailure then holds the system's error text.
  const std::pair<std::string, const char*> files[] = {
      {"/dev/full", "No space left on device"}, {noDir, "No such file or directory"}};
  for (const auto& [file, reason] : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(tools_.SaveDataSet(file.c_str(), data.get(), nullptr), FileTools::kWriteFailed);
    EXPECT_EQ(tools_.WriteFailure(), reason);
    EXPECT_EQ(tools_.WriteDataSetHeader(file.c_str(), 1, 0, 0, 0, 2), FileTools::kWriteFailed);
    EXPECT_EQ(tools_.WriteFailure(), reason);
    EXPECT_EQ(tools_.WriteDataRows(file.c_str(), data.get(), nullptr), FileTools::kWriteFailed);
    EXPECT_EQ(tools_.WriteFailure(), reason);
    EXPECT_EQ(tools_.WriteDataSetEnd(file.c_str()), FileTools::kWriteFailed);
    EXPECT_EQ(tools_.WriteFailure(), reason);
  }
  // A successful save clears the last failure text.
  EXPECT_EQ(tools_.SaveDataSet(Path("fine.dat").c_str(), data.get(), nullptr),
            FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteFailure(), "");
  // Row count faults come first and leave no file behind.
  const std::string unequal = Path("unequal.dat");
  EXPECT_EQ(tools_.SaveDataSet(unequal.c_str(), data.get(), other.get()), FileTools::kBadRows);
  EXPECT_EQ(tools_.SaveDataSet(unequal.c_str(), nullptr, nullptr), FileTools::kBadRows);
  EXPECT_EQ(tools_.WriteDataSetHeader(unequal.c_str(), 1, 0, 0, 0, -1), FileTools::kBadRows);
  EXPECT_EQ(tools_.WriteDataRows(unequal.c_str(), data.get(), other.get()), FileTools::kBadRows);
  // The refused calls checked the row counts before opening anything, so no file was created.
  EXPECT_FALSE(std::filesystem::exists(unequal));
}

TEST_F(FilerFiles, PipesReceiveTheWholeFile) {
  auto data = Rows(2, 1, {{0.5, 1, 2}, {3, 4, 5}});
  // The text a pipe receives must equal the string writer's text.
  const std::string whole = Written(data.get(), nullptr);

  const std::string fifo = Path("pipe");
  int fd = OpenFifo(fifo);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tools_.SaveDataSet(fifo.c_str(), data.get(), nullptr), FileTools::kSuccess);
  EXPECT_EQ(Drain(fd), whole);

  const std::string fifo2 = Path("pipe2");
  fd = OpenFifo(fifo2);
  ASSERT_GE(fd, 0);
  // The three steps through a pipe deliver the same bytes as one save.
  EXPECT_EQ(tools_.WriteDataSetHeader(fifo2.c_str(), 2, 1, 0, 0, 2), FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteDataRows(fifo2.c_str(), data.get(), nullptr), FileTools::kSuccess);
  EXPECT_EQ(tools_.WriteDataSetEnd(fifo2.c_str()), FileTools::kSuccess);
  EXPECT_EQ(Drain(fd), whole);
}

}  // namespace
}  // namespace kartlo
