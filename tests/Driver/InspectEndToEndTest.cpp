// The built kartlo-inspect on the bundled example and on a larger generated map: hit counts
// as Kartlo's own result gives them, the same bytes on any number of threads, and pictures
// that a real renderer draws without a complaint.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "Driver/TestFiles.h"
#include "FileHandler/FileTools.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

class InspectBinary : public ScratchDirTest {
 protected:
  InspectBinary() : ScratchDirTest("kartlo-inspect-e2e-") {}

  /// Runs `command` (its words quoted) through the shell, streams caught in files.
  RunResult Shell(const std::vector<std::string>& command, const std::string& redirect = "") const {
    // Each word is quoted so that paths with spaces or shell characters stay one argument, and
    // each is followed by a space; the redirect is appended unquoted so that the shell still acts
    // on an operator such as "<". For example, {"a b", "c"} with "<in" becomes Quote("a b") + " "
    // + Quote("c") + " <in".
    std::string line;
    for (const std::string& word : command) line += Quote(word) + " ";
    return RunShell(line + redirect);
  }

  static std::string Example(const char* name) {
    // KARTLO_SOURCE_DIR is a macro given at build time, so the bundled examples are found wherever
    // the test runs from.
    return (fs::path(KARTLO_SOURCE_DIR) / "examples" / name).string();
  }
};

/// The last two numbers of every row in the [Data] block of a data set file.
std::vector<std::pair<int, int>> Coordinates(const std::string& text) {
  std::vector<std::pair<int, int>> rows;
  // The + 6 skips the "[Data]" tag itself, so reading starts on the rest of that line.
  std::istringstream in(text.substr(text.find("[Data]") + 6));
  std::string line;
  // Reading stops at the closing "[~Data]" tag or at the end of the text, whichever comes first.
  while (std::getline(in, line) && line.find("[~Data]") == std::string::npos) {
    std::istringstream words(line);
    std::vector<double> values;
    // Extraction stops at the first word that is not a number, such as a bracketed label list.
    // Lines with fewer than two numbers, such as blank ones, are skipped. For example, "1 2 0.5 3
    // 5" gives the pair (3, 5).
    for (double v; words >> v;) values.push_back(v);
    if (values.size() < 2) continue;
    rows.emplace_back(static_cast<int>(values[values.size() - 2]), static_cast<int>(values.back()));
  }
  return rows;
}

TEST_F(InspectBinary, HitsOfTheExampleAreThoseOfKartlosResult) {
  // The expected hits come from the mapping program itself: out.dat gets one row per iris row, and
  // each row ends in its winning node's coordinates.
  const RunResult mapped = Shell({KARTLO_BINARY, Example("iris-map.net"), Example("iris.dat"), Path("out.dat")});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  std::map<std::pair<int, int>, long long> counted;
  const auto rows = Coordinates(ReadFile(Path("out.dat")));
  ASSERT_EQ(rows.size(), 150u);
  // Each row adds one hit to the node at its coordinates, so the map ends up holding only the
  // nodes that were hit.
  for (const auto& at : rows) ++counted[at];

  const RunResult csv = Shell({KARTLO_INSPECT_BINARY, "--format", "csv", Example("iris-map.net"), Example("iris.dat")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string line;
  std::getline(lines, line);
  // The column order is fixed: node, two coordinates, hits, then the label columns and one weight
  // column per input.
  EXPECT_EQ(line, "node,c0,c1,hits,umatrix,label,label_share,trained:setosa,trained:versicolor,trained:virginica,w1,w2,w3,w4");
  long long total = 0;
  int nodes = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 4u) << line;
    const std::pair<int, int> at{std::stoi(fields[1]), std::stoi(fields[2])};
    // count() is checked first so that a node that nothing hit is compared with 0, and no entry is
    // added to the map.
    EXPECT_EQ(std::stoll(fields[3]), counted.count(at) ? counted[at] : 0) << line;
    total += std::stoll(fields[3]);
    ++nodes;
  }
  // A 6 x 6 map has 36 nodes, and each of the 150 rows is counted exactly once.
  EXPECT_EQ(nodes, 36);
  EXPECT_EQ(total, 150);
  EXPECT_NE(csv.err.find("data: " + Example("iris.dat") + ": 150 rows, 150 labelled\n"), std::string::npos) << csv.err;

  // Standard input gives the same table.
  const RunResult piped = Shell({KARTLO_INSPECT_BINARY, "--format", "csv", Example("iris-map.net"), "-"},
                                "<" + Quote(Example("iris.dat")));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, csv.out);

  // The CSV file the data set was made from, through a pipe, gives it too.
  const std::string iris = (fs::path(KARTLO_SOURCE_DIR) / "data" / "iris.csv").string();
  // Raw CSV is given with no format option, so the program must read the format from the content
  // and pick the label column by its name, Species.
  const RunResult fromCsv = Shell({KARTLO_INSPECT_BINARY, "--format", "csv", "--label", "Species",
                                   Example("iris-map.net"), "-"},
                                  "<" + Quote(iris));
  EXPECT_EQ(fromCsv.status, 0) << fromCsv.err;
  EXPECT_EQ(fromCsv.out, csv.out);
}

TEST_F(InspectBinary, SameBytesOnAnyNumberOfThreads) {
  // A 30 x 30 map of 3 inputs and 4000 rows near its nodes: enough work to share.
  const int sizes[] = {30, 30};
  // The grid sizes {30, 30} give 900 nodes, which is why every loop below runs to 900.
  kartlo::TKohonenNetwork map(3, 2, sizes);
  std::mt19937_64 random(9);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> weights;
  for (int i = 0; i < 900; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Integer division gives each node a smooth position: the first input is its row, the second
      // its column, and the third their product over 30. Each is scaled by 0.1 and gets Gaussian
      // noise with a deviation of 0.05. For node 31 (row 1, column 1) that is about 0.1, 0.1 and
      // 0.0033 before noise.
      const double w = (j == 0 ? i / 30 : j == 1 ? i % 30 : (i / 30) * (i % 30) / 30.0) * 0.1 + noise(random);
      // Each weight is also kept in `weights` in node-major order (index node * 3 + j), so that
      // data rows can be placed near a chosen node.
      map.priv_conns_index[2][1]->GetWeight(j, i) = w;
      weights.push_back(w);
    }
  }
  kartlo::FileTools tools;
  tools.SaveNetwork(Path("big.net").c_str(), &map);
  kartlo::Data data(4000, 3, 0, true);
  for (int r = 0; r < 4000; ++r) {
    // The fixed seed 9 makes the data file the same on every run. Nodes below 450 are the top 15
    // grid rows, and these get the label "top".
    const int node = static_cast<int>(random() % 900);
    double row[3];
    for (int j = 0; j < 3; ++j) row[j] = weights[static_cast<std::size_t>(node * 3 + j)] + noise(random);
    const kartlo::TLabelList label(node < 450 ? "top" : "bottom", 1);
    data.AddRow(row, nullptr, &label);
  }
  ASSERT_EQ(tools.SaveDataSet(Path("big.dat").c_str(), &data, nullptr), kartlo::FileTools::kSuccess);

  std::vector<std::string> outputs;
  for (const char* threads : {"1", "2", "3"}) {
    const std::string prefix = Path(std::string("t") + threads).string();
    const RunResult run = Shell({KARTLO_INSPECT_BINARY, "--format", "json", "--threads", threads, Path("big.net"),
                                 Path("big.dat"), "--svg", prefix});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string all = run.out;
    // Standard output and the three pictures are joined into one string, so a single comparison
    // covers everything that was written.
    for (const char* picture : {"-umatrix.svg", "-hits.svg", "-labels.svg"}) all += ReadFile(prefix + picture);
    outputs.push_back(all);
  }
  // This check confirms that the JSON report was really produced, so the equal comparisons below
  // are not comparing empty output.
  EXPECT_NE(outputs[0].find("\"topographic_errors\": "), std::string::npos);
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(InspectBinary, ThePicturesRenderWithoutComplaint) {
  const RunResult run = Shell({KARTLO_INSPECT_BINARY, Example("iris-map.net"), Example("iris.dat"), "--svg",
                               Path("iris"), "--component", "all"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Passing "--component all" writes one picture per input. The iris map has four inputs, so
  // component-1 and component-4 are the first and the last.
  for (const char* name : {"iris-umatrix", "iris-hits", "iris-labels", "iris-component-1", "iris-component-4"}) {
    SCOPED_TRACE(name);
    const RunResult render = Shell({"rsvg-convert", Path(std::string(name) + ".svg"), "-o",
                                    Path(std::string(name) + ".png")});
    // A picture passes only if the renderer exits with 0, writes nothing to standard error, and
    // produces a PNG larger than 1000 bytes.
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.err, "");
    EXPECT_GT(fs::file_size(Path(std::string(name) + ".png")), 1000u);
  }
}

TEST_F(InspectBinary, TheExamplesPicturesInDocsAreWhatItDrawsToday) {
  // As scripts/run-example.sh draws them, from the source directory; redraw them with it.
  const RunResult run = RunShell("cd " + Quote(KARTLO_SOURCE_DIR) + " && " + Quote(KARTLO_INSPECT_BINARY) +
                                 " examples/iris-map.net examples/iris.dat --svg " + Quote(Path("iris").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult hexagonal = RunShell("cd " + Quote(KARTLO_SOURCE_DIR) + " && " + Quote(KARTLO_INSPECT_BINARY) +
                                       " examples/iris-hex-map.net examples/iris.dat --svg " +
                                       Quote(Path("iris-hex").string()));
  ASSERT_EQ(hexagonal.status, 0) << hexagonal.err;
  for (const char* name : {"iris-umatrix.svg", "iris-hits.svg", "iris-labels.svg", "iris-composition.svg",
                           "iris-hex-umatrix.svg",
                           "iris-hex-hits.svg", "iris-hex-labels.svg", "iris-hex-composition.svg"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFile(Path(name)) == ReadFile(fs::path(KARTLO_SOURCE_DIR) / "docs" / name))
        << "docs/" << name << " is out of date: scripts/run-example.sh redraws it";
  }
}

}  // namespace
