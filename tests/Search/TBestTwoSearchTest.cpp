/*
 * Tests TBestTwoSearch, which returns each row's nearest and second-nearest map node with their
 * squared distances, against a reference loop that sums every node in input order. The Fixture
 * builds smooth maps over TMapGrid shapes with duplicated nodes, plus rows on, near, between and
 * far from nodes. Find and FindAll are compared with the reference and, for the best node, with
 * PlainBestNode and TBestNodeSearch. Further tests check that the thread count leaves results
 * unchanged, that NaN and infinite nodes never rank, that a one-node map has no second, and that
 * overflowing magnitudes still match the reference.
 */
#include "Search/TBestTwoSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Search/TBestNodeSearch.h"

namespace kartlo {
namespace {

/// The definition: every node summed in input order, ranked by distance and then index.
TBestTwo Reference(const double* input, int nIn, int nMap, const std::vector<double>& w) {
  TBestTwo r;
  for (int i = 0; i < nMap; ++i) {
    double sum = 0.0;
    for (int j = 0; j < nIn; ++j) {
      const double diff = input[j] - w[static_cast<std::size_t>(i * nIn + j)];
      // Each squared difference is added in ascending component order, the order the exact
      // distance comparisons below rely on.
      sum = sum + diff * diff;
    }
    // Comparisons are strict, so an equal distance keeps the earlier index: two nodes both at
    // distance 2 give best 0 and second 1. A NaN sum fails both tests and never ranks.
    if (sum < r.bestDistance) {
      r.second = r.best;
      r.secondDistance = r.bestDistance;
      r.best = i;
      r.bestDistance = sum;
    } else if (sum < r.secondDistance) {
      r.second = i;
      r.secondDistance = sum;
    }
  }
  return r;
}

struct Shape {
  std::vector<int> sizes;
  int inputs;
};

/// A smooth map (weights vary slowly over the grid, as a trained map's do) with some nodes
/// repeated (exact ties), rows near nodes, on nodes, halfway between nodes and far away.
struct Fixture {
  TMapGrid grid;
  int nIn;
  std::vector<double> weights;
  std::vector<double> rows;

  // Weights are sums of sines of the grid coordinates, so neighbouring nodes differ little, plus
  // up to 0.1 of noise.
  Fixture(const Shape& shape, unsigned seed) : grid(shape.sizes), nIn(shape.inputs) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int nMap = grid.Nodes();
    for (int i = 0; i < nMap; ++i) {
      const std::vector<int> c = grid.Coordinates(i);
      for (int j = 0; j < nIn; ++j) {
        double v = 0.1 * unit(random);
        for (std::size_t k = 0; k < c.size(); ++k) v += std::sin(0.3 * c[k] * (j + 1) + k);
        weights.push_back(v);
      }
    }
    // Nodes 3, 10, 17, … copy the node before them, so a row on node 2 ties nodes 2 and 3, and the
    // lower index must come first.
    for (int i = 3; i < nMap; i += 7) {  // copies of the node before: equal distances
      for (int j = 0; j < nIn; ++j) weights[static_cast<std::size_t>(i * nIn + j)] = weights[static_cast<std::size_t>((i - 1) * nIn + j)];
    }
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int r = 0; r < 300; ++r) {
      const int a = static_cast<int>(random() % static_cast<unsigned>(nMap));
      const int b = static_cast<int>(random() % static_cast<unsigned>(nMap));
      for (int j = 0; j < nIn; ++j) {
        const double wa = weights[static_cast<std::size_t>(a * nIn + j)];
        const double wb = weights[static_cast<std::size_t>(b * nIn + j)];
        switch (r % 4) {
          case 0: rows.push_back(wa + noise(random)); break;
          case 1: rows.push_back(wa); break;
          // Halfway between two nodes, where both are often at about the same distance.
          case 2: rows.push_back((wa + wb) / 2); break;
          // Far rows centred on 5 with standard deviation 0.5, away from every node.
          default: rows.push_back(10 * noise(random) + 5); break;
        }
      }
    }
  }
  std::size_t Rows() const { return rows.size() / static_cast<std::size_t>(nIn); }
};

const Shape kShapes[] = {{{2, 2}, 2}, {{3, 1}, 1}, {{7, 9}, 3},  {{40}, 2},
                         {{3, 4, 5}, 4}, {{40, 40}, 5}, {{33, 17}, 16}};

TEST(BestTwoSearch, FindsTheExactBestAndSecondBestNodes) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(::testing::PrintToString(shape.sizes));
    const Fixture f(shape, 7);
    TBestTwoSearch search(f.grid, f.nIn, f.weights.data());
    TBestNodeSearch library(f.nIn, f.grid.Nodes(), f.weights.data());
    std::vector<TBestTwo> all(f.Rows());
    search.FindAll(f.rows.data(), f.Rows(), static_cast<std::size_t>(f.nIn), all.data());
    for (std::size_t r = 0; r < f.Rows(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const double* row = f.rows.data() + r * static_cast<std::size_t>(f.nIn);
      const TBestTwo want = Reference(row, f.nIn, f.grid.Nodes(), f.weights);
      const TBestTwo got = search.Find(row);
      EXPECT_EQ(got.best, want.best);
      EXPECT_EQ(got.second, want.second);
      // Distances must match exactly, not nearly, so the search must produce the reference's sums
      // bit for bit.
      EXPECT_EQ(got.bestDistance, want.bestDistance);
      EXPECT_EQ(got.secondDistance, want.secondDistance);
      // The best node is the library's: the plain loop's and the fast search's.
      EXPECT_EQ(got.best, PlainBestNode(row, f.nIn, f.grid.Nodes(), [&](int i) {
                  return f.weights.data() + static_cast<std::size_t>(i * f.nIn);
                }));
      EXPECT_EQ(got.best, library.Find(row));
      EXPECT_EQ(all[r].best, got.best);
      EXPECT_EQ(all[r].second, got.second);
    }
  }
}

TEST(BestTwoSearch, SameResultsOnAnyNumberOfThreads) {
  const Fixture f({{40, 40}, 5}, 11);
  std::vector<double> rows;
  // Forty copies of the 300 rows, 12000 in all, so the batch is large enough to be shared among
  // threads.
  for (int copy = 0; copy < 40; ++copy) rows.insert(rows.end(), f.rows.begin(), f.rows.end());
  const std::size_t count = rows.size() / 5;
  std::vector<std::vector<TBestTwo>> results;
  for (int threads : {1, 2, 3, 0}) {
    TBestTwoSearch search(f.grid, f.nIn, f.weights.data());
    search.UseThreads(threads);
    results.emplace_back(count);
    search.FindAll(rows.data(), count, 5, results.back().data());
  }
  // Every thread count, 0 included, must give the single-thread winners row for row.
  for (std::size_t k = 1; k < results.size(); ++k) {
    for (std::size_t r = 0; r < count; ++r) {
      ASSERT_EQ(results[k][r].best, results[0][r].best) << k << " " << r;
      ASSERT_EQ(results[k][r].second, results[0][r].second) << k << " " << r;
    }
  }
}

TEST(BestTwoSearch, NodesThatAreNotNumbersNeverCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Node 1 is NaN, node 2 infinitely far.
  const std::vector<double> weights{0, 0, nan, 0, inf, 0, 3, 3};
  TBestTwoSearch search(TMapGrid({2, 2}), 2, weights.data());
  const double near[] = {1, 1};
  TBestTwo got = search.Find(near);
  EXPECT_EQ(got.best, 0);
  EXPECT_EQ(got.second, 3);
  // A NaN component makes every sum NaN, so neither best nor second is found.
  const double nowhere[] = {nan, 0};
  got = search.Find(nowhere);
  EXPECT_EQ(got.best, -1);
  EXPECT_EQ(got.second, -1);

  // One node: no second best.
  const std::vector<double> one{5};
  TBestTwoSearch single(TMapGrid({1}), 1, one.data());
  const double row[] = {2};
  got = single.Find(row);
  EXPECT_EQ(got.best, 0);
  // (2 − 5)² = 9.
  EXPECT_EQ(got.bestDistance, 9);
  EXPECT_EQ(got.second, -1);
}

TEST(BestTwoSearch, HugeWeightsAndRowsAreSummedWithoutTiles) {
  // Squares that overflow: tiles are not used, every node is summed as the definition says.
  const Fixture f({{12, 12}, 3}, 3);
  std::vector<double> weights = f.weights;
  // Differences of order 1e150 square to about 1e300, so sums of three terms can overflow, and the
  // results must still equal the reference's.
  for (double& w : weights) w *= 1e150;
  TBestTwoSearch search(f.grid, f.nIn, weights.data());
  for (std::size_t r = 0; r < f.Rows(); ++r) {
    std::vector<double> row(f.rows.begin() + static_cast<long>(r * 3), f.rows.begin() + static_cast<long>(r * 3 + 3));
    for (double& v : row) v *= 1e150;
    const TBestTwo want = Reference(row.data(), 3, f.grid.Nodes(), weights);
    const TBestTwo got = search.Find(row.data());
    EXPECT_EQ(got.best, want.best) << r;
    EXPECT_EQ(got.second, want.second) << r;
  }
}

}  // namespace
}  // namespace kartlo
