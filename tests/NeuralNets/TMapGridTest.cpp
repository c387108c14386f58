#include "NeuralNets/TMapGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KQmessage/TException.h"

namespace kartlo {
namespace {

TEST(MapGrid, NeighboursAreOneApartAlongOneDimension) {
  struct Case {
    std::vector<int> sizes;
    int node;
    std::vector<int> neighbours;
  };
  const Case cases[] = {
      {{3, 4}, 0, {1, 4}},          // corner
      {{3, 4}, 5, {1, 4, 6, 9}},    // inner: four, no diagonals
      {{3, 4}, 3, {2, 7}},          // end of a row: node 4 follows in number, not on the grid
      {{3, 4}, 11, {7, 10}},
      {{3, 1}, 1, {0, 2}},          // a column
      {{1, 3}, 1, {0, 2}},          // a row
      {{5}, 0, {1}},                // one dimension
      {{5}, 2, {1, 3}},
      {{2, 2, 2}, 0, {1, 2, 4}},    // three dimensions
      {{3, 3, 3}, 13, {4, 10, 12, 14, 16, 22}},
      {{1, 1}, 0, {}},              // a single node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes) + " node " + std::to_string(c.node));
    const TMapGrid grid(c.sizes);
    std::vector<int> got{99};
    grid.Neighbours(c.node, got);
    EXPECT_EQ(got, c.neighbours);
    for (int other = 0; other < grid.Nodes(); ++other) {
      const bool listed = std::find(got.begin(), got.end(), other) != got.end();
      EXPECT_EQ(grid.AreNeighbours(c.node, other), listed) << other;
      EXPECT_EQ(grid.AreNeighbours(other, c.node), listed) << other;
    }
  }
}

TEST(MapGrid, CoordinatesAndIndexAreInverse) {
  const TMapGrid grid({3, 4, 2});
  EXPECT_EQ(grid.Nodes(), 24);
  EXPECT_EQ(grid.Coordinates(7), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(grid.Coordinates(23), (std::vector<int>{2, 3, 1}));
  for (int node = 0; node < grid.Nodes(); ++node) {
    const std::vector<int> coords = grid.Coordinates(node);
    EXPECT_EQ(grid.Index(coords.data()), node);
  }
}

TEST(MapGrid, RefusesGridsWithoutNodesOrWithTooMany) {
  struct Case {
    std::vector<int> sizes;
    const char* message;
  };
  const Case cases[] = {
      {{}, "The map has no grid dimensions"},
      {{2, 0}, "Grid dimension 1 has size 0"},
      {{-3}, "Grid dimension 0 has size -3"},
      {{65536, 65536}, "The grid has more nodes than can be counted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      TMapGrid grid(c.sizes);
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.origin, "TMapGrid");
    }
  }
}

}  // namespace
}  // namespace kartlo
