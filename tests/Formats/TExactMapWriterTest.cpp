/*
 * Checks that TExactMapWriter::Write gives the same text as FileTools::WriteNetwork wherever
 * fifteen significant digits hold the weights exactly. It also checks that the writer's text, read
 * back by FileTools::ReadNetwork, restores each weight bit for bit. Finally, it checks that the
 * writer throws FileTools::Error and writes nothing for a map without a grid.
 */
#include "Formats/TExactMapWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "FileHandler/FileTools.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

// Runs the writer into a string with a fresh FileTools, so tests compare whole texts; any
// FileTools::Error goes on to the caller.
std::string Exact(TKohonenNetwork& map) {
  std::ostringstream out;
  FileTools tools;
  TExactMapWriter::Write(tools, out, map);
  return out.str();
}

TEST(TExactMapWriter, WritesTheLibrarysLayout) {
  // Weights that fifteen significant digits hold exactly: both writers write the same text.
  for (const std::vector<int>& sizes : {std::vector<int>{2, 3}, std::vector<int>{5},
                                        std::vector<int>{2, 1, 2}}) {
    TKohonenNetwork map(3, static_cast<int>(sizes.size()), sizes.data());
    const double weights[] = {0.5, -1.25, 3, 100000, 1e-05, 0.125, 12345.678, -7};
    int k = 0;
    // Weights are set through GetWeight(j, i) with j the input and i the node. Since k wraps at 8,
    // the maps of 6, 5 and 4 nodes (18, 15 and 12 weights) reuse the eight values in turn.
    for (int i = 0; i < map.layers[2]->numNeurons; ++i) {
      for (int j = 0; j < 3; ++j) map.priv_conns_index[2][1]->GetWeight(j, i) = weights[k++ % 8];
    }
    std::ostringstream library;
    FileTools tools;
    tools.WriteNetwork(library, &map);
    EXPECT_EQ(Exact(map), library.str());
  }
}

TEST(TExactMapWriter, EveryWeightReadsBackToItself) {
  const int sizes[] = {4, 3};
  TKohonenNetwork map(5, 2, sizes);
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 5; ++j) {
      // The exponent (i·5 + j) mod 40 − 20 runs from −20 to 19 over the 60 weights, so magnitudes
      // span about 1e-20 to 1e19.
      map.priv_conns_index[2][1]->GetWeight(j, i) = unit(random) * std::pow(10.0, (i * 5 + j) % 40 - 20);
    }
  }
  std::istringstream in(Exact(map));
  FileTools tools;
  const std::unique_ptr<TBasicNetwork> back = tools.ReadNetwork(in);
  auto* read = dynamic_cast<TKohonenNetwork*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->dimensions, (std::vector<int>{4, 3}));
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Bit patterns are compared so that the test also fails on any difference, such as a zero's
      // sign, that == would hide.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read->priv_conns_index[2][1]->GetWeight(j, i)),
                std::bit_cast<std::uint64_t>(map.priv_conns_index[2][1]->GetWeight(j, i)));
    }
  }
}

TEST(TExactMapWriter, RefusesAMapWithoutGrid) {
  TKohonenNetwork shell;
  std::ostringstream out;
  FileTools tools;
  EXPECT_THROW(TExactMapWriter::Write(tools, out, shell), FileTools::Error);
  // A refused write leaves the stream empty: the grid is checked before any text goes out.
  EXPECT_EQ(out.str(), "");
  const int sizes[] = {2};
  TKohonenNetwork flat(1, 1, sizes);
  // SetDimensions(0, nullptr) takes the grid away from a map that was built with one, the second
  // kind of map without a grid.
  flat.SetDimensions(0, nullptr);
  EXPECT_THROW(TExactMapWriter::Write(tools, out, flat), FileTools::Error);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kartlo
