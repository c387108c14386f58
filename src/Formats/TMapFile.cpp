/*
 * Converts maps between a Kohonen network, network files with an optional trailing records block,
 * and SOM_PAK codebooks, all through one flat weight vector held node after node. Read finds the
 * format from the stream's first bytes and replays them ahead of the rest. It reads through a
 * capture that collects the records comment while the network reader consumes the file;
 * FromNetwork then copies the input-to-node weights into the vector. Writing goes the other way:
 * ToNetwork checks Problem, builds a fresh network and overwrites its weight array, and the
 * writers serialise that network.
 */
#include "TMapFile.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "FileHandler/FileTools.h"
#include "TExactMapWriter.h"
#include "Text/TReplayStreamBuf.h"
#include "TRecordsCapture.h"
#include "TSomPakCodebook.h"
#include "NeuralNets/MapMatrix.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Grid/TMapGrid.h"

namespace kartlo {

namespace {

// Clamps a negative count to 0 so that a product of sizes becomes 0 instead of a huge unsigned
// value.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// Why the records' lattice and topology cannot shape `grid` ("" when they can).
std::string ShapeProblem(const std::vector<int>& grid, const TMapRecords& records) {
  TLattice lattice = TLattice::Rectangular;
  TTopology topology = TTopology::Flat;
  if (!ParseLattice(records.lattice, lattice) || !ParseTopology(records.topology, topology))
    return "";  // TMapRecords::Problem names them
  return TMapGrid::Problem(grid, lattice, topology);
}

}  // namespace

// The product of the grid sizes, such as 12 for {3, 4}; 0 when TMapGrid::Problem rejects the grid,
// so the count never rests on a bad shape.
int TMapFile::Nodes() const {
  if (!TMapGrid::Problem(grid).empty()) return 0;
  int nodes = 1;
  for (int size : grid) nodes *= size;
  return nodes;
}

// Checks in a fixed order, so the first failing check is the one reported: inputs, grid, weight
// count, records, shape. With grid {3, 4} and 2 inputs, exactly 24 weights are expected.
std::string TMapFile::Problem() const {
  if (inputs < 1) return "a map needs at least one input";
  const std::string gridProblem = TMapGrid::MapProblem(grid, inputs);
  if (!gridProblem.empty()) return gridProblem;
  const std::size_t expected = Size(Nodes()) * Size(inputs);
  if (weights.size() != expected) {
    return std::to_string(weights.size()) + " weights do not make " + std::to_string(Nodes()) +
           " nodes of " + std::to_string(inputs) + " inputs";
  }
  const std::string problem = records.Problem(inputs, Nodes());
  if (!problem.empty()) return problem;
  return ShapeProblem(grid, records);
}

// A name that fails to parse leaves the Rectangular and Flat defaults; the comment in the header
// asks for an empty Problem() first.
TMapGrid TMapFile::Grid() const {
  TLattice lattice = TLattice::Rectangular;
  TTopology topology = TTopology::Flat;
  ParseLattice(records.lattice, lattice);
  ParseTopology(records.topology, topology);
  return TMapGrid(grid, lattice, topology);
}

TMapFile TMapFile::Read(std::istream& in) {
  std::optional<TFileFormat> format;
  // The recognised start is consumed from `in`; the replay buffer serves it again, so each reader
  // below sees the file from its first byte.
  std::string start = TakeRecognisedStart(in.rdbuf(), format);
  if (start.empty()) throw FileTools::Error("not a map: the file is empty");
  TReplayStreamBuf buffer(std::move(start), in.rdbuf());
  // The records block passes on the way to the network reader.
  TRecordsCapture capture(buffer);
  std::istream stream(&capture);

  // A codebook has no records block: only its header's "hexa" lattice and any neighbourhood other
  // than "gaussian" go into the records, so a "gaussian" codebook leaves the neighbourhood "".
  if (format == TFileFormat::kSomPakCodebook) {
    const TSomPakCodebook book = TSomPakCodebook::Read(stream);
    TMapFile map = FromNetwork(*book.ToNetwork());
    map.format = TFileFormat::kSomPakCodebook;
    map.topology = book.topology;
    if (book.topology == "hexa") map.records.lattice = "hexagonal";
    if (book.neighbourhood != "gaussian") map.records.neighbourhood = book.neighbourhood;
    return map;
  }
  if (format == TFileFormat::kNetwork) {
    FileTools tools;
    tools.SetEchoStream(nullptr);
    const std::unique_ptr<TBasicNetwork> network = tools.ReadNetwork(stream);
    if (network == nullptr) throw FileTools::Error("the network file holds no network");
    // Any other network type is refused, since only a Kohonen map has the grid and weight matrix
    // FromNetwork reads.
    auto* map = dynamic_cast<TKohonenNetwork*>(network.get());
    if (map == nullptr) {
      throw FileTools::Error(std::string("the network is of type ") + network->GetNetworkNType() +
                             ", not a Kohonen map");
    }
    TMapFile result = FromNetwork(*map);
    // The capture is asked for the records only after ReadNetwork has read the stream through it.
    result.records = capture.Records();
    // The records are checked against this map's inputs and nodes, as Problem checks them.
    std::string problem = result.records.Problem(result.inputs, result.Nodes());
    if (problem.empty()) problem = ShapeProblem(result.grid, result.records);
    if (!problem.empty()) throw FileTools::Error("map records: " + problem);
    return result;
  }
  throw FileTools::Error(
      "not a map: " + (format ? "a " + FormatName(*format) + " file"
                              : std::string("neither a network file nor a SOM_PAK codebook")));
}

// Inputs are layer 1's neurons and nodes layer 2's; GetWeight(j, i), from input j to node i, goes
// to weights[i · inputs + j], so with 3 inputs the weight from input 1 to node 2 lands at index 7.
TMapFile TMapFile::FromNetwork(TKohonenNetwork& map) {
  TBasicConnections* matrix = MapMatrix(map);
  if (matrix == nullptr) {
    throw FileTools::Error("the map has no weights joining its inputs to its nodes");
  }
  const int d = map.numDimensions;
  // The copy below reads the first `d` entries of `dimensions`, so there must be at least that
  // many.
  if (d < 1 || map.dimensions.size() < Size(d)) {
    throw FileTools::Error("the map has no grid dimensions");
  }
  TMapFile result;
  result.grid.assign(map.dimensions.begin(), map.dimensions.begin() + d);
  result.inputs = map.layers[1]->numNeurons;
  const int nodes = map.layers[2]->numNeurons;
  if (result.inputs < 1) throw FileTools::Error("the map has no inputs");
  const std::string gridProblem = TMapGrid::Problem(result.grid);
  if (!gridProblem.empty()) throw FileTools::Error("the map's grid is wrong: " + gridProblem);
  // The grid's positions must equal the nodes, or the weights could not be laid out on the grid.
  if (result.Nodes() != nodes) {
    throw FileTools::Error("the grid has " + std::to_string(result.Nodes()) +
                           " positions but the map has " + std::to_string(nodes) + " nodes");
  }
  result.weights.resize(Size(nodes) * Size(result.inputs));
  for (int i = 0; i < nodes; ++i) {
    for (int j = 0; j < result.inputs; ++j) {
      result.weights[Size(i) * Size(result.inputs) + Size(j)] = matrix->GetWeight(j, i);
    }
  }
  return result;
}

// Problem is checked first, so the constructor only ever gets a grid and weight count that make a
// map.
std::unique_ptr<TKohonenNetwork> TMapFile::ToNetwork() const {
  const std::string problem = Problem();
  if (!problem.empty()) throw FileTools::Error("not a map: " + problem);
  auto map = std::make_unique<TKohonenNetwork>(inputs, static_cast<int>(grid.size()), grid.data());
  // The connections into layer 2 from layer 1: the input-to-node matrix whose size must equal the
  // weight count before the whole vector is copied in.
  auto* matrix = dynamic_cast<TConnectedConnections*>(map->priv_conns_index[2][1].get());
  // Both hold node after node (row t of the matrix is the arcs into node t).
  if (matrix == nullptr || matrix->array_weights.size() != weights.size()) {
    throw FileTools::Error("the map's weights do not fit its network");
  }
  matrix->array_weights = weights;
  return map;
}

void TMapFile::WriteNetwork(std::ostream& out, bool exact) const {
  const std::unique_ptr<TKohonenNetwork> map = ToNetwork();
  FileTools tools;
  if (exact) {
    TExactMapWriter::Write(tools, out, *map);
  } else {
    tools.WriteNetwork(out, map.get());
  }
  // The records follow the network's end tag; Write puts nothing out for empty records.
  records.Write(out);
}

void TMapFile::WriteCodebook(std::ostream& out, const std::string& topology,
                             const std::string& neighbourhood) const {
  const std::unique_ptr<TKohonenNetwork> map = ToNetwork();
  // Going through ToNetwork means Problem is checked before any codebook text is written.
  TSomPakCodebook::FromNetwork(*map, topology, neighbourhood).Write(out);
}

}  // namespace kartlo
