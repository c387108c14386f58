/*
 * Checks TMapMeasures, which takes a grid and one weight vector per node and accumulates the rows
 * passed to AddRows. From them it reports hits, quantisation and topographic errors, the U-matrix,
 * component planes and each node's most frequent label. Label texts are turned into numbers with
 * LabelNumber before the rows that carry them are added. Rows may arrive in blocks, and the
 * figures must not change with the block size or the thread count. Hand-worked tiny maps and a
 * plain scan over every node fix the expected values. FromMap is checked for reading a
 * TKohonenNetwork's weights and for refusing maps that cannot be measured.
 */
#include "Measures/TMapMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KQmessage/TException.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Support/PlainLattice.h"

namespace kartlo {
namespace {

// A NaN input makes every distance of its row non-finite.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Figures worked out by hand for a tiny map and a few rows.
struct HandCase {
  const char* name;
  std::vector<int> sizes;
  int inputs;
  // inputs values per node, node after node.
  std::vector<double> weights;
  // inputs values per row, row after row; the row count is the number of labels.
  std::vector<double> rows;
  std::vector<const char*> labels;
  // Per node, the mean distance in weight space to its grid neighbours: node 0 of the square is 1
  // from node 1 and 2 from node 2, giving (1 + 2) / 2.
  std::vector<double> umatrix;
  // Per node, the number of rows for which it is the best node.
  std::vector<long long> hits;
  // Rows whose best and second-best nodes are not grid neighbours.
  long long topographicErrors;
  // The sum over rows of the squared distance to the best node, for example (1.25 − 2)² + (0.75 −
  // 0)² = 1.125.
  double squaredErrorSum;
  /// Per node: label number (-1 none), rows carrying it, labelled rows.
  std::vector<TMapMeasures::TNodeLabel> labelMap;
};

std::vector<HandCase> HandCases() {
  const double root5 = std::sqrt(5.0);
  const double root8 = std::sqrt(8.0);
  // 2 x 2: node 0 (0,0) at (0,0), node 1 (0,1) at (0,1), node 2 (1,0) at (2,0), node 3 (1,1)
  // at (2,2). Rows: (.25,.25) best 0 then 1; (1.75,1.75) best 3 then 2; (1.25,.75) best 2
  // then 1, a diagonal, the one topographic error; (0,.5) equally near 0 and 1, so 0 then 1;
  // (2,1) equally near 2 and 3, so 2 then 3.
  HandCase square{"2 x 2",
                  {2, 2},
                  2,
                  {0, 0, 0, 1, 2, 0, 2, 2},
                  {0.25, 0.25, 1.75, 1.75, 1.25, 0.75, 0, 0.5, 2, 1},
                  {"a", "b", "a", "b", "b"},
                  {(1 + 2) / 2.0, (1 + root5) / 2, (2 + 2) / 2.0, (root5 + 2) / 2},
                  {2, 0, 2, 1},
                  1,
                  0.125 + 0.125 + 1.125 + 0.25 + 1,
                  {{0, 1, 2}, {-1, 0, 0}, {0, 1, 2}, {1, 1, 1}}};
  // 3 x 1, folded: node 0 at (0,0), node 1 at (2,2), node 2 at (0,1); nodes 0 and 2 are not
  // neighbours though near in the data. Rows: (0,.5) equally near 0 and 2: 0 then 2, an
  // error; (.25,0) 0 then 2, an error; (2,1.5) 1 then 2; (0,1) 2 then 0, an error.
  HandCase column{"3 x 1",
                  {3, 1},
                  2,
                  {0, 0, 2, 2, 0, 1},
                  {0, 0.5, 0.25, 0, 2, 1.5, 0, 1},
                  {"x", "x", "y", "y"},
                  {root8, (root8 + root5) / 2, root5},
                  {2, 1, 1},
                  3,
                  0.25 + 0.0625 + 0.25 + 0,
                  {{0, 2, 2}, {1, 1, 1}, {1, 1, 1}}};
  // The same map as a one-dimensional grid of 3: the same neighbours, the same figures.
  HandCase line = column;
  // Only the sizes change, so every expected figure is shared with the 3 x 1 case.
  line.name = "3 in one dimension";
  line.sizes = {3};
  return {square, column, line};
}

TEST(MapMeasures, HandComputedTinyMaps) {
  for (const HandCase& c : HandCases()) {
    SCOPED_TRACE(c.name);
    TMapMeasures m(TMapGrid(c.sizes), c.inputs, c.weights.data());
    std::vector<int> labels;
    // Labels are numbered as first seen, so "a" is 0 and "b" is 1, matching labelMap.
    for (const char* text : c.labels) labels.push_back(m.LabelNumber(text));
    // Arguments: rows, row count, values per row, and one label number per row.
    m.AddRows(c.rows.data(), c.labels.size(), static_cast<std::size_t>(c.inputs), labels.data());

    EXPECT_EQ(m.UMatrix(), c.umatrix);
    EXPECT_EQ(m.Hits(), c.hits);
    EXPECT_EQ(m.Rows(), static_cast<long long>(c.labels.size()));
    EXPECT_EQ(m.TopographicErrors(), c.topographicErrors);
    // Topographic error is the error count over the rows: 1 / 5 in the square.
    EXPECT_EQ(m.TopographicError(), static_cast<double>(c.topographicErrors) / static_cast<double>(c.labels.size()));
    EXPECT_EQ(m.SquaredErrorSum(), c.squaredErrorSum);
    EXPECT_EQ(m.QuantisationError(), c.squaredErrorSum / static_cast<double>(c.labels.size()));
    EXPECT_EQ(m.LabelledRows(), static_cast<long long>(c.labels.size()));
    for (int node = 0; node < m.Nodes(); ++node) {
      SCOPED_TRACE("node " + std::to_string(node));
      const TMapMeasures::TNodeLabel got = m.NodeLabel(node);
      EXPECT_EQ(got.label, c.labelMap[static_cast<std::size_t>(node)].label);
      EXPECT_EQ(got.count, c.labelMap[static_cast<std::size_t>(node)].count);
      EXPECT_EQ(got.total, c.labelMap[static_cast<std::size_t>(node)].total);
    }
  }
}

TEST(MapMeasures, FiguresDoNotDependOnThreadsOrBlocks) {
  const TMapGrid grid({30, 30});
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> weights;
  for (int i = 0; i < grid.Nodes(); ++i) {
    const std::vector<int> c = grid.Coordinates(i);
    // The first two inputs follow the grid coordinates at 0.1 per step and the third is noise, so
    // the map is ordered but not exactly.
    weights.insert(weights.end(), {c[0] * 0.1 + noise(random), c[1] * 0.1 + noise(random), noise(random)});
  }
  std::vector<double> rows;
  std::vector<const char*> texts;
  const char* names[] = {"p", "q", "r"};
  for (int r = 0; r < 5000; ++r) {
    // Each row is drawn near a randomly chosen node's weights.
    const int node = static_cast<int>(random() % 900);
    for (int j = 0; j < 3; ++j) rows.push_back(weights[static_cast<std::size_t>(node * 3 + j)] + noise(random));
    texts.push_back(names[random() % 3]);
  }
  // Each call builds new measures from the same rows, labels and weights, changing only the thread
  // count and the block size.
  const auto measure = [&](int threads, std::size_t block) {
    auto m = std::make_unique<TMapMeasures>(grid, 3, weights.data());
    m->UseThreads(threads);
    std::vector<int> labels;
    for (const char* t : texts) labels.push_back(m->LabelNumber(t));
    for (std::size_t from = 0; from < texts.size(); from += block) {
      const std::size_t count = std::min(block, texts.size() - from);
      m->AddRows(rows.data() + from * 3, count, 3, labels.data() + from);
    }
    return m;
  };
  // One thread and a single block form the reference.
  const auto one = measure(1, texts.size());
  // Some topographic errors must occur, so equal counts are not trivially zero.
  EXPECT_GT(one->TopographicErrors(), 0);
  // 5000 rows in blocks of 7 leave a last block of 2.
  for (const auto& [threads, block] : {std::pair{2, std::size_t{5000}}, {3, 7}, {0, 1000}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block));
    const auto other = measure(threads, block);
    EXPECT_EQ(other->Hits(), one->Hits());
    // The sum is compared exactly, so splitting the rows must not change the result.
    EXPECT_EQ(other->SquaredErrorSum(), one->SquaredErrorSum());
    EXPECT_EQ(other->TopographicErrors(), one->TopographicErrors());
    for (int node = 0; node < grid.Nodes(); ++node)
      ASSERT_EQ(other->NodeLabelCounts(node), one->NodeLabelCounts(node)) << node;
  }
}

TEST(MapMeasures, ARowWithoutABestNodeIsRefusedAndChangesNothing) {
  const std::vector<double> weights{0, 1, 2};
  TMapMeasures m(TMapGrid({3}), 1, weights.data());
  const double first[] = {0.5};
  // nullptr is passed as labels when the rows carry none.
  m.AddRows(first, 1, 1, nullptr);
  const double rows[] = {1, 2, kNaN};
  try {
    // The NaN is the third row of this call, and the message numbers it 3, counting from 1 within
    // the call.
    m.AddRows(rows, 3, 1, nullptr);
    FAIL() << "accepted";
  } catch (const TException& e) {
    EXPECT_STREQ(e.what(),
                 "No best-matching node for row 3 (its distances to the nodes are not finite numbers)");
    EXPECT_EQ(e.origin, "TMapMeasures::AddRows");
  }
  // The whole call is refused, so its first two rows are not counted either.
  EXPECT_EQ(m.Rows(), 1);
  EXPECT_EQ(m.Hits(), (std::vector<long long>{1, 0, 0}));
  // The one accepted row is 0.5 from node 0: 0.5² = 0.25.
  EXPECT_EQ(m.SquaredErrorSum(), 0.25);
}

TEST(MapMeasures, WithoutRowsOrWithOneNodeSomeFiguresDoNotExist) {
  const std::vector<double> weights{4, 2};
  TMapMeasures m(TMapGrid({1, 1}), 2, weights.data());
  // A single node has no neighbours, so its U-matrix value is NaN.
  EXPECT_TRUE(std::isnan(m.UMatrix()[0]));
  // No rows yet, so both errors are NaN.
  EXPECT_TRUE(std::isnan(m.QuantisationError()));
  EXPECT_TRUE(std::isnan(m.TopographicError()));
  const double row[] = {4, 3};
  m.AddRows(row, 1, 2, nullptr);
  // The row (4, 3) is 1 from the node (4, 2), so the quantisation error is 1² / 1.
  EXPECT_EQ(m.QuantisationError(), 1);
  // With one node there is no second-best node, so the error count stays 0 but the rate is still
  // NaN.
  EXPECT_TRUE(std::isnan(m.TopographicError()));
  EXPECT_EQ(m.TopographicErrors(), 0);
  EXPECT_EQ(m.NodeLabel(0).label, -1);
  // Component plane 1 holds input 1's weight for every node.
  EXPECT_EQ(m.ComponentPlane(1), (std::vector<double>{2}));
}

TEST(MapMeasures, FromMapReadsTheWeightsAndRefusesWhatItCannotMeasure) {
  const int sizes[] = {2, 3};
  TKohonenNetwork map(2, 2, sizes);
  for (int i = 0; i < 6; ++i) {
    // GetWeight(j, i) on this matrix is input j's weight at map node i, which Weight(i, j) reads
    // back.
    map.priv_conns_index[2][1]->GetWeight(0, i) = i;
    map.priv_conns_index[2][1]->GetWeight(1, i) = -i;
  }
  const TMapMeasures m = TMapMeasures::FromMap(map);
  EXPECT_EQ(m.Grid().Sizes(), (std::vector<int>{2, 3}));
  EXPECT_EQ(m.Weight(4, 0), 4);
  EXPECT_EQ(m.Weight(4, 1), -4);

  struct Case {
    const char* name;
    std::function<void(TKohonenNetwork&)> spoil;
    const char* message;
  };
  const int other[] = {2, 2};
  const Case cases[] = {
      {"no dimensions", [](TKohonenNetwork& k) { k.SetDimensions(0, nullptr); },
       "The map has no grid dimensions"},
      {"a grid of other size", [&](TKohonenNetwork& k) { k.SetDimensions(2, other); },
       "The grid has 4 positions but the map layer has 6 nodes"},
      {"no matrix", [](TKohonenNetwork& k) { k.Disconnect(1, 2); },
       "The map has no weights joining its input layer to its map layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKohonenNetwork spoilt(2, 2, sizes);
    c.spoil(spoilt);
    try {
      TMapMeasures::FromMap(spoilt);
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// On every lattice and topology, the topographic error and the U-matrix are those of a plain
// reference: neighbour lists from the nodes' positions, best and second-best nodes by a scan.
TEST(MapMeasures, HexagonalAndToroidalFiguresMatchThePlainReference) {
  struct Case {
    std::vector<int> sizes;
    TLattice lattice;
    TTopology topology;
  };
  const Case cases[] = {
      {{8, 6}, TLattice::Hexagonal, TTopology::Flat},
      {{8, 6}, TLattice::Hexagonal, TTopology::Toroidal},
      {{7, 5}, TLattice::Rectangular, TTopology::Toroidal},
      {{4, 3, 3}, TLattice::Rectangular, TTopology::Toroidal},
      {{2, 2}, TLattice::Hexagonal, TTopology::Toroidal},
  };
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const int inputs = 3;
  for (const Case& c : cases) {
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    SCOPED_TRACE(testing::PrintToString(c.sizes) + LatticeName(c.lattice) +
                 TopologyName(c.topology));
    const int nodes = grid.Nodes();
    // Weights that follow the positions loosely, so that many rows' two best nodes are
    // neighbours and some are not.
    std::vector<double> w(static_cast<std::size_t>(nodes * inputs));
    for (int a = 0; a < nodes; ++a) {
      for (int j = 0; j < inputs; ++j) {
        // Inputs beyond the grid's dimensions start from 0, so only the first two follow the
        // positions.
        const double along = j < grid.Dimensions() ? grid.Position(a, j) : 0.0;
        w[static_cast<std::size_t>(a * inputs + j)] = along + 0.8 * uniform(random);
      }
    }
    std::vector<double> rows(3000 * inputs);
    // Rows spread over 0 to 8 reach beyond the map on every side.
    for (double& x : rows) x = uniform(random) * 8;
    TMapMeasures m(grid, inputs, w.data());
    m.AddRows(rows.data(), rows.size() / inputs, inputs, nullptr);

    long long errors = 0;
    for (std::size_t r = 0; r < rows.size() / inputs; ++r) {
      int best = -1, second = -1;
      double bestD = INFINITY, secondD = INFINITY;
      for (int a = 0; a < nodes; ++a) {
        double d = 0.0;
        for (int j = 0; j < inputs; ++j) {
          const double diff = rows[r * inputs + j] - w[static_cast<std::size_t>(a * inputs + j)];
          d += diff * diff;
        }
        // A strict comparison keeps the earlier node on ties, as in the hand-worked cases.
        if (d < bestD) {
          second = best, secondD = bestD, best = a, bestD = d;
        } else if (d < secondD) {
          second = a, secondD = d;
        }
      }
      const std::vector<int> around = plain::Neighbours(grid, best);
      // A row counts as an error when its second-best node is not in the best node's neighbour
      // list.
      if (std::find(around.begin(), around.end(), second) == around.end()) ++errors;
    }
    EXPECT_EQ(m.TopographicErrors(), errors);
    // On the 2 x 2 torus every node neighbours every other.
    if (nodes > 4) {
      EXPECT_GT(errors, 0);
    }
    // Not every row may be an error, or the weights would not follow the grid at all.
    EXPECT_LT(errors, 3000);
    for (int a = 0; a < nodes; ++a) {
      const std::vector<int> around = plain::Neighbours(grid, a);
      double total = 0.0;
      for (int b : around) {
        double d = 0.0;
        for (int j = 0; j < inputs; ++j) {
          const double diff = w[static_cast<std::size_t>(a * inputs + j)] -
                              w[static_cast<std::size_t>(b * inputs + j)];
          d += diff * diff;
        }
        total += std::sqrt(d);
      }
      // The U-matrix value is the mean Euclidean distance to the reference neighbours.
      EXPECT_NEAR(m.UMatrix()[static_cast<std::size_t>(a)],
                  total / static_cast<double>(around.size()), 1e-12) << a;
    }
  }
}

TEST(MapMeasures, FromMapTakesTheLatticeAndRefusesAGridItCannotHave) {
  const int sizes[2] = {4, 3};
  TKohonenNetwork map(2, 2, sizes);
  TBasicConnections& matrix = *map.priv_conns_index[2][1];
  for (int i = 0; i < 12; ++i) matrix.GetWeight(0, i) = i;
  // FromMap takes the lattice to build the grid with, here for a 4 x 3 map.
  const TMapMeasures hexagonal = TMapMeasures::FromMap(map, TLattice::Hexagonal);
  EXPECT_EQ(hexagonal.Grid().Lattice(), TLattice::Hexagonal);
  try {
    // A second size of 3 is an odd number of rows, which a toroidal hexagonal grid refuses.
    TMapMeasures::FromMap(map, TLattice::Hexagonal, TTopology::Toroidal);
    ADD_FAILURE() << "accepted";
  } catch (const TException& e) {
    // The message is the grid's Problem text after the prefix "The map's grid: ".
    EXPECT_STREQ(e.what(), "The map's grid: a toroidal hexagonal map needs an even number of "
                           "rows (the second grid size), not 3");
  }
}

}  // namespace
}  // namespace kartlo
