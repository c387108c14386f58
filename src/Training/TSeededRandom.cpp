/*
 * Produces a deterministic stream of 64-bit values from a seed. The constructor fills four state
 * words with successive SplitMix64 outputs, and Next mixes that state with shifts, xors and
 * rotations. Uniform and Below turn Next's output into doubles in [0, 1) and into integers below
 * n.
 */
#include "TSeededRandom.h"

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

// Steps x by a fixed odd constant and scrambles the result; because the seed is passed by
// reference, each call yields the next output.
std::uint64_t SplitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

__extension__ typedef unsigned __int128 Wide;

// Called only with k = 7 and k = 45, never with 0 or 64, where a shift by 64 would be undefined.
std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

TSeededRandom::TSeededRandom(std::uint64_t seed) {
  for (std::uint64_t& word : s_) word = SplitMix64(seed);
}

std::uint64_t TSeededRandom::Next() {
  // The result is read from s_[1] before the state words change.
  const std::uint64_t result = RotateLeft(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = RotateLeft(s_[3], 45);
  return result;
}

double TSeededRandom::Uniform() {
  // 53 bits fit a double's significand exactly, so every result is a multiple of 2^-53 and below
  // 1.
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

std::uint64_t TSeededRandom::Below(std::uint64_t n) {
  KARTLO_ASSERT(n >= 1);
  Wide m = static_cast<Wide>(Next()) * n;
  auto low = static_cast<std::uint64_t>(m);
  if (low < n) {
    // 0 - n wraps to 2^64 − n, so this is 2^64 mod n in 64-bit arithmetic; low can fall below it
    // only when low < n, so the outer test skips the division in most draws.
    const std::uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      m = static_cast<Wide>(Next()) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  // The high word of Next()·n is below n; for n = 6 it is in 0…5.
  return static_cast<std::uint64_t>(m >> 64);
}

}  // namespace kartlo
