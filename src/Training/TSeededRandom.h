#pragma once

#include <cstdint>

namespace kartlo {

/// A pseudo-random stream fully determined by its seed, the same on every machine and
/// standard library: xoshiro256** (Blackman and Vigna) whose four words of state are the
/// first four outputs of SplitMix64 started at the seed. Doubles and bounded integers are
/// made from it by the rules given at each operation, never by <random>'s distributions,
/// whose results differ between standard libraries.
class TSeededRandom {
 public:
  explicit TSeededRandom(std::uint64_t seed);

  /// The next 64 random bits.
  std::uint64_t Next();
  /// A double in [0, 1): the top 53 bits of Next() times 2^-53.
  double Uniform();
  /// An integer in [0, n) for n >= 1, by Lemire's multiply-and-reject: the high word of
  /// Next()·n, drawing again while the low word is below 2^64 mod n, so that every value is
  /// equally likely.
  std::uint64_t Below(std::uint64_t n);

 private:
  std::uint64_t s_[4];
};

}  // namespace kartlo
