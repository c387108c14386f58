/*
 * Tests TMapFile, which holds a map as a grid, an input count and a flat weight list, reads it
 * from a network file or a SOM_PAK codebook, and writes it as either. Awkward builds a 3 x 2 map
 * of two inputs, and the tests read its writings back and compare bit patterns. They also check
 * that the rounded network text equals what FileTools writes for the network ToNetwork builds.
 * Problem names what keeps a map from being valid, and the writers then throw FileTools::Error
 * with "not a map: " before that text, writing nothing.
 */
#include "Formats/TMapFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Formats/TFormatError.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

TMapFile Read(const std::string& text) {
  std::istringstream in(text);
  return TMapFile::Read(in);
}

/// A 3 x 2 map of 2 inputs whose weights need all seventeen digits.
TMapFile Awkward() {
  TMapFile map;
  // Weights run node after node with the inputs within each node, so 6 nodes of 2 inputs take 12
  // weights.
  map.grid = {3, 2};
  map.inputs = 2;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Weight k is a random value in [-1, 1) scaled by 10 to the power k − 6, so magnitudes run from
  // about 1e-6 to 1e5.
  for (int k = 0; k < 12; ++k) map.weights.push_back(unit(random) * std::pow(10.0, k - 6));
  return map;
}

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

TEST(TMapFile, NetworkFilesAndCodebooksReadBackToTheSameWeights) {
  const TMapFile map = Awkward();
  std::ostringstream network;
  // true asks for the exact writing, which must read back bit for bit; false gives the rounded
  // text compared with FileTools in the next test.
  map.WriteNetwork(network, true);
  const TMapFile fromNetwork = Read(network.str());
  EXPECT_EQ(fromNetwork.format, TFileFormat::kNetwork);
  // A network file carries no topology, so the topology reads back empty, whereas a codebook gives
  // its own.
  EXPECT_EQ(fromNetwork.topology, "");
  EXPECT_EQ(fromNetwork.grid, map.grid);
  EXPECT_EQ(fromNetwork.inputs, 2);
  EXPECT_EQ(Bits(fromNetwork.weights), Bits(map.weights));

  std::ostringstream codebook;
  map.WriteCodebook(codebook, "hexa", "bubble");
  // The codebook header gives dimension, topology, xdim, ydim and neighbourhood: here 2 inputs on
  // a 3 x 2 grid.
  EXPECT_EQ(codebook.str().substr(0, codebook.str().find('\n')), "2 hexa 3 2 bubble");
  // A comment line before the header is passed over.
  const TMapFile fromCodebook = Read("# a comment first\n" + codebook.str());
  EXPECT_EQ(fromCodebook.format, TFileFormat::kSomPakCodebook);
  EXPECT_EQ(fromCodebook.topology, "hexa");
  EXPECT_EQ(fromCodebook.grid, map.grid);
  EXPECT_EQ(Bits(fromCodebook.weights), Bits(map.weights));
}

TEST(TMapFile, TheRoundedNetworkIsTheTextTheLibraryWritesForTheMap) {
  const TMapFile map = Awkward();
  std::ostringstream rounded;
  map.WriteNetwork(rounded, false);
  const std::unique_ptr<TKohonenNetwork> network = map.ToNetwork();
  std::ostringstream library;
  FileTools tools;
  tools.WriteNetwork(library, network.get());
  EXPECT_EQ(rounded.str(), library.str());
  // Node 1 is the node at (0, 1): the network numbers its nodes as the weights do.
  EXPECT_EQ(network->priv_conns_index[2][1]->GetWeight(0, 1), map.weights[2]);
  // Weight 11 is node 5 × 2 inputs + input 1, the last input of the last node.
  EXPECT_EQ(network->priv_conns_index[2][1]->GetWeight(1, 5), map.weights[11]);
}

TEST(TMapFile, ReadsTheNodesOfACodebookAtTheirCoordinates) {
  // Line y·xdim + x of a codebook is the node at (x, y): node x·ydim + y of the map.
  const TMapFile map = Read("1 rect 3 2 gaussian\n0\n1\n2\n10\n11\n12\n");
  EXPECT_EQ(map.grid, (std::vector<int>{3, 2}));
  // The six lines are the nodes (0,0), (1,0), (2,0), (0,1), (1,1), (2,1). The node index x·2 + y
  // puts 0 at 0, 1 at 2, 2 at 4, 10 at 1, 11 at 3 and 12 at 5, which gives the order 0 10 1 11 2
  // 12.
  EXPECT_EQ(map.weights, (std::vector<double>{0, 10, 1, 11, 2, 12}));
}

TEST(TMapFile, RefusesWhatIsNoMap) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"data set", "[FormatVersion = 1.0]\n[DataSet]\n[Rows = 0]\n", "not a map: a dataset file"},
      {"delimited text", "a,b\n1,2\n", "not a map: a delimited file"},
      {"empty", "", "not a map: the file is empty"},
      {"unknown first tag", "[Nonsense]\n", "neither a data set file nor a network file: its first tag is [Nonsense]"},
      {"bad codebook", "2 rect 2 1 bubble\n1 2\n3\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault in a codebook's body comes as TFormatError, which carries the line; the other
    // refusals come as FileTools::Error with a message. The bad codebook's third line holds one
    // weight where its header gives two, and its empty expected message marks that it must throw
    // TFormatError.
    try {
      Read(c.text);
      ADD_FAILURE() << "read";
    } catch (const TFormatError& e) {
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(e.line, 3);
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(TMapFile, RefusesWeightsThatMakeNoMap) {
  struct Case {
    const char* name;
    std::vector<int> grid;
    int inputs;
    std::size_t weights;
    std::string problem;
  };
  const Case cases[] = {
      {"fine", {2, 3}, 2, 12, ""},
      {"no inputs", {2, 3}, 0, 0, "a map needs at least one input"},
      {"no grid", {}, 2, 2, "a grid needs at least one dimension"},
      {"empty dimension", {2, 0}, 2, 0, "every grid size must be at least 1"},
      {"too few weights", {2, 3}, 2, 11, "11 weights do not make 6 nodes of 2 inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMapFile map;
    map.grid = c.grid;
    map.inputs = c.inputs;
    // assign fills the count given with 0.5, so only the count matters to Problem: 6 nodes of 2
    // inputs need 12, and 11 is refused.
    map.weights.assign(c.weights, 0.5);
    EXPECT_EQ(map.Problem(), c.problem);
    std::ostringstream out;
    // A map that Problem refuses is refused by WriteNetwork too, with the same text, and nothing
    // reaches the stream.
    if (c.problem.empty()) {
      EXPECT_NO_THROW(map.WriteNetwork(out, true));
    } else {
      try {
        map.WriteNetwork(out, true);
        ADD_FAILURE() << "written";
      } catch (const FileTools::Error& e) {
        EXPECT_EQ(e.message, "not a map: " + c.problem);
      }
      EXPECT_EQ(out.str(), "");
    }
  }
}

TEST(TMapFile, ACodebookHoldsOneOrTwoGridDimensions) {
  TMapFile map;
  map.grid = {2, 2, 2};
  map.inputs = 1;
  map.weights.assign(8, 1.0);
  std::ostringstream out;
  try {
    // A grid of three dimensions is refused before any text goes out.
    map.WriteCodebook(out, "rect", "gaussian");
    ADD_FAILURE() << "written";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message,
              "the map cannot be written as a SOM_PAK codebook: it has 3 grid dimensions; a "
              "codebook holds one or two");
  }
  EXPECT_EQ(out.str(), "");
  map.grid = {8};
  map.WriteCodebook(out, "rect", "gaussian");
  // A one-dimensional grid of 8 is written with ydim 1, so it reads back as the grid {8, 1}.
  EXPECT_EQ(Read(out.str()).grid, (std::vector<int>{8, 1}));
}

}  // namespace
}  // namespace kartlo
