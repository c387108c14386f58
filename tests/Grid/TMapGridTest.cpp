/*
 * Checks TMapGrid, which numbers the nodes of a grid of any number of dimensions row-major, with
 * the last coordinate fastest. It is tested against hand-worked figures and against a plain
 * reference in Support/PlainLattice. The figures cover strides, coordinates and their inverse
 * Index, squared distances, adjacency and neighbour lists. They also cover the size limits that
 * Problem and MapProblem report and the constructor throws, the default start radius, hexagonal
 * positions with odd rows shifted, toroidal wrapping, and the names of lattices and topologies.
 * Neighbours fills a vector the caller owns, and every test that lists neighbours also requires
 * Adjacent to agree with that list.
 */
#include "Grid/TMapGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KQmessage/TException.h"
#include "Support/PlainLattice.h"

namespace kartlo {
namespace {

TEST(TMapGrid, NumbersNodesRowMajorLastDimensionFastest) {
  const TMapGrid grid({3, 4, 2});
  EXPECT_EQ(grid.Nodes(), 24);
  // Each stride is the product of the later sizes: 4·2 = 8 for the first dimension, 2 for the
  // second, 1 for the last, giving node numbers 0 to 23.
  EXPECT_EQ(grid.Stride(0), 8);
  EXPECT_EQ(grid.Stride(1), 2);
  EXPECT_EQ(grid.Stride(2), 1);
  // Node 13 = (1·4 + 2)·2 + 1.
  EXPECT_EQ(grid.Coordinate(13, 0), 1);
  EXPECT_EQ(grid.Coordinate(13, 1), 2);
  EXPECT_EQ(grid.Coordinate(13, 2), 1);
  // Node 0 is (0,0,0), so the squared distance to (1,2,1) sums the squared difference of every
  // coordinate: 1 + 4 + 1 = 6.
  EXPECT_EQ(grid.SquaredDistance(0, 13), 1 + 4 + 1);
  EXPECT_TRUE(grid.Adjacent(13, 15));   // (1,2,1) and (1,3,1)
  EXPECT_FALSE(grid.Adjacent(13, 14));  // (1,3,0): two steps
  // A node is never listed as its own neighbour.
  EXPECT_FALSE(grid.Adjacent(13, 13));
  // The largest of the sizes 3, 4 and 2.
  EXPECT_EQ(grid.LargestSize(), 4);
}

TEST(TMapGrid, ProblemsWithSizes) {
  struct Case {
    std::vector<int> sizes;
    std::string problem;
  };
  // The node limit is 2097152, and the product of the sizes is what counts: 1448·1448 = 2,096,704
  // fits, while 1449·1449 = 2,099,601 does not. The 65536³ case has a product far beyond a 32-bit
  // int and must still be refused.
  const Case cases[] = {
      {{20, 20}, ""},
      {{1}, ""},
      {{}, "a grid needs at least one dimension"},
      {{4, 0}, "every grid size must be at least 1"},
      {{-2}, "every grid size must be at least 1"},
      {{1448, 1448}, ""},
      {{2097152}, ""},
      {{1449, 1449}, "a grid may have at most 2097152 nodes"},
      {{2097153}, "a grid may have at most 2097152 nodes"},
      {{65536, 65536, 65536}, "a grid may have at most 2097152 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes));
    // An empty string means the sizes are accepted; otherwise it is the message the constructor
    // throws for them.
    EXPECT_EQ(TMapGrid::Problem(c.sizes), c.problem);
  }
}

// A map's network file counts its inputs and nodes together against the limit every
// reader holds to: the writers refuse what would exceed it.
TEST(TMapGrid, ProblemsWithMaps) {
  struct Case {
    std::vector<int> sizes;
    long long inputs;
    std::string problem;
  };
  // Nodes and inputs share one limit: 2,096,704 nodes + 448 inputs = 2,097,152 passes, and one
  // more input fails with the exact total in the message.
  const Case cases[] = {
      {{20, 20}, 4, ""},
      {{1448, 1448}, 448, ""},  // 2,096,704 nodes
      {{1448, 1448}, 449, "a map's nodes and inputs may number at most 2097152 together, not 2097153"},
      {{2097152}, 1, "a map's nodes and inputs may number at most 2097152 together, not 2097153"},
      {{1449, 1449}, 1, "a grid may have at most 2097152 nodes"},
      {{1}, 2097151, ""},
      {{1}, 2147483647, "a map's nodes and inputs may number at most 2097152 together, not 2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + " " + std::to_string(c.inputs));
    EXPECT_EQ(TMapGrid::MapProblem(c.sizes, c.inputs), c.problem);
  }
}

// Half the largest size: 20 gives 10 and 9 gives 4.5, while a largest size of 1 would give 0.5 and
// is raised to 1.
TEST(TMapGrid, DefaultStartRadiusIsHalfTheLargestSizeAndAtLeastOne) {
  EXPECT_EQ(TMapGrid({20, 20}).DefaultStartRadius(), 10.0);
  EXPECT_EQ(TMapGrid({6, 9}).DefaultStartRadius(), 4.5);
  EXPECT_EQ(TMapGrid({1}).DefaultStartRadius(), 1.0);
  EXPECT_EQ(TMapGrid({1, 1}).DefaultStartRadius(), 1.0);
}

TEST(TMapGrid, NeighboursAreOneApartAlongOneDimension) {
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
    // The stray 99 shows that Neighbours replaces the vector's contents rather than appending;
    // each expected list is in ascending node order.
    std::vector<int> got{99};
    grid.Neighbours(c.node, got);
    EXPECT_EQ(got, c.neighbours);
    // Every node is tried in both argument orders, so Adjacent must be symmetric and true exactly
    // for the listed neighbours.
    for (int other = 0; other < grid.Nodes(); ++other) {
      const bool listed = std::find(got.begin(), got.end(), other) != got.end();
      EXPECT_EQ(grid.Adjacent(c.node, other), listed) << other;
      EXPECT_EQ(grid.Adjacent(other, c.node), listed) << other;
    }
  }
}

TEST(TMapGrid, CoordinatesAndIndexAreInverse) {
  const TMapGrid grid({3, 4, 2});
  EXPECT_EQ(grid.Nodes(), 24);
  // Node 7 = (0·4 + 3)·2 + 1, so its coordinates are (0, 3, 1).
  EXPECT_EQ(grid.Coordinates(7), (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(grid.Coordinates(23), (std::vector<int>{2, 3, 1}));
  for (int node = 0; node < grid.Nodes(); ++node) {
    const std::vector<int> coords = grid.Coordinates(node);
    // Index reads one coordinate per dimension through a pointer and must map each node's
    // coordinates back to its number.
    EXPECT_EQ(grid.Index(coords.data()), node);
  }
}

TEST(TMapGrid, RefusesGridsWithoutNodesOrWithTooMany) {
  struct Case {
    std::vector<int> sizes;
    const char* message;
  };
  const Case cases[] = {
      {{}, "a grid needs at least one dimension"},
      {{2, 0}, "every grid size must be at least 1"},
      {{65536, 65536}, "a grid may have at most 2097152 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      TMapGrid grid(c.sizes);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const TException& e) {
      EXPECT_STREQ(e.what(), c.message);
      // The exception names TMapGrid as its origin, besides carrying the same text that Problem
      // gives.
      EXPECT_EQ(e.origin, "TMapGrid");
    }
  }
}

TEST(TMapGrid, HexagonalLayoutPutsOddRowsHalfANodeRight) {
  // x = coordinate 0, y = coordinate 1; node x·ydim + y.
  const TMapGrid grid({4, 3}, TLattice::Hexagonal);
  // (1, 1) is in an odd row, so its x is shifted to 1.5; rows are √3/2 apart, which keeps all six
  // neighbours at distance 1.
  EXPECT_EQ(grid.Position(1 * 3 + 1, 0), 1.5);
  EXPECT_EQ(grid.Position(1 * 3 + 1, 1), std::sqrt(3.0) / 2);
  // (2, 2) is in an even row, so its x stays 2.
  EXPECT_EQ(grid.Position(2 * 3 + 2, 0), 2.0);
  // (1, 1) has six neighbours: (0, 1), (2, 1) beside it, (1, 0), (2, 0), (1, 2), (2, 2).
  std::vector<int> got;
  grid.Neighbours(1 * 3 + 1, got);
  // In an odd row the neighbours above and below are at the same x and the next x, here (2, 0) and
  // (2, 2).
  EXPECT_EQ(got, (std::vector<int>{0 * 3 + 1, 1 * 3 + 0, 1 * 3 + 2, 2 * 3 + 0, 2 * 3 + 1,
                                   2 * 3 + 2}));
  // (2, 0), an even row: (1, 0), (3, 0) and (1, 1), (2, 1) below.
  grid.Neighbours(2 * 3 + 0, got);
  EXPECT_EQ(got, (std::vector<int>{1 * 3 + 0, 1 * 3 + 1, 2 * 3 + 1, 3 * 3 + 0}));
  // Both rows are even, so (3, 2) sits at (3, √3): 3² + (√3)² = 9 + 3.
  EXPECT_EQ(grid.SquaredDistance(0, 3 * 3 + 2), 9.0 + 3.0);  // (0,0) to (3,2)
}

// Every lattice and topology against the plain reference: the distance between positions
// tried over every way round, and the neighbours as the nodes at distance 1, including tori
// so small that both ways round reach the same node.
TEST(TMapGrid, DistancesAndNeighboursMatchThePlainReference) {
  struct Case {
    std::vector<int> sizes;
    TLattice lattice;
    TTopology topology;
  };
  const TLattice rect = TLattice::Rectangular, hexa = TLattice::Hexagonal;
  const TTopology flat = TTopology::Flat, torus = TTopology::Toroidal;
  // Sizes of 1 and 2 on a torus make both ways round along a dimension reach the same node, the
  // case the reference must still agree on.
  const Case cases[] = {
      {{5, 4}, rect, flat},  {{6, 5}, hexa, flat},   {{1, 5}, hexa, flat},
      {{5, 1}, hexa, flat},  {{5, 4}, rect, torus},  {{3, 4, 2}, rect, torus},
      {{7}, rect, torus},    {{2, 1}, rect, torus},  {{1, 3}, rect, torus},
      {{6, 4}, hexa, torus}, {{5, 6}, hexa, torus},  {{1, 2}, hexa, torus},
      {{2, 2}, hexa, torus}, {{3, 2}, hexa, torus},  {{7, 8}, hexa, torus},
  };
  for (const Case& c : cases) {
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    SCOPED_TRACE(testing::PrintToString(c.sizes) + " " + LatticeName(c.lattice) + " " +
                 TopologyName(c.topology));
    std::vector<int> got;
    for (int a = 0; a < grid.Nodes(); ++a) {
      grid.Neighbours(a, got);
      // The lists must match exactly, order included.
      EXPECT_EQ(got, plain::Neighbours(grid, a)) << a;
      for (int b = 0; b < grid.Nodes(); ++b) {
        // Hexagonal positions involve √3, so distances are compared within 1e-9 rather than
        // exactly.
        EXPECT_NEAR(grid.SquaredDistance(a, b), plain::SquaredDistance(grid, a, b), 1e-9)
            << a << " " << b;
        EXPECT_EQ(grid.Adjacent(a, b),
                  std::find(got.begin(), got.end(), b) != got.end()) << a << " " << b;
      }
    }
  }
}

TEST(TMapGrid, HexagonalNeedsTwoDimensionsAndAnEvenNumberOfRowsOnATorus) {
  // A flat hexagonal grid accepts an odd second size; only the toroidal one needs it even.
  EXPECT_EQ(TMapGrid::Problem({4, 5}, TLattice::Hexagonal, TTopology::Flat), "");
  EXPECT_EQ(TMapGrid::Problem({5, 4}, TLattice::Hexagonal, TTopology::Toroidal), "");
  EXPECT_EQ(TMapGrid::Problem({4, 5, 2}, TLattice::Hexagonal, TTopology::Flat),
            "a hexagonal lattice needs a grid of two dimensions, not 3");
  EXPECT_EQ(TMapGrid::Problem({9}, TLattice::Hexagonal, TTopology::Toroidal),
            "a hexagonal lattice needs a grid of two dimensions, not 1");
  EXPECT_EQ(TMapGrid::Problem({4, 5}, TLattice::Hexagonal, TTopology::Toroidal),
            "a toroidal hexagonal map needs an even number of rows (the second grid size), "
            "not 5");
  // A rectangular torus has no such rule, so 5 rows are accepted.
  EXPECT_EQ(TMapGrid::Problem({4, 5}, TLattice::Rectangular, TTopology::Toroidal), "");
  // The constructor refuses what Problem reports.
  EXPECT_THROW(TMapGrid({4, 5}, TLattice::Hexagonal, TTopology::Toroidal), TException);
}

TEST(TMapGrid, LatticeAndTopologyNames) {
  TLattice lattice = TLattice::Rectangular;
  EXPECT_TRUE(ParseLattice("hexagonal", lattice));
  EXPECT_EQ(lattice, TLattice::Hexagonal);
  // Only the full name is parsed; an abbreviation is refused.
  EXPECT_FALSE(ParseLattice("hexa", lattice));
  TTopology topology = TTopology::Flat;
  EXPECT_TRUE(ParseTopology("toroidal", topology));
  EXPECT_EQ(topology, TTopology::Toroidal);
  EXPECT_FALSE(ParseTopology("torus", topology));
  EXPECT_STREQ(LatticeName(TLattice::Rectangular), "rectangular");
  EXPECT_STREQ(TopologyName(TTopology::Flat), "flat");
}

}  // namespace
}  // namespace kartlo
