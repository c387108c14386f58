#include "Driver/TrainingInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kartlo {
namespace {

/// Texts as inputs in memory, seekable (or not), named "in1", "in2", ...
class Inputs {
 public:
  explicit Inputs(const std::vector<std::string>& texts, bool seekable = true) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      streams_.push_back(std::make_unique<std::istringstream>(texts[k]));
      TTrainingSource source;
      source.name = "in" + std::to_string(k + 1);
      source.stream = streams_.back().get();
      source.size = texts[k].size();
      source.seekable = seekable;
      sources_.push_back(source);
    }
  }
  const std::vector<TTrainingSource>& Sources() const { return sources_; }

 private:
  std::vector<std::unique_ptr<std::istringstream>> streams_;
  std::vector<TTrainingSource> sources_;
};

/// The values of rows, a missing one as "NA", one row per line.
std::string Text(const TRowMatrix& rows) {
  std::ostringstream text;
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    for (int j = 0; j < rows.Columns(); ++j) {
      const double v = rows.Row(r)[j];
      text << (j > 0 ? " " : "");
      if (std::isnan(v)) {
        text << "NA";
      } else {
        text << v;
      }
    }
    text << '\n';
  }
  return text.str();
}

/// The rows of every share of `processes`, one after the other.
std::string Shares(const std::vector<std::string>& texts, const TDelimitedOptions& options,
                   int processes, int* columns = nullptr) {
  std::string all;
  for (int rank = 0; rank < processes; ++rank) {
    Inputs inputs(texts);
    TRowMatrix rows;
    ReadTrainingRows(inputs.Sources(), options, rank, processes, rows);
    if (columns != nullptr) *columns = rows.Columns();
    all += Text(rows);
  }
  return all;
}

// Every split of the inputs' bytes among processes gives every row once, in order: each line
// to the process holding its first byte, the header line to none, whatever the line ends,
// blank lines, quotes, a byte order mark or a last line without its end.
TEST(ReadTrainingRows, SharesTakeEveryRowOnceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    TDelimitedOptions options;
    std::string rows;
    int columns;
  };
  TDelimitedOptions dropId;
  dropId.drop = "id";
  TDelimitedOptions labelLast;
  labelLast.label = "3";
  const Case cases[] = {
      {"header detected", {"a,b\n1,2\n3,4\n5,6\n7,8\n"}, {}, "1 2\n3 4\n5 6\n7 8\n", 2},
      {"no header, crlf, no last end", {"1;2\r\n3;4\r\n\r\n5;6"}, {}, "1 2\n3 4\n5 6\n", 2},
      {"blank lines before the header, a byte order mark",
       {"\xEF\xBB\xBF\n\n  \nid,x\n7,0.5\n8,NA\n9,\n"}, dropId, "0.5\nNA\nNA\n", 1},
      {"quoted fields and a label", {"1,2,\"a, b\"\n3,4,\"c\"\"d\"\n"}, labelLast, "1 2\n3 4\n", 2},
      {"shards with their headers, an empty one",
       {"a\tb\n1\t2\n3\t4\n", "", "a\tb\n5\t6\n", "a\tb\n"}, {}, "1 2\n3 4\n5 6\n", 2},
      {"data set files",
       {"[DataSet]\n[Rows = 3]\n[Inputs = 2]\n[Data]\n1 2\n3 nan\n5 6\n[~Data]\n[~DataSet]\n",
        "  \n", "/* c */ [DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n7 inf\n[~Data]\n[~DataSet]\n"},
       {}, "1 2\n3 NA\n5 6\n7 NA\n", 2},
      {"nothing at all", {"", "\n \n"}, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int processes = 1; processes <= 7; ++processes) {
      SCOPED_TRACE(processes);
      int columns = -1;
      EXPECT_EQ(Shares(c.texts, c.options, processes, &columns), c.rows);
      EXPECT_EQ(columns, c.columns);
    }
    // Read once from its start to its end, as standard input is.
    Inputs once(c.texts, false);
    TRowMatrix rows;
    ReadTrainingRows(once.Sources(), c.options, 0, 1, rows);
    EXPECT_EQ(Text(rows), c.rows);
  }
}

// A process's share of a file of many lines: line numbers in messages count from the start
// of the file, whichever process finds the fault; with several faults, the first process
// with one tells its first.
TEST(ReadTrainingRows, FaultsAreToldWithTheirLineInTheFile) {
  // Line r + 2 holds row r; rows 250 and 280 are bad.
  std::string bad = "id,a,b\n";
  for (int r = 0; r < 300; ++r) {
    bad += std::to_string(r) + "," + (r == 250 || r == 280 ? std::string("x") : std::to_string(r % 7)) +
           ",1.5\n";
  }
  TDelimitedOptions options;
  options.drop = "id";
  for (int processes : {1, 2, 3, 5}) {
    SCOPED_TRACE(processes);
    bool told = false;
    for (int rank = 0; rank < processes && !told; ++rank) {
      Inputs inputs({bad});
      TRowMatrix rows;
      try {
        ReadTrainingRows(inputs.Sources(), options, rank, processes, rows);
      } catch (const TTrainingInputError& e) {
        told = true;
        EXPECT_EQ(e.file, "in1");
        EXPECT_EQ(e.line, 252);
        EXPECT_STREQ(e.what(), "column 2 ('a') holds 'x', not a number");
      }
    }
    EXPECT_TRUE(told);
  }
}

// The format of an input is told as every program tells it (SOM_PAK data, a byte order mark
// before a data set, a column of whole numbers), or as --from forces, on any number of
// processes.
TEST(ReadTrainingRows, EveryDataFormatIsToldAsEveryProgramTellsIt) {
  const std::string dataSet = "[DataSet]\n[Rows = 2]\n[Inputs = 2]\n[Data]\n1 2\n3 4\n[~Data]\n[~DataSet]\n";
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::optional<TFileFormat> format;
    std::string rows;
  };
  const Case cases[] = {
      {"SOM_PAK data", {"2\n# c\n1 2 a\nx 4 b weight=2\n5 6\n"}, std::nullopt, "1 2\nNA 4\n5 6\n"},
      {"SOM_PAK data in two files", {"2\n1 2\n", "2\n3 4 a\n"}, std::nullopt, "1 2\n3 4\n"},
      {"a data set after a byte order mark", {"\xEF\xBB\xBF" + dataSet}, std::nullopt, "1 2\n3 4\n"},
      {"SOM_PAK data after a byte order mark", {"\xEF\xBB\xBF" "2\n1 2 a\n"}, std::nullopt, "1 2\n"},
      {"one column of whole numbers", {"1\n5\n7\n"}, std::nullopt, "1\n5\n7\n"},
      {"the same forced to be SOM_PAK data", {"1\n5\n7\n"}, TFileFormat::kSomPakData, "5\n7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [processes, seekable] : {std::pair{1, false}, {1, true}, {2, true}, {3, true}}) {
      std::string all;
      for (int rank = 0; rank < processes; ++rank) {
        Inputs inputs(c.texts, seekable);
        TRowMatrix rows;
        try {
          ReadTrainingRows(inputs.Sources(), {}, rank, processes, rows, c.format);
        } catch (const TTrainingInputError& e) {
          ADD_FAILURE() << e.file << ":" << e.line << ": " << e.what();
        }
        all += Text(rows);
      }
      EXPECT_EQ(all, c.rows) << processes << " processes";
    }
  }
}

TEST(ReadTrainingRows, InputsThatCannotBeTrainedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    TDelimitedOptions options;
    std::string file;
    long line;
    std::string message;
  };
  TDelimitedOptions label;
  label.label = "c";
  TDelimitedOptions all;
  all.drop = "1,2";
  TDelimitedOptions header;
  header.header = true;
  const Case cases[] = {
      {"text value", {"a,b\n1,2\n3,four\n"}, {}, "in1", 3, "column 2 ('b') holds 'four', not a number"},
      {"not finite", {"1,2\n3,1e999\n"}, {}, "in1", 2, "column 2 holds '1e999', which is not finite"},
      {"field count", {"a,b\n1,2\n3\n"}, {}, "in1", 3, "1 field where the first line has 2"},
      {"shard header", {"a,b\n1,2\n", "a,c\n3,4\n"}, {}, "in2", 1,
       "the header line differs from the one of in1"},
      {"shard fields", {"a,b\n1,2\n", "a,b,c\n3,4,5\n"}, {}, "in2", 1, "3 fields where in1 has 2"},
      {"no such column", {"a,b\n1,2\n"}, label, "in1", 1, "--label: no column is named 'c'"},
      {"no values", {"1,2\n"}, all, "in1", 1,
       "no column holds values (--label and --drop name them all)"},
      {"kinds mixed", {"1,2\n", "[DataSet]\n[Rows = 0]\n[Inputs = 2]\n[Data]\n[~Data]\n[~DataSet]\n"},
       {}, "in2", 0, "a data set file, where in1 is delimited text"},
      {"options for a data set",
       {"[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n1 2\n[~Data]\n[~DataSet]\n"}, header, "in1", 0,
       "a data set file: --label, --drop, --header, --no-header and --delimiter are for delimited "
       "text"},
      {"SOM_PAK data of other dimensions", {"2\n1 2\n", "3\n1 2 3\n"}, {}, "in2", 1,
       "vectors of 3 components where the first input's have 2"},
      {"SOM_PAK data and text", {"2\n1 2\n", "1,2\n"}, {}, "in2", 0,
       "delimited text, where in1 is SOM_PAK data"},
      {"a short SOM_PAK vector", {"2\n1 2\n3\n"}, {}, "in1", 3,
       "a vector of 1 components where the header gives 2"},
      {"options for SOM_PAK data", {"2\n1 2\n"}, header, "in1", 0,
       "SOM_PAK data: --label, --drop, --header, --no-header and --delimiter are for delimited text"},
      {"a map", {"2 rect 1 1 bubble\n1 2\n"}, {}, "in1", 0, "a sompak-codebook file, not data to train on"},
      {"data sets of other widths",
       {"[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n1 2\n[~Data]\n[~DataSet]\n",
        "[DataSet]\n[Rows = 1]\n[Inputs = 3]\n[Data]\n1 2 3\n[~Data]\n[~DataSet]\n"},
       {}, "in2", 4, "3 input columns where the rows read before have 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool seekable : {true, false}) {
      Inputs inputs(c.texts, seekable);
      TRowMatrix rows;
      try {
        ReadTrainingRows(inputs.Sources(), c.options, 0, 1, rows);
        ADD_FAILURE() << "accepted";
      } catch (const TTrainingInputError& e) {
        EXPECT_EQ(e.file, c.file);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
  // With more than one process every input must be seekable.
  Inputs once({"1,2\n"}, false);
  TRowMatrix rows;
  try {
    ReadTrainingRows(once.Sources(), {}, 1, 2, rows);
    ADD_FAILURE() << "accepted";
  } catch (const TTrainingInputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "not a file: with more than one process every input is read in parts, which takes "
              "a regular file");
  }
}

}  // namespace
}  // namespace kartlo
