#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kartlo {

/// The grid a map's nodes sit on: a rectangular lattice of any number of dimensions, nodes
/// numbered row-major with the last dimension varying fastest (as TKohonenNetwork numbers
/// them), distances Euclidean on the grid coordinates. Two nodes are grid neighbours when
/// their coordinates differ by exactly 1 along one dimension and agree along every other: an
/// inner node of a two-dimensional grid has four neighbours, not eight.
class TMapGrid {
 public:
  /// Most nodes a grid may have, and most neurons a network file may hold (every layer
  /// together: a map's inputs and nodes, see MapProblem): the one limit every reader and
  /// writer of maps holds to.
  static constexpr long long kMaxNodes = 1LL << 21;

  /// One size per dimension; throws TException(Problem(sizes), "Bad Parameter", "TMapGrid")
  /// for sizes that make no grid.
  explicit TMapGrid(std::vector<int> sizes);

  /// Why `sizes` make no grid ("" when they do): no dimension, a size below 1, or more
  /// than kMaxNodes nodes.
  static std::string Problem(const std::vector<int>& sizes);
  /// Why a map of `inputs` inputs on a grid of `sizes` cannot be written as a network file
  /// that readers take ("" when it can): Problem(sizes), or more than kMaxNodes inputs and
  /// nodes together.
  static std::string MapProblem(const std::vector<int>& sizes, long long inputs);

  int Dimensions() const { return static_cast<int>(sizes_.size()); }
  const std::vector<int>& Sizes() const { return sizes_; }
  int Size(int k) const { return sizes_[static_cast<std::size_t>(k)]; }
  int Nodes() const { return nodes_; }
  /// The largest size of any dimension.
  int LargestSize() const;
  /// Nodes between neighbours along dimension k: the product of the later sizes.
  int Stride(int k) const { return strides_[static_cast<std::size_t>(k)]; }
  /// Coordinate k of node `node`.
  int Coordinate(int node, int k) const {
    return coordinates_[static_cast<std::size_t>(node) * sizes_.size() +
                        static_cast<std::size_t>(k)];
  }
  /// The Dimensions() coordinates of `node` (0 ≤ node < Nodes()).
  void Coordinates(int node, int* coords) const;
  std::vector<int> Coordinates(int node) const;
  /// The node at `coords`, each inside its dimension.
  int Index(const int* coords) const;

  /// The squared Euclidean distance between the grid positions of two nodes.
  long long SquaredDistance(int a, int b) const;
  /// Whether two nodes are grid neighbours: one step apart along one dimension.
  bool Adjacent(int a, int b) const { return SquaredDistance(a, b) == 1; }
  /// The grid neighbours of `node`, in increasing node order, into `out` (cleared first).
  void Neighbours(int node, std::vector<int>& out) const;

  /// The radius training starts from unless told otherwise: half the largest size, and at
  /// least 1.
  double DefaultStartRadius() const;

 private:
  std::vector<int> sizes_;
  std::vector<int> strides_;
  int nodes_ = 1;
  /// Nodes() × Dimensions() coordinates, node after node.
  std::vector<int> coordinates_;
};

}  // namespace kartlo
