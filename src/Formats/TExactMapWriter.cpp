/*
 * Writes a Kohonen map in the bracket-tag network layout through FileTools. After checking that
 * the map has a weight matrix and a grid, it writes the format version, the network information,
 * the grid's sizes, three fixed layer blocks and a fully connected link from layer 1 to layer 2.
 * The weight matrix follows as plain text lines written straight to the stream. Each of those
 * lines holds one input's weights to every node, and a comment line above them numbers the nodes.
 * Every Refuse comes before the first write.
 */
#include "TExactMapWriter.h"

#include <charconv>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "FileHandler/FileTools.h"
#include "ShortestNumber.h"
#include "NeuralNets/MapMatrix.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

/// The library writer's layout: a weight right-aligned in a cell of this width, the
/// column numbers of the header comment in fields of the first and of the other widths.
constexpr int kCellWidth = 20;
constexpr int kFirstColumnWidth = 13;
constexpr int kColumnWidth = 21;

// Pads with blanks on the left so that the text ends at `width`; text as long as the width or
// longer is appended whole without padding, so "0.5" in a width of 20 gets 17 blanks.
void AppendRight(std::string& line, const char* text, std::size_t length, int width) {
  if (length < static_cast<std::size_t>(width)) {
    line.append(static_cast<std::size_t>(width) - length, ' ');
  }
  line.append(text, length);
}

// The 24 bytes hold the digits and sign of any long; a width of 0 appends the digits alone.
void AppendRight(std::string& line, long value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  AppendRight(line, buffer, static_cast<std::size_t>(result.ptr - buffer), width);
}

[[noreturn]] void Refuse(const std::string& message) {
  throw FileTools::Error("the map cannot be written: " + message);
}

}  // namespace

void TExactMapWriter::Write(FileTools& tools, std::ostream& out, TKohonenNetwork& map) {
  TBasicConnections* weights = MapMatrix(map);
  if (weights == nullptr) Refuse("it has no weights joining its inputs to its nodes");
  const int d = map.numDimensions;
  // The grid needs at least one dimension, and `dimensions` must hold an entry for each of them.
  if (d < 1 || map.dimensions.size() < static_cast<std::size_t>(d)) Refuse("it has no grid");
  for (int k = 0; k < d; ++k) {
    if (map.dimensions[static_cast<std::size_t>(k)] < 1) {
      Refuse("grid dimension " + std::to_string(k) + " has size " +
             std::to_string(map.dimensions[static_cast<std::size_t>(k)]));
    }
  }
  // These neuron counts, not the matrix, bound the matrix loops below: GetWeight(j, i) is asked
  // for every input j below nIn and every node i below nMap.
  const int nIn = map.layers[1]->numNeurons;
  const int nMap = map.layers[2]->numNeurons;
  TBasicConnections& matrix = *weights;

  tools.WriteFormatVersion(out);
  tools.WriteStartTag(out, "NeuralNetwork", true);
  tools.WriteStringValue(out, "NetworkType", "Kohonen", true);
  tools.WriteNewLine(out);
  tools.WriteStartTag(out, "NetworkInformation", true);
  tools.WriteIntegerValue(out, "NumberOfLayers", 3, true);
  tools.WriteIntegerValue(out, "InputLayer", 1, true);
  tools.WriteIntegerValue(out, "OutputLayer", 2, true);
  tools.WriteIntegerValue(out, "NumberOfInputs", nIn, true);
  tools.WriteIntegerValue(out, "NumberOfOutputs", nMap, true);
  tools.WriteEndTag(out, "NetworkInformation");

  tools.WriteNewLine(out);
  tools.WriteIntegerValue(out, "Dimensions", d, true);
  for (int k = 0; k < d; ++k) {
    tools.WriteOpenBracket(out, true);
    tools.WriteIntegerValue(out, "Dimension", k, false);
    tools.WriteIntegerValue(out, "Size", map.dimensions[static_cast<std::size_t>(k)], false);
    tools.WriteCloseBracket(out, true, true);
  }
  tools.WriteEndTag(out, "Dimensions");

  struct Layer {
    const char* type;
    int neurons;
    const char* function;
  };
  // Layer 0 is written with no neurons, layer 1 with the input count and layer 2 with the node
  // count; each block's index is its position here.
  const Layer layers[3] = {{"Simple", 0, "error"}, {"Input", nIn, "linear"},
                           {"Simple", nMap, "linear"}};
  for (int k = 0; k < 3; ++k) {
    tools.WriteNewLine(out);
    tools.WriteIntegerValue(out, "Layer", k, true);
    tools.WriteStringValue(out, "LayerType", layers[k].type, true);
    tools.WriteIntegerValue(out, "NumberOfNeurons", layers[k].neurons, true);
    tools.WriteOpenBracket(out, true);
    tools.WriteStartTag(out, "All", false);
    tools.WriteStringValue(out, "ActivationFunction", layers[k].function, false);
    tools.WriteCloseBracket(out, true, true);
    tools.WriteEndTag(out, "Layer");
  }

  tools.WriteNewLine(out);
  tools.WriteStartTag(out, "ConnectionLayer", true);
  tools.WriteIntegerValue(out, "LayerFrom", 1, true);
  tools.WriteIntegerValue(out, "LayerTo", 2, true);
  tools.WriteStringValue(out, "ConnectionType", "FullyConnected", true);
  tools.WriteOpenBracket(out, true);
  tools.WriteStartTag(out, "Attributes", false);
  tools.WriteStartTag(out, "UnPrunable", false);
  tools.WriteStartTag(out, "UnFreezable", false);
  tools.WriteCloseBracket(out, true, true);
  tools.WriteOpenBracket(out, true);
  tools.WriteStartTag(out, "Matrix", false);
  tools.WriteStartTag(out, "Weights", false);
  tools.WriteCloseBracket(out, true, true);

  // One line per input: the weights from it to every node, then its number in a comment.
  std::string line = "/* To->";
  for (int i = 0; i < nMap; ++i) AppendRight(line, i, i == 0 ? kFirstColumnWidth : kColumnWidth);
  line += "  From */\n";
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // FormatShortest fills this buffer and returns the end of the digits written.
  char number[kMaxShortest];
  for (int j = 0; j < nIn; ++j) {
    line.clear();
    for (int i = 0; i < nMap; ++i) {
      const char* end = FormatShortest(number, matrix.GetWeight(j, i));
      AppendRight(line, number, static_cast<std::size_t>(end - number), kCellWidth);
      line += ' ';
    }
    line += " /* ";
    // A width of 0 writes the input's number without padding.
    AppendRight(line, j, 0);
    line += " */\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  // The Matrix and ConnectionLayer tags are closed only after all the weight lines.
  tools.WriteEndTag(out, "Matrix");
  tools.WriteEndTag(out, "ConnectionLayer");
  tools.WriteNewLine(out);
  tools.WriteEndTag(out, "NeuralNetwork");
}

}  // namespace kartlo
