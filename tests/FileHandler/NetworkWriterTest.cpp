/*
 * Checks the text that FileTools::WriteNetwork produces for basic, connected and Kohonen networks,
 * and that ReadNetwork turns that text back into an equal network. Small helpers build networks by
 * hand: Join installs a connection matrix at a layer pair, SmallBasic builds the three-layer net
 * that several tests reuse, and Write, Read, Lines and Block turn networks into text and cut the
 * text into lines or blocks. The tests pin the exact layout, which layer settings are written once
 * or per neuron, when a pruneable matrix switches from a weight list to a matrix, and the refusals
 * that must leave the stream empty. Round-trip tests compare every layer, neuron parameter and
 * weight after rounding each the way its text was written, then require that rewriting the copy
 * gives identical text; a file fixture covers SaveNetwork and LoadNetwork.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "FileHandler/NetworkWriter.h"
#include "KQmessage/StrCaseCmp.h"
#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "NeuralNets/TPrunedConnections.h"

namespace kartlo {
namespace {

// Serializes through a fresh FileTools into a string; any FileTools::Error thrown by WriteNetwork
// reaches the calling test unchanged.
std::string Write(TBasicNetwork& net) {
  FileTools tools;
  std::ostringstream out;
  tools.WriteNetwork(out, &net);
  return out.str();
}

// Parses text with a fresh FileTools; the caller owns the returned network.
std::unique_ptr<TBasicNetwork> Read(const std::string& text) {
  FileTools tools;
  std::istringstream in(text);
  return tools.ReadNetwork(in);
}

// Splits on newlines with getline, which drops each '\n' and adds no empty entry after a final
// newline, so "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The lines from the one equal to `first` up to and including the one equal to `last`.
std::vector<std::string> Block(const std::string& text, const std::string& first,
                               const std::string& last) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    // The start test comes before the push and the end test after it, so both marker lines land in
    // the block. If `first` never appears the block is empty; if `last` never follows, the block
    // runs to the end of the text.
    if (line == first) inside = true;
    if (inside) block.push_back(line);
    if (inside && line == last) break;
  }
  return block;
}

// Looks an activation function up by its registered name; tests compare the returned values
// directly, so equal names must give equal results.
TActFunction Fn(TBasicNetwork& net, const char* name) { return net.registry->Find(name); }

/// Puts a new matrix of class M at the pair f -> t.
template <class M>
M& Join(TBasicNetwork& net, int f, int t) {
  // The index is addressed [to][from], the reverse of the argument order. The network takes
  // ownership and any matrix already at that pair is replaced; the returned reference stays usable
  // while the network holds the matrix.
  auto matrix = std::make_unique<M>(&net, f, t);
  M& ref = *matrix;
  net.priv_conns_index[t][f] = std::move(matrix);
  return ref;
}

/// Layer 0: one bias neuron; layer 1: 2 inputs; layer 2: 2 gain neurons of
/// "sigmoid-gain" with gains 1 and 2. Bias -> output fully connected (0.25, -0.5),
/// input -> output pruneable with the single untrainable arc 1 -> 0 of weight 2.5.
std::unique_ptr<TBasicNetwork> SmallBasic() {
  auto net = std::make_unique<TBasicNetwork>(3);
  net->layers[0] = std::make_unique<TSimpleLayer>(net.get(), 0, 1);
  net->layers[0]->SetActFunction(Fn(*net, "bias"));
  net->layers[1] = std::make_unique<TSimpleInputLayer>(net.get(), 1, 2);
  // Every gain neuron starts with gain 1.0; only node 1 is changed below, which forces a
  // per-neuron Gain block in the written layer.
  auto gain = std::make_unique<TGainLayer>(net.get(), 2, 2, 1.0);
  gain->SetActFunction(Fn(*net, "sigmoid-gain"));
  gain->nodes[1].gain = 2.0;
  net->layers[2] = std::move(gain);
  auto& bias = Join<TConnectedConnections>(*net, 0, 2);
  bias.GetWeight(0, 0) = 0.25;
  bias.GetWeight(0, 1) = -0.5;
  auto& pruned = Join<TPrunedConnections>(*net, 1, 2);
  // Every arc is removed first so that only the arc added next exists. With one arc out of 2 x 2,
  // 0.35 * 4 = 1.4 exceeds 1, so this pair is written as a WeightList.
  for (int f = 0; f < 2; ++f)
    for (int t = 0; t < 2; ++t) pruned.PruneArc(f, t);
  pruned.AddArc(1, 0);
  pruned.SetUntrainable(1, 0);
  pruned.GetWeight(1, 0) = 2.5;
  return net;
}

// Pins every byte of the file. The input layer reports "linear" although SmallBasic never sets it,
// neuron gains use fifteen fixed decimals, and fully connected matrix cells use the general
// format, so 0.25 stays "0.25".
TEST(NetworkWriterTest, WritesTheWholeFileInItsFixedLayout) {
  auto net = SmallBasic();
  EXPECT_EQ(Write(*net),
            "[FormatVersion = 1.0]\n"
            "\n"
            "[NeuralNetwork]\n"
            "[NetworkType = Basic]\n"
            "\n"
            "[NetworkInformation]\n"
            "[NumberOfLayers = 3]\n"
            "[InputLayer = 1]\n"
            "[OutputLayer = 2]\n"
            "[NumberOfInputs = 2]\n"
            "[NumberOfOutputs = 2]\n"
            "[BiasLayer = 0]\n"
            "[~NetworkInformation]\n"
            "\n"
            "[Layer = 0]\n"
            "[LayerType = Simple]\n"
            "[NumberOfNeurons = 1]\n"
            "[All ActivationFunction=bias ]\n"
            "[~Layer]\n"
            "\n"
            "[Layer = 1]\n"
            "[LayerType = Input]\n"
            "[NumberOfNeurons = 2]\n"
            "[All ActivationFunction=linear ]\n"
            "[~Layer]\n"
            "\n"
            "[Layer = 2]\n"
            "[LayerType = Gain]\n"
            "[NumberOfNeurons = 2]\n"
            "[All ActivationFunction=sigmoid-gain ]\n"
            "[Neurons]\n"
            "[Neuron=0 Gain=1.000000000000000 ]\n"
            "[Neuron=1 Gain=2.000000000000000 ]\n"
            "[~Neurons]\n"
            "[~Layer]\n"
            "\n"
            "[ConnectionLayer]\n"
            "[LayerFrom = 0]\n"
            "[LayerTo = 2]\n"
            "[ConnectionType = FullyConnected]\n"
            "[Attributes UnPrunable UnFreezable ]\n"
            "[Matrix Weights ]\n"
            "/* To->            0                    1  From */\n"
            "                0.25                 -0.5  /* 0 */\n"
            "[~Matrix]\n"
            "[~ConnectionLayer]\n"
            "\n"
            "[ConnectionLayer]\n"
            "[LayerFrom = 1]\n"
            "[LayerTo = 2]\n"
            "[ConnectionType = Pruneable]\n"
            "[Attributes Pruneable Freezable ]\n"
            "[WeightList]\n"
            "[From=1 To=0 Weight=2.500000000000000 UnTrainable ]\n"
            "[~WeightList]\n"
            "[~ConnectionLayer]\n"
            "\n"
            "[~NeuralNetwork]\n");
}

// Compares only the Matrix tag, the column header and the first row. The pruneable layout adds a
// trainability mark after each 20-wide value, so its header columns are two characters wider (23
// against 21), trainable arcs show "T" and a removed arc shows "-" in both the value and the mark
// column.
TEST(NetworkWriterTest, MatrixHeaderAndRowMatchTheDocumentedExampleLines) {
  struct Case {
    bool pruneable;
    const char* header;
    const char* row0;
  };
  const Case cases[] = {
      {false, "/* To->            0                    1  From */",
       "                0.25                 -0.5  /* 0 */"},
      {true, "/* To->              0                      1  From */",
       "                0.25 T                    - -  /* 0 */"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pruneable ? "pruneable" : "fully connected");
    TBasicNetwork net(2);
    net.layers[0] = std::make_unique<TSimpleInputLayer>(&net, 0, 2);
    net.layers[1] = std::make_unique<TSimpleLayer>(&net, 1, 2);
    net.layers[1]->SetActFunction(Fn(net, "linear"));
    // The input layer is named explicitly because here it is layer 0.
    net.inLayer = 0;
    if (c.pruneable) {
      // One arc out of four is removed: 3 is not below 0.35 * 4 = 1.4, so this pruneable pair is
      // written as a Matrix and needs the TrainableInfo marks.
      auto& m = Join<TPrunedConnections>(net, 0, 1);
      m.GetWeight(0, 0) = 0.25;
      m.PruneArc(0, 1);  // three arcs of four stay: the Matrix layout
    } else {
      auto& m = Join<TConnectedConnections>(net, 0, 1);
      m.GetWeight(0, 0) = 0.25;
      m.GetWeight(0, 1) = -0.5;
    }
    const std::vector<std::string> lines = Lines(Write(net));
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind("[Matrix", 0) != 0) ++at;
    // Ensures the tag, header and row all exist before they are indexed.
    ASSERT_LT(at + 2, lines.size());
    EXPECT_EQ(lines[at], c.pruneable ? "[Matrix Weights TrainableInfo ]" : "[Matrix Weights ]");
    EXPECT_EQ(lines[at + 1], c.header);
    EXPECT_EQ(lines[at + 2], c.row0);
  }
}

// The weights cover thirds, tiny and huge magnitudes, a subnormal, negative zero, and values whose
// seventeenth significant digit differs, so the matrix cell must be exactly what an ostream prints
// at width 20 and precision 15 in the default float format.
TEST(NetworkWriterTest, MatrixCellsAreTheStreamsGeneralFormatAtPrecision15) {
  const double weights[] = {1.0 / 3.0, -2.0 / 3.0, 1e-5,   123456789012345.67, 1e16, -0.0,
                            5e-324,    1e300,      0.1,    999999999999999.5,  42.0, 1e-4};
  const int n = static_cast<int>(std::size(weights));
  TBasicNetwork net(2);
  net.layers[0] = std::make_unique<TSimpleInputLayer>(&net, 0, 1);
  net.layers[1] = std::make_unique<TSimpleLayer>(&net, 1, n);
  net.layers[1]->SetActFunction(Fn(net, "linear"));
  net.inLayer = 0;
  auto& m = Join<TConnectedConnections>(net, 0, 1);
  for (int t = 0; t < n; ++t) m.GetWeight(0, t) = weights[t];

  FileTools tools;
  std::ostringstream out;
  tools.WriteNetwork(out, &net);
  // WriteNetwork leaves the caller's stream at precision 15; the test pins this side effect.
  EXPECT_EQ(out.precision(), 15);
  std::string row;
  for (const std::string& line : Lines(out.str())) {
    if (line.find("/* 0 */") != std::string::npos) row = line;
  }
  std::string expected;
  for (double w : weights) {
    std::ostringstream cell;
    cell.precision(15);
    cell.width(20);
    cell << w;
    expected += cell.str() + " ";
  }
  EXPECT_EQ(row, expected + " /* 0 */");
  // Read back, every weight equals its 15-significant-digit text.
  auto back = Read(out.str());
  // Reading back keeps only fifteen significant digits: 123456789012345.67, for example, comes
  // back as 123456789012346.
  for (int t = 0; t < n; ++t) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", weights[t]);
    EXPECT_EQ(back->priv_conns_index[1][0]->GetWeight(0, t), std::strtod(text, nullptr)) << t;
  }
}

// ---- Layers -------------------------------------------------------------------------

struct LayerCase {
  const char* name;
  // The number of gains also fixes how many neurons the layer gets.
  std::vector<double> gains;
  std::vector<const char*> functions;  ///< one per neuron
  std::vector<std::string> block;      ///< the lines after NumberOfNeurons up to [~Layer]
};

// The cases show the rule: an attribute equal on every neuron goes on one [All ...] line, and the
// differing attributes go into a [Neurons] block with one line per neuron. Gains always use
// fifteen fixed decimals however large. A layer without neurons writes a null function and no gain
// line.
TEST(NetworkWriterTest, LayerBlockWritesSharedSettingsOnceAndTheRestPerNeuron) {
  const LayerCase cases[] = {
      {"one function, equal gains", {1.0, 1.0, 1.0}, {"sigmoid-gain", "sigmoid-gain", "sigmoid-gain"},
       {"[All ActivationFunction=sigmoid-gain ]", "[All Gain=1.000000000000000 ]", "[~Layer]"}},
      {"one gain differs", {1.0, 2.0, 1.0}, {"tanh-gain", "tanh-gain", "tanh-gain"},
       {"[All ActivationFunction=tanh-gain ]", "[Neurons]", "[Neuron=0 Gain=1.000000000000000 ]",
        "[Neuron=1 Gain=2.000000000000000 ]", "[Neuron=2 Gain=1.000000000000000 ]", "[~Neurons]",
        "[~Layer]"}},
      {"functions differ, equal gains", {0.5, 0.5, 0.5}, {"linear-gain", "sigmoid-gain", "linear-gain"},
       {"[All Gain=0.500000000000000 ]", "[Neurons]", "[Neuron=0 ActivationFunction=linear-gain ]",
        "[Neuron=1 ActivationFunction=sigmoid-gain ]", "[Neuron=2 ActivationFunction=linear-gain ]",
        "[~Neurons]", "[~Layer]"}},
      {"everything differs; long values in full", {12345.5, -250.125, 0.0}, {"linear", "tanh", "bias"},
       {"[Neurons]", "[Neuron=0 ActivationFunction=linear Gain=12345.500000000000000 ]",
        "[Neuron=1 ActivationFunction=tanh Gain=-250.125000000000000 ]",
        "[Neuron=2 ActivationFunction=bias Gain=0.000000000000000 ]", "[~Neurons]", "[~Layer]"}},
      {"no neurons", {}, {},
       {"[All ActivationFunction=null ]", "[~Layer]"}},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = static_cast<int>(c.gains.size());
    TBasicNetwork net(2);
    net.layers[0] = std::make_unique<TSimpleInputLayer>(&net, 0, 1);
    auto layer = std::make_unique<TGainLayer>(&net, 1, count, 1.0);
    for (int j = 0; j < count; ++j) {
      layer->nodes[j].gain = c.gains[j];
      // Functions are set per neuron only; the layer-level function is never set here.
      layer->nodes[j].SetActFunction(Fn(net, c.functions[j]));
    }
    net.layers[1] = std::move(layer);
    net.inLayer = 0;
    const std::string text = Write(net);
    std::vector<std::string> expected = {"[Layer = 1]", "[LayerType = Gain]",
                                         "[NumberOfNeurons = " + std::to_string(count) + "]"};
    expected.insert(expected.end(), c.block.begin(), c.block.end());
    EXPECT_EQ(Block(text, "[Layer = 1]", "[~Layer]"), expected);

    // The gains are exact binary fractions such as 12345.5 and -250.125, so fifteen decimals read
    // back to the very same doubles and equality can be exact.
    auto back = Read(text);
    TBasicLayer& read = *back->layers[1];
    EXPECT_STREQ(read.GetLayerNType(), "Gain");
    ASSERT_EQ(read.numNeurons, count);
    for (int j = 0; j < count; ++j) {
      EXPECT_EQ(read.GetNeuron(j)->GetActFunction(), Fn(net, c.functions[j])) << j;
      EXPECT_EQ(read.GetNeuron(j)->GetGain(), c.gains[j]) << j;
    }
    EXPECT_EQ(Write(*back), text);
  }
}

// A zero-neuron Simple layer still gets an [All ActivationFunction=null ] line but no [Neurons]
// block, and it reads back with zero neurons.
TEST(NetworkWriterTest, ZeroNeuronSimpleLayerHasNullFunctionAndNoNeuronsBlock) {
  TBasicNetwork net(3);
  net.layers[0] = std::make_unique<TSimpleLayer>(&net, 0, 0);
  net.layers[1] = std::make_unique<TSimpleInputLayer>(&net, 1, 2);
  net.layers[2] = std::make_unique<TSimpleLayer>(&net, 2, 1);
  net.layers[2]->SetActFunction(Fn(net, "tanh"));
  const std::string text = Write(net);
  EXPECT_EQ(Block(text, "[Layer = 0]", "[~Layer]"),
            (std::vector<std::string>{"[Layer = 0]", "[LayerType = Simple]",
                                      "[NumberOfNeurons = 0]", "[All ActivationFunction=null ]",
                                      "[~Layer]"}));
  auto back = Read(text);
  EXPECT_EQ(back->layers[0]->numNeurons, 0);
  EXPECT_EQ(Write(*back), text);
}

// ---- Header ------------------------------------------------------------------------------

TEST(NetworkWriterTest, BiasLayerLineOnlyForOneNeuronBiasLayers) {
  // NumberOfOutputs becomes 1 because the last layer, 3, has one neuron. Layer 0 carries the bias
  // function but has no neurons, so only layer 2, with exactly one neuron and the bias function,
  // is named as the bias layer.
  TBasicNetwork net(4);
  net.layers[0] = std::make_unique<TSimpleLayer>(&net, 0, 0);
  net.layers[0]->SetActFunction(Fn(net, "bias"));  // no neurons: not a bias layer
  net.layers[1] = std::make_unique<TSimpleInputLayer>(&net, 1, 2);
  net.layers[2] = std::make_unique<TSimpleLayer>(&net, 2, 1);
  net.layers[2]->SetActFunction(Fn(net, "bias"));
  net.layers[3] = std::make_unique<TSimpleLayer>(&net, 3, 1);
  net.layers[3]->SetActFunction(Fn(net, "linear"));
  EXPECT_EQ(Block(Write(net), "[NumberOfOutputs = 1]", "[~NetworkInformation]"),
            (std::vector<std::string>{"[NumberOfOutputs = 1]", "[BiasLayer = 2]",
                                      "[~NetworkInformation]"}));
}

// Layer 2 has two neurons with the bias function. The header lines up to "[BiasLayer = 0]" are
// already in the stream when the error is raised, so unlike the refusals below this failure leaves
// partial text behind. The error records the output stream and no input stream.
TEST(NetworkWriterTest, TwoNeuronBiasLayerFailsAfterTheHeaderLines) {
  auto net = SmallBasic();
  net->layers[2]->SetActFunction(Fn(*net, "bias"));
  FileTools tools;
  std::ostringstream out;
  try {
    tools.WriteNetwork(out, net.get());
    FAIL() << "no error";
  } catch (const FileTools::Error& e) {
    EXPECT_EQ(e.message, "Illegal number of bias nodes");
    EXPECT_EQ(e.output, &out);
    EXPECT_EQ(e.input, nullptr);
  }
  const std::string text = out.str();
  EXPECT_TRUE(text.ends_with("[NumberOfOutputs = 2]\n[BiasLayer = 0]\n")) << text;
}

// ---- Refusals ----------------------------------------------------------------------------

void UnregisteredFunction(TBasicNeuron* neuron, double net) { *neuron->value = net; }

// Each case spoils one valid network in one way. All these checks run before anything is written,
// so the stream must stay empty. A neuron whose function is null is reported with the same message
// as one whose function has no registered name.
TEST(NetworkWriterTest, RefusesNetworksItCannotStoreBeforeWritingAnything) {
  struct Case {
    const char* name;
    void (*spoil)(TBasicNetwork& net);
    const char* message;
  };
  const Case cases[] = {
      {"empty layer entry", [](TBasicNetwork& net) { net.layers[1].reset(); },
       "Layer 1 is missing"},
      {"layer function without a name",
       [](TBasicNetwork& net) { net.layers[0]->SetActFunction(&UnregisteredFunction); },
       "Activation function of layer 0 has no registered name"},
      {"neuron function without a name",
       [](TBasicNetwork& net) { net.layers[2]->GetNeuron(1)->SetActFunction(&UnregisteredFunction); },
       "Activation function of neuron 1 of layer 2 has no registered name"},
      {"neuron without any function",
       [](TBasicNetwork& net) { net.layers[2]->GetNeuron(0)->SetActFunction(nullptr); },
       "Activation function of neuron 0 of layer 2 has no registered name"},
      {"input layer beyond the layers", [](TBasicNetwork& net) { net.inLayer = 3; },
       "Input layer 3 is not a layer of the network"},
      {"output layer unset", [](TBasicNetwork& net) { net.outLayer = -1; },
       "Output layer -1 is not a layer of the network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto net = SmallBasic();
    c.spoil(*net);
    FileTools tools;
    std::ostringstream out;
    try {
      tools.WriteNetwork(out, net.get());
      ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.output, &out);
      EXPECT_EQ(e.input, nullptr);
    }
    EXPECT_EQ(out.str(), "");
  }
}

// Kohonen maps are also checked before writing: a map without dimensions or with a dimension
// smaller than 1 is refused and the stream stays empty.
TEST(NetworkWriterTest, RefusesMapsWhoseGridWouldNotReadBack) {
  const int sizes[] = {2, 3};
  struct Case {
    const char* name;
    std::unique_ptr<TKohonenNetwork> map;
    const char* message;
  };
  Case cases[] = {
      {"no grid dimensions", std::make_unique<TKohonenNetwork>(3, 0, nullptr),
       "Kohonen map without grid dimensions"},
      {"a size below 1",
       [&] {
         auto map = std::make_unique<TKohonenNetwork>(3, 2, sizes);
         // The size is lowered after construction so that the map reaches WriteNetwork with a
         // zero-sized dimension.
         map->dimensions[1] = 0;
         return map;
       }(),
       "Size 0 of dimension 1 below 1"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTools tools;
    std::ostringstream out;
    try {
      tools.WriteNetwork(out, c.map.get());
      ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.message, c.message);
    }
    EXPECT_EQ(out.str(), "");
  }
}

// ---- Connection blocks -------------------------------------------------------------------

TEST(NetworkWriterTest, ConnectionBlocksFollowFromLayerThenToLayer) {
  // The pairs are connected in scrambled order, including the backward pair 2 -> 1, to show that
  // the blocks come out sorted by from layer and then by to layer, not in the order Connect was
  // called.
  TBasicNetwork net(3);
  net.layers[0] = std::make_unique<TSimpleLayer>(&net, 0, 1);
  net.layers[0]->SetActFunction(Fn(net, "bias"));
  net.layers[1] = std::make_unique<TSimpleInputLayer>(&net, 1, 2);
  net.layers[2] = std::make_unique<TSimpleLayer>(&net, 2, 2);
  net.layers[2]->SetActFunction(Fn(net, "sigmoid"));
  net.Connect(2, 1);
  net.Connect(1, 2);
  net.Connect(0, 2);
  net.Connect(0, 1);
  const std::string text = Write(net);
  std::vector<std::string> pairs;
  const std::vector<std::string> lines = Lines(text);
  // Each LayerFrom line is joined with the LayerTo line after it; the i + 1 bound keeps that
  // lookahead inside the vector.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("[LayerFrom = ", 0) == 0) pairs.push_back(lines[i] + lines[i + 1]);
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"[LayerFrom = 0][LayerTo = 1]",
                                             "[LayerFrom = 0][LayerTo = 2]",
                                             "[LayerFrom = 1][LayerTo = 2]",
                                             "[LayerFrom = 2][LayerTo = 1]"}));
  EXPECT_EQ(Write(*Read(text)), text);
}

// The layout rule is: WeightList when 0.35 * from * to exceeds the number of arcs, Matrix
// otherwise. For 10 x 10 the limit is 35, so 34 arcs give a list (35 > 34) and 35 arcs give a
// matrix.
TEST(NetworkWriterTest, LayoutTurnsToMatrixAt35ArcsOfATenByTenPruneableMatrix) {
  struct Case {
    int arcs;
    const char* layout;
  };
  for (const Case& c : {Case{34, "[WeightList]"}, Case{35, "[Matrix Weights TrainableInfo ]"}}) {
    SCOPED_TRACE(c.arcs);
    TBasicNetwork net(2);
    net.layers[0] = std::make_unique<TSimpleInputLayer>(&net, 0, 10);
    net.layers[1] = std::make_unique<TSimpleLayer>(&net, 1, 10);
    net.layers[1]->SetActFunction(Fn(net, "linear"));
    net.inLayer = 0;
    auto& m = Join<TPrunedConnections>(net, 0, 1);
    // Arc number k runs from neuron k % 10 to neuron k / 10, matching k = t * 10 + f below; the
    // arcs numbered from `arcs` upward are removed.
    for (int k = c.arcs; k < 100; ++k) m.PruneArc(k % 10, k / 10);
    // (k - 17) / 8.0 are multiples of 1/8, for example k = 0 gives -2.125, so they survive both
    // the fixed and the general text format exactly.
    for (int k = 0; k < c.arcs; ++k) m.GetWeight(k % 10, k / 10) = (k - 17) / 8.0;
    // Arc 3 -> 2 is number 23, which is below 34, so it exists in both cases and carries the only
    // untrainable mark.
    m.SetUntrainable(3, 2);
    const std::string text = Write(net);
    EXPECT_NE(text.find(std::string("\n") + c.layout + "\n"), std::string::npos);
    auto back = Read(text);
    TBasicConnections& r = *back->priv_conns_index[1][0];
    for (int f = 0; f < 10; ++f) {
      for (int t = 0; t < 10; ++t) {
        const int k = t * 10 + f;
        ASSERT_EQ(r.IsValid(f, t), k < c.arcs) << f << "->" << t;
        if (k >= c.arcs) continue;
        EXPECT_EQ(r.GetWeight(f, t), (k - 17) / 8.0);
        EXPECT_EQ(r.IsTrainable(f, t), !(f == 3 && t == 2));
      }
    }
    EXPECT_EQ(Write(*back), text);
  }
}

// Drives the weight-list visitor directly over the existing arcs. The removed arc 0 -> 0 is
// skipped, arcs come out in to-neuron order whatever order they were set in, and the
// never-assigned arc 0 -> 1 is written with weight 0. The boolean chooses whether a Trainable or
// UnTrainable mark follows each weight.
TEST(NetworkWriterTest, WeightListVisitorWritesOneBracketPerArc) {
  TBasicNetwork net(2);
  net.layers[0] = std::make_unique<TSimpleInputLayer>(&net, 0, 1);
  net.layers[1] = std::make_unique<TSimpleLayer>(&net, 1, 4);
  auto& m = Join<TPrunedConnections>(net, 0, 1);
  m.PruneArc(0, 0);
  m.GetWeight(0, 3) = 0.25;
  m.SetUntrainable(0, 1);
  m.GetWeight(0, 2) = -1234.5;
  FileTools tools;
  for (bool marks : {true, false}) {
    std::ostringstream out;
    // The last argument gives the fifteen decimals seen in the expected lines.
    TIterateObjSaveWeights saver(tools, out, marks, 15);
    m.Iterate(saver, FMaskExists);
    EXPECT_EQ(out.str(), marks ? "[From=0 To=1 Weight=0.000000000000000 UnTrainable ]\n"
                                 "[From=0 To=2 Weight=-1234.500000000000000 Trainable ]\n"
                                 "[From=0 To=3 Weight=0.250000000000000 Trainable ]\n"
                               : "[From=0 To=1 Weight=0.000000000000000 ]\n"
                                 "[From=0 To=2 Weight=-1234.500000000000000 ]\n"
                                 "[From=0 To=3 Weight=0.250000000000000 ]\n");
  }
  TIterateObjCount counter;
  m.Iterate(counter, FMaskExists);
  EXPECT_EQ(counter.count, 3);
}

// ---- Round trips -------------------------------------------------------------------------

/// Text of `w` as the layout of its matrix writes it, read back as the reader does.
double AsWritten(double w, bool matrixLayout) {
  // Matrix cells keep fifteen significant digits (%.15g), while weight lists and neuron parameters
  // keep fifteen decimals (%.15f); 1e-20, for example, survives the first and becomes 0 in the
  // second. The buffer is large because %.15f of a value near 1e300 prints over three hundred
  // digits.
  char text[400];
  std::snprintf(text, sizeof text, matrixLayout ? "%.15g" : "%.15f", w);
  return std::strtod(text, nullptr);
}

void ExpectSameNetwork(TBasicNetwork& a, TBasicNetwork& b) {
  EXPECT_STREQ(a.GetNetworkNType(), b.GetNetworkNType());
  ASSERT_EQ(a.numLayers, b.numLayers);
  EXPECT_EQ(a.inLayer, b.inLayer);
  EXPECT_EQ(a.outLayer, b.outLayer);
  const int n = a.numLayers;
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE("layer " + std::to_string(k));
    TBasicLayer& la = *a.layers[k];
    TBasicLayer& lb = *b.layers[k];
    EXPECT_STREQ(la.GetLayerNType(), lb.GetLayerNType());
    ASSERT_EQ(la.numNeurons, lb.numNeurons);
    EXPECT_EQ(la.GetActFunction(), lb.GetActFunction());
    for (int j = 0; j < la.numNeurons; ++j) {
      TBasicNeuron* na = la.GetNeuron(j);
      TBasicNeuron* nb = lb.GetNeuron(j);
      EXPECT_EQ(na->GetActFunction(), nb->GetActFunction()) << j;
      ASSERT_EQ(na->GetNumParams(), nb->GetNumParams());
      std::vector<double> pa(na->GetNumParams()), pb(nb->GetNumParams());
      na->GetParams(pa.data());
      nb->GetParams(pb.data());
      for (std::size_t p = 0; p < pa.size(); ++p) EXPECT_EQ(AsWritten(pa[p], false), pb[p]);
    }
  }
  for (int f = 0; f < n; ++f) {
    for (int t = 0; t < n; ++t) {
      SCOPED_TRACE(std::to_string(f) + "->" + std::to_string(t));
      TBasicConnections& ma = *a.priv_conns_index[t][f];
      TBasicConnections& mb = *b.priv_conns_index[t][f];
      ASSERT_EQ(ma.IsConnected(), mb.IsConnected());
      if (!ma.IsConnected()) continue;
      EXPECT_STREQ(ma.GetConnectionsNType(), mb.GetConnectionsNType());
      const int nFrom = a.layers[f]->numNeurons;
      const int nTo = a.layers[t]->numNeurons;
      TIterateObjCount counter;
      ma.Iterate(counter, FMaskExists);
      // Repeats the writer's layout rule so that each weight is rounded the way its block was
      // written; for example 18 arcs of a 5 x 4 matrix is at least 7, so that pair uses %.15g.
      const bool matrixLayout = !(0.35 * nFrom * nTo > counter.count);
      for (int i = 0; i < nFrom; ++i) {
        for (int j = 0; j < nTo; ++j) {
          ASSERT_EQ(ma.IsValid(i, j), mb.IsValid(i, j)) << i << "->" << j;
          if (!ma.IsValid(i, j)) continue;
          EXPECT_EQ(ma.IsTrainable(i, j), mb.IsTrainable(i, j)) << i << "->" << j;
          EXPECT_EQ(AsWritten(ma.GetWeight(i, j), matrixLayout), mb.GetWeight(i, j))
              << i << "->" << j;
        }
      }
    }
  }
}

/// Writes `net`, reads it back, compares, and checks that writing the copy gives the same text.
void ExpectRoundTrip(TBasicNetwork& net) {
  const std::string text = Write(net);
  std::unique_ptr<TBasicNetwork> back;
  // If reading throws, the text is printed with the failure and the assertion ends the helper
  // before the null copy is used.
  ASSERT_NO_THROW(back = Read(text)) << text;
  ExpectSameNetwork(net, *back);
  EXPECT_EQ(Write(*back), text);
}

TEST(NetworkWriterTest, BasicNetworkWithBiasAndPrunedArcsRoundTrips) {
  // Seeds the C library generator before Randomize so the test's weights are the same on each run.
  std::srand(7);
  TBasicNetwork net(4);
  net.layers[0] = std::make_unique<TSimpleLayer>(&net, 0, 1);
  net.layers[0]->SetActFunction(Fn(net, "bias"));
  net.layers[1] = std::make_unique<TSimpleInputLayer>(&net, 1, 5);
  net.layers[2] = std::make_unique<TSimpleLayer>(&net, 2, 4);
  net.layers[2]->SetActFunction(Fn(net, "sigmoid"));
  net.layers[3] = std::make_unique<TSimpleLayer>(&net, 3, 3);
  net.layers[3]->SetActFunction(Fn(net, "linear"));
  // Neurons are numbered across layers in order: layer 0 holds 0, layer 1 holds 1 to 5, layer 2
  // holds 6 to 9 and layer 3 holds 10 to 12, so 11 is the second neuron of the output layer.
  net.GetNeuron(1 + 5 + 4 + 1)->SetActFunction(Fn(net, "saturated-linear"));
  // 5 x 4 = 20 arcs, minus the two removed below, leaves 18, which is not below 7, so this pair is
  // a Matrix. The output pair keeps only f == t, 3 arcs of 12, below 4.2, so it is a WeightList.
  auto& hidden = Join<TPrunedConnections>(net, 1, 2);  // Matrix layout, marks and gaps
  auto& out = Join<TPrunedConnections>(net, 2, 3);     // WeightList layout
  Join<TConnectedConnections>(net, 0, 2);
  Join<TConnectedConnections>(net, 0, 3);
  // Randomizes first, so the removals, marks and exact thirds set afterwards are not overwritten;
  // 1/3 and 2/3 exercise the rounding of each layout.
  net.Randomize(-3.0, 3.0);
  hidden.PruneArc(0, 0);
  hidden.PruneArc(4, 3);
  hidden.SetUntrainable(2, 1);
  hidden.GetWeight(1, 1) = 1.0 / 3.0;
  for (int f = 0; f < 4; ++f)
    for (int t = 0; t < 3; ++t)
      if (f != t) out.PruneArc(f, t);
  out.SetUntrainable(1, 1);
  out.GetWeight(2, 2) = 2.0 / 3.0;
  const std::string text = Write(net);
  EXPECT_NE(text.find("[Matrix Weights TrainableInfo ]"), std::string::npos);
  EXPECT_NE(text.find("[WeightList]"), std::string::npos);
  EXPECT_NE(text.find("[BiasLayer = 0]"), std::string::npos);
  ExpectRoundTrip(net);
}

TEST(NetworkWriterTest, ConnectedNetworkWithGainLayerRoundTrips) {
  std::srand(11);
  const int sizes[] = {1, 3, 4};
  TConnectedNetwork net(3, sizes);
  net.layers[0]->SetActFunction(Fn(net, "bias"));
  auto gain = std::make_unique<TGainLayer>(&net, 2, 4, 1.0);
  gain->SetActFunction(Fn(net, "tanh-gain"));
  gain->nodes[0].gain = 0.5;
  // 1/7 has no exact fifteen-decimal form, so the parameter comparison depends on %.15f rounding;
  // 1500.25 checks that large gains keep all their decimals.
  gain->nodes[2].gain = 1.0 / 7.0;
  gain->nodes[3].gain = 1500.25;
  net.layers[2] = std::move(gain);
  net.Connect(1, 2);
  net.Connect(0, 2);
  net.Randomize(-1.0, 1.0);
  const std::string text = Write(net);
  EXPECT_NE(text.find("[NetworkType = Connected]"), std::string::npos);
  EXPECT_NE(text.find("[Neuron=3 Gain=1500.250000000000000 ]"), std::string::npos);
  ExpectRoundTrip(net);
}

// For each grid the Dimensions block must follow the network information after one blank line and
// list each size, and the map must read back as a Kohonen network with the same dimensions.
TEST(NetworkWriterTest, KohonenMapsOfOneTwoAndThreeDimensionsRoundTrip) {
  struct Case {
    std::vector<int> sizes;
    int inputs;
  };
  const Case cases[] = {{{7}, 3}, {{3, 4}, 2}, {{2, 3, 2}, 4}};
  std::srand(3);
  for (const Case& c : cases) {
    const int d = static_cast<int>(c.sizes.size());
    SCOPED_TRACE(d);
    TKohonenNetwork map(c.inputs, d, c.sizes.data());
    map.Randomize(-1.0, 1.0);
    const std::string text = Write(map);
    std::vector<std::string> dims = {"[Dimensions = " + std::to_string(d) + "]"};
    for (int j = 0; j < d; ++j) {
      dims.push_back("[Dimension=" + std::to_string(j) + " Size=" + std::to_string(c.sizes[j]) +
                     " ]");
    }
    dims.push_back("[~Dimensions]");
    EXPECT_EQ(Block(text, dims.front(), "[~Dimensions]"), dims);
    EXPECT_NE(text.find("[~NetworkInformation]\n\n[Dimensions = "), std::string::npos);
    ExpectRoundTrip(map);
    auto back = Read(text);
    auto* read = dynamic_cast<TKohonenNetwork*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numDimensions, d);
    std::vector<int> got(d);
    read->GetDimensions(got.data());
    EXPECT_EQ(got, c.sizes);
  }
}

// A 40 x 40 grid gives 1600 neurons fed by 64 inputs through the pair from layer 1 to layer 2. The
// matrix block is the tag, the header, one row per input and the closing tag, and each weight is
// compared after %.15g rounding.
TEST(NetworkWriterTest, LargeMapIsWrittenAsAMatrixAndReadsBackExactly) {
  const int sizes[] = {40, 40};
  TKohonenNetwork map(64, 2, sizes);
  std::srand(5);
  map.Randomize(-1.0, 1.0);
  const std::string text = Write(map);
  const std::vector<std::string> matrix = Block(text, "[Matrix Weights ]", "[~Matrix]");
  ASSERT_EQ(matrix.size(), 1u + 1u + 64u + 1u);
  auto back = Read(text);
  TBasicConnections& a = *map.priv_conns_index[2][1];
  TBasicConnections& b = *back->priv_conns_index[2][1];
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 1600; ++j) ASSERT_EQ(AsWritten(a.GetWeight(i, j), true), b.GetWeight(i, j));
  EXPECT_EQ(Write(*back), text);
}

// ---- Files -------------------------------------------------------------------------------

class NetworkWriterFileTest : public ::testing::Test {
 protected:
  // The directory name combines the run's random seed with the test name, and any leftovers from
  // an earlier run are removed before it is created again.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kartlo_writer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // Removes the directory and everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string Contents(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged, so the comparison with Write is exact.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  /// The message SaveNetwork fails with, or "" when it succeeds.
  static std::string SaveError(const std::string& path, TBasicNetwork& net) {
    FileTools tools;
    try {
      tools.SaveNetwork(path.c_str(), &net);
    } catch (const FileTools::Error& e) {
      EXPECT_EQ(e.input, nullptr);
      EXPECT_EQ(e.output, nullptr);  // the file's stream is gone once SaveNetwork returns
      return e.message;
    }
    return "";
  }

  std::filesystem::path dir_;
};

TEST_F(NetworkWriterFileTest, SavedFileHoldsWhatWriteNetworkWritesAndLoadsBack) {
  auto net = SmallBasic();
  const std::string path = (dir_ / "net.txt").string();
  // The file already holds longer text, so an equal result shows the old content was replaced
  // completely rather than overwritten only in part.
  std::ofstream(path) << "old content that is longer than nothing at all";
  ASSERT_EQ(SaveError(path, *net), "");
  EXPECT_EQ(Contents(path), Write(*net));
  FileTools tools;
  auto back = tools.LoadNetwork(path.c_str());
  ExpectSameNetwork(*net, *back);
}

TEST_F(NetworkWriterFileTest, SaveReportsFilesThatCannotBeWritten) {
  auto net = SmallBasic();
  // The missing parent directories make opening fail; the message carries the path and the system
  // error text.
  const std::string missing = (dir_ / "no" / "such" / "net.txt").string();
  EXPECT_EQ(SaveError(missing, *net),
            "Cannot write network file " + missing + ": No such file or directory");
  // On systems that provide /dev/full the file opens but writes fail for lack of space, and that
  // failure must be reported as well.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(SaveError("/dev/full", *net),
              "Cannot write network file /dev/full: No space left on device");
  }
}

TEST_F(NetworkWriterFileTest, FailedWriteLeavesAnExistingFileUntouched) {
  auto net = SmallBasic();
  // The bias error is raised after the header lines have been produced, yet the existing file must
  // keep its old content.
  net->layers[2]->SetActFunction(Fn(*net, "bias"));
  const std::string path = (dir_ / "net.txt").string();
  std::ofstream(path) << "previous";
  EXPECT_EQ(SaveError(path, *net), "Illegal number of bias nodes");
  EXPECT_EQ(Contents(path), "previous");
  // The directory must still hold only the original file, so the failed save leaves no other file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace kartlo
