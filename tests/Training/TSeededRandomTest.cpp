#include "Training/TSeededRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kartlo {
namespace {

// The first outputs of xoshiro256** whose state is SplitMix64's first four outputs from the
// seed, computed by an independent implementation: the stream must be the same everywhere.
TEST(TSeededRandom, StreamIsXoshiro256StarStarSeededBySplitMix64) {
  struct Case {
    std::uint64_t seed;
    std::uint64_t first[3];
  };
  const Case cases[] = {
      {0, {0x99ec5f36cb75f2b4ULL, 0xbf6e1f784956452aULL, 0x1a5f849d4933e6e0ULL}},
      {1, {0xb3f2af6d0fc710c5ULL, 0x853b559647364ceaULL, 0x92f89756082a4514ULL}},
      {20261212, {0xec0d2f586d5322b8ULL, 0x5801ad799da919b4ULL, 0x83d6dd5302e1884fULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    TSeededRandom random(c.seed);
    for (std::uint64_t expected : c.first) EXPECT_EQ(random.Next(), expected);
  }
}

TEST(TSeededRandom, UniformIsTheTop53BitsScaled) {
  TSeededRandom a(7), b(7);
  for (int i = 0; i < 1000; ++i) {
    const double u = a.Uniform();
    EXPECT_EQ(u, static_cast<double>(b.Next() >> 11) * 0x1.0p-53);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(TSeededRandom, BelowStaysInRangeAndReachesEveryValue) {
  TSeededRandom random(3);
  for (std::uint64_t n : {1ULL, 2ULL, 3ULL, 7ULL, 1000ULL}) {
    SCOPED_TRACE(n);
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < 20000; ++i) {
      const std::uint64_t v = random.Below(n);
      ASSERT_LT(v, n);
      ++seen[static_cast<std::size_t>(v)];
    }
    for (int count : seen) EXPECT_GT(count, 0);
  }
  // The high word of Next()·n: for n = 2 the top bit of the draw.
  TSeededRandom a(11), b(11);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Below(2), b.Next() >> 63);
}

}  // namespace
}  // namespace kartlo
