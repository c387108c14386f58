#include "Measures/TNodeProperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kartlo {
namespace {

TEST(TNodePropertyTest, MeansLeaveOutMissingValuesAndRowsWithoutANode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TNodeProperty property(3);
  const std::vector<int> best{0, 0, 2, -1, 0};
  const std::vector<double> values{1, 2, nan, 100, 6};
  property.AddRows(best.data(), values.data(), 3);
  property.AddRows(best.data() + 3, values.data() + 3, 2);  // blocks add up as one
  const std::vector<double> means = property.Means();
  EXPECT_DOUBLE_EQ(means[0], 3.0);
  EXPECT_TRUE(std::isnan(means[1]));  // no rows
  EXPECT_TRUE(std::isnan(means[2]));  // its only row has no value
}

}  // namespace
}  // namespace kartlo
