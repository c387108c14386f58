#include "Formats/TMapRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Formats/TFormatError.h"
#include "Formats/TMapFile.h"
#include "Formats/TRecordsCapture.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

/// A 3 x 2 map of 2 inputs.
TMapFile Small() {
  TMapFile map;
  map.grid = {3, 2};  // a hexagonal torus has an even number of rows
  map.inputs = 2;
  // The weights run from −0.3 in steps of 0.125, up to 1.075.
  for (int k = 0; k < 12; ++k) map.weights.push_back(0.125 * k - 0.3);
  return map;
}

TMapRecords Full() {
  TMapRecords records;
  records.lattice = "hexagonal";
  records.topology = "toroidal";
  records.scaling = "zscore";
  // The records compare equal after both the exact and the rounded writing, so offsets of many
  // digits and a divisor of 1e-300 must come back in full either way.
  records.offsets = {13.000617977528089, -0.1};
  records.divisors = {0.8118265380058575, 1e-300};
  // Texts that would end the comment, open a bracket or break the line if written as they are.
  records.columns = {"alcohol */ [x] /*", ""};
  // The labels hold a line break, a percent sign and bytes outside ASCII, which Encode must carry
  // through as '%' escapes.
  records.labels = {"class 0\nnew line", "%41", "ünïcode"};
  // Each entry is node, label and count, in order of node and then label as the reader demands;
  // the last count exceeds 32 bits.
  records.counts = {{0, 0, 12}, {0, 2, 1}, {5, 1, 40000000000LL}};
  return records;
}

std::string Written(const TMapFile& map, bool exact) {
  std::ostringstream out;
  map.WriteNetwork(out, exact);
  return out.str();
}

TMapFile Read(const std::string& text) {
  std::istringstream in(text);
  return TMapFile::Read(in);
}

TEST(TMapRecords, RoundTripThroughTheNetworkFile) {
  for (const bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact" : "rounded");
    TMapFile map = Small();
    map.records = Full();
    const std::string text = Written(map, exact);
    const TMapFile back = Read(text);
    EXPECT_EQ(back.records, map.records);
    EXPECT_EQ(back.grid, map.grid);
    // The block holds none of the marks its texts had.
    const std::string block = text.substr(text.find("[MapRecords]"));
    EXPECT_EQ(block.find("*/"), block.rfind("*/"));
    EXPECT_EQ(block.find("[x]"), std::string::npos);
    // Written again, it is the same text.
    EXPECT_EQ(Written(back, exact), text);
  }
}

TEST(TMapRecords, AMapWithoutRecordsIsWrittenAsBefore) {
  TMapFile map = Small();
  std::ostringstream library;
  FileTools tools;
  tools.WriteNetwork(library, map.ToNetwork().get());
  // Without records, the rounded writing adds nothing to the text FileTools writes, and that text
  // reads back with empty records.
  EXPECT_EQ(Written(map, false), library.str());
  EXPECT_EQ(Read(library.str()).records, TMapRecords());
  EXPECT_TRUE(TMapRecords().Empty());

  // The bundled example map without its records (as maps were written before them) reads
  // without records and is written back byte for byte.
  std::ifstream file(KARTLO_SOURCE_DIR "/examples/iris-map.net", std::ios::binary);
  std::string example((std::istreambuf_iterator<char>(file)), {});
  example.resize(example.find("/* [MapRecords]"));
  ASSERT_FALSE(example.empty());
  const TMapFile old = Read(example);
  EXPECT_TRUE(old.records.Empty());
  EXPECT_EQ(Written(old, false), example);
}

TEST(TMapRecords, TheNetworkReaderReadsAMapWithRecords) {
  TMapFile map = Small();
  map.records = Full();
  // A comment of the user's after the block must not disturb either reader.
  std::istringstream file(Written(map, true) + "\n/* a comment of the user's */\n");
  // TRecordsCapture wraps the string's buffer, so FileTools reads the network through it while it
  // gathers the records from the text going past.
  TRecordsCapture capture(*file.rdbuf());
  std::istream in(&capture);
  FileTools tools;
  const std::unique_ptr<TBasicNetwork> network = tools.ReadNetwork(in);
  auto* kohonen = dynamic_cast<TKohonenNetwork*>(network.get());
  ASSERT_NE(kohonen, nullptr);
  EXPECT_EQ(TMapFile::FromNetwork(*kohonen).weights, map.weights);
  // The records passed on the way.
  EXPECT_EQ(capture.Records(), map.records);
}

TEST(TMapRecords, OnlyTheRecordsBlockCountsAfterTheNetwork) {
  const std::string network = Written(Small(), true);
  const std::string block =
      "/* [maprecords]\n[LATTICE = Hexagonal]\n[~MapRecords] */\n";
  for (const std::string& after :
       {"/* before */ " + block, block + "/* after /* nested */ */\n", "/*[MapRecordsX]*/" + block}) {
    SCOPED_TRACE(after);
    EXPECT_EQ(Read(network + after).records.lattice, "hexagonal");
  }
  // An unfinished tag in a comment makes no block, so the records stay empty.
  EXPECT_EQ(Read(network + "/* [Map */").records, TMapRecords());
  // The end tag as the reader takes it, in any case, with blanks.
  std::string spaced = network;
  // 16 is the length of "[~NeuralNetwork]"; the changed end tag must still be taken as the
  // network's end.
  spaced.replace(spaced.rfind("[~NeuralNetwork]"), 16, "[~ neuralNETWORK ]");
  EXPECT_EQ(Read(spaced + block).records.lattice, "hexagonal");
  // Inside the network, a block is only a comment.
  const std::string inside = "/* [MapRecords] [Lattice = hexagonal] [~MapRecords] */\n[~Matrix]";
  std::string text = network;
  // 9 is the length of "[~Matrix]"; the block is put in ahead of that tag, inside the network.
  text.replace(text.find("[~Matrix]"), 9, inside);
  EXPECT_EQ(Read(text).records, TMapRecords());
}

TEST(TMapRecords, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::string block;  ///< after "/* [MapRecords]\n", on the line after the end tag
    long line;
    std::string message;
  };
  const Case cases[] = {
      {"newer keyword", "[Lattice = flat]\n", 2, "map records: Lattice 'flat' is not rectangular or hexagonal"},
      {"unknown record", "[Topology = toroidal]\n[Colour = blue]\n", 3,
       "map records: unknown record Colour (a file of a newer version?)"},
      {"no assignment", "[Scaling]\n", 2, "map records: [Scaling] is not a record of the form [Name = value]"},
      {"text outside", "Lattice = flat\n", 2, "map records: 'Lattice' stands outside a bracket"},
      {"open bracket", "[Lattice = \nhexagonal]\n", 2, "map records: a bracket is not closed on its line"},
      {"twice", "[Lattice = hexagonal]\n[lattice = hexagonal]\n", 3, "map records: lattice is given twice"},
      {"no end", "[Lattice = hexagonal]\n", 3, "map records: the block ends without [~MapRecords]"},
      {"NaN scale", "[Inputs = 2]\n[Scaling = zscore]\n[Scale = 1 nan 1]\n", 4,
       "map records: the offset 'nan' is not a finite number"},
      {"zero divisor", "[Inputs = 2]\n[Scaling = range]\n[Scale = 1 0 0]\n", 4,
       "map records: the divisor 0 is not above 0"},
      {"scale without scaling", "[Inputs = 2]\n[Scale = 1 0 1]\n", 3,
       "map records: Scale comes without a Scaling of zscore or range"},
      {"too few scales", "[Inputs = 2]\n[Scaling = zscore]\n[Scale = 1 0 1]\n[~MapRecords]\n", 5,
       "map records: 1 scales for 2 inputs"},
      {"negative count", "[Labels = 1]\n[Label = 1 a]\n[Count = 0 1 -3]\n", 4,
       "map records: the count -3 is not from 1 to 9223372036854775807"},
      {"counts out of order", "[Labels = 1]\n[Label = 1 a]\n[Count = 3 1 1]\n[Count = 2 1 1]\n", 5,
       "map records: the counts are not in order of node and label"},
      {"label out of turn", "[Labels = 2]\n[Label = 2 b]\n", 3, "map records: Label 2 where label 1 is due"},
      // A count that nothing backs allocates nothing: the block is refused at its end.
      {"claimed labels", "[Labels = 2000000000]\n[~MapRecords]\n", 3,
       "map records: 0 labels named of 2000000000"},
      {"claimed names", "[Inputs = 2000000000]\n[Name = 1 a]\n[~MapRecords]\n", 4,
       "map records: 1 names for 2000000000 inputs"},
      {"bad escape", "[Inputs = 2]\n[Name = 1 a%4]\n", 3,
       "map records: 'a%4' has a '%' that two hexadecimal digits do not follow"},
      {"second block", "[~MapRecords] */ /* [MapRecords]\n[~MapRecords]\n", 2,
       "map records: a second [MapRecords] block"},
      {"after the end", "[~MapRecords]\n[Lattice = hexagonal]\n", 3,
       "map records: [Lattice = hexagonal] follows [~MapRecords]"},
  };
  const std::string network = Written(Small(), true);
  const long endLine = static_cast<long>(std::count(network.begin(), network.end(), '\n'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = network + "/* [MapRecords]\n" + c.block;
    text += "*/\n";
    try {
      Read(text);
      ADD_FAILURE() << "read";
    } catch (const TFormatError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.line, endLine + c.line);
    }
  }
}

TEST(TMapRecords, RefusesRecordsThatDoNotFitTheMap) {
  struct Case {
    const char* name;
    std::string block;
    std::string message;
  };
  const Case cases[] = {
      {"names", "[Inputs = 3]\n[Name = 1 a]\n[Name = 2 b]\n[Name = 3 c]\n",
       "map records: the map records 3 column names for 2 inputs"},
      {"node", "[Labels = 1]\n[Label = 1 a]\n[Count = 6 1 1]\n",
       "map records: a label count is recorded for node 6 of a map of 6 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // These blocks read cleanly; each is refused only when checked against the 6-node, 2-input
      // map, and the refusal arrives as FileTools::Error.
      Read(Written(Small(), true) + "/* [MapRecords]\n" + c.block + "[~MapRecords] */\n");
      ADD_FAILURE() << "read";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(TMapRecords, ScalesAndUnscales) {
  TMapRecords records;
  records.scaling = "zscore";
  records.offsets = {10, -2};
  records.divisors = {4, 0.5};
  double row[] = {12, std::numeric_limits<double>::quiet_NaN()};
  // Scale works on the row in place: zscore gives (12 − 10) / 4 = 0.5, and a NaN stays NaN.
  records.Scale(row);
  EXPECT_EQ(row[0], 0.5);
  EXPECT_TRUE(std::isnan(row[1]));
  // Unscale reverses it: 0.5·4 + 10 = 12 and 1·0.5 − 2 = −1.5.
  EXPECT_EQ(records.Unscale(0, 0.5), 12);
  EXPECT_EQ(records.Unscale(1, 1), -1.5);
  // Records without scaling leave the value unchanged.
  EXPECT_EQ(TMapRecords().Unscale(1, 0.25), 0.25);
}

TEST(TMapRecords, EncodesEveryByteOutsideAFewAsHex) {
  // Letters, digits, '-', '_' and '.' stay; space, '*', '/', brackets, '%' and line breaks become
  // '%' and two upper-case hex digits.
  EXPECT_EQ(TMapRecords::Encode("a b*/[]%\n-_.Z9"), "a%20b%2A%2F%5B%5D%25%0A-_.Z9");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // All 256 byte values survive Encode and then Decode.
  EXPECT_EQ(TMapRecords::Decode(TMapRecords::Encode(all)), all);
  // Decode accepts lower-case hex digits as well.
  EXPECT_EQ(TMapRecords::Decode("%c3%bc"), "ü");
}

}  // namespace
}  // namespace kartlo
