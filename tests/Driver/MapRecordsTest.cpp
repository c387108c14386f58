// What a map remembers of its data, end to end: kartlo-train records the scaling and the
// columns' names, and kartlo-map applies them; a column without values is refused alike.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/Kartlo.h"
#include "Driver/KartloConvert.h"
#include "Driver/KartloInspect.h"
#include "Driver/KartloMap.h"
#include "Driver/KartloTrain.h"
#include "Driver/TestFiles.h"
#include "Formats/TMapFile.h"

namespace kartlo {
namespace {

using namespace kartlo::testfiles;

// status starts at -1, a value none of these programs' exit codes (0, 1 or 2 in these tests)
// takes, so an outcome whose program never ran stands apart from any real result.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using Program = int (*)(int, const char* const*, std::istream&, std::ostream&, std::ostream&);

// Runs one program in-process with argv[0] set to the program's own name and the arguments after
// it. Standard input is an empty stream, so a program told to read "-" sees no text. The argv
// pointers point into the caller's strings, which stay alive for the whole call.
Outcome Invoke(Program program, const char* name, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {name};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ostringstream out, err;
  Outcome outcome;
  // Each program takes the argument count as an int; the output and error streams are kept as
  // strings so tests can compare them byte for byte.
  outcome.status = program(static_cast<int>(argv.size()), argv.data(), in, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Thin wrappers that fix the program and the name it runs under; every expected message in these
// tests begins with that name, such as "kartlo-train: ".
Outcome Train(const std::vector<std::string>& args) { return Invoke(RunKartloTrain, "kartlo-train", args); }
Outcome Map(const std::vector<std::string>& args) { return Invoke(RunKartloMap, "kartlo-map", args); }
Outcome Inspect(const std::vector<std::string>& args) {
  return Invoke(RunKartloInspect, "kartlo-inspect", args);
}

// Read fresh on each call, so a test can both write the table to its scratch directory and scale
// the same text with Scaled.
std::string Wines() { return ReadFile(fs::path(KARTLO_TEST_DATA_DIR) / "records" / "wine.csv"); }

// Parses a map file's whole text through TMapFile::Read, so a test can compare grids, weights and
// records rather than bytes.
TMapFile ReadMap(const fs::path& path) {
  std::istringstream in(ReadFile(path));
  return TMapFile::Read(in);
}

// %.17g prints enough significant digits for any double to read back as the identical double,
// which is what lets a scaled table train to exactly equal weights. Forty characters hold the
// longest such text, for example a negative number with a three-digit exponent.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

/// The table's value columns (all but the last) as `scale` turns them, column j's x into
/// (x - offsets[j]) / divisors[j], written so that they read back as the same doubles.
std::string Scaled(const std::string& table, const TMapRecords& scale) {
  std::istringstream in(table);
  std::string line, text;
  // The header line is copied unchanged, so the scaled table keeps its column names.
  std::getline(in, line);
  text = line + "\n";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    // The first offsets.size() fields are scaled and each is followed by a comma; the next field,
    // the label, ends the line. For example, with offset 1 and divisor 3, a field "4" becomes (4 -
    // 1) / 3 = 1.
    for (std::size_t j = 0; std::getline(fields, field, ','); ++j) {
      if (j < scale.offsets.size()) {
        text += Number((std::stod(field) - scale.offsets[j]) / scale.divisors[j]) + ",";
      } else {
        text += field + "\n";
      }
    }
  }
  return text;
}

/// A training report without its times (its last two columns).
std::string Errors(const std::string& report) {
  std::istringstream in(report);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    // The first cut drops the last column (measure_seconds) and the second drops seconds. The
    // header "epoch,radius,rate,quantisation_error,topographic_error,seconds,measure_seconds" thus
    // becomes "epoch,radius,rate,quantisation_error,topographic_error". Every line needs at least
    // two commas.
    line.resize(line.rfind(','));
    text += line.substr(0, line.rfind(',')) + "\n";
  }
  return text;
}

// Each test runs in its own scratch directory, created by ScratchDirTest with this prefix; Path
// names files inside it.
class MapRecords : public ScratchDirTest {
 protected:
  MapRecords() : ScratchDirTest("kartlo-records-") {}

  // Writes the text into the scratch directory and returns the full path, ready to pass as an
  // argument.
  std::string Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name).string();
  }
};

TEST_F(MapRecords, AScaledMapMapsRawRowsAsAMapOfScaledRows) {
  const std::string raw = Put("wine.csv", Wines());
  // Both scalings go through the same checks: weights, errors, mapping, inspection and component
  // titles.
  for (const char* scale : {"zscore", "range"}) {
    SCOPED_TRACE(scale);
    const std::string map = Path("scaled.net").string();
    ASSERT_EQ(Train({raw, "--label", "class", "--grid", "6x5", "--scale", scale, "-o", map,
                     "--report", Path("scaled.csv").string()})
                  .status,
              0);
    // The map records its scaling's name and its 13 value-column names; "class" is the label and
    // so is not among them, which leaves proline in the last place.
    const TMapFile scaled = ReadMap(map);
    EXPECT_EQ(scaled.records.scaling, scale);
    ASSERT_EQ(scaled.records.columns.size(), 13u);
    EXPECT_EQ(scaled.records.columns[12], "proline");

    // The same rows, scaled beforehand by the figures the map recorded.
    const std::string ready = Put("ready.csv", Scaled(Wines(), scaled.records));
    const std::string plain = Path("plain.net").string();
    ASSERT_EQ(Train({ready, "--label", "class", "--grid", "6x5", "-o", plain, "--report",
                     Path("plain.csv").string()})
                  .status,
              0);
    // Exact equality, not a tolerance: both runs must see bit-identical inputs and do identical
    // arithmetic.
    EXPECT_EQ(ReadMap(plain).weights, scaled.weights);
    // The same errors epoch by epoch, the topographic error among them.
    EXPECT_EQ(Errors(ReadFile(Path("plain.csv"))), Errors(ReadFile(Path("scaled.csv"))));

    // Mapping raw rows on the scaled map must give the same output as mapping the prescaled rows
    // on the plain map, so kartlo-map applies the recorded scaling itself.
    const Outcome fromRaw = Map({"--drop", "class", "--index", map, raw});
    const Outcome fromReady = Map({"--drop", "class", "--index", plain, ready});
    EXPECT_EQ(fromRaw.status, 0) << fromRaw.err;
    EXPECT_EQ(fromRaw.out, fromReady.out);

    // kartlo-inspect measures the raw rows on the scaled map as the scaled rows on the other.
    const Outcome inspectRaw = Invoke(RunKartloInspect, "kartlo-inspect", {map, raw, "--label", "class"});
    const Outcome inspectReady =
        Invoke(RunKartloInspect, "kartlo-inspect", {plain, ready, "--label", "class"});
    ASSERT_EQ(inspectRaw.status, 0) << inspectRaw.err;
    // Keeps the report from its quantisation line on, which drops the earlier lines that differ
    // between the two runs' files.
    const auto figures = [](const std::string& report) {
      return report.substr(report.find("\nquantisation"));
    };
    EXPECT_EQ(figures(inspectRaw.out), figures(inspectReady.out));

    // A component plane is titled with its column's name.
    const std::string prefix = Path("p").string();
    // Components are counted from 1 here, so component 13 is the thirteenth value column, proline.
    ASSERT_EQ(Invoke(RunKartloInspect, "kartlo-inspect", {map, "--svg", prefix, "--component", "13"}).status, 0);
    EXPECT_NE(ReadFile(prefix + "-component-13.svg").find(">proline (component 13) of "),
              std::string::npos);
  }
}

TEST_F(MapRecords, KartloFindsTheWinnersOfTheScaledRowsAndWritesTheRowsAsRead) {
  const std::string map = Path("iris.net").string();
  // Trained with zscore scaling, so the map's weights are not in the data's units.
  ASSERT_EQ(Train({KARTLO_SOURCE_DIR "/data/iris.csv", "--label", "Species", "--grid", "6x6",
                   "--scale", "zscore", "-o", map})
                .status,
            0);
  const Outcome mapped = Map({"--drop", "Species", map, KARTLO_SOURCE_DIR "/data/iris.csv"});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  const std::string result = Path("out.dat").string();
  // Kartlo reads the data set file, finds each row's winner after scaling it, and writes the row
  // followed by its coordinates.
  const Outcome kartlo =
      Invoke(kartlo::RunKartlo, "Kartlo", {map, KARTLO_SOURCE_DIR "/examples/iris.dat", result});
  ASSERT_EQ(kartlo.status, 0) << kartlo.err;
  // "5.1 3.5 1.4 0.2   0 4 ": the row as read, then its coordinates.
  std::istringstream rows(ReadFile(result));
  std::string coordinates = "coord0,coord1\n";
  for (std::string line; std::getline(rows, line);) {
    // Blank lines and lines starting with '[' are data set markup, not rows.
    if (line.empty() || line[0] == '[') continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string v; fields >> v;) f.push_back(v);
    // Four iris values and two grid coordinates.
    ASSERT_EQ(f.size(), 6u);
    // The string is still only the 14-character header "coord0,coord1\n" before the first row is
    // appended, so only the first row is checked. Its values must be the raw 5.1 and 0.2, not the
    // scaled ones.
    if (coordinates.size() == 14) {
      EXPECT_EQ(f[0] + " " + f[3], "5.1 0.2");
    }
    coordinates += f[4] + "," + f[5] + "\n";
  }
  // Kartlo and kartlo-map must place every row on the same node.
  EXPECT_EQ(coordinates, mapped.out);
}

TEST_F(MapRecords, OneBatchEpochFromAMapIsTheTextbookUpdate) {
  // A 3 x 2 map of 2 inputs and rows around it.
  TMapFile start;
  // Six nodes of two weights each: node i's weights are at 2i and 2i+1, so 12 numbers in all.
  start.grid = {3, 2};
  start.inputs = 2;
  start.weights = {0.1, 0.2, 0.9, 0.1, 0.2, 1.1, 1.0, 0.8, 0.15, 2.0, 1.2, 1.9};
  std::ostringstream text;
  start.WriteNetwork(text, true);
  const std::string map = Put("start.net", text.str());
  std::vector<double> rows;
  std::string csv = "a,b\n";
  // Forty deterministic rows spread around the weights; Number makes the CSV hold exactly the
  // doubles kept in `rows`.
  for (int r = 0; r < 40; ++r) {
    const double a = 1.3 * std::sin(r * 0.7) + 0.6;
    const double b = std::fmod(r * 0.37, 2.1);
    rows.insert(rows.end(), {a, b});
    csv += Number(a) + "," + Number(b) + "\n";
  }
  const std::string data = Put("rows.csv", csv);
  const double radius = 1.5;
  // "1.5:1.5" holds the radius constant, so the single epoch uses radius 1.5 throughout. "--init"
  // with a map file starts from exactly these weights.
  const Outcome got = Train({data, "--init", map, "--epochs", "1", "--radius", "1.5:1.5", "-o",
                             Path("out.net").string()});
  ASSERT_EQ(got.status, 0) << got.err;
  const TMapFile trained = ReadMap(Path("out.net"));
  EXPECT_EQ(trained.grid, start.grid);
  // The new map takes its column names from the CSV header.
  EXPECT_EQ(trained.records.columns, (std::vector<std::string>{"a", "b"}));

  // Every node moves to the mean of the rows, each weighed by exp(-d^2 / (2 r^2)) of the
  // grid distance d from the node to the row's best node on the starting map.
  const auto at = [](int node) { return std::vector<int>{node / 2, node % 2}; };
  std::vector<int> best;
  // Brute-force winner search by squared Euclidean distance over all 6 nodes. The strict < keeps
  // the lowest-numbered node on a tie.
  for (std::size_t r = 0; r < rows.size() / 2; ++r) {
    int winner = 0;
    double nearest = HUGE_VAL;
    for (int i = 0; i < 6; ++i) {
      const double d0 = rows[2 * r] - start.weights[2 * i];
      const double d1 = rows[2 * r + 1] - start.weights[2 * i + 1];
      if (d0 * d0 + d1 * d1 < nearest) {
        nearest = d0 * d0 + d1 * d1;
        winner = i;
      }
    }
    best.push_back(winner);
  }
  // For each node, h = exp(-d^2 / (2 * 1.5^2)). For example, d^2 = 0 gives h = 1 and d^2 = 1 gives
  // exp(-1 / 4.5), about 0.80. Since h > 0, weight is never zero.
  for (int i = 0; i < 6; ++i) {
    double sum0 = 0, sum1 = 0, weight = 0;
    for (std::size_t r = 0; r < best.size(); ++r) {
      const std::vector<int> a = at(i), b = at(best[r]);
      const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
      const double h = std::exp(-d2 / (2 * radius * radius));
      sum0 += h * rows[2 * r];
      sum1 += h * rows[2 * r + 1];
      weight += h;
    }
    SCOPED_TRACE(i);
    // The tolerance is relative, 1e-12 of the expected value, leaving room only for rounding
    // differences in summation order.
    EXPECT_NEAR(trained.weights[2 * i], sum0 / weight, 1e-12 * std::fabs(sum0 / weight));
    EXPECT_NEAR(trained.weights[2 * i + 1], sum1 / weight, 1e-12 * std::fabs(sum1 / weight));
  }
}

TEST_F(MapRecords, StartingFromAMapRefusesWhatConflictsWithIt) {
  const std::string data = Put("d.csv", "a,b\n1,10\n2,30\n3,20\n");
  const std::string map = Path("m.net").string();
  // This map is trained from scratch, so it needs --grid; range scaling gives it records to keep.
  ASSERT_EQ(Train({data, "--grid", "2x2", "--scale", "range", "-o", map}).status, 0);
  // Continued on the same columns, the map keeps its grid, scaling and names.
  ASSERT_EQ(Train({data, "--init", map, "-o", Path("more.net").string()}).status, 0);
  const TMapFile more = ReadMap(Path("more.net"));
  EXPECT_EQ(more.grid, (std::vector<int>{2, 2}));
  // Grid, scaling and column names survive continued training unchanged.
  EXPECT_EQ(more.records, ReadMap(map).records);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Each case adds one option that disagrees with the map. A grid or scaling conflict names the
  // option to leave out; dropping b leaves 1 value against the map's 2 inputs.
  const Case cases[] = {
      {"grid", {"--grid", "3x3"},
       map + ": --grid 3x3 conflicts with the map's grid 2x2, which training from it keeps (leave "
             "--grid out)"},
      {"scale", {"--scale", "zscore"},
       map + ": --scale zscore conflicts with the map's scaling range, which training from it "
             "keeps (leave --scale out)"},
      {"columns", {"--drop", "b"}, map + ": the map has 2 inputs but the rows have 1 values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {data, "--init", map, "-o", Path("x.net").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome got = Train(args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "kartlo-train: " + c.message + "\n");
  }
  // Columns are matched by name, so a renamed column is reported both as missing and as unknown.
  const std::string renamed = Put("r.csv", "a,c\n1,10\n");
  EXPECT_EQ(Train({renamed, "--init", map, "-o", Path("x.net").string()}).err,
            "kartlo-train: " + map +
                ": the columns do not match the map's: missing 'b'; not in the map 'c' (leave "
                "them out with --drop)\n");
  // Same names in another order are refused when training from a map, although kartlo-map accepts
  // them (see ColumnsAreMatchedByName).
  const std::string swapped = Put("s.csv", "b,a\n10,1\n");
  EXPECT_EQ(Train({swapped, "--init", map, "-o", Path("x.net").string()}).err,
            "kartlo-train: " + map + ": the rows have the map's columns in another order\n");
  // A path to no file is neither keyword nor map, so it is a usage error with the help hint.
  EXPECT_EQ(Train({data, "--init", Path("none").string(), "-o", Path("x.net").string()}).err,
            "kartlo-train: --init: " + Path("none").string() +
                " is not linear, random or a map file\nTry 'kartlo-train --help' for more "
                "information.\n");
  // A file that exists but holds delimited text is recognised as such and refused as a map, with
  // status 1 rather than a usage error.
  const std::string notAMap = Put("n.net", "a,b\n1,2\n");
  EXPECT_EQ(Train({data, "--init", notAMap, "-o", Path("x.net").string()}).err,
            "kartlo-train: " + notAMap + ": not a map: a delimited file\n");
  // Without --init from a map, the grid must be given.
  EXPECT_EQ(Train({data, "-o", Path("x.net").string()}).err,
            "kartlo-train: --grid is required\nTry 'kartlo-train --help' for more information.\n");
}

TEST_F(MapRecords, LabelsAreCountedAndPredicted) {
  const std::string iris = KARTLO_SOURCE_DIR "/data/iris.csv";
  const std::string map = Path("iris.net").string();
  ASSERT_EQ(Train({iris, "--label", "Species", "--grid", "6x6", "-o", map}).status, 0);
  const TMapRecords records = ReadMap(map).records;
  // Labels are recorded once each, and the counts cover every row, so their sum is iris's 150
  // rows.
  EXPECT_EQ(records.labels, (std::vector<std::string>{"setosa", "versicolor", "virginica"}));
  long long counted = 0;
  for (const auto& c : records.counts) counted += c.count;
  EXPECT_EQ(counted, 150);

  // --predict adds the predicted label and its share after the coordinates.
  const Outcome got = Map({"--predict", "--drop", "Species", map, iris});
  ASSERT_EQ(got.status, 0) << got.err;
  std::istringstream out(got.out), in(ReadFile(iris));
  std::string predicted, actual;
  std::getline(out, predicted);
  EXPECT_EQ(predicted, "coord0,coord1,predicted,share");
  std::getline(in, actual);
  int right = 0, rows = 0;
  // Output lines and input lines are read in step, so each prediction is compared with its own
  // row.
  while (std::getline(out, predicted) && std::getline(in, actual)) {
    ++rows;
    // The label is the third field. For example, "1,4,setosa,1" gives "setosa,1" after the second
    // comma, and then "setosa" before the next.
    const std::string label = predicted.substr(predicted.find(',', predicted.find(',') + 1) + 1);
    right += label.substr(0, label.find(',')) == actual.substr(actual.rfind(',') + 1);
  }
  EXPECT_EQ(rows, 150);
  // At least 135 of the 150 rows, that is 90%, must get their species right.
  EXPECT_GE(right, 135);

  // A data set file's label lists (first labels) are counted as the label column is.
  const std::string fromDataSet = Path("iris-dat.net").string();
  // The data set file carries no --label; its label lists supply the labels instead.
  ASSERT_EQ(Train({KARTLO_SOURCE_DIR "/examples/iris.dat", "--grid", "6x6", "-o", fromDataSet}).status, 0);
  const TMapRecords dataSetRecords = ReadMap(fromDataSet).records;
  EXPECT_EQ(dataSetRecords.labels, records.labels);
  EXPECT_EQ(dataSetRecords.counts, records.counts);
  const Outcome fromRows = Map({"--predict", fromDataSet, KARTLO_SOURCE_DIR "/examples/iris.dat"});
  ASSERT_EQ(fromRows.status, 0) << fromRows.err;
  // The first iris row's node and a share of 1 mean every training row on that node was setosa.
  EXPECT_EQ(fromRows.out.substr(0, fromRows.out.find('\n')), "1,4,setosa,1");

  // A map without labels predicts nothing.
  ASSERT_EQ(Train({iris, "--drop", "Species", "--grid", "2x2", "-o", map}).status, 0);
  EXPECT_EQ(Map({"--predict", "--drop", "Species", map, iris}).err,
            "kartlo-map: " + map + ": --predict: the map records no labels (train it with --label)\n");
}

TEST_F(MapRecords, ANodeWithoutLabelsPredictsAsTheNearestNodeWithThem) {
  // Four nodes on a line at 0, 1, 2 and 10; nodes 0 and 3 won labelled rows.
  TMapFile map;
  // A one-dimensional grid of 4 nodes with one input; each weight is the node's position on the
  // line.
  map.grid = {4};
  map.inputs = 1;
  map.weights = {0, 1, 2, 10};
  map.records.labels = {"a", "b", "c"};
  // Node 0: 2 a, 2 b (a tie: the label seen first); node 3: 1 b, 3 c.
  map.records.counts = {{0, 0, 2}, {0, 1, 2}, {3, 1, 1}, {3, 2, 3}};
  std::ostringstream text;
  map.WriteNetwork(text, true);
  const std::string file = Put("m.net", text.str());
  // The rows 0.1, 1.2, 5 and 9 win nodes 0, 1, 2 and 3: 5 is 3 from node 2 and 5 from node 3.
  const Outcome got = Map({"--predict", "--index", file, Put("x.txt", "x\n0.1\n1.2\n5\n9\n")});
  ASSERT_EQ(got.status, 0) << got.err;
  // Node 0 ties 2 a and 2 b and takes "a" with share 2/4. Node 3 gives c, 3 of 4. Node 2 gets "a":
  // by weight it lies 2 from node 0 and 8 from node 3, although on the grid it is next to node 3.
  // The nearest node is therefore judged by weights.
  EXPECT_EQ(got.out,
            "coord0 node predicted share\n0 0 a 0.5\n1 1 a 0.5\n2 2 a 0.5\n3 3 c 0.75\n");
}

TEST_F(MapRecords, InspectShowsTheRecordedLabelCountsAndMapsThemWhenTheDataHasNoLabels) {
  // Four nodes on a line at 0, 1, 2 and 10; node 0 won 2 a and 1 b in training, node 3 3 c.
  TMapFile map;
  map.grid = {4};
  map.inputs = 1;
  map.weights = {0, 1, 2, 10};
  map.records.labels = {"a", "b", "c"};
  // Six training rows in all: node 0 won 2 a and 1 b, node 3 won 3 c.
  map.records.counts = {{0, 0, 2}, {0, 1, 1}, {3, 2, 3}};
  std::ostringstream text;
  map.WriteNetwork(text, true);
  const std::string file = Put("m.net", text.str());

  const Outcome alone = Inspect({file});
  ASSERT_EQ(alone.status, 0) << alone.err;
  // 83.3% is 5 of 6: the 2 a on node 0 and the 3 c on node 3 carry their node's label, and the
  // single b does not.
  EXPECT_NE(alone.out.find("training labels  3 (a, b, c) on 6 training rows, recorded in the map\n"
                           "label map        2 nodes labelled; 83.3% of the training rows carry their node's label"),
            std::string::npos)
      << alone.out;
  EXPECT_NE(alone.out.find("\nnode 0 (0): a 2, b 1\nnode 3 (3): c 3\n"), std::string::npos) << alone.out;

  // Rows without labels: the label map is the recorded one.
  const std::string rows = Put("x.txt", "x\n0.1\n9\n");
  const Outcome csv = Inspect({"--format", "csv", file, rows});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The umatrix column is the mean weight distance to grid neighbours: node 2 has neighbours 1 and
  // 8 away, giving 4.5, and node 1 has 1 and 1, giving 1. The label share 2/3 is node 0's 2 a of 3
  // rows.
  EXPECT_EQ(csv.out,
            "node,c0,hits,umatrix,label,label_share,trained:a,trained:b,trained:c,w1\n"
            "0,0,1,1,a,0.6666666666666666,2,1,0,0\n1,1,0,1,,,0,0,0,1\n2,2,0,4.5,,,0,0,0,2\n"
            "3,3,1,8,c,1,0,0,3,10\n");
  const Outcome json = Inspect({"--format", "json", file, rows});
  // The rows carry no labels, so none is counted and the label map falls back to the training
  // counts.
  EXPECT_NE(json.out.find("\"labelled_rows\": 0}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"label_map\": \"training\""), std::string::npos);
  EXPECT_NE(json.out.find("\"training_labels\": [\"a\", \"b\", \"c\"]"), std::string::npos);
  EXPECT_NE(json.out.find("\"trained\": {\"a\": 2, \"b\": 1}"), std::string::npos);
  // Nodes with no recorded counts show an empty object.
  EXPECT_NE(json.out.find("\"trained\": {}"), std::string::npos);

  // Rows with labels: the label map is theirs, and the recorded counts are shown beside it.
  const std::string labelled = Put("y.txt", "x,l\n0.1,z\n9,z\n");
  // With a label column, both hit nodes take the rows' label z with share 1, while the trained
  // counts still show beside them.
  const Outcome theirs = Inspect({"--format", "csv", "--label", "l", file, labelled});
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_EQ(theirs.out.substr(theirs.out.find("\n0,")),
            "\n0,0,1,1,z,1,2,1,0,0\n1,1,0,1,,,0,0,0,1\n2,2,0,4.5,,,0,0,0,2\n3,3,1,8,z,1,0,0,3,10\n");
  EXPECT_NE(Inspect({"--format", "json", "--label", "l", file, labelled}).out.find("\"label_map\": \"data\""),
            std::string::npos);
}

TEST_F(MapRecords, ConvertingKeepsTheRecordsWhereTheTargetHoldsThem) {
  const std::string map = Path("iris.net").string();
  ASSERT_EQ(Train({KARTLO_SOURCE_DIR "/data/iris.csv", "--label", "Species", "--grid", "3x2",
                   "--scale", "range", "-o", map})
                .status,
            0);
  // A network file keeps scaling, names and counts, so the records compare equal.
  const Outcome network = Invoke(RunKartloConvert, "kartlo-convert", {map, Path("copy.net").string()});
  ASSERT_EQ(network.status, 0) << network.err;
  EXPECT_EQ(network.err, "");
  EXPECT_EQ(ReadMap(Path("copy.net")).records, ReadMap(map).records);

  // A codebook holds no records; the conversion succeeds but warns about everything it loses.
  const Outcome codebook = Invoke(RunKartloConvert, "kartlo-convert", {map, Path("m.cod").string()});
  ASSERT_EQ(codebook.status, 0) << codebook.err;
  EXPECT_EQ(codebook.err, "kartlo-convert: " + map +
                              ": warning: the range scaling, the column names and the label "
                              "counts of the map are not kept: a codebook holds none\n");

  // A hexagonal lattice is what a codebook holds.
  TMapFile hexagonal = ReadMap(Path("copy.net"));
  // With empty records and a hexagonal lattice, nothing is lost, so no warning is expected.
  hexagonal.records = TMapRecords();
  hexagonal.records.lattice = "hexagonal";
  std::ostringstream text;
  hexagonal.WriteNetwork(text, true);
  const std::string hexa = Put("hexa.net", text.str());
  const Outcome quiet = Invoke(RunKartloConvert, "kartlo-convert", {hexa, Path("h.cod").string()});
  EXPECT_EQ(quiet.err, "");
  // The codebook header gives 4 inputs, a hexagonal lattice, a 3 x 2 grid and the Gaussian
  // neighbourhood.
  EXPECT_EQ(ReadFile(Path("h.cod")).substr(0, 16), "4 hexa 3 2 gauss");
}

TEST_F(MapRecords, WeightsShownToAPersonAreInTheDatasUnits) {
  // Weights 0 and 1 of column a (offset 1, divisor 3), 0.5 and 0.25 of column b (100, 300).
  TMapFile map;
  map.grid = {2};
  map.inputs = 2;
  // Node 0 holds (0, 0.5) and node 1 holds (1, 0.25), both in scaled units.
  map.weights = {0, 0.5, 1, 0.25};
  map.records.scaling = "range";
  map.records.offsets = {1, 100};
  map.records.divisors = {3, 300};
  map.records.columns = {"a", "b"};
  std::ostringstream text;
  map.WriteNetwork(text, true);
  const std::string file = Put("m.net", text.str());

  const Outcome codes = Invoke(RunKartloConvert, "kartlo-convert", {file, "-", "--to", "csv"});
  ASSERT_EQ(codes.status, 0) << codes.err;
  // Unscaled as w * divisor + offset: node 0 gives 0 * 3 + 1 = 1 and 0.5 * 300 + 100 = 250, and
  // node 1 gives 4 and 175.
  EXPECT_EQ(codes.out, "a,b\n1,250\n4,175\n");

  const Outcome csv = Invoke(RunKartloInspect, "kartlo-inspect", {file, "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "node,c0,umatrix,a,b");
  // Takes the last line's final two fields, node 1's a and b.
  EXPECT_EQ(csv.out.substr(csv.out.rfind(',', csv.out.rfind(',') - 1)), ",4,175\n");

  const Outcome json = Invoke(RunKartloInspect, "kartlo-inspect", {file, "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"columns\": [\"a\", \"b\"], \"scaling\": \"range\""), std::string::npos);
  EXPECT_NE(json.out.find("\"weights\": [1, 250]}"), std::string::npos);
  EXPECT_NE(json.out.find("\"weights\": [4, 175]}"), std::string::npos);
  // The U-matrix stays in the map's units: the nodes are sqrt(1 + 0.25²) apart there.
  EXPECT_NE(json.out.find("\"umatrix\": {\"min\": 1.0307764064044151"), std::string::npos);

  const std::string prefix = Path("p").string();
  ASSERT_EQ(Invoke(RunKartloInspect, "kartlo-inspect", {file, "--svg", prefix, "--component", "2"}).status, 0);
  const std::string plane = ReadFile(prefix + "-component-2.svg");
  EXPECT_NE(plane.find(": 175<"), std::string::npos);
  EXPECT_NE(plane.find(": 250<"), std::string::npos);
  EXPECT_NE(plane.find("in the data&apos;s own units"), std::string::npos);

  // A map without a scaling shows its weights as they are, under generic names.
  map.records = TMapRecords();
  std::ostringstream plain;
  map.WriteNetwork(plain, true);
  const Outcome bare =
      Invoke(RunKartloConvert, "kartlo-convert", {Put("plain.net", plain.str()), "-", "--to", "csv"});
  EXPECT_EQ(bare.out, "w1,w2\n0,0.5\n1,0.25\n");
  // Rows do not come from a map.
  EXPECT_EQ(Invoke(RunKartloConvert, "kartlo-convert", {file, "-", "--to", "dataset"}).status, 2);
}

TEST_F(MapRecords, ColumnsAreMatchedByName) {
  const std::string data = Put("d.csv", "a,b,c\n1,10,100\n2,30,500\n3,20,300\n4,40,200\n");
  const std::string map = Path("m.net").string();
  // Range scaling makes the records hold the column names a, b and c.
  ASSERT_EQ(Train({data, "--grid", "2x2", "--scale", "range", "-o", map}).status, 0);
  const Outcome plain = Map({map, data});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The same columns in another order map the same.
  const std::string moved = Put("moved.csv", "c,a,b\n100,1,10\n500,2,30\n300,3,20\n200,4,40\n");
  EXPECT_EQ(Map({map, moved}).out, plain.out);
  // kartlo-inspect measures them alike.
  const auto figures = [](const std::string& report) { return report.substr(report.find("\nquantisation")); };
  const Outcome inspected = Inspect({map, data});
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  const Outcome inspectedMoved = Inspect({map, moved});
  ASSERT_EQ(inspectedMoved.status, 0) << inspectedMoved.err;
  EXPECT_EQ(figures(inspectedMoved.out), figures(inspected.out));

  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // A missing, extra or renamed column is refused by both programs with the same explanation.
  const Case cases[] = {
      {"missing", "a,b\n1,10\n", "the columns do not match the map's: missing 'c'"},
      {"extra", "a,b,c,d\n1,10,100,0\n",
       "the columns do not match the map's: not in the map 'd' (leave them out with --drop)"},
      {"renamed", "a,b,C\n1,10,100\n",
       "the columns do not match the map's: missing 'c'; not in the map 'C' (leave them out with "
       "--drop)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Put("in.csv", c.text);
    const Outcome got = Map({map, input});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "kartlo-map: " + input + ":1: " + c.message + "\n");
    const Outcome inspected = Inspect({map, input});
    EXPECT_EQ(inspected.status, 1);
    EXPECT_EQ(inspected.err, "kartlo-inspect: " + input + ":1: " + c.message + "\n");
  }
  // Without a header line the columns are taken in their order.
  EXPECT_EQ(Map({"--no-header", map, Put("bare.csv", "1,10,100\n")}).status, 0);
  EXPECT_EQ(Inspect({"--no-header", map, Path("bare.csv").string()}).status, 0);
}

TEST_F(MapRecords, AColumnWithoutValuesIsRefusedAlike) {
  // Column b is empty or "NA" in every row, so it has no value anywhere.
  const std::string data = Put("d.csv", "a,b,c\n1,,5\n2,,7\n3,NA,9\n");
  const std::string message = "column 2 ('b') holds no value in any row: a map cannot learn "
                              "it; leave it out with --drop b\n";
  const Outcome train = Train({data, "--grid", "2x2", "-o", Path("m.net").string()});
  EXPECT_EQ(train.status, 1);
  EXPECT_EQ(train.err, "kartlo-train: " + data + ": " + message);
  EXPECT_FALSE(fs::exists(Path("m.net")));

  const std::string good = Put("good.csv", "a,b,c\n1,2,5\n2,3,7\n3,1,9\n");
  ASSERT_EQ(Train({good, "--grid", "2x2", "-o", Path("m.net").string()}).status, 0);
  // Even --missing=skip, which maps rows on the values they have, refuses a column that has none
  // at all.
  const Outcome map = Map({"--missing=skip", Path("m.net").string(), data});
  EXPECT_EQ(map.status, 1);
  EXPECT_EQ(map.err, "kartlo-map: " + data + ": " + message);
  EXPECT_EQ(map.out, "");

  // Unnamed, the column is told by its number.
  const std::string bare = Put("bare.csv", "1,,5\n2,,7\n");
  EXPECT_EQ(Train({bare, "--grid", "2x2", "-o", Path("m.net").string()}).err,
            "kartlo-train: " + bare +
                ": column 2 holds no value in any row: a map cannot learn it; leave it out with "
                "--drop 2\n");
}

TEST_F(MapRecords, EveryProgramRefusesADeadColumnWithTheSameExplanation) {
  // A map of three inputs named a, b, c, and one of three unnamed ones, to map and inspect on.
  const std::string named = Path("named.net").string();
  // Two maps of three inputs each, one with names from a header and one without, for the cases to
  // map on.
  ASSERT_EQ(Train({Put("good.csv", "a,b,c\n1,2,5\n2,3,7\n3,1,9\n"), "--grid", "2x1", "-o", named}).status, 0);
  const std::string bare = Path("bare.net").string();
  ASSERT_EQ(Train({Put("good.txt", "1,2,5\n2,3,7\n"), "--grid", "2x1", "-o", bare}).status, 0);
  const std::string deadB = "column 2 ('b') holds no value in any row: a map cannot learn it; leave it out with --drop b";
  const std::string dead2 = "column 2 holds no value in any row: a map cannot learn it; leave it out with --drop 2";
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    // A reference to one of the two path strings above, which outlive the cases array.
    const std::string& map;
    std::string message;  ///< after "PROGRAM: FILE: "
  };
  // Empty fields, "NA", a data set's "nan" and SOM_PAK's "x" all count as missing, and every
  // program refuses the dead column with the same message.
  const Case cases[] = {
      {"named, empty and NA", "d.csv", "a,b,c\n1,,5\n2,NA,7\n3,,9\n", named, deadB},
      {"named, a trailing comma", "d.csv", "a,b,c\n1,,5\n2,,7\n", named, deadB},
      {"unnamed", "d.csv", "1,,5\n2,,7\n", bare, dead2},
      {"data set file", "d.dat",
       "[DataSet]\n[Rows = 2]\n[Inputs = 3]\n[ExpectedOutputs = 0]\n[Data]\n1 nan 5\n2 nan 7\n[~Data]\n[~DataSet]\n",
       bare, dead2},
      {"SOM_PAK data", "d.som", "3\n1 x 5\n2 x 7\n", bare, dead2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = Put(c.file, c.text);
    const std::string expected = data + ": " + c.message + "\n";
    const Outcome train = Train({data, "--grid", "2x1", "-o", Path("out.net").string()});
    EXPECT_EQ(train.status, 1);
    EXPECT_EQ(train.err, "kartlo-train: " + expected);
    const Outcome map = Map({c.map, data});
    EXPECT_EQ(map.status, 1);
    EXPECT_EQ(map.err, "kartlo-map: " + expected);
    EXPECT_EQ(map.out, "");
    const Outcome inspected = Inspect({c.map, data});
    EXPECT_EQ(inspected.status, 1);
    EXPECT_EQ(inspected.err, "kartlo-inspect: " + expected);
    // With --missing=skip alike.
    EXPECT_EQ(Map({"--missing=skip", c.map, data}).err, "kartlo-map: " + expected);
    EXPECT_EQ(Inspect({"--missing=skip", c.map, data}).err, "kartlo-inspect: " + expected);
  }

  // A missing value in a column that has values later is refused where it lies.
  const std::string gap = Put("gap.csv", "a,b,c\n1,,5\n2,3,7\nx,1,1\n");
  EXPECT_EQ(Map({named, gap}).err,
            "kartlo-map: " + gap + ":2: column 2 ('b') has no value; give --missing=skip to map such rows on the "
            "values they have\n");
  EXPECT_EQ(Inspect({named, gap}).err,
            "kartlo-inspect: " + gap + ":2: column 2 ('b') has no value; give --missing=skip to use the values a "
            "row has\n");
}

// The iris columns are named in the CSV header, so the scaled map is matched against the named
// columns.
TEST_F(MapRecords, ADataSetFileIsMappedAsTheMapsScalingMakesItsRows) {
  const std::string map = Path("iris.net").string();
  ASSERT_EQ(Train({KARTLO_SOURCE_DIR "/data/iris.csv", "--drop", "Species", "--grid", "3x3", "--scale", "zscore",
                   "-o", map})
                .status,
            0);
  const Outcome fromCsv = Map({"--drop", "Species", "--index", map, KARTLO_SOURCE_DIR "/data/iris.csv"});
  const Outcome fromDataSet = Map({"--index", map, KARTLO_SOURCE_DIR "/examples/iris.dat"});
  ASSERT_EQ(fromDataSet.status, 0) << fromDataSet.err;
  // The same coordinates and nodes, without the header line.
  EXPECT_EQ(fromDataSet.out, fromCsv.out.substr(fromCsv.out.find('\n') + 1));
}

TEST_F(MapRecords, AConstantColumnIsLeftUnscaled) {
  const std::string data = Put("d.csv", "a,b\n1,5\n2,5\n4,5\n");
  const Outcome got = Train({data, "--grid", "2x1", "--scale", "zscore", "-o", Path("m.net").string()});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "kartlo-train: " + data + ": warning: column 2 ('b') holds one value only: it is left unscaled\n");
  const TMapRecords records = ReadMap(Path("m.net")).records;
  // The offsets are the column means: (1 + 2 + 4) / 3 = 7/3 for a, and 5 for the constant b.
  EXPECT_EQ(records.offsets, (std::vector<double>{7.0 / 3, 5}));
  // A constant column has a standard deviation of 0, so its divisor is set to 1 instead.
  EXPECT_EQ(records.divisors[1], 1);
  // The sample standard deviation: sqrt(((1 - 7/3)^2 + (2 - 7/3)^2 + (4 - 7/3)^2) / 2).
  EXPECT_NEAR(records.divisors[0], std::sqrt(14.0 / 3 / 2), 1e-15);
  // Unscaled and without names, a map records nothing: it is the file it always was.
  const std::string bare = Put("bare.csv", "1,5\n2,5\n4,5\n");
  // A header-less file with no --scale leaves nothing to record, so no MapRecords section is
  // written.
  ASSERT_EQ(Train({bare, "--grid", "2x1", "-o", Path("m.net").string()}).status, 0);
  EXPECT_EQ(ReadFile(Path("m.net")).find("MapRecords"), std::string::npos);
}

}  // namespace
}  // namespace kartlo
