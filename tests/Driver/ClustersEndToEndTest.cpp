// Clusters of nodes through the programs: kartlo-train makes a map of the standardised wines
// table, kartlo-inspect and kartlo-map group its nodes, and the rows' clusters find the three
// cultivars.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/TestFiles.h"

namespace {

using namespace kartlo::testfiles;

// Each test gets a scratch directory with this prefix. Each test that needs a map trains its own
// copy there with TrainWines, so no test depends on another's map.
class ClustersEndToEnd : public ScratchDirTest {
 protected:
  ClustersEndToEnd() : ScratchDirTest("kartlo-clusters-e2e-") {}

  // Static because the wines table lives in the test data directory, not in the scratch directory.
  // The path is quoted because it is pasted into shell command lines.
  static std::string Wines() { return Quote(std::string(KARTLO_TEST_DATA_DIR) + "/wine-standardised.csv"); }
  // The trained map is written into and read from the scratch directory under one fixed name, so
  // every command in a test refers to the same file.
  std::string Map() const { return Quote(Path("wines.net").string()); }

  /// Trains the 10 x 10 map of the wines.
  void TrainWines() const {
    // The 10x10 grid gives the 100 nodes that later steps count on: the 100-entry cluster vector,
    // the row and column split by 10, and the refusal of 101 clusters.
    const RunResult run = RunShell(Quote(KARTLO_TRAIN_BINARY) + " " + Wines() + " -o " + Map() +
                                   " --grid 10x10 --label cultivar");
    ASSERT_EQ(run.status, 0) << run.err;
  }
};

/// The adjusted Rand index of two divisions of the same items.
double AdjustedRand(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Builds the contingency table: `both` counts items per pair of groups, and `first` and `second`
  // count items per group of each division. Counts are doubles so the pair arithmetic below
  // neither truncates nor overflows. `b` must hold at least as many items as `a`.
  std::map<std::pair<std::string, std::string>, double> both;
  std::map<std::string, double> first, second;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ++both[{a[k], b[k]}];
    ++first[a[k]];
    ++second[b[k]];
  }
  // The number of unordered pairs among n items, n choose 2: pairs(4) = 6 and pairs(1) = 0.
  const auto pairs = [](double n) { return n * (n - 1) / 2; };
  double index = 0, rowSum = 0, colSum = 0;
  for (const auto& [key, n] : both) index += pairs(n);
  for (const auto& [key, n] : first) rowSum += pairs(n);
  for (const auto& [key, n] : second) colSum += pairs(n);
  // The index a random pairing of the same group sizes would reach on average. With fewer than two
  // items, pairs(size) is 0 and no finite value results.
  const double expected = rowSum * colSum / pairs(static_cast<double>(a.size()));
  // Measured against the midpoint of the two divisions' pair counts. Identical divisions give 1
  // and chance gives about 0. Only the grouping matters, so the names of clusters need not match
  // the names of cultivars.
  return (index - expected) / ((rowSum + colSum) / 2 - expected);
}

TEST_F(ClustersEndToEnd, AdjustedRandIsRightOnASmallCase) {
  // Worked out by hand: sklearn's adjusted_rand_score gives the same.
  EXPECT_DOUBLE_EQ(AdjustedRand({"a", "a", "b", "b"}, {"x", "x", "y", "y"}), 1.0);
  // Trace: the pairs (a,x)=2, (a,y)=1, (b,y)=1, (b,z)=2 give an index of 2. rowSum is 3+3=6,
  // colSum is 1+1+1=3, and pairs(6)=15, so expected is 6*3/15=1.2. The result is
  // (2-1.2)/(4.5-1.2)=0.8/3.3=0.2424…
  EXPECT_NEAR(AdjustedRand({"a", "a", "a", "b", "b", "b"}, {"x", "x", "y", "y", "z", "z"}), 0.24242424242, 1e-9);
}

// Checks two things. The rows' clusters from kartlo-map must agree with the cultivars. The nodes'
// clusters from kartlo-inspect must form connected patches on the grid, and the whole report must
// be identical for one, two and three threads.
TEST_F(ClustersEndToEnd, ThreeClustersOfTheWinesMapFindTheCultivars) {
  TrainWines();
  // The rows' clusters, as kartlo-map writes them, against the cultivars.
  RunResult run = RunShell(Quote(KARTLO_MAP_BINARY) + " " + Map() + " " + Wines() +
                           " --keep cultivar --clusters 3");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  // The header fixes the column order: --keep puts cultivar first, the two coordinates follow and
  // the cluster comes last.
  std::getline(lines, line);
  EXPECT_EQ(line, "cultivar,coord0,coord1,cluster");
  std::vector<std::string> cultivars, clusters;
  while (std::getline(lines, line)) {
    // Splitting at the first and the last comma picks out the cultivar and the cluster whatever
    // columns lie between them.
    cultivars.push_back(line.substr(0, line.find(',')));
    clusters.push_back(line.substr(line.rfind(',') + 1));
  }
  // The test expects 178 data lines, one per row of the wines table. A different count means rows
  // were lost or added.
  ASSERT_EQ(cultivars.size(), 178u);
  EXPECT_GE(AdjustedRand(cultivars, clusters), 0.8);

  // The nodes' clusters: three connected regions of the grid, the same on any thread count.
  run = RunShell(Quote(KARTLO_INSPECT_BINARY) + " " + Map() + " " + Wines() +
                 " --label cultivar --clusters 3 --format json --threads 1");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["clusters"]["count"], 3);
  // With a fixed count no Davies-Bouldin index is reported. The auto test below expects one index
  // per candidate count instead.
  EXPECT_TRUE(report["clusters"]["davies_bouldin"].is_null());
  std::vector<int> cluster(100);
  // Each node is placed by its "node" field, not by its position in the array, so the order of the
  // nodes in the report does not matter here.
  for (const auto& node : report["nodes"]) cluster[node["node"].get<std::size_t>()] = node["cluster"].get<int>();
  // Breadth-first flood fill over the 4-neighbour grid. Each time an unseen node starts a new
  // fill, one more region of equal cluster is counted.
  int regions = 0;
  std::vector<bool> seen(100, false);
  for (int start = 0; start < 100; ++start) {
    if (seen[static_cast<std::size_t>(start)]) continue;
    ++regions;
    std::queue<int> queue;
    queue.push(start);
    seen[static_cast<std::size_t>(start)] = true;
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop();
      // Takes node = r * 10 + c, so node 37 is row 3, column 7.
      const int r = node / 10, c = node % 10;
      for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        // Neighbours beyond an edge are skipped, so the grid does not wrap around.
        if (r + dr < 0 || r + dr > 9 || c + dc < 0 || c + dc > 9) continue;
        const int n = (r + dr) * 10 + c + dc;
        // A node is marked seen when it is queued, not when it is popped, so each node enters the
        // queue at most once.
        if (!seen[static_cast<std::size_t>(n)] && cluster[static_cast<std::size_t>(n)] == cluster[static_cast<std::size_t>(node)]) {
          seen[static_cast<std::size_t>(n)] = true;
          queue.push(n);
        }
      }
    }
  }
  // A cluster whose nodes lay in two separate patches would add a region and push the count past
  // three.
  EXPECT_EQ(regions, 3);
  for (const char* threads : {"2", "3"}) {
    const RunResult again = RunShell(Quote(KARTLO_INSPECT_BINARY) + " " + Map() + " " + Wines() +
                                     " --label cultivar --clusters 3 --format json --threads " + threads);
    // Compared byte for byte, so the thread count must change neither the clusters nor the
    // formatting of the JSON.
    EXPECT_EQ(again.out, run.out) << threads;
  }
}

// With --clusters auto, kartlo-inspect must report the index for every count from 2 to 20 and pick
// the count with the least index. It must draw the clusters, and kartlo-map must give each row its
// node's cluster.
TEST_F(ClustersEndToEnd, AutoReportsTheIndexOfEveryCountAndDrawsTheClusters) {
  TrainWines();
  // No data table is given to inspect here. --svg takes the prefix "w", and the picture is read
  // back from w-clusters.svg below.
  RunResult run = RunShell(Quote(KARTLO_INSPECT_BINARY) + " " + Map() + " --clusters auto --format json --svg " +
                           Quote(Path("w").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  const auto& indices = report["clusters"]["davies_bouldin"];
  // Counts 2 through 20 inclusive make 19 entries.
  ASSERT_EQ(indices.size(), 19u);  // 2 to 20
  int least = 0;
  double leastIndex = INFINITY;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    // The entries must come in ascending order of count: entry k is for k + 2 clusters.
    EXPECT_EQ(indices[k]["clusters"], static_cast<int>(k) + 2);
    const double index = indices[k]["index"].get<double>();
    // The strict comparison keeps the first of equal indices, so on a tie the smallest count is
    // the one expected.
    if (index < leastIndex) {
      leastIndex = index;
      least = static_cast<int>(k) + 2;
    }
  }
  EXPECT_EQ(report["clusters"]["count"], least);
  const std::string svg = ReadFile(Path("w-clusters.svg"));
  EXPECT_NE(svg.find("class=\"borders\""), std::string::npos);
  // Clusters are labelled from 0 in the picture, so a count of 4 must show "cluster 3".
  EXPECT_NE(svg.find("cluster " + std::to_string(least - 1)), std::string::npos);
  // kartlo-map gives every row the cluster kartlo-inspect gives its node.
  run = RunShell(Quote(KARTLO_MAP_BINARY) + " " + Map() + " " + Wines() + " --drop cultivar --index --clusters auto");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "coord0,coord1,node,cluster");
  while (std::getline(lines, line)) {
    int r = 0, c = 0, node = 0, cluster = 0;
    char comma = 0;
    std::istringstream fields(line);
    // `comma` swallows each separator. The coordinates of this grid are read as whole numbers.
    fields >> r >> comma >> c >> comma >> node >> comma >> cluster;
    // Looks the node up by its position in the nodes array, which assumes the array is ordered by
    // node number.
    EXPECT_EQ(report["nodes"][static_cast<std::size_t>(node)]["cluster"], cluster) << line;
  }
}

// Counts the 100-node map cannot have are refused. Status 1 marks a count that parses but exceeds
// the nodes, found once the map is read. Status 2 marks an argument that is not a valid count at
// all.
TEST_F(ClustersEndToEnd, CountsTheMapCannotHaveAreRefused) {
  TrainWines();
  struct Case {
    std::string command;
    int status;
    std::string message;
  };
  const std::string inspect = Quote(KARTLO_INSPECT_BINARY) + " " + Map();
  const std::string map = Quote(KARTLO_MAP_BINARY) + " " + Map() + " " + Wines() + " --drop cultivar";
  // Messages are matched as substrings. The leading ": " leaves room for the program's name before
  // it. An empty message matches any standard error, because find("") returns 0.
  const Case cases[] = {
      {inspect + " --clusters 101", 1, ": --clusters 101: the map has 100 nodes"},
      {map + " --clusters 101", 1, ": --clusters 101: the map has 100 nodes"},
      {inspect + " --clusters 0", 2, "--clusters takes a number of clusters from 1, or auto: 0"},
      {inspect + " --clusters three", 2, "--clusters takes a number of clusters from 1, or auto: three"},
      {map + " --clusters -1", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult run = RunShell(c.command);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

// --property: each node's mean of a column that is not an input.
class PropertyEndToEnd : public ScratchDirTest {
 protected:
  PropertyEndToEnd() : ScratchDirTest("kartlo-property-e2e-") {}
};

// A 1-D map of two nodes is trained on the values 0 and 10, and the extra column is averaged over
// the rows each node wins.
TEST_F(PropertyEndToEnd, DrawsEachNodesMeanOfTheColumn) {
  // Two nodes at 0 and 10; the rows near 0 carry 1 and 3, the row near 10 carries 7.
  WriteFile(Path("train.csv"), "x\n0\n10\n");
  WriteFile(Path("rows.csv"), "x,extra\n0.5,1\n-0.5,3\n9,7\n");
  const std::string inspect = Quote(KARTLO_INSPECT_BINARY) + " " + Quote(Path("map.net").string()) + " " +
                              Quote(Path("rows.csv").string());
  RunResult run = RunShell(Quote(KARTLO_TRAIN_BINARY) + " " + Quote(Path("train.csv").string()) + " -o " +
                           Quote(Path("map.net").string()) + " --grid 2 --epochs 1 --radius 0.1:0.1");
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunShell(inspect + " --property extra --svg " + Quote(Path("p").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = ReadFile(Path("p-property.svg"));
  // Rows 0.5 and -0.5 fall to node 0, whose mean is (1+3)/2 = 2. Row 9 falls to node 1, whose mean
  // is 7.
  EXPECT_NE(svg.find("<title>(0): 2</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>(1): 7</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("mean extra"), std::string::npos);

  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // Status 2 is a usage error: a property with nowhere to draw it. Status 1 is a column that
  // cannot be used: more than one column, or one the table does not have.
  const Case cases[] = {
      {" --property extra", 2, "--property draws a picture: add --svg or --html"},
      {" --property x,extra --svg " + Quote(Path("q").string()), 1, "--property takes one column"},
      {" --property nothing --svg " + Quote(Path("q").string()), 1, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    run = RunShell(inspect + c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
