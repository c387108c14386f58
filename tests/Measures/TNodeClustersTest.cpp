#include "Measures/TNodeClusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace kartlo {
namespace {

/// Divisions worked out by hand: nodes on a grid with one weight each.
struct CutCase {
  const char* name;
  std::vector<int> sizes;
  std::vector<double> weights;
  int count;
  std::vector<int> clusters;
};

TEST(TNodeClustersTest, CutsAsWorkedOutByHand) {
  const std::vector<CutCase> cases = {
      {"two groups on a line", {6}, {0, 0.5, 1, 10, 10.5, 11}, 2, {0, 0, 0, 1, 1, 1}},
      // Costs 0.5, 2, 8: {0, 1} first, then 3 joins it (cost 2/3 * 2.5^2 = 4.17 < 8).
      {"Ward's cost, not the nearest pair", {4}, {0, 1, 3, 7}, 2, {0, 0, 0, 1}},
      // 0 and 2 are alike but apart on the grid: the 10 between them keeps them apart.
      {"only touching clusters merge", {3}, {0, 10, 0}, 2, {0, 0, 1}},
      {"only touching clusters merge, three", {5}, {0, 10, 0, 10, 0}, 3, {0, 0, 0, 1, 2}},
      // Equal costs everywhere: (0, 1) first, then (0, 2) before (0, 3) and (2, 3).
      {"ties by node order, three", {2, 2}, {5, 5, 5, 5}, 3, {0, 0, 1, 2}},
      {"ties by node order, two", {2, 2}, {5, 5, 5, 5}, 2, {0, 0, 0, 1}},
      {"one cluster", {2, 3}, {1, 2, 3, 4, 5, 6}, 1, {0, 0, 0, 0, 0, 0}},
      {"every node its own", {2, 2}, {1, 2, 3, 4}, 4, {0, 1, 2, 3}},
      // Rows are nodes 0-2 and 3-5: the left column (0, 3) is one group, the rest another.
      {"numbered by lowest node", {2, 3}, {0, 9, 9, 0, 9, 9}, 2, {0, 1, 1, 0, 1, 1}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TMapGrid grid(c.sizes);
    const TNodeClusters clusters(grid, 1, c.weights.data());
    EXPECT_EQ(clusters.Cut(c.count), c.clusters);
  }
}

/// Whether every cluster of `clusters` is one connected region of `grid`.
bool Connected(const TMapGrid& grid, const std::vector<int>& clusters) {
  const int count = *std::max_element(clusters.begin(), clusters.end()) + 1;
  std::vector<bool> seen(clusters.size(), false);
  std::vector<int> around;
  int regions = 0;
  for (int start = 0; start < grid.Nodes(); ++start) {
    if (seen[static_cast<std::size_t>(start)]) continue;
    ++regions;
    std::queue<int> queue;
    queue.push(start);
    seen[static_cast<std::size_t>(start)] = true;
    while (!queue.empty()) {
      const int node = queue.front();
      queue.pop();
      grid.Neighbours(node, around);
      for (int n : around) {
        if (!seen[static_cast<std::size_t>(n)] && clusters[static_cast<std::size_t>(n)] == clusters[static_cast<std::size_t>(node)]) {
          seen[static_cast<std::size_t>(n)] = true;
          queue.push(n);
        }
      }
    }
  }
  return regions == count;
}

TEST(TNodeClustersTest, EveryCountGivesConnectedNestedClusters) {
  const TMapGrid grid({7, 9});
  std::mt19937 random(3);
  std::normal_distribution<double> normal;
  std::vector<double> weights(static_cast<std::size_t>(grid.Nodes()) * 3);
  for (double& w : weights) w = normal(random);
  const TNodeClusters clusters(grid, 3, weights.data());
  std::vector<int> finer = clusters.Cut(grid.Nodes());
  for (int count = grid.Nodes(); count >= 1; --count) {
    SCOPED_TRACE(count);
    const std::vector<int> cut = clusters.Cut(count);
    EXPECT_EQ(*std::max_element(cut.begin(), cut.end()), count - 1);
    EXPECT_TRUE(Connected(grid, cut));
    // Each cluster of `finer` lies inside one of `cut`.
    for (int a = 0; a < grid.Nodes(); ++a) {
      for (int b = 0; b < grid.Nodes(); ++b) {
        if (finer[static_cast<std::size_t>(a)] == finer[static_cast<std::size_t>(b)]) {
          ASSERT_EQ(cut[static_cast<std::size_t>(a)], cut[static_cast<std::size_t>(b)]);
        }
      }
    }
    finer = cut;
  }
}

TEST(TNodeClustersTest, DaviesBouldinAsWorkedOutByHand) {
  const TMapGrid grid({4});
  const std::vector<double> weights = {0, 2, 10, 12};
  const TNodeClusters clusters(grid, 1, weights.data());
  // Centroids 1 and 11, spreads 1 and 1: (1 + 1) / 10 for each cluster.
  EXPECT_DOUBLE_EQ(clusters.DaviesBouldin({0, 0, 1, 1}), 0.2);
  // Centroids 0 and 8, spreads 0 and (6 + 2 + 4) / 3 = 4.
  EXPECT_DOUBLE_EQ(clusters.DaviesBouldin({0, 1, 1, 1}), 0.5);
  EXPECT_TRUE(std::isnan(clusters.DaviesBouldin({0, 0, 0, 0})));
  // Clusters with one centroid count 0, as identical clusters cannot be told apart.
  const std::vector<double> same = {1, 1, 1, 1};
  EXPECT_EQ(TNodeClusters(grid, 1, same.data()).DaviesBouldin({0, 1, 1, 1}), 0.0);
}

TEST(TNodeClustersTest, ChoosesTheCountOfLeastIndex) {
  const TMapGrid grid({3, 4});
  // Three groups of four nodes, each a 2 x 2 block or a column pair.
  const std::vector<double> weights = {0, 0.1, 10, 10.1, 0.2, 0.3, 10.2, 10.3, 20, 20.1, 20.2, 20.3};
  const TNodeClusters clusters(grid, 1, weights.data());
  EXPECT_EQ(TNodeClusters::MostAutoClusters(grid.Nodes()), 6);
  const TNodeClusters::TChoice choice = clusters.ChooseCount();
  EXPECT_EQ(choice.count, 3);
  ASSERT_EQ(choice.indices.size(), 5u);
  for (std::size_t k = 0; k < choice.indices.size(); ++k) {
    EXPECT_EQ(choice.indices[k].first, static_cast<int>(k) + 2);
    EXPECT_DOUBLE_EQ(choice.indices[k].second, clusters.DaviesBouldin(clusters.Cut(static_cast<int>(k) + 2)));
  }
  EXPECT_EQ(clusters.Cut(3), (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(TNodeClusters::MostAutoClusters(1000), 20);
  EXPECT_EQ(TNodeClusters::MostAutoClusters(3), 1);
}

TEST(TNodeClustersTest, WeightsThatAreNotNumbersStillGiveADivision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TMapGrid grid({2, 3});
  const std::vector<double> weights = {0, nan, 0, 1, nan, 1};
  const TNodeClusters clusters(grid, 1, weights.data());
  for (int count = 1; count <= grid.Nodes(); ++count) EXPECT_TRUE(Connected(grid, clusters.Cut(count)));
  EXPECT_EQ(clusters.ChooseCount().indices.size(), 2u);
}

}  // namespace
}  // namespace kartlo
