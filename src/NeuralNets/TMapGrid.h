#pragma once

#include <vector>

namespace kartlo {

/// The rectangular grid a map's nodes sit on: `Dimensions()` sizes, nodes numbered row-major
/// with the last dimension varying fastest (as TKohonenNetwork numbers them). Two nodes are
/// grid neighbours when their coordinates differ by exactly 1 along one dimension and agree
/// along every other: an inner node of a two-dimensional grid has four neighbours, not eight.
class TMapGrid {
 public:
  /// Throws TException(text, "Bad Parameter", "TMapGrid") for no dimensions, a size below 1
  /// or more nodes than an int counts.
  explicit TMapGrid(std::vector<int> sizes);

  int Dimensions() const { return static_cast<int>(sizes_.size()); }
  const std::vector<int>& Sizes() const { return sizes_; }
  int Nodes() const { return nodes_; }

  /// The Dimensions() coordinates of `node` (0 ≤ node < Nodes()).
  void Coordinates(int node, int* coords) const;
  std::vector<int> Coordinates(int node) const;
  /// The node at `coords`, each inside its dimension.
  int Index(const int* coords) const;

  /// The grid neighbours of `node`, in increasing node order, into `out` (cleared first).
  void Neighbours(int node, std::vector<int>& out) const;
  bool AreNeighbours(int a, int b) const;

 private:
  std::vector<int> sizes_;
  /// strides_[k]: how far apart in node numbers two neighbours along dimension k are.
  std::vector<int> strides_;
  int nodes_ = 1;
};

}  // namespace kartlo
