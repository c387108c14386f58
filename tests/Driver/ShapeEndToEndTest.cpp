// Hexagonal and toroidal maps through the built programs: kartlo-train makes them on iris and
// on a larger generated data set, and kartlo-inspect's topographic errors and U-matrix are
// those of a plain reference that builds the neighbour lists from the nodes' positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/TestFiles.h"
#include "Formats/TMapFile.h"
#include "Support/PlainLattice.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo;
using namespace kartlo::testfiles;

// Fixture for running the built kartlo-train and kartlo-inspect through the shell, each test in
// its own scratch directory named with the prefix given here.
class ShapeBinaries : public ScratchDirTest {
 protected:
  ShapeBinaries() : ScratchDirTest("kartlo-shape-e2e-") {}

  RunResult Shell(const std::vector<std::string>& command) const {
    std::string line;
    // Each word is quoted separately, so paths and option values reach the program unchanged; the
    // trailing space is harmless to the shell.
    for (const std::string& word : command) line += Quote(word) + " ";
    return RunShell(line);
  }
};

/// The numbers of a CSV file's rows after its header, the first `columns` fields of each.
std::vector<std::vector<double>> Numbers(const std::string& text, std::size_t columns) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  // The first line is the header and is dropped before any number is parsed.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream split(line);
    std::vector<double> row;
    // Only the first `columns` fields are parsed, so a trailing label such as centre3 is never
    // passed to stod; a line with fewer fields yields a shorter row.
    for (std::string f; row.size() < columns && std::getline(split, f, ',');) row.push_back(std::stod(f));
    rows.push_back(row);
  }
  return rows;
}

/// The JSON report's whole number after `"key": `.
long long JsonWhole(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  EXPECT_NE(at, std::string::npos) << key;
  // The value starts after the quote, key, quote, colon and space, that is key.size() + 4
  // characters; for key "ab" the text `"ab": ` is 6 long; stoll stops at the following comma or
  // brace.
  return std::stoll(json.substr(at + key.size() + 4));
}

TEST_F(ShapeBinaries, InspectMeasuresHexagonalAndToroidalMapsAsThePlainReferenceDoes) {
  // A larger data set: 2,000 rows of 5 values around 12 centres, named by their centre.
  {
    std::ofstream out(Path("large.csv"));
    out << "a,b,c,d,e,Species\n";
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Twelve centres of five values each, so centre c occupies entries c*5 to c*5+4.
    std::vector<double> centres(60);
    for (double& c : centres) c = uniform(random);
    // Row r belongs to centre r % 12, and each value is its centre's plus noise within ±0.1,
    // giving twelve tight clusters.
    for (int r = 0; r < 2000; ++r) {
      const std::size_t c = static_cast<std::size_t>(r % 12);
      for (std::size_t j = 0; j < 5; ++j)
        out << (j ? "," : "") << centres[c * 5 + j] + 0.2 * (uniform(random) - 0.5);
      out << ",centre" << c << '\n';
    }
  }
  const std::string iris = (fs::path(KARTLO_SOURCE_DIR) / "data" / "iris.csv").string();
  struct Case {
    std::string data;
    std::size_t inputs;
    std::string grid, lattice, topology;
  };
  // Both lattices and both topologies on each data set; the toroidal hexagonal grids have an even
  // row count (6 and 10), which the second test shows is required.
  const Case cases[] = {
      {iris, 4, "8x6", "hexagonal", "flat"},      {iris, 4, "8x6", "hexagonal", "toroidal"},
      {iris, 4, "7x5", "rectangular", "toroidal"}, {Path("large.csv").string(), 5, "12x10", "hexagonal", "flat"},
      {Path("large.csv").string(), 5, "12x10", "hexagonal", "toroidal"},
      {Path("large.csv").string(), 5, "11x9", "rectangular", "toroidal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data + " " + c.grid + " " + c.lattice + " " + c.topology);
    // One map path serves every case, so each training run overwrites the previous map.
    const std::string map = Path("map.net").string();
    const RunResult trained = Shell({KARTLO_TRAIN_BINARY, c.data, "--drop", "Species", "-o", map, "--grid",
                                     c.grid, "--lattice", c.lattice, "--topology", c.topology, "--epochs", "5"});
    ASSERT_EQ(trained.status, 0) << trained.err;
    const RunResult json = Shell({KARTLO_INSPECT_BINARY, "--format", "json", "--drop", "Species", map, c.data});
    ASSERT_EQ(json.status, 0) << json.err;
    // The JSON report must echo the requested lattice and topology, spacing included.
    EXPECT_NE(json.out.find("\"lattice\": \"" + c.lattice + "\", \"topology\": \"" + c.topology + "\""),
              std::string::npos);
    const RunResult csv = Shell({KARTLO_INSPECT_BINARY, "--format", "csv", map});
    ASSERT_EQ(csv.status, 0) << csv.err;

    std::ifstream in(map);
    // The trained map is read back so the expected figures come from its own weights and grid.
    const TMapFile file = TMapFile::Read(in);
    const TMapGrid grid = file.Grid();
    ASSERT_EQ(LatticeName(grid.Lattice()), c.lattice);
    ASSERT_EQ(TopologyName(grid.Topology()), c.topology);
    const std::size_t n = c.inputs;
    // Squared distance suffices here because it is only used to rank nodes.
    const auto distance = [&](const double* x, int node) {
      double sum = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        const double diff = x[j] - file.weights[static_cast<std::size_t>(node) * n + j];
        sum += diff * diff;
      }
      return sum;
    };
    long long errors = 0;
    const std::vector<std::vector<double>> rows = Numbers(ReadFile(c.data), n);
    for (const std::vector<double>& row : rows) {
      // Tracks the nearest and second-nearest node; with distances 3, 1, 2 for nodes 0, 1, 2, best
      // ends as 1 and second as 2. Strict comparisons keep the lower node on ties.
      int best = -1, second = -1;
      double bestD = INFINITY, secondD = INFINITY;
      for (int a = 0; a < grid.Nodes(); ++a) {
        const double d = distance(row.data(), a);
        if (d < bestD) {
          second = best, secondD = bestD, best = a, bestD = d;
        } else if (d < secondD) {
          second = a, secondD = d;
        }
      }
      const std::vector<int> around = plain::Neighbours(grid, best);
      // A row counts as a topographic error when its second-best node is not among the best node's
      // neighbours from the plain reference.
      if (std::find(around.begin(), around.end(), second) == around.end()) ++errors;
    }
    EXPECT_EQ(JsonWhole(json.out, "topographic_errors"), errors);

    // CSV: node, c0, c1, umatrix.
    const std::vector<std::vector<double>> nodes = Numbers(csv.out, 4);
    // The CSV output must hold one row per node, in node order, since row a is compared with node
    // a.
    ASSERT_EQ(nodes.size(), static_cast<std::size_t>(grid.Nodes()));
    for (int a = 0; a < grid.Nodes(); ++a) {
      const std::vector<int> around = plain::Neighbours(grid, a);
      double total = 0.0;
      for (int b : around) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
          const double diff = file.weights[static_cast<std::size_t>(a) * n + j] -
                              file.weights[static_cast<std::size_t>(b) * n + j];
          sum += diff * diff;
        }
        total += std::sqrt(sum);
      }
      // The reference U-matrix value is the mean Euclidean weight distance from a node to its
      // neighbours, which the tool must match to within 1e-12.
      EXPECT_NEAR(nodes[static_cast<std::size_t>(a)][3], total / static_cast<double>(around.size()), 1e-12) << a;
    }
  }
}

TEST_F(ShapeBinaries, AHexagonalTorusOfOddRowsIsAUsageError) {
  const std::string iris = (fs::path(KARTLO_SOURCE_DIR) / "data" / "iris.csv").string();
  const RunResult run = Shell({KARTLO_TRAIN_BINARY, iris, "--drop", "Species", "-o", Path("m.net").string(),
                               "--grid", "6x5", "--lattice", "hexagonal", "--topology", "toroidal"});
  // Status 2 marks a usage error, as opposed to 1 for failures while running.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "kartlo-train: --lattice, --topology: a toroidal hexagonal map needs an even number of "
            "rows (the second grid size), not 5");
  // The check on the options happens before any output file is created.
  EXPECT_FALSE(fs::exists(Path("m.net")));
  // A three-dimensional grid is refused for a hexagonal lattice whatever the topology.
  const RunResult cube = Shell({KARTLO_TRAIN_BINARY, iris, "--drop", "Species", "-o", Path("m.net").string(),
                                "--grid", "4x4x4", "--lattice", "hexagonal"});
  EXPECT_EQ(cube.status, 2);
  EXPECT_NE(cube.err.find("a hexagonal lattice needs a grid of two dimensions, not 3"), std::string::npos);
}

}  // namespace
