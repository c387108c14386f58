#include "Search/TNodeBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Support/ScopedVariable.h"

namespace kartlo {
namespace {

/// The whole layout of `blocks`, as bytes: weights, nodes, centres and radii.
std::vector<unsigned char> Layout(const bestnode::TNodeBlocks& blocks) {
  const bestnode::TBlockView v = blocks.View();
  std::vector<unsigned char> bytes;
  const auto add = [&](const double* data, std::size_t count) {
    const auto* first = reinterpret_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), first, first + count * sizeof(double));
  };
  const std::size_t lanes = bestnode::kLanes;
  add(v.w, static_cast<std::size_t>(v.blocks) * static_cast<std::size_t>(v.nIn) * lanes);
  add(v.nodeOf, static_cast<std::size_t>(v.blocks) * lanes);
  if (v.centres != nullptr) {
    add(v.centres, static_cast<std::size_t>(v.centreBlocks) * static_cast<std::size_t>(v.nIn) * lanes);
    add(v.radius, static_cast<std::size_t>(v.centreBlocks) * lanes);
  }
  return bytes;
}

// A map large enough to be laid out on several threads is laid out, byte for byte, as on
// one: the same blocks, the same centres and radii.
TEST(TNodeBlocks, SameLayoutOnAnyNumberOfThreads) {
  const int nodes = 40000, inputs = 5;
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> uniform(-2, 2);
  std::vector<double> w(static_cast<std::size_t>(nodes * inputs));
  for (double& x : w) x = uniform(random);
  // Ties along the widest component, which the lower node breaks.
  for (int i = 0; i < nodes; i += 7) w[static_cast<std::size_t>(i * inputs)] = 0.5;
  const auto weight = [&](int i, int j) { return w[static_cast<std::size_t>(i * inputs + j)]; };
  std::vector<unsigned char> one;
  {
    const testenv::ScopedVariable threads("KARTLO_THREADS", "1");
    const bestnode::TNodeBlocks blocks(inputs, nodes, weight);
    ASSERT_TRUE(blocks.HasBounds());
    one = Layout(blocks);
  }
  for (const char* count : {"2", "5"}) {
    SCOPED_TRACE(count);
    const testenv::ScopedVariable threads("KARTLO_THREADS", count);
    EXPECT_TRUE(Layout(bestnode::TNodeBlocks(inputs, nodes, weight)) == one);
  }
}

}  // namespace
}  // namespace kartlo
