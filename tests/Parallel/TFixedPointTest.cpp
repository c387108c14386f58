#include "Parallel/TFixedPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kartlo {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

TInt128 Power(int e) { return static_cast<TInt128>(1) << e; }

// The scale leaves two bits of headroom over count × bound, and reaches beyond a double's
// exponents at both ends.
TEST(TFixedPoint, ScaleFromBoundAndCount) {
  struct Case {
    double bound;
    double count;
    int scale;
  };
  const Case cases[] = {
      {1.0, 1, 123},                  // 1 < 2^1, 1 < 2^1
      {0.75, 4096, 112},              // 0.75 < 2^0, 4096 < 2^13
      {1e6, 1e8, 125 - 20 - 27},      // 2^19 < 1e6 < 2^20, 2^26 < 1e8 < 2^27
      {kLargest, 3, 125 - 1024 - 2},  // far below 0
      {kTiny, 1000, 125 + 1073 - 10}, // far above a double's largest exponent
      {std::numeric_limits<double>::infinity(), 1, 125 - 1024 - 1},
      {0.0, 1e9, 0},
      {5.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound << " x " << c.count);
    EXPECT_EQ(TFixedPoint::For(c.bound, c.count).Scale(), c.scale);
  }
}

TEST(TFixedPoint, RoundsOnceToTheNearestTiesToEven) {
  const TFixedPoint integers(0);
  struct Case {
    double value;
    long long fixed;
  };
  const Case cases[] = {{2.5, 2},   {3.5, 4},  {-2.5, -2}, {2.4999999999999996, 2},
                        {0.5, 0},   {1.5, 2},  {-0.75, -1}, {1e15 + 0.5, 1000000000000000},
                        {-0.0, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(integers.ToFixed(c.value) == static_cast<TInt128>(c.fixed));
  }
  // Scale 4: sixteenths.
  const TFixedPoint sixteenths(4);
  EXPECT_TRUE(sixteenths.ToFixed(0.40625) == 6);  // 6.5 sixteenths: to even
  EXPECT_TRUE(sixteenths.ToFixed(0.46875) == 8);  // 7.5 sixteenths: to even
  EXPECT_EQ(sixteenths.ToDouble(6), 0.375);
}

// A value whose last bit is worth at least 2^-F comes back to the bit, at scales within
// and beyond a double's exponents.
TEST(TFixedPoint, ExactForValuesWithinItsResolution) {
  std::mt19937_64 random(11);
  for (double bound : {1.0, 3e-300, kTiny * 1e6, 1e300, kLargest}) {
    SCOPED_TRACE(bound);
    const TFixedPoint scale = TFixedPoint::For(bound, 1 << 20);
    for (int k = 0; k < 1000; ++k) {
      // Magnitudes from the bound down to 2^-40 of it: within the resolution.
      const double x = std::ldexp(static_cast<double>(random() >> 11), -53) * bound *
                       std::ldexp(1.0, -static_cast<int>(random() % 40)) *
                       ((random() & 1) != 0 ? -1.0 : 1.0);
      ASSERT_EQ(scale.ToDouble(scale.ToFixed(x)), x) << x;
    }
  }
  const TFixedPoint tiny = TFixedPoint::For(kTiny, 1000);
  EXPECT_TRUE(tiny.ToFixed(kTiny) == Power(114));
  EXPECT_EQ(tiny.ToDouble(tiny.ToFixed(3 * kTiny)), 3 * kTiny);
}

// Infinities and NaNs give a total all the same, the same one in any order; a term beyond
// the bound is held at the edge.
TEST(TFixedPoint, NonFiniteAndOutOfBoundTerms) {
  const TFixedPoint scale = TFixedPoint::For(kLargest, 4);
  EXPECT_TRUE(scale.ToFixed(std::numeric_limits<double>::infinity()) == scale.ToFixed(kLargest));
  EXPECT_TRUE(scale.ToFixed(-std::numeric_limits<double>::infinity()) == scale.ToFixed(-kLargest));
  EXPECT_EQ(scale.ToDouble(scale.ToFixed(kLargest)), kLargest);
  const TFixedPoint unit = TFixedPoint::For(1.0, 1);
  EXPECT_TRUE(unit.ToFixed(1e40) == Power(126));
  EXPECT_TRUE(unit.ToFixed(-1e40) == -Power(126));
  TInt128 total = Power(126);
  TFixedPoint::Add(total, Power(126));  // wraps rather than overflowing
  EXPECT_TRUE(total == std::numeric_limits<TInt128>::min());
}

// Any order and any grouping of the terms gives the same total, which for terms exact in
// fixed point is their exact sum rounded once.
TEST(TFixedPoint, TheTotalDoesNotDependOnOrderOrGrouping) {
  std::mt19937_64 random(3);
  std::vector<double> terms;
  for (int k = 0; k < 5000; ++k) {
    const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 60) - 30);
    terms.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * magnitude *
                    ((random() & 1) != 0 ? -1.0 : 1.0));
  }
  const TFixedPoint scale = TFixedPoint::For(std::ldexp(1.0, 30), static_cast<double>(terms.size()));
  const auto total = [&](const std::vector<double>& order, std::size_t groups) {
    std::vector<TInt128> partial(groups, 0);
    for (std::size_t i = 0; i < order.size(); ++i)
      TFixedPoint::Add(partial[i % groups], scale.ToFixed(order[i]));
    TInt128 sum = 0;
    for (TInt128 p : partial) TFixedPoint::Add(sum, p);
    return scale.ToDouble(sum);
  };
  const double first = total(terms, 1);
  for (std::size_t groups : {2U, 3U, 7U}) {
    std::vector<double> shuffled = terms;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(total(shuffled, groups), first) << groups;
  }
  // Summed from the smallest magnitude up in long double the terms (of at most 60 bits of
  // exponent range and 53 of mantissa) still round to a value close to the fixed-point total.
  std::vector<double> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  long double plain = 0;
  for (double t : sorted) plain += t;
  EXPECT_NEAR(first, static_cast<double>(plain), 1e-12 * std::fabs(first) + 1e-9);
}

}  // namespace
}  // namespace kartlo
