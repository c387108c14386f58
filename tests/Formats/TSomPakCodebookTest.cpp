/*
 * Tests TSomPakCodebook, which reads a SOM_PAK codebook and converts it to and from a
 * TKohonenNetwork. A codebook is a header "dim topology xdim ydim neighbourhood" followed by
 * xdim·ydim node lines, each of dim weights and an optional label. The codebook keeps weights in
 * file order, where entry y·xdim + x is the node at (x, y), while NodeOfEntry gives the network's
 * index x·ydim + y. Reading faults come as TFormatError with a message and the file line, and a
 * map that FromNetwork cannot hold comes as FileTools::Error.
 */
#include "Formats/TSomPakCodebook.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Formats/TFormatError.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

TSomPakCodebook Read(const std::string& text) {
  std::istringstream in(text);
  return TSomPakCodebook::Read(in);
}

TEST(TSomPakCodebook, ReadsHeaderNodesAndLabels) {
  const TSomPakCodebook book = Read(
      "#n a b\n"
      "2 hexa 3 2 gaussian sheet\n"
      "1 2 zebra\n"
      "3 4\n"
      "\n"
      "5 6 horse dark\n"
      "7 8\n"
      "9 10\n"
      "11 12\n");
  EXPECT_EQ(book.dimension, 2);
  EXPECT_EQ(book.topology, "hexa");
  EXPECT_EQ(book.xdim, 3);
  EXPECT_EQ(book.ydim, 2);
  EXPECT_EQ(book.neighbourhood, "gaussian");
  EXPECT_EQ(book.weights, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // There is one label per node, empty where a node has none, and the words after the weights form
  // a single label.
  EXPECT_EQ(book.labels, (std::vector<std::string>{"zebra", "", "horse dark", "", "", ""}));
  EXPECT_TRUE(book.HasLabels());
}

TEST(TSomPakCodebook, RefusesBadCodebooksWithTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    long line;
  };
  const Case cases[] = {
      {"empty", "", "no header line: a codebook starts with \"dim topology xdim ydim neighbourhood\"", 0},
      {"short header", "2 rect 3 2\n",
       "a codebook's header line gives \"dim topology xdim ydim neighbourhood\"; this one has 4 items", 1},
      {"bad topology", "2 square 3 2 bubble\n", "the topology must be rect or hexa, not 'square'", 1},
      {"bad size", "2 rect 0 2 bubble\n", "the map sizes must be whole numbers from 1, not '0' and '2'", 1},
      {"bad dimension", "-2 rect 1 1 bubble\n", "the dimension must be a whole number from 1, not '-2'", 1},
      {"huge map", "1 rect 100000 100000 bubble\n", "a map of 10000000000 nodes is too large", 1},
      {"too few nodes", "1 rect 2 2 bubble\n1\n2\n3\n",
       "the codebook ends after 3 nodes; the header gives 2 x 2 = 4 nodes", 4},
      {"too many nodes", "1 rect 2 1 bubble\n1\n2\n# c\n3\n", "more nodes than the header's 2 x 1 = 2 nodes", 5},
      {"short node", "2 rect 1 1 bubble\n1\n", "a node of 1 weights where the header gives 2", 2},
      {"missing weight", "2 rect 1 1 bubble\n1 x\n",
       "weight 2 is missing ('x'); a codebook's nodes have every weight", 2},
      {"not a number", "2 rect 1 1 bubble\n1 NaN\n", "weight 2 is not a number: 'NaN'", 2},
      {"label in place of a weight", "2 rect 1 1 bubble\nzebra 1\n", "component 1 is not a number: 'zebra'", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Read(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, c.line);
    }
  }
}

TEST(TSomPakCodebook, EntryYTimesXdimPlusXIsTheNodeAtXY) {
  // A 3 x 2 map: entries (x, y) = (0,0) (1,0) (2,0) (0,1) (1,1) (2,1).
  const int expected[] = {0, 2, 4, 1, 3, 5};
  for (int entry = 0; entry < 6; ++entry) {
    // Entry 1 is (1, 0), node 1·2 + 0 = 2; entry 3 is (0, 1), node 0·2 + 1 = 1.
    EXPECT_EQ(TSomPakCodebook::NodeOfEntry(entry, 3, 2), expected[entry]) << entry;
  }
  // Each node's weights say where it sits: weight 0 its x, weight 1 its y.
  TSomPakCodebook book;
  book.dimension = 2;
  book.xdim = 3;
  book.ydim = 2;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      book.weights.push_back(x);
      book.weights.push_back(y);
    }
  }
  const std::unique_ptr<TKohonenNetwork> map = book.ToNetwork();
  ASSERT_EQ(map->numDimensions, 2);
  EXPECT_EQ(map->dimensions, (std::vector<int>{3, 2}));
  TBasicConnections& weights = *map->priv_conns_index[2][1];
  for (int node = 0; node < 6; ++node) {
    int coords[2];
    map->IndexToCoordinates(coords, node);
    // Matching each node's weights to its IndexToCoordinates pair shows that ToNetwork put every
    // entry at the node NodeOfEntry names.
    EXPECT_EQ(weights.GetWeight(0, node), coords[0]) << node;
    EXPECT_EQ(weights.GetWeight(1, node), coords[1]) << node;
  }
}

TEST(TSomPakCodebook, CodebookToMapToCodebookKeepsEveryWeight) {
  // Weights that need seventeen significant digits.
  const std::string text =
      "2 rect 2 3 bubble\n"
      "0.10000000000000001 -1.2345678901234567e-300\n"
      "0.30000000000000004 12345678901234568\n"
      "2.2250738585072014e-308 1.7976931348623157e+308\n"
      "-0 5e-324\n"
      "0.33333333333333331 1\n"
      "1e+17 -2.5\n";
  const TSomPakCodebook book = Read(text);
  const std::unique_ptr<TKohonenNetwork> map = book.ToNetwork();
  const TSomPakCodebook back = TSomPakCodebook::FromNetwork(*map, "rect", "bubble");
  EXPECT_EQ(back.xdim, 2);
  EXPECT_EQ(back.ydim, 3);
  ASSERT_EQ(back.weights.size(), book.weights.size());
  for (std::size_t i = 0; i < book.weights.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.weights[i]),
              std::bit_cast<std::uint64_t>(book.weights[i]))
        << i;
  }
  std::ostringstream written;
  back.Write(written);
  // Write prints fewer digits wherever fewer read back to the same double, as with 0.1 and
  // 0.3333333333333333, while -0 and 5e-324 keep their form.
  EXPECT_EQ(written.str(),
            "2 rect 2 3 bubble\n"
            "0.1 -1.2345678901234568e-300\n"
            "0.30000000000000004 12345678901234568\n"
            "2.2250738585072014e-308 1.7976931348623157e+308\n"
            "-0 5e-324\n"
            "0.3333333333333333 1\n"
            "1e+17 -2.5\n");
}

TEST(TSomPakCodebook, FromNetworkTakesMapsOfOneOrTwoDimensions) {
  const int line[] = {4};
  TKohonenNetwork oneDimension(1, 1, line);
  // Weight 0 of node n is set to n so that the codebook order shows.
  for (int node = 0; node < 4; ++node) oneDimension.priv_conns_index[2][1]->GetWeight(0, node) = node;
  const TSomPakCodebook book = TSomPakCodebook::FromNetwork(oneDimension, "hexa", "gaussian");
  EXPECT_EQ(book.xdim, 4);
  EXPECT_EQ(book.ydim, 1);
  // One dimension becomes xdim 4 and ydim 1, and nodes keep their order because x·1 + 0 = x.
  EXPECT_EQ(book.weights, (std::vector<double>{0, 1, 2, 3}));
  // The topology given is kept as it stands.
  EXPECT_EQ(book.topology, "hexa");

  const int cube[] = {2, 2, 2};
  TKohonenNetwork threeDimensions(1, 3, cube);
  try {
    // A map of three grid dimensions is refused with the same message TMapFile::WriteCodebook
    // gives.
    TSomPakCodebook::FromNetwork(threeDimensions, "rect", "bubble");
    ADD_FAILURE() << "accepted";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message,
              "the map cannot be written as a SOM_PAK codebook: it has 3 grid dimensions; a "
              "codebook holds one or two");
  }
}

}  // namespace
}  // namespace kartlo
