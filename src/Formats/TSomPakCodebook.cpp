/*
 * Reads, writes and converts SOM_PAK codebooks. Read checks the header's five items, then takes
 * one line per node: exactly `dimension` weights followed by any labels, with the node count held
 * to xdim × ydim. Write emits the same layout from the public fields. ToNetwork and FromNetwork
 * move weights between the file's entry order (x fastest) and the network's node numbering (y
 * fastest) through NodeOfEntry.
 */
#include "Text/Quoted.h"
#include "TSomPakCodebook.h"

#include <istream>
#include <ostream>
#include <string_view>

#include "FileHandler/FileTools.h"
#include "ShortestNumber.h"
#include "TFormatError.h"
#include "Text/TLineReader.h"
#include "TSomPakDataReader.h"
#include "NeuralNets/MapMatrix.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

/// Map sizes beyond which a codebook is refused: far above any map a file describes.
constexpr long long kMaxNodes = 1LL << 26;

/// A whole number from 1 up to 999,999,999 written in digits; 0 otherwise.
int Positive(std::string_view token) {
  // Nine digits at most keep stoi within int range. There is no sign, so "-3" gives 0, and "0"
  // also yields 0, which callers refuse.
  if (token.empty() || token.size() > 9 ||
      token.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return std::stoi(std::string(token));
}

// A negative count becomes 0, so the loops it bounds do not run.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

bool TSomPakCodebook::HasLabels() const {
  for (const std::string& l : labels) {
    if (!l.empty()) return true;
  }
  return false;
}

TSomPakCodebook TSomPakCodebook::Read(std::istream& in) {
  TLineReader lines(in);
  std::string_view line;
  std::vector<std::string_view> tokens;
  if (!TSomPakDataReader::NextContentLine(lines, line)) {
    throw TFormatError("no header line: a codebook starts with \"dim topology xdim ydim "
                       "neighbourhood\"",
                       lines.Line());
  }
  TSomPakDataReader::Tokens(line, tokens);
  // The header's line number is captured before further reads advance the reader, so every header
  // error names that line.
  const long header = lines.Line();
  if (tokens.size() < 5) {
    throw TFormatError("a codebook's header line gives \"dim topology xdim ydim "
                       "neighbourhood\"; this one has " + std::to_string(tokens.size()) +
                           " item" + (tokens.size() == 1 ? "" : "s"),
                       header);
  }
  TSomPakCodebook book;
  book.dimension = Positive(tokens[0]);
  if (book.dimension == 0) {
    throw TFormatError("the dimension must be a whole number from 1, not " + Quoted(tokens[0]),
                       header);
  }
  if (tokens[1] != "rect" && tokens[1] != "hexa") {
    throw TFormatError("the topology must be rect or hexa, not " + Quoted(tokens[1]),
                       header);
  }
  book.topology = std::string(tokens[1]);
  book.xdim = Positive(tokens[2]);
  book.ydim = Positive(tokens[3]);
  if (book.xdim == 0 || book.ydim == 0) {
    throw TFormatError("the map sizes must be whole numbers from 1, not " + Quoted(tokens[2]) +
                           " and " + Quoted(tokens[3]),
                       header);
  }
  // The product is formed in long long because two nine-digit sizes overflow int. Past this check,
  // Nodes(), which multiplies as int, cannot overflow.
  const long long nodes = static_cast<long long>(book.xdim) * book.ydim;
  if (nodes > kMaxNodes) {
    throw TFormatError("a map of " + std::to_string(nodes) + " nodes is too large", header);
  }
  // The neighbourhood is kept as read, unchecked.
  book.neighbourhood = std::string(tokens[4]);

  const std::string expected = std::to_string(book.xdim) + " x " + std::to_string(book.ydim) +
                               " = " + std::to_string(nodes) + " nodes";
  long long count = 0;
  std::string text;
  while (TSomPakDataReader::NextContentLine(lines, line)) {
    TSomPakDataReader::Tokens(line, tokens);
    const long number = lines.Line();
    // Counting comes before parsing, so excess is reported at the first extra line instead of
    // after reading the rest.
    if (++count > nodes) {
      throw TFormatError("more nodes than the header's " + expected, number);
    }
    // More tokens than the dimension are allowed; the extra ones become the labels.
    if (tokens.size() < Size(book.dimension)) {
      throw TFormatError("a node of " + std::to_string(tokens.size()) +
                             " weights where the header gives " +
                             std::to_string(book.dimension),
                         number);
    }
    for (int j = 0; j < book.dimension; ++j) {
      const std::string_view token = tokens[Size(j)];
      // 'x' is refused by name here because Component would turn it into NaN without an error.
      if (token == TSomPakDataReader::kMissing) {
        throw TFormatError("weight " + std::to_string(j + 1) +
                               " is missing ('x'); a codebook's nodes have every weight",
                           number);
      }
      const double w = TSomPakDataReader::Component(token, j, number);
      // Only NaN fails w != w; this also catches other tokens that Component turns into NaN.
      if (w != w) {
        throw TFormatError("weight " + std::to_string(j + 1) + " is not a number: " + Quoted(token),
                           number);
      }
      book.weights.push_back(w);
    }
    text.clear();
    // Labels are rejoined with single blanks, so runs of tabs or blanks between them are not kept.
    for (std::size_t k = Size(book.dimension); k < tokens.size(); ++k) {
      if (!text.empty()) text += ' ';
      text += tokens[k];
    }
    book.labels.push_back(text);
  }
  if (count < nodes) {
    // A short file is reported at the reader's last line.
    throw TFormatError("the codebook ends after " + std::to_string(count) +
                           " nodes; the header gives " + expected,
                       lines.Line());
  }
  return book;
}

// Weights must hold Nodes() × dimension values. Labels may be shorter or absent, and missing
// entries are written as no labels.
void TSomPakCodebook::Write(std::ostream& out) const {
  std::string text = std::to_string(dimension) + " " + topology + " " + std::to_string(xdim) +
                     " " + std::to_string(ydim) + " " + neighbourhood + "\n";
  const std::size_t nodes = Size(Nodes());
  for (std::size_t node = 0; node < nodes; ++node) {
    for (std::size_t j = 0; j < Size(dimension); ++j) {
      if (j > 0) text += ' ';
      AppendShortest(text, weights[node * Size(dimension) + j]);
    }
    if (node < labels.size() && !labels[node].empty()) {
      text += ' ';
      text += labels[node];
    }
    text += '\n';
    // Output goes out in pieces of at least 64 KiB, so a large map never sits whole in the string.
    if (text.size() >= (std::size_t{1} << 16)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::unique_ptr<TKohonenNetwork> TSomPakCodebook::ToNetwork() const {
  const int sizes[2] = {xdim, ydim};
  auto map = std::make_unique<TKohonenNetwork>(dimension, 2, sizes);
  TBasicConnections& matrix = *map->priv_conns_index[2][1];
  const int nodes = Nodes();
  // Example: xdim 3, ydim 2: entry 4 is (x 1, y 1) and goes to network node 1·2 + 1 = 3.
  for (int entry = 0; entry < nodes; ++entry) {
    const int node = NodeOfEntry(entry, xdim, ydim);
    for (int j = 0; j < dimension; ++j) {
      matrix.GetWeight(j, node) = weights[Size(entry) * Size(dimension) + Size(j)];
    }
  }
  return map;
}

TSomPakCodebook TSomPakCodebook::FromNetwork(TKohonenNetwork& map, std::string topology,
                                             std::string neighbourhood) {
  // The lambda always throws, so each refuse call ends FromNetwork.
  const auto refuse = [](const std::string& message) -> void {
    throw FileTools::Error("the map cannot be written as a SOM_PAK codebook: " + message);
  };
  const int d = map.numDimensions;
  // The sizes check guards the dimensions reads below.
  if (d < 1 || d > 2 || map.dimensions.size() < Size(d)) {
    refuse("it has " + std::to_string(d) + " grid dimensions; a codebook holds one or two");
  }
  TBasicConnections* weights = MapMatrix(map);
  if (weights == nullptr) refuse("it has no weights joining its inputs to its nodes");
  TSomPakCodebook book;
  book.topology = std::move(topology);
  book.neighbourhood = std::move(neighbourhood);
  // The input count is taken from the size of layers[1].
  book.dimension = map.layers[1]->numNeurons;
  book.xdim = map.dimensions[0];
  // A one-dimensional map is written as a single row, ydim 1.
  book.ydim = d == 2 ? map.dimensions[1] : 1;
  const long long nodes = static_cast<long long>(book.xdim) * book.ydim;
  if (book.dimension < 1) refuse("it has no inputs");
  // Every grid position must match exactly one neuron of layers[2]; for example, a 4 × 3 grid over
  // 10 nodes is refused.
  if (book.xdim < 1 || book.ydim < 1 || nodes != map.layers[2]->numNeurons) {
    refuse("its grid of " + std::to_string(book.xdim) + " x " + std::to_string(book.ydim) +
           " positions does not match its " + std::to_string(map.layers[2]->numNeurons) +
           " nodes");
  }
  TBasicConnections& matrix = *weights;
  book.weights.resize(Size(book.Nodes()) * Size(book.dimension));
  // A network carries no labels, so each node gets an empty one, which Write leaves out.
  book.labels.assign(Size(book.Nodes()), std::string());
  for (int entry = 0; entry < book.Nodes(); ++entry) {
    const int node = NodeOfEntry(entry, book.xdim, book.ydim);
    for (int j = 0; j < book.dimension; ++j) {
      book.weights[Size(entry) * Size(book.dimension) + Size(j)] = matrix.GetWeight(j, node);
    }
  }
  return book;
}

}  // namespace kartlo
