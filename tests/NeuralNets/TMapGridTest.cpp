/*
 * Checks how TMapGrid numbers nodes, measures distance and adjacency, rejects bad sizes with a
 * message and picks a default start radius, and checks how TLinearSchedule runs from its start
 * value to its end value. Each expectation is a worked case.
 */
#include "NeuralNets/TMapGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NeuralNets/TLinearSchedule.h"

namespace kartlo {
namespace {

TEST(TMapGrid, NumbersNodesRowMajorLastDimensionFastest) {
  const TMapGrid grid({3, 4, 2});
  EXPECT_EQ(grid.Nodes(), 24);
  // Strides multiply the sizes after a dimension: 4·2 = 8, then 2, then 1 for the last. The node
  // count is 3·4·2 = 24.
  EXPECT_EQ(grid.Stride(0), 8);
  EXPECT_EQ(grid.Stride(1), 2);
  EXPECT_EQ(grid.Stride(2), 1);
  // Node 13 = (1·4 + 2)·2 + 1.
  EXPECT_EQ(grid.Coordinate(13, 0), 1);
  EXPECT_EQ(grid.Coordinate(13, 1), 2);
  EXPECT_EQ(grid.Coordinate(13, 2), 1);
  // From (0,0,0) to (1,2,1) the squared steps are 1² + 2² + 1² = 6.
  EXPECT_EQ(grid.SquaredDistance(0, 13), 1 + 4 + 1);
  EXPECT_TRUE(grid.Adjacent(13, 15));   // (1,2,1) and (1,3,1)
  // Nodes one step apart in each of two dimensions have squared distance 2, which is not adjacent.
  EXPECT_FALSE(grid.Adjacent(13, 14));  // (1,3,0): two steps
  EXPECT_FALSE(grid.Adjacent(13, 13));
  EXPECT_EQ(grid.LargestSize(), 4);
}

TEST(TMapGrid, ProblemsWithSizes) {
  struct Case {
    std::vector<int> sizes;
    std::string problem;
  };
  const Case cases[] = {
      {{20, 20}, ""},
      {{1}, ""},
      {{}, "a grid needs at least one dimension"},
      {{4, 0}, "every grid size must be at least 1"},
      {{-2}, "every grid size must be at least 1"},
      {{4096, 4097}, "a grid may have at most 16777216 nodes"},
      {{65536, 65536, 65536}, "a grid may have at most 16777216 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes));
    // An empty string means the sizes are acceptable.
    EXPECT_EQ(TMapGrid::Problem(c.sizes), c.problem);
  }
}

TEST(TMapGrid, DefaultStartRadiusIsHalfTheLargestSizeAndAtLeastOne) {
  EXPECT_EQ(TMapGrid({20, 20}).DefaultStartRadius(), 10.0);
  EXPECT_EQ(TMapGrid({6, 9}).DefaultStartRadius(), 4.5);
  // Half of 1 is 0.5, which is raised to the floor of 1.
  EXPECT_EQ(TMapGrid({1}).DefaultStartRadius(), 1.0);
  EXPECT_EQ(TMapGrid({1, 1}).DefaultStartRadius(), 1.0);
}

TEST(TLinearSchedule, RunsFromStartToExactlyEnd) {
  const TLinearSchedule rate{0.05, 0.01};
  EXPECT_EQ(rate.At(0, 10), 0.05);
  EXPECT_EQ(rate.At(9, 10), 0.01);
  // Step i of n lies i/(n−1) of the way, so the last step lands exactly on the end value.
  EXPECT_EQ(rate.At(3, 10), 0.05 + (0.01 - 0.05) * (3.0 / 9.0));
  EXPECT_EQ(rate.At(0, 1), 0.05);
  const TLinearSchedule radius{10, 1};
  // With 10 steps the radius falls from 10 to 1 by exactly 1 per step.
  EXPECT_EQ(radius.At(1, 10), 9.0);
  EXPECT_EQ(radius.At(5, 10), 5.0);
}

}  // namespace
}  // namespace kartlo
