#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kartlo {

class TKohonenNetwork;

/// A SOM_PAK codebook: a map of xdim × ydim nodes on a rectangular or hexagonal lattice.
/// Its first line (after comments) is "dim topology xdim ydim neighbourhood"; then comes one
/// node per line, x fastest: line y·xdim + x of the nodes is the node at (x, y), its `dim`
/// weights and, optionally, labels. Lines that start with "#" are comments; blank lines are
/// passed over.
class TSomPakCodebook {
 public:
  int dimension = 0;
  /// "rect" or "hexa".
  std::string topology = "rect";
  int xdim = 0;
  int ydim = 0;
  /// "bubble" or "gaussian" as SOM_PAK writes it; other tools' names are kept as read.
  std::string neighbourhood = "bubble";
  /// The nodes' weights in file order, `dimension` per node.
  std::vector<double> weights;
  /// Per node, in file order: its labels joined by blanks ("" for none).
  std::vector<std::string> labels;

  /// Reads a codebook; throws TFormatError (with the line) for a bad header, a weight that
  /// is not a number (a missing one, "x", included), a node with too few weights, or a node
  /// count that differs from xdim × ydim.
  static TSomPakCodebook Read(std::istream& in);
  /// Writes the codebook, every weight in its shortest round-trip form.
  void Write(std::ostream& out) const;

  int Nodes() const { return xdim * ydim; }
  bool HasLabels() const;

  /// The node of the map (ToNetwork's numbering) at entry `entry` of the file: entry
  /// y·xdim + x is node x·ydim + y, at grid coordinates (x, y).
  static int NodeOfEntry(int entry, int xdim, int ydim) {
    return (entry % xdim) * ydim + entry / xdim;
  }

  /// The map: a Kohonen network of `dimension` inputs on a grid of sizes (xdim, ydim), its
  /// node x·ydim + y holding the weights of the node at (x, y).
  std::unique_ptr<TKohonenNetwork> ToNetwork() const;
  /// The codebook of a map of one grid dimension (xdim its size, ydim 1) or two (xdim and
  /// ydim its sizes), with the given topology and neighbourhood and no labels. Throws
  /// FileTools::Error for a map of another shape or one without weights.
  static TSomPakCodebook FromNetwork(TKohonenNetwork& map, std::string topology,
                                     std::string neighbourhood);
};

}  // namespace kartlo
