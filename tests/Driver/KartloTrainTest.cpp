#include "Parallel/ThreadCount.h"
#include "Driver/KartloTrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/Kartlo.h"
#include "Driver/TestFiles.h"
#include "Support/TThreadGroup.h"
#include "FileHandler/FileTools.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

using namespace testfiles;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

constexpr const char* kTry = "Try 'kartlo-train --help' for more information.\n";

/// `rows` rows of `columns` values in a few clusters, as a data set file; every `gap`-th row
/// (when gap > 0) misses its second value, and `empty` rows miss every value.
std::string DataSetText(int rows, int columns, int gap = 0, int empty = 0) {
  TSeededRandom random(77);
  std::string text = "[DataSet]\n[Rows = " + std::to_string(rows + empty) + "]\n[Inputs = " +
                     std::to_string(columns) + "]\n[ExpectedOutputs = Labels]\n[Data]\n";
  for (int r = 0; r < rows; ++r) {
    const int cluster = static_cast<int>(random.Below(4));
    for (int j = 0; j < columns; ++j) {
      if (gap > 0 && r % gap == 0 && j == 1) {
        text += "nan ";
        continue;
      }
      text += std::to_string(cluster * (j % 2 == 0 ? 1.0 : -0.5) + 0.3 * random.Uniform()) + " ";
    }
    text += "  [c" + std::to_string(cluster) + " ]\n";
  }
  for (int r = 0; r < empty; ++r) {
    for (int j = 0; j < columns; ++j) text += "nan ";
    text += "  [none ]\n";
  }
  return text + "[~Data]\n[~DataSet]\n";
}

class KartloTrain : public ScratchDirTest {
 protected:
  KartloTrain() : ScratchDirTest("kartlo-train-") {}

  Outcome Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), "kartlo-train");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunKartloTrain(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, out.str(), err.str()};
  }

  std::string Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name).string();
  }
};

TEST_F(KartloTrain, UsageErrors) {
  const std::string data = Put("in.dat", DataSetText(10, 2));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "DATA is required"},
      {{data, "--grid", "4x4"}, "--output is required"},
      {{data, "-o", "m.net"}, "--grid is required"},
      {{data, "-o", "m.net", "--grid", "20y20"},
       "--grid: expected sizes such as 20x20 or 8x8x4, not '20y20'"},
      {{data, "-o", "m.net", "--grid", "4x"}, "--grid: expected sizes such as 20x20 or 8x8x4, not '4x'"},
      {{data, "-o", "m.net", "--grid", "0x5"}, "--grid: every grid size must be at least 1"},
      {{data, "-o", "m.net", "--grid", "5000x5000"},
       "--grid: a grid may have at most 2097152 nodes"},
      {{data, "-o", "m.net", "--grid", "1449x1449"},
       "--grid: a grid may have at most 2097152 nodes"},
      {{data, "-o", "m.net", "--grid", "99999999999999999999"},
       "--grid: a grid may have at most 2097152 nodes"},
      {{data, "-o", "m.net", "--grid", "4", "--mode", "fast"}, "--mode: fast not in {batch,online}"},
      {{data, "-o", "m.net", "--grid", "4", "--radius", "0"},
       "--radius: expected positive numbers START[:END], not '0'"},
      {{data, "-o", "m.net", "--grid", "4", "--radius", "3:x"},
       "--radius: expected positive numbers START[:END], not '3:x'"},
      {{data, "-o", "m.net", "--grid", "4", "--radius", "inf"},
       "--radius: expected positive numbers START[:END], not 'inf'"},
      {{data, "-o", "m.net", "--grid", "4", "--mode", "online", "--rate", "2"},
       "--rate: expected numbers above 0 and at most 1, START[:END], not '2'"},
      {{data, "-o", "m.net", "--grid", "4", "--rate", "0.1"},
       "--rate: only online training has a learning rate"},
      {{data, "-o", "m.net", "--grid", "4", "--epochs", "0"},
       "--epochs: Value 0 not in range 1 to 1000000"},
      {{data, "-o", "m.net", "--grid", "4", "--threads", "1025"},
       "--threads: Value 1025 not in range 0 to 1024"},
      {{data, "-o", "m.net", "--grid", "4", "--from", "network"},
       "--from: network is a map format; DATA is data"},
      {{data, "-o", "m.net", "--grid", "4", "--from", "xml"}, "--from: unknown format 'xml'"},
      {{data, "-o", "m.net", "--grid", "4", "--init", "pca"}, "--init: pca is not linear, random or a map file"},
      {{data, "-o", "-", "--grid", "4", "--report", "-"},
       "--report: the map already goes to standard output"},
      {{data, "-o", "m.net", "--grid", "4", "--header", "--no-header"},
       "--header excludes --no-header"},
      {{data, "-o", "m.net", "--grid", "4", "--delimiter", "ab"},
       "--delimiter: the delimiter is one character (not a quote or a line end), 'tab' or 'space'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = Run(c.args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "kartlo-train: " + c.message + "\n" + kTry);
  }
  EXPECT_FALSE(fs::exists(Path("m.net")));
}

// A map whose file no reader would take (its inputs and nodes together above the limit) is
// refused once the rows tell the inputs, before any training; one within it is not.
TEST_F(KartloTrain, MapsTooLargeForTheirFileAreRefused) {
  std::string row;
  for (int j = 0; j < 449; ++j) row += (j > 0 ? "," : "") + std::to_string(j % 5);
  const std::string data = Put("wide.csv", row + "\n" + row + "\n");
  const Outcome got =
      Run({data, "--no-header", "-o", Path("m.net").string(), "--grid", "1448x1448"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "kartlo-train: a map's nodes and inputs may number at most 2097152 "
                     "together, not 2097153\n");
  EXPECT_FALSE(fs::exists(Path("m.net")));
}

TEST_F(KartloTrain, InputThatCannotBeTrainedOn) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  ///< after the file's name
  };
  const Case cases[] = {
      {"no rows", "[DataSet]\n[Rows = 0]\n[Inputs = 2]\n[Data]\n[~Data]\n[~DataSet]\n",
       ": the data set has no rows"},
      {"no input columns",
       "[DataSet]\n[Rows = 1]\n[Inputs = 0]\n[ExpectedOutputs = 1]\n[Data]\n4\n[~Data]\n[~DataSet]\n",
       ":5: the data set has no input columns"},
      {"bad value", "[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n1 x\n[~Data]\n[~DataSet]\n",
       ":5: number-expected"},
      {"delimited text without values", "a,b\n1,x\n", ":2: column 2 ('b') holds 'x', not a number"},
      {"SOM_PAK data of a short vector", "2\n1 2\n3\n", ":3: a vector of 1 components where the header gives 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = Put("in.dat", c.text);
    const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "3x3"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "kartlo-train: " + data + c.message + "\n");
    EXPECT_FALSE(fs::exists(Path("m.net")));
  }
  const std::string missing = Path("missing.dat").string();
  const Outcome got = Run({missing, "-o", Path("m.net").string(), "--grid", "3x3"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "kartlo-train: " + missing + ": cannot open (No such file or directory)\n");
  const Outcome dir = Run({dir_.string(), "-o", Path("m.net").string(), "--grid", "3x3"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "kartlo-train: " + dir_.string() + ": cannot open (Is a directory)\n");
}

// The system's reason comes with the name, for the map and for the report, whether the file
// cannot be created or its text cannot be written.
TEST_F(KartloTrain, ResultsThatCannotBeWritten) {
  const std::string data = Put("in.dat", DataSetText(20, 2));
  const std::string nowhere = Path("no/such/dir/m.net").string();
  fs::create_directory(Path("dir"));
  struct Case {
    std::string name;
    std::string reason;
  };
  std::vector<Case> cases = {{nowhere, "No such file or directory"},
                             {Path("dir").string(), "Is a directory"}};
  if (fs::exists("/dev/full")) cases.push_back({"/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = Run({data, "-o", c.name, "--grid", "3x3"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "kartlo-train: " + c.name + ": cannot write: " + c.reason + "\n");
    got = Run({data, "-o", Path("m.net").string(), "--grid", "3x3", "--report", c.name});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "kartlo-train: " + c.name + ": cannot write: " + c.reason + "\n");
    // A report that cannot be created stops the run before the map is written.
    if (c.name != "/dev/full") {
      EXPECT_FALSE(fs::exists(Path("m.net")));
    }
    fs::remove(Path("m.net"));
  }
}

// A report that would replace the map is refused before anything is read: the same name, the
// same file by another path, a link to it, or two names of standard output.
TEST_F(KartloTrain, AReportThatNamesTheMapIsRefused) {
  const std::string data = Put("in.dat", DataSetText(20, 2));
  const std::string map = Put("m.net", "kept\n");
  fs::create_symlink(map, Path("link.net"));
  fs::create_hard_link(map, Path("hard.net"));
  fs::create_directory(Path("sub"));
  struct Case {
    std::string output, report, message;
  };
  const std::string same = "--report: the map already goes to '" + map + "'";
  const Case cases[] = {
      {map, map, same},
      {map, Path("sub/../m.net").string(), same},
      {map, Path("link.net").string(), same},
      {map, Path("hard.net").string(), same},
      {Path("new.net").string(), Path("sub/../new.net").string(),
       "--report: the map already goes to '" + Path("new.net").string() + "'"},
      {"-", "/dev/stdout", "--report: the map already goes to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const Outcome got = Run({data, "-o", c.output, "--grid", "3x3", "--report", c.report});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "kartlo-train: " + c.message + "\n" + kTry);
    EXPECT_EQ(ReadFile(Path("m.net")), "kept\n");
    EXPECT_FALSE(fs::exists(Path("new.net")));
  }
}

// A seed is a whole number from 0 to 2^64 - 1 in digits; anything else is a usage error, and
// the largest seed is taken.
TEST_F(KartloTrain, WhatIsNotASeedIsRefused) {
  const std::string data = Put("in.dat", DataSetText(20, 2));
  for (const std::string seed : {"-1", "18446744073709551616", "99999999999999999999999", "",
                                  "1.5", "+1", " 1", "0x10", "1e3"}) {
    SCOPED_TRACE(seed);
    const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "3x3", "--seed", seed});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "kartlo-train: --seed: expected a whole number from 0 to "
                       "18446744073709551615, not '" + seed + "'\n" + kTry);
    EXPECT_FALSE(fs::exists(Path("m.net")));
  }
  const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "3x3", "--init",
                           "random", "--seed", "18446744073709551615"});
  EXPECT_EQ(got.status, 0) << got.err;
}

// Rows of which none can be placed on a map train nothing: refused as data without rows is,
// in both modes, whether the rows miss every value or hold values too large to measure.
TEST_F(KartloTrain, DataWithoutAUsableRowIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* option;
  };
  const Case cases[] = {
      {"every value missing", DataSetText(0, 3, 0, 5), "--init=linear"},
      {"values too large", "[DataSet]\n[Rows = 2]\n[Inputs = 2]\n[Data]\n1e300 -1e300\n"
                           "-1e300 1e300\n[~Data]\n[~DataSet]\n", "--init=random"},
      {"missing in delimited text", "a,b\n,\nNA,NA\n", "--header"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"batch", "online"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      const std::string data = Put("in.dat", c.text);
      const Outcome got =
          Run({data, "-o", Path("m.net").string(), "--grid", "3x3", "--mode", mode, c.option});
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, "kartlo-train: " + data +
                             ": every row was left out: no value, or values too large to "
                             "measure\n");
      EXPECT_FALSE(fs::exists(Path("m.net")));
    }
  }
}

// A trained map is a network file that Kartlo applies: a Kohonen map of the grid's shape and
// the data's width. Success prints nothing.
TEST_F(KartloTrain, WritesAMapThatKartloApplies) {
  const std::string data = Put("in.dat", DataSetText(200, 3));
  for (const char* mode : {"batch", "online"}) {
    SCOPED_TRACE(mode);
    const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "4x3x2", "--mode", mode});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    FileTools tools;
    const std::string mapFile = Path("m.net").string();
    const std::unique_ptr<TBasicNetwork> network = tools.LoadNetwork(mapFile.c_str());
    auto* map = dynamic_cast<TKohonenNetwork*>(network.get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dimensions, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(map->layers[1]->numNeurons, 3);
    EXPECT_EQ(map->layers[2]->numNeurons, 24);
    std::istringstream in;
    std::ostringstream out, err;
    const std::string coordinates = Path("coordinates.dat").string();
    const char* argv[] = {"Kartlo", mapFile.c_str(), data.c_str(), coordinates.c_str()};
    EXPECT_EQ(kartlo::RunKartlo(4, argv, in, out, err), 0) << out.str() << err.str();
  }
}

// The same data and options give the same map file, to the byte, on 1, 2 and 3 threads: for
// batch and online training, with values missing, both neighbourhoods and both starts.
TEST_F(KartloTrain, SameMapFileForAnyThreadCount) {
  const std::string data = Put("in.dat", DataSetText(20000, 4, 7));
  const std::vector<std::vector<std::string>> options = {
      {"--epochs", "4"},
      {"--epochs", "3", "--neighbourhood", "bubble", "--init", "random", "--seed", "9"},
      {"--mode", "online", "--epochs", "1", "--rate", "0.2:0.02"},
  };
  for (const std::vector<std::string>& extra : options) {
    SCOPED_TRACE(testing::PrintToString(extra));
    std::string first;
    for (const char* threads : {"1", "2", "3"}) {
      std::vector<std::string> args = {data, "-o", Path("m.net").string(), "--grid", "8x6",
                                       "--threads", threads};
      args.insert(args.end(), extra.begin(), extra.end());
      const Outcome got = Run(args);
      ASSERT_EQ(got.status, 0) << got.err;
      const std::string map = ReadFile(Path("m.net"));
      if (first.empty()) {
        first = map;
        ASSERT_NE(first.find("[NetworkType = Kohonen]"), std::string::npos);
      } else {
        EXPECT_EQ(map, first) << "threads " << threads;
      }
    }
  }
}

TEST_F(KartloTrain, StandardInputAndOutput) {
  const std::string text = DataSetText(100, 2);
  const std::string data = Put("in.dat", text);
  ASSERT_EQ(Run({data, "-o", Path("m.net").string(), "--grid", "5x5"}).status, 0);
  const Outcome got = Run({"-", "-o", "-", "--grid", "5x5"}, text);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, ReadFile(Path("m.net")));
  EXPECT_EQ(got.err, "");
  const Outcome bad = Run({"-", "-o", "-", "--grid", "5x5"}, "[DataSet]\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "kartlo-train: (standard input):1: [DATA] expected\n");
}

// The report has one line per epoch: its number, radius, rate (online), the errors of the
// map after it, and its time; --verbose tells the same on standard error.
TEST_F(KartloTrain, ReportAndVerboseLines) {
  const std::string data = Put("in.dat", DataSetText(300, 2));
  const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "4x4", "--epochs", "3",
                           "--radius", "2:1", "--report", "-", "--verbose"});
  ASSERT_EQ(got.status, 0) << got.err;
  std::istringstream report(got.out);
  std::string line;
  std::getline(report, line);
  EXPECT_EQ(line,
            "epoch,radius,rate,quantisation_error,topographic_error,seconds,measure_seconds");
  std::vector<std::string> prefixes = {"1,2,,", "2,1.5,,", "3,1,,"};
  for (const std::string& prefix : prefixes) {
    ASSERT_TRUE(std::getline(report, line));
    EXPECT_EQ(line.rfind(prefix, 0), 0U) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
  }
  EXPECT_FALSE(std::getline(report, line));

  std::istringstream err(got.err);
  std::getline(err, line);
  EXPECT_EQ(line, "kartlo-train: " + data +
                      ": 300 rows of 2 values, a 4x4 map, batch training, " +
                      std::to_string(TrainingThreads()) +
                      (TrainingThreads() == 1 ? " thread" : " threads"));
  for (const char* prefix : {"kartlo-train: epoch 1/3: radius 2, quantisation error ",
                             "kartlo-train: epoch 2/3: radius 1.5, quantisation error ",
                             "kartlo-train: epoch 3/3: radius 1, quantisation error "}) {
    ASSERT_TRUE(std::getline(err, line));
    EXPECT_EQ(line.rfind(prefix, 0), 0U) << line;
    EXPECT_NE(line.find(", topographic error "), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(err, line));
}

TEST_F(KartloTrain, RowsWithoutValuesAreLeftOutWithAWarning) {
  const std::string data = Put("in.dat", DataSetText(50, 3, 0, 2));
  const Outcome got = Run({data, "-o", Path("m.net").string(), "--grid", "3x3"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "kartlo-train: " + data +
                         ": warning: 2 rows were left out: no value, or values too large to "
                         "measure\n");
  EXPECT_TRUE(fs::exists(Path("m.net")));
}

/// The rows of DataSetText(rows, 3, gap) as CSV: an id column, the values (a missing one
/// empty, or "NA"), and the label, under a header line.
std::string CsvText(int rows, int gap) {
  std::istringstream data(DataSetText(rows, 3, gap));
  std::string line, text = "id,x,y,z,cluster\n";
  while (std::getline(data, line) && line != "[Data]") {
  }
  for (int r = 0; std::getline(data, line) && line[0] != '['; ++r) {
    std::istringstream fields(line);
    std::string x, y, z, label;
    fields >> x >> y >> z >> label;
    label = label.substr(1);  // "[c2" of "[c2 ]"
    if (y == "nan") y = r % 2 == 0 ? "" : "NA";
    text += std::to_string(r) + "," + x + "," + y + "," + z + "," + label + "\n";
  }
  return text;
}

// Delimited text trains the map its values make as a data set file: the label column and the
// dropped ones are no values, missing values are left out as the data set's "nan" is; shard
// files named one by one or by a pattern are their rows one after the other.
TEST_F(KartloTrain, DelimitedTextAndShards) {
  const std::string dataSet = Put("in.dat", DataSetText(9000, 3, 5));
  const std::string csv = CsvText(9000, 5);
  Put("in.csv", csv);
  ASSERT_EQ(Run({dataSet, "-o", Path("expected.net").string(), "--grid", "5x4"}).status, 0);
  const std::string network = ReadFile(Path("expected.net"));
  const std::vector<std::string> columns = {"--drop", "id", "--label", "cluster"};

  std::vector<std::string> args = {Path("in.csv").string(), "-o", Path("m.net").string(), "--grid", "5x4"};
  args.insert(args.end(), columns.begin(), columns.end());
  Outcome got = Run(args);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  // The same map with the same label counts (the data set's label lists counted as the label
  // column is), which remembers the names of its columns too.
  const std::string expected = ReadFile(Path("m.net"));
  const std::string records = "/* [MapRecords]\n[Lattice = rectangular]\n[Topology = flat]\n";
  const std::size_t weights = network.find(records);
  ASSERT_NE(weights, std::string::npos);
  EXPECT_EQ(expected.substr(0, weights + records.size()), network.substr(0, weights + records.size()));
  EXPECT_EQ(expected.substr(weights + records.size()),
            "[Inputs = 3]\n[Name = 1 x]\n[Name = 2 y]\n[Name = 3 z]\n" + network.substr(weights + records.size()));

  // Three shards, each with the header line, cut inside chunks of rows.
  const std::size_t header = csv.find('\n') + 1;
  std::vector<std::size_t> cuts = {header};
  for (std::size_t line : {2500U, 7000U}) {
    std::size_t at = header;
    for (std::size_t k = 0; k < line; ++k) at = csv.find('\n', at) + 1;
    cuts.push_back(at);
  }
  cuts.push_back(csv.size());
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    Put("part-" + std::to_string(k) + ".csv",
        csv.substr(0, header) + csv.substr(cuts[k], cuts[k + 1] - cuts[k]));
  }
  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{Path("part-*.csv").string()},
        std::vector<std::string>{Path("part-0.csv").string(), Path("part-1.csv").string(),
                                 Path("part-2.csv").string()}}) {
    SCOPED_TRACE(testing::PrintToString(inputs));
    args = inputs;
    for (const char* more : {"-o", "m.net", "--grid", "5x4"}) args.push_back(more);
    args[args.size() - 3] = Path("m.net").string();
    args.insert(args.end(), columns.begin(), columns.end());
    fs::remove(Path("m.net"));
    got = Run(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(ReadFile(Path("m.net")), expected);
  }

  const std::string none = Path("nothing-*.csv").string();
  got = Run({none, "-o", Path("m.net").string(), "--grid", "5x4"});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "kartlo-train: " + none + ": no file matches\n");
}

/// What each process of an in-process run of kartlo-train gives.
struct ProcessOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// kartlo-train as `processes` processes (threads of this test), all with `args`.
std::vector<ProcessOutcome> RunProcesses(int processes, std::vector<std::string> args) {
  args.insert(args.begin(), "kartlo-train");
  testsupport::TThreadGroup group(processes);
  return group.Run<ProcessOutcome>([&](TProcessGroup& members) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::istringstream in;
    std::ostringstream out, err;
    ProcessOutcome outcome;
    outcome.status =
        RunKartloTrain(static_cast<int>(argv.size()), argv.data(), in, out, err, members);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  });
}

// Processes that each read a share of the rows train the map one process trains, to the
// byte; only the first writes the map, the report and what --verbose tells.
TEST_F(KartloTrain, SameMapOnAnyNumberOfProcesses) {
  const std::string csv = Put("in.csv", CsvText(12000, 7));
  const std::string dataSet = Put("in.dat", DataSetText(12000, 3, 7));
  for (const std::vector<std::string>& input :
       {std::vector<std::string>{csv, "--drop", "id", "--label", "cluster"},
        std::vector<std::string>{dataSet, "--init", "random", "--neighbourhood", "bubble"}}) {
    SCOPED_TRACE(input[0]);
    std::vector<std::string> args = input;
    for (const char* more : {"--grid", "6x5", "--epochs", "3", "--threads", "2", "-o"}) args.push_back(more);
    args.push_back(Path("one.net").string());
    ASSERT_EQ(Run(args).status, 0);
    const std::string one = ReadFile(Path("one.net"));
    args.back() = Path("m.net").string();
    for (int processes : {2, 3}) {
      SCOPED_TRACE(processes);
      fs::remove(Path("m.net"));
      std::vector<std::string> verbose = args;
      for (const char* more : {"--report", "-", "--verbose"}) verbose.push_back(more);
      const std::vector<ProcessOutcome> got = RunProcesses(processes, verbose);
      EXPECT_EQ(ReadFile(Path("m.net")), one);
      for (std::size_t p = 0; p < got.size(); ++p) {
        EXPECT_EQ(got[p].status, 0) << got[p].err;
        if (p == 0) continue;
        EXPECT_EQ(got[p].out, "");
        EXPECT_EQ(got[p].err, "");
      }
      EXPECT_EQ(std::count(got[0].out.begin(), got[0].out.end(), '\n'), 4) << got[0].out;
      EXPECT_NE(got[0].err.find("12000 rows of 3 values, a 6x5 map, batch training, " +
                                std::to_string(processes) + " processes of 2 threads\n"),
                std::string::npos)
          << got[0].err;
      EXPECT_NE(got[0].err.find("kartlo-train: epoch 3/3: radius 0.5, quantisation error "),
                std::string::npos);
      EXPECT_NE(got[0].err.find(" s waiting, "), std::string::npos) << got[0].err;
      EXPECT_NE(got[0].err.find(" s combining)\n"), std::string::npos) << got[0].err;
    }
  }
}

// A fault in one process's share ends every process with status 1 and no map; the first
// process with a fault tells it, once. Online training refuses more than one process.
TEST_F(KartloTrain, FailuresOnSeveralProcesses) {
  std::string csv = CsvText(3000, 0);
  // Row 2900, on line 2902, holds text where its x is.
  const std::size_t x = csv.find("\n2900,") + 6;
  csv.replace(x, csv.find(',', x) - x, "oops");
  const std::string data = Put("in.csv", csv);
  const std::string map = Path("m.net").string();
  std::vector<ProcessOutcome> got =
      RunProcesses(3, {data, "--drop", "id", "--label", "cluster", "-o", map, "--grid", "4x4"});
  std::string told;
  for (const ProcessOutcome& p : got) {
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "");
    told += p.err;
  }
  EXPECT_EQ(told, "kartlo-train: " + data + ":2902: column 2 ('x') holds 'oops', not a number\n");
  EXPECT_EQ(got[2].err, told);
  EXPECT_FALSE(fs::exists(Path("m.net")));

  got = RunProcesses(2, {data, "--mode", "online", "-o", map, "--grid", "4x4"});
  EXPECT_EQ(got[0].status, 1);
  EXPECT_EQ(got[1].status, 1);
  EXPECT_EQ(got[0].err,
            "kartlo-train: online training takes one row at a time, in one process: run it "
            "without mpirun, or use batch training\n");
  EXPECT_EQ(got[1].err, "");

  // Rows of which no process holds a usable one: every process stops, the first tells.
  const std::string empty = Put("empty.dat", DataSetText(0, 3, 0, 9000));
  got = RunProcesses(3, {empty, "-o", map, "--grid", "4x4"});
  for (const ProcessOutcome& p : got) EXPECT_EQ(p.status, 1);
  EXPECT_EQ(got[0].err, "kartlo-train: " + empty +
                            ": every row was left out: no value, or values too large to measure\n");
  EXPECT_EQ(got[1].err + got[2].err, "");
  EXPECT_FALSE(fs::exists(Path("m.net")));

  got = RunProcesses(2, {data, "-o", map});
  EXPECT_EQ(got[0].status, 2);
  EXPECT_EQ(got[1].status, 2);
  EXPECT_EQ(got[0].err, std::string("kartlo-train: --grid is required\n") + kTry);
  EXPECT_EQ(got[1].err, "");
}

TEST(TrainingThreads, TheSharedDefaultThatKartloThreadsCaps) {
  const char* saved = std::getenv("KARTLO_THREADS");
  const std::string restore = saved ? saved : "";
  for (const char* value : {"1", "2", "x", ""}) {
    SCOPED_TRACE(value);
    ::setenv("KARTLO_THREADS", value, 1);
    EXPECT_EQ(TrainingThreads(), DefaultThreadCount());
  }
  ::setenv("KARTLO_THREADS", "1", 1);
  EXPECT_EQ(TrainingThreads(), 1);
  if (saved) {
    ::setenv("KARTLO_THREADS", restore.c_str(), 1);
  } else {
    ::unsetenv("KARTLO_THREADS");
  }
}

}  // namespace
}  // namespace kartlo
