/*
 * Checks that a linear schedule starts at its first value, ends exactly at its second on the last
 * step, and moves by step / (steps − 1) between.
 */
#include "Training/TLinearSchedule.h"

#include <gtest/gtest.h>

namespace kartlo {
namespace {

TEST(TLinearSchedule, RunsFromStartToExactlyEnd) {
  const TLinearSchedule rate{0.05, 0.01};
  EXPECT_EQ(rate.At(0, 10), 0.05);
  EXPECT_EQ(rate.At(9, 10), 0.01);
  EXPECT_EQ(rate.At(3, 10), 0.05 + (0.01 - 0.05) * (3.0 / 9.0));
  EXPECT_EQ(rate.At(0, 1), 0.05);
  const TLinearSchedule radius{10, 1};
  // Step 1 of 10 is one ninth of the way: 10 + (1 − 10) · 1/9 = 9.
  EXPECT_EQ(radius.At(1, 10), 9.0);
  EXPECT_EQ(radius.At(5, 10), 5.0);
}

}  // namespace
}  // namespace kartlo
