// Network file reader: the network block, its header, the Kohonen grid, the
// layer blocks with their neurons, and the connection blocks with their dense
// Matrix and sparse WeightList layouts.

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FileHandler/FileTools.h"
#include "KQmessage/StrCaseCmp.h"
#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Grid/TMapGrid.h"
#include "NeuralNets/TPrunedConnections.h"

namespace kartlo {
namespace {

// Limits that keep a hostile file from exhausting memory before anything is
// read: the matrix table grows with the square of the layer count, layers with
// their neurons, matrices with their arcs.
constexpr long kMaxLayers = 1024;
// Neurons are counted over all layers through totalNeurons_; the same bound also caps the node
// count of a Kohonen grid in ReadDimensions.
constexpr long kMaxNeurons = TMapGrid::kMaxNodes;  ///< all layers of a network together
constexpr long kMaxArcs = 1L << 26;     ///< all matrices of a network together
constexpr long kMaxDimensions = 1024;
// ReadMatrix checks this after each column is added, so a tenth Weights or TrainableInfo attribute
// fails.
constexpr std::size_t kMaxMatrixColumns = 9;

// Case-insensitive comparison, so "Basic", "basic" and "BASIC" all match the upper-case keyword
// given.
bool Is(const std::string& text, const char* upper) {
  return strcasecmp(text.c_str(), upper) == 0;
}

/// True for "T"/"t" or "F"/"f" as `letter` says.
bool IsMark(const std::string& token, char letter) {
  // The second test is the lower-case form of an upper-case `letter`, so 'T' accepts "T" or "t"; a
  // token longer than one character never matches.
  return token.size() == 1 && (token[0] == letter || token[0] == letter + ('a' - 'A'));
}

/// Reads one network file; holds the network under construction, which is
/// released if reading stops with an error.
class NetworkReader {
 public:
  // Holds only references, so `tools` and `in` must outlive the reader.
  NetworkReader(FileTools& tools, std::istream& in) : tools_(tools), in_(in) {}

  // Reads one whole network from `in_`; every error goes through Fail and never returns, and net_
  // is then destroyed together with the reader.
  std::unique_ptr<TBasicNetwork> Read();

 private:
  /// State of one layer block.
  struct LayerState {
    long number = 0;
    std::string name;  ///< the block's name, for its end tag
    // -1 until NumberOfNeurons is read; a negative value keeps the layer from being built.
    long count = -1;
    // Tells a negative NumberOfNeurons apart from a missing one when ReadLayer reports the error.
    bool countGiven = false;
    std::string type;
    bool typeGiven = false;
    TBasicLayer* layer = nullptr;  ///< owned by the network once built
    // Layer-wide activation function; when it is set, neurons in a [NEURONS] block need no
    // function of their own.
    TActFunction common = nullptr;
    // The largest parameter count of any neuron in the layer, which fixes the size of params and
    // paramSet.
    int numParams = 0;
    // Parameter buffer shared by the whole layer: layer-level values are stored here, then
    // per-neuron values overwrite entries before each SetParams call.
    std::vector<double> params;
    // One flag per parameter, set by layer-level keywords; used only when the layer has no
    // [NEURONS] block.
    std::vector<char> paramSet;
    // One flag per neuron, set once its [NEURONS] entry is read; a repeat or a gap is an error.
    std::vector<char> defined;
  };

  /// State of one connection block.
  struct ConnState {
    std::string name;
    TBasicConnections* conn = nullptr;  ///< owned by the network
    // Derived from the built connection object's type name rather than from the file's word, and
    // gates "-" and "F" marks and untrainable arcs.
    bool pruneable = false;
    int nFrom = 0;
    int nTo = 0;
  };

  // `block` names the enclosing block; the final false reads a new tag, whereas Continued passes
  // true to read the next part of the current statement while item_.more is set.
  TagInfo Next(const std::string& block) { return tools_.ReadTag(in_, block.c_str(), false); }
  TagInfo NextTop() { return tools_.ReadTag(in_, nullptr, false); }
  TagInfo Continued(const char* block) { return tools_.ReadTag(in_, block, true); }
  // Never returns, so any code after a Fail call runs only when the check passed.
  [[noreturn]] void Fail(std::string message) { FileTools::Fail(in_, std::move(message)); }
  long Integer(const std::string& text) { return tools_.ParseInteger(in_, text.c_str()); }
  double Number(const std::string& text) { return tools_.ParseNumber(in_, text.c_str()); }

  void ReadHeader();
  void CreateNetwork(const std::string& type);
  void ReadDimensions(const std::string& nn);
  void ReadLayer();
  void BuildLayer(LayerState& s);
  void ReadLayerItem(LayerState& s);
  void ReadNeurons(LayerState& s);
  void ReadConnections(const std::string& nn);
  void ReadMatrix(const ConnState& c);
  void ReadWeightList(const ConnState& c);
  void CheckComplete();
  TActFunction FindFunction(const std::string& name);
  /// Position of parameter `keyword` among the first `limit` parameters of `neuron`, or -1.
  static int ParamIndex(const TBasicNeuron* neuron, int limit, const std::string& keyword);
  /// Message text naming a layer number against the network's layer count.
  std::string LayerRange(const char* what, long number) const;

  FileTools& tools_;
  std::istream& in_;
  // One-tag lookahead shared by all Read methods: ReadLayer leaves it on the layer's end tag,
  // while ReadConnections, ReadMatrix and ReadWeightList leave it on the tag after their block.
  TagInfo item_;  ///< the current item
  std::unique_ptr<TBasicNetwork> net_;
  TKohonenNetwork* kohonen_ = nullptr;  ///< net_ when it is a map
  // -1 until the header gives NumberOfLayers, which ReadHeader requires.
  long numLayers_ = -1;
  long layerLimit_ = 0;  ///< layer numbers run from 0 to this less one
  // Defaults to 1, so a network with fewer than two layers must name its InputLayer explicitly or
  // fail the range check in CreateNetwork.
  long inLayer_ = 1;
  // -1 means not given; ReadHeader then uses the last layer.
  long outLayer_ = -1;
  long nIn_ = -1;
  long nOut_ = -1;
  // One entry per dimension; all entries must be set before the grid node count is formed.
  std::vector<long> sizes_;  ///< grid sizes of a map; -1 while unset
  // Product of the grid sizes, compared in CheckComplete with the neuron count of map layer 2.
  long gridNodes_ = 1;
  long totalNeurons_ = 0;
  long totalArcs_ = 0;
};

std::unique_ptr<TBasicNetwork> NetworkReader::Read() {
  item_ = NextTop();
  const std::string nn = tools_.ExpectStartTag(item_, in_, "NEURALNETWORK");
  item_ = NextTop();
  const std::string type = tools_.ReadStringValue(item_, in_, "NETWORKTYPE", nullptr);

  // The header has to come before CreateNetwork, because NumberOfLayers sizes the network and the
  // in/out layers are range-checked there.
  ReadHeader();
  CreateNetwork(type);
  // For a map, the Dimensions block must be the first item inside the network block.
  if (kohonen_ != nullptr) ReadDimensions(nn);

  item_ = Next(nn);
  // Each layer opens with a [Layer=n] assignment tag; every layer must be read before any
  // connection block, because ReadConnections requires both ends to exist already.
  while (item_.kind == Assignment && Is(item_.name, "LAYER")) {
    ReadLayer();
    item_ = Next(nn);
  }
  if (kohonen_ != nullptr) {
    // Sizes are converted to int for SetDimensions; ReadDimensions has already bounded each one by
    // kMaxNeurons.
    const std::vector<int> sizes(sizes_.begin(), sizes_.end());
    kohonen_->SetDimensions(static_cast<int>(sizes.size()), sizes.data());
  }
  while (item_.kind == StartTag && Is(item_.name, "CONNECTIONLAYER")) ReadConnections(nn);
  tools_.ExpectEndTag(item_, in_);
  // The second end tag is read at top level, outside the network block.
  item_ = NextTop();
  tools_.ExpectEndTag(item_, in_);

  // The network is checked for completeness before the reader hands over ownership.
  CheckComplete();
  return std::move(net_);
}

void NetworkReader::ReadHeader() {
  item_ = NextTop();
  const std::string ni = tools_.ExpectStartTag(item_, in_, "NETWORKINFORMATION");
  for (item_ = Next(ni); item_.kind == Assignment; item_ = Next(ni)) {
    // The header takes only plain keyword=value statements, with nothing following.
    if (item_.more) Fail("Too complicated statement");
    // A BiasLayer value must therefore still be an integer, and a bad number is reported ahead of
    // an unknown keyword.
    const long value = Integer(item_.value);  // converted before the keyword is looked at
    if (Is(item_.name, "NUMBEROFLAYERS")) {
      numLayers_ = value;
    } else if (Is(item_.name, "INPUTLAYER")) {
      inLayer_ = value;
    } else if (Is(item_.name, "OUTPUTLAYER")) {
      outLayer_ = value;
    } else if (Is(item_.name, "NUMBEROFINPUTS")) {
      nIn_ = value;
    } else if (Is(item_.name, "NUMBEROFOUTPUTS")) {
      nOut_ = value;
    } else if (Is(item_.name, "BIASLAYER")) {
      // Layer roles follow from the activation functions.
    } else {
      Fail("Unknown keyword");
    }
  }
  tools_.ExpectEndTag(item_, in_);
  if (numLayers_ < 0) Fail("Must specify number of layers");
  // With NumberOfLayers=3 the output layer becomes 2; with 0 it becomes -1, which CreateNetwork
  // then rejects as out of range.
  if (outLayer_ < 0) outLayer_ = numLayers_ - 1;
}

void NetworkReader::CreateNetwork(const std::string& type) {
  // Type names are compared case-insensitively; Kohonen ignores NumberOfLayers when the network is
  // built.
  const bool basic = Is(type, "BASIC");
  const bool connected = Is(type, "CONNECTED");
  if (Is(type, "KOHONEN")) {
    auto map = std::make_unique<TKohonenNetwork>();
    kohonen_ = map.get();
    net_ = std::move(map);
  } else if (!basic && !connected) {
    Fail("Unknown network type");
  } else {
    // Only basic and connected networks are sized from NumberOfLayers, so this cap keeps their
    // square connection table bounded.
    if (numLayers_ > kMaxLayers) {
      Fail("NumberOfLayers " + std::to_string(numLayers_) + " too large (at most " +
           std::to_string(kMaxLayers) + ")");
    }
    const int n = static_cast<int>(numLayers_);
    if (basic) {
      net_ = std::make_unique<TBasicNetwork>(n);
    } else {
      net_ = std::make_unique<TConnectedNetwork>(n);
    }
  }
  // A map's shell always has three entries, but its file may declare fewer.
  layerLimit_ = kohonen_ != nullptr ? std::min<long>(numLayers_, net_->numLayers) : net_->numLayers;
  // Both roles must name existing layer slots; the defaults 1 and NumberOfLayers-1 are checked
  // here as well.
  if (inLayer_ < 0 || inLayer_ >= layerLimit_) Fail(LayerRange("InputLayer", inLayer_));
  if (outLayer_ < 0 || outLayer_ >= layerLimit_) Fail(LayerRange("OutputLayer", outLayer_));
  net_->inLayer = static_cast<int>(inLayer_);
  net_->outLayer = static_cast<int>(outLayer_);
}

// Expects [Dimensions=d] followed by one [Dimension=i Size=s] statement per axis; the loop stops
// at the first item that is not such a continued assignment.
void NetworkReader::ReadDimensions(const std::string& nn) {
  item_ = Next(nn);
  if (item_.kind != Assignment || !Is(item_.name, "DIMENSIONS")) {
    Fail("Missing dimensions in Kohonen");
  }
  const long d = Integer(item_.value);
  if (d < 1 || d > kMaxDimensions) {
    Fail("Dimensions " + std::to_string(d) + " out of range (1 to " +
         std::to_string(kMaxDimensions) + ")");
  }
  // -1 marks a size not yet given; a repeated index overwrites the earlier size.
  sizes_.assign(static_cast<std::size_t>(d), -1);
  const std::string dn = item_.name;

  for (item_ = Next(dn); item_.kind == Assignment && item_.more; item_ = Next(dn)) {
    if (!Is(item_.name, "DIMENSION")) Fail("invalid dimension tag");
    const long i = Integer(item_.value);
    item_ = Continued(dn.c_str());
    if (item_.kind != Assignment || !Is(item_.name, "SIZE") || item_.more) {
      Fail("'Size' tag required for dimension data");
    }
    const long size = Integer(item_.value);
    // The range checks come after Size is read, so the whole statement is consumed before any
    // message is produced.
    if (i < 0 || i >= d) {
      Fail("Dimension " + std::to_string(i) + " out of range (0 to " + std::to_string(d - 1) +
           ")");
    }
    if (size < 1) {
      Fail("Size " + std::to_string(size) + " of dimension " + std::to_string(i) +
           " below 1");
    }
    sizes_[static_cast<std::size_t>(i)] = size;
  }
  tools_.ExpectEndTag(item_, in_);

  gridNodes_ = 1;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    const long size = sizes_[i];
    if (size < 0) Fail("Size of dimension " + std::to_string(i) + " not given");
    // Compared by division so the product never overflows: with gridNodes_ at 10, the next size
    // may be at most kMaxNeurons/10.
    if (size > kMaxNeurons / gridNodes_) {
      Fail("Kohonen grid too large (more than " + std::to_string(kMaxNeurons) + " nodes)");
    }
    gridNodes_ *= size;
  }
}

// A layer block holds keyword=value items, optionally in the form [ALL keyword=value], followed by
// an optional [NEURONS] block; LayerType and NumberOfNeurons have to come before any parameter
// keyword.
void NetworkReader::ReadLayer() {
  LayerState s;
  s.number = Integer(item_.value);
  s.name = item_.name;

  item_ = Next(s.name);
  while (item_.kind == Assignment || (item_.kind == StartTag && Is(item_.name, "ALL"))) {
    if (item_.kind == StartTag) {
      if (!item_.more) Fail("[ALL] is incomplete statment");
      item_ = Continued(s.name.c_str());
      if (item_.kind != Assignment) Fail("Required syntax is [ALL <keyword>=<val>]");
    }
    if (item_.more) Fail("Too complicated statement");
    ReadLayerItem(s);
    // The layer is built as soon as a type and a non-negative count are both known, once only, so
    // that the parameter keywords after them can be matched against the neurons' names.
    if (s.count >= 0 && s.typeGiven && s.layer == nullptr) BuildLayer(s);
    item_ = Next(s.name);
  }

  const std::string layerText = "layer " + std::to_string(s.number);
  if (s.layer == nullptr) {
    if (s.countGiven && s.count < 0) {
      Fail("NumberOfNeurons " + std::to_string(s.count) + " of " + layerText + " is negative");
    }
    Fail("Incomplete " + layerText + ": LayerType and NumberOfNeurons are required");
  }
  // Applied after all items are read, so ActivationFunction may appear anywhere in the block and
  // the last one given wins.
  if (s.common != nullptr) s.layer->SetActFunction(s.common);

  // With a [NEURONS] block every neuron needs its own entry; without one, every layer parameter
  // must be given at layer level.
  if (item_.kind == StartTag && Is(item_.name, "NEURONS")) {
    ReadNeurons(s);
    // ReadNeurons stops on its own end tag, so this reads the layer's end tag.
    item_ = Next(s.name);
    for (char defined : s.defined) {
      if (!defined) Fail("Neuron not defined");
    }
  } else {
    // A layer whose neurons have no parameters passes trivially.
    for (char set : s.paramSet) {
      if (!set) Fail("Incomplete Layer information");
    }
    if (s.numParams > 0) {
      for (int i = 0; i < static_cast<int>(s.count); ++i) {
        // Every neuron receives the same buffer of layer-level values.
        s.layer->GetNeuron(i)->SetParams(s.params.data());
      }
    }
  }
  tools_.ExpectEndTag(item_, in_);
}

void NetworkReader::ReadLayerItem(LayerState& s) {
  const std::string& keyword = item_.name;
  if (Is(keyword, "LAYERTYPE")) {
    s.type = item_.value;
    s.typeGiven = true;
  } else if (Is(keyword, "NUMBEROFNEURONS")) {
    // The neuron count is fixed once built, because the per-neuron arrays are sized by it.
    if (s.layer != nullptr) {
      Fail("NumberOfNeurons of layer " + std::to_string(s.number) +
           " given again after the layer was built");
    }
    s.count = Integer(item_.value);
    s.countGiven = true;
  } else if (Is(keyword, "ACTIVATIONFUNCTION")) {
    s.common = FindFunction(item_.value);
  } else {
    if (s.layer == nullptr) {
      Fail("Parameter " + keyword + " of layer " + std::to_string(s.number) +
           " given before LayerType and NumberOfNeurons");
    }
    // A layer without neurons has no parameter names to match.
    const int p =
        s.numParams > 0 ? ParamIndex(s.layer->GetNeuron(0), s.numParams, keyword) : -1;
    if (p < 0) {
      Fail("Unknown keyword " + keyword + " in layer " + std::to_string(s.number));
    }
    // A parameter given twice keeps its later value.
    s.params[static_cast<std::size_t>(p)] = Number(item_.value);
    s.paramSet[static_cast<std::size_t>(p)] = 1;
  }
}

void NetworkReader::BuildLayer(LayerState& s) {
  // The header counts are checked only when given; for example, NumberOfInputs=4 together with an
  // input layer of 5 neurons fails.
  if (s.number == inLayer_ && nIn_ >= 0 && nIn_ != s.count) {
    Fail("wrong number inputs in header");
  }
  if (s.number == outLayer_ && nOut_ >= 0 && nOut_ != s.count) {
    Fail("wrong number outputs in header");
  }
  const bool simple = Is(s.type, "SIMPLE");
  const bool input = Is(s.type, "INPUT");
  const bool gain = Is(s.type, "GAIN");
  if (!simple && !input && !gain) Fail("Unknown layer type");
  if (s.number < 0 || s.number >= layerLimit_) Fail(LayerRange("Layer", s.number));
  auto& slot = net_->layers[static_cast<std::size_t>(s.number)];
  if (slot != nullptr) Fail("Layer " + std::to_string(s.number) + " defined twice");
  // Written as a subtraction so the running sum cannot overflow.
  if (s.count > kMaxNeurons - totalNeurons_) {
    Fail("NumberOfNeurons " + std::to_string(s.count) + " of layer " +
         std::to_string(s.number) + " too large (a network holds at most " +
         std::to_string(kMaxNeurons) + " neurons)");
  }
  totalNeurons_ += s.count;

  const int k = static_cast<int>(s.number);
  const int count = static_cast<int>(s.count);
  if (simple) {
    slot = std::make_unique<TSimpleLayer>(net_.get(), k, count);
  } else if (input) {
    slot = std::make_unique<TSimpleInputLayer>(net_.get(), k, count);
  } else {
    slot = std::make_unique<TGainLayer>(net_.get(), k, count, 1.0);
  }
  s.layer = slot.get();
  // The largest count over all neurons is taken, because neurons of one layer may have different
  // parameter counts.
  s.defined.assign(static_cast<std::size_t>(count), 0);
  s.numParams = 0;
  for (int i = 0; i < count; ++i) {
    const int n = s.layer->GetNeuron(i)->GetNumParams();
    if (n > s.numParams) s.numParams = n;
  }
  s.params.assign(static_cast<std::size_t>(s.numParams), 0.0);
  s.paramSet.assign(static_cast<std::size_t>(s.numParams), 0);
}

// Each entry reads [Neuron=j keyword=value ...]; reading stops at the first item that is not a
// Neuron assignment, which has to be the block's end tag.
void NetworkReader::ReadNeurons(LayerState& s) {
  const std::string ns = item_.name;
  for (item_ = Next(ns); item_.kind == Assignment && Is(item_.name, "NEURON"); item_ = Next(ns)) {
    const long j = Integer(item_.value);
    if (j < 0 || j >= s.count) {
      Fail("Neuron " + std::to_string(j) + " out of range (layer " + std::to_string(s.number) +
           " has " + std::to_string(s.count) + " neurons)");
    }
    if (s.defined[static_cast<std::size_t>(j)]) Fail("repeated neuron");
    TBasicNeuron* neuron = s.layer->GetNeuron(static_cast<int>(j));
    TActFunction fn = nullptr;
    while (item_.more) {
      item_ = Continued(nullptr);
      if (item_.kind != Assignment) Fail("Equals clause expected in neuron parameter");
      if (Is(item_.name, "ACTIVATIONFUNCTION")) {
        fn = FindFunction(item_.value);
      } else {
        // The limit lets a keyword match only parameters that this neuron itself has.
        const int limit = std::min(s.numParams, neuron->GetNumParams());
        const int p = ParamIndex(neuron, limit, item_.name);
        if (p < 0) {
          Fail("Unknown keyword " + item_.name + " for neuron " + std::to_string(j) +
               " of layer " + std::to_string(s.number));
        }
        // This writes into the shared buffer, so parameters not named for this neuron keep
        // whatever the buffer holds: the layer-level value or one set for an earlier neuron.
        s.params[static_cast<std::size_t>(p)] = Number(item_.value);
      }
    }
    if (s.numParams > 0) neuron->SetParams(s.params.data());
    // When a layer-wide function is set, a neuron's own ActivationFunction is still parsed and
    // looked up but not applied.
    if (s.common == nullptr) {
      if (fn == nullptr) Fail("No activation function defined");
      neuron->SetActFunction(fn);
    }
    s.defined[static_cast<std::size_t>(j)] = 1;
  }
  tools_.ExpectEndTag(item_, in_);
}

void NetworkReader::ReadConnections(const std::string& nn) {
  ConnState c;
  c.name = item_.name;
  long f = -1;
  long t = -1;
  std::string type;
  bool typeGiven = false;

  item_ = Next(c.name);
  while (item_.kind == Assignment || (item_.kind == StartTag && Is(item_.name, "ATTRIBUTES"))) {
    if (item_.kind == StartTag) {
      while (item_.more) item_ = Continued(nullptr);
    } else {
      if (item_.more) Fail("Too complicated statement");
      if (Is(item_.name, "LAYERFROM")) {
        f = Integer(item_.value);
      } else if (Is(item_.name, "LAYERTO")) {
        t = Integer(item_.value);
      } else if (Is(item_.name, "CONNECTIONTYPE")) {
        type = item_.value;
        typeGiven = true;
      } else {
        Fail("Unknown keyword in connections");
      }
    }
    item_ = Next(c.name);
  }

  // A missing type and an unknown one produce the same message.
  if (f < 0 || t < 0 || !typeGiven) Fail("Insufficient information to construct layer");
  const bool full = Is(type, "FULLYCONNECTED");
  if (!full && !Is(type, "PRUNEABLE")) Fail("Insufficient information to construct layer");
  for (const auto& [what, number] : {std::pair{"LayerFrom", f}, std::pair{"LayerTo", t}}) {
    // Only the upper bound needs checking here, since negative numbers already failed above.
    if (number >= layerLimit_) Fail(LayerRange(what, number));
    if (net_->layers[static_cast<std::size_t>(number)] == nullptr) {
      Fail(std::string(what) + " " + std::to_string(number) + " names an undefined layer");
    }
  }
  // The table is indexed destination first, and the existing object's IsConnected tells whether
  // this pair was already read.
  auto& slot = net_->priv_conns_index[static_cast<std::size_t>(t)][f];
  if (slot->IsConnected()) Fail("Connections already defined");

  c.nFrom = net_->layers[static_cast<std::size_t>(f)]->numNeurons;
  c.nTo = net_->layers[static_cast<std::size_t>(t)]->numNeurons;
  // Computed in long from the two neuron counts, for example 1000 × 500 = 500000 arcs, then
  // charged against the network-wide arc budget.
  const long arcs = static_cast<long>(c.nFrom) * c.nTo;
  if (arcs > kMaxArcs - totalArcs_) {
    Fail("Connections " + std::to_string(f) + " -> " + std::to_string(t) + " too large: " +
         std::to_string(arcs) + " arcs (a network holds at most " + std::to_string(kMaxArcs) +
         ")");
  }
  totalArcs_ += arcs;

  const int from = static_cast<int>(f);
  const int to = static_cast<int>(t);
  if (full) {
    slot = std::make_unique<TConnectedConnections>(net_.get(), from, to);
  } else {
    slot = std::make_unique<TPrunedConnections>(net_.get(), from, to);
  }
  c.conn = slot.get();
  c.pruneable = !Is(c.conn->GetConnectionsNType(), "FULLYCONNECTED");
  // A pruneable connection starts with every arc removed, so only the arcs listed in its Matrix or
  // WeightList blocks exist.
  if (c.pruneable) {
    for (int fn = 0; fn < c.nFrom; ++fn) {
      for (int tn = 0; tn < c.nTo; ++tn) c.conn->PruneArc(fn, tn);
    }
  }

  // Any number of Matrix and WeightList blocks may follow, in any order; a later one overwrites
  // the arcs an earlier one set.
  for (;;) {
    if (item_.kind == StartTag && Is(item_.name, "MATRIX")) {
      ReadMatrix(c);
    } else if (item_.kind == StartTag && Is(item_.name, "WEIGHTLIST")) {
      ReadWeightList(c);
    } else {
      break;
    }
  }
  tools_.ExpectEndTag(item_, in_);
  item_ = Next(nn);
}

// The header's [Weights] and [TrainableInfo] parts define the columns; the tokens then run row by
// row: for each source neuron, each destination neuron, one token per column. Example: two columns
// and a 2×3 layer pair need 12 tokens, such as "0.5 T".
void NetworkReader::ReadMatrix(const ConnState& c) {
  const std::string mn = item_.name;
  std::vector<bool> weightColumn;  // per column: weights (true) or trainable marks
  while (item_.more) {
    item_ = Continued(nullptr);
    if (item_.kind != StartTag) Fail("Keyword expected in matrix parameter");
    if (Is(item_.name, "WEIGHTS")) {
      weightColumn.push_back(true);
    } else if (Is(item_.name, "TRAINABLEINFO")) {
      weightColumn.push_back(false);
    } else {
      Fail("Unknown matrix attribute");
    }
    if (weightColumn.size() > kMaxMatrixColumns) Fail("Matrix with more than nine columns");
  }

  item_ = Next(mn);
  TBasicConnections& conn = *c.conn;
  // With no columns no tokens are read, so the next item has to be the matrix's end tag.
  if (!weightColumn.empty()) {
    for (int fn = 0; fn < c.nFrom; ++fn) {
      for (int tn = 0; tn < c.nTo; ++tn) {
        for (const bool weight : weightColumn) {
          if (item_.kind != Token) Fail("Token Expected");
          const std::string& token = item_.name;
          if (weight) {
            if (token == "-") {
              if (!c.pruneable) Fail("Arc removed ('-') in a FullyConnected matrix");
              conn.PruneArc(fn, tn);
            } else {
              const double w = Number(token);
              // The arc is added before its weight is written, which also restores an arc that was
              // pruned at the start.
              conn.AddArc(fn, tn);
              conn.GetWeight(fn, tn) = w;
            }
          } else if (IsMark(token, 'T')) {
            conn.SetTrainable(fn, tn);
          } else if (IsMark(token, 'F')) {
            if (!c.pruneable) Fail("Untrainable arc ('F') in a FullyConnected matrix");
            conn.SetUntrainable(fn, tn);
          } else if (conn.IsValid(fn, tn)) {
            Fail("Mark '" + token + "' for the existing arc " + std::to_string(fn) + " -> " +
                 std::to_string(tn) + " (T or F required)");
          }
          item_ = Next(mn);
        }
      }
    }
  }
  tools_.ExpectEndTag(item_, in_);
  item_ = Next(c.name);
}

// Each entry is one statement built from From=, To=, Weight= and a Trainable or Untrainable flag;
// the weight defaults to 0 and the arc to trainable, and a keyword given twice keeps its last
// value.
void NetworkReader::ReadWeightList(const ConnState& c) {
  const std::string wn = item_.name;
  for (item_ = Next(wn); item_.kind == StartTag || item_.kind == Assignment; item_ = Next(wn)) {
    long fn = -1;
    long tn = -1;
    double w = 0.0;
    bool trainable = true;
    for (;;) {
      if (item_.kind == Assignment) {
        if (Is(item_.name, "FROM")) {
          fn = Integer(item_.value);
        } else if (Is(item_.name, "TO")) {
          tn = Integer(item_.value);
        } else if (Is(item_.name, "WEIGHT")) {
          w = Number(item_.value);
        } else {
          Fail("Unknown keyword in weights list");
        }
      } else if (Is(item_.name, "TRAINABLE")) {
        trainable = true;
      } else if (Is(item_.name, "UNTRAINABLE")) {
        trainable = false;
      } else {
        // The unrecognised keyword is echoed when an echo stream is set, before the failure.
        if (std::ostream* echo = tools_.EchoStream()) *echo << item_.name << std::endl;
        Fail("Unknown keyword in weights list");
      }
      if (!item_.more) break;
      item_ = Continued(nullptr);
    }
    // From and To are both required; a negative index is reported here as missing.
    if (fn < 0 || tn < 0) Fail("Insufficient information in weights list");
    if (fn >= c.nFrom) {
      Fail("From " + std::to_string(fn) + " out of range (the source layer has " +
           std::to_string(c.nFrom) + " neurons)");
    }
    if (tn >= c.nTo) {
      Fail("To " + std::to_string(tn) + " out of range (the destination layer has " +
           std::to_string(c.nTo) + " neurons)");
    }
    if (!trainable && !c.pruneable) Fail("UnTrainable arc in a FullyConnected matrix");
    const int from = static_cast<int>(fn);
    const int to = static_cast<int>(tn);
    // Each entry adds its arc, even in a fully connected matrix, and then sets its trainability
    // and weight.
    c.conn->AddArc(from, to);
    if (trainable) {
      c.conn->SetTrainable(from, to);
    } else {
      c.conn->SetUntrainable(from, to);
    }
    c.conn->GetWeight(from, to) = w;
  }
  tools_.ExpectEndTag(item_, in_);
  item_ = Next(c.name);
}

// Every layer slot must be filled. A map file declaring fewer than three layers therefore fails in
// the first loop, because its layer limit keeps slot 2 from being built.
void NetworkReader::CheckComplete() {
  for (std::size_t k = 0; k < net_->layers.size(); ++k) {
    if (net_->layers[k] == nullptr) Fail("Layer " + std::to_string(k) + " not defined");
  }
  if (kohonen_ == nullptr) return;
  const int mapNeurons = net_->layers[2]->numNeurons;
  // Example: a 4×5 grid has 20 nodes, so map layer 2 needs exactly 20 neurons.
  if (mapNeurons != gridNodes_) {
    Fail("Kohonen map layer has " + std::to_string(mapNeurons) + " neurons, its grid " +
         std::to_string(gridNodes_) + " nodes");
  }
  if (!net_->priv_conns_index[2][1]->IsConnected()) {
    Fail("Kohonen map without connections from layer 1 to layer 2");
  }
}

TActFunction NetworkReader::FindFunction(const std::string& name) {
  const TFnRegistry& registry = *net_->registry;
  // Only entries with a function are considered, matched by case-insensitive name; the function
  // returned comes from the registry's own Find.
  for (int i = 0; i < registry.count; ++i) {
    const TFnRegistry::Entry& e = registry.items[static_cast<std::size_t>(i)];
    if (e.fn != nullptr && strcasecmp(e.name.c_str(), name.c_str()) == 0) {
      return registry.Find(name.c_str());
    }
  }
  // Fail never returns, so no value is needed after it.
  Fail("Unknown activation function " + name);
}

// Returns the first case-insensitive match, so if two names are equal the lower index wins.
int NetworkReader::ParamIndex(const TBasicNeuron* neuron, int limit, const std::string& keyword) {
  for (int p = 0; p < limit; ++p) {
    if (strcasecmp(neuron->GetParamName(p), keyword.c_str()) == 0) return p;
  }
  return -1;
}

std::string NetworkReader::LayerRange(const char* what, long number) const {
  return std::string(what) + " " + std::to_string(number) + " out of range (the network has " +
         std::to_string(layerLimit_) + " layers)";
}

}  // namespace

std::unique_ptr<TBasicNetwork> FileTools::LoadNetwork(const char* filename,
                                                      std::unique_ptr<TKQstructure> report) {
  // The report is discarded; a null filename leaves the stream closed and fails as an open error.
  report.reset();
  std::ifstream file;
  if (filename != nullptr) file.open(filename);
  if (!file.is_open()) throw Error{"Error on File Open", nullptr, nullptr};
  // A directory opens but cannot be read; the stream notes the failed first read.
  file.peek();
  if (file.bad()) throw Error{"Error on File Open", nullptr, nullptr};
  // Clears the end-of-file state that peek sets on an empty file, so reading starts clean and the
  // reader reports the missing content itself.
  file.clear();
  try {
    return ReadNetwork(file);
  } catch (Error& e) {
    // The stream is closed on the way out; the error must not point at it.
    if (e.input == &file) e.input = nullptr;
    throw;
  }
}

std::unique_ptr<TBasicNetwork> FileTools::ReadNetwork(std::istream& in,
                                                      std::unique_ptr<TKQstructure> report) {
  // The report is discarded here as well; all errors reach the caller as thrown Error.
  report.reset();
  NetworkReader reader(*this, in);
  return reader.Read();
}

}  // namespace kartlo
