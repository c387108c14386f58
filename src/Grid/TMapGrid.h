#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kartlo {

/// How a map's nodes are laid out: on a rectangular lattice (any number of dimensions) or a
/// hexagonal one (two dimensions).
enum class TLattice { Rectangular, Hexagonal };
/// Whether a map's edges meet their opposite edges.
enum class TTopology { Flat, Toroidal };

/// "rectangular" or "hexagonal".
const char* LatticeName(TLattice lattice);
/// "flat" or "toroidal".
const char* TopologyName(TTopology topology);
/// The lattice a name means; false for a name that means none.
bool ParseLattice(const std::string& name, TLattice& lattice);
/// The topology a name means; false for a name that means none.
bool ParseTopology(const std::string& name, TTopology& topology);

/// The grid a map's nodes sit on, nodes numbered row-major with the last dimension varying
/// fastest (as TKohonenNetwork numbers them). On the rectangular lattice node (c_0, c_1, …)
/// sits at those coordinates; on the hexagonal one node (x, y) = (c_0, c_1) sits at
/// (x + 0.5·(y mod 2), y·√3/2), so that every inner node has six nodes at distance 1 (the
/// layout of SOM_PAK codebooks, line y·xdim + x). Distances are Euclidean between the
/// positions; on a toroidal grid they go the shortest way round along every dimension (a
/// hexagonal torus has an even number of rows, so that the rows' offsets repeat). Two nodes
/// are grid neighbours when their distance is 1: an inner node of a two-dimensional
/// rectangular grid has four, not eight.
class TMapGrid {
 public:
  /// Most nodes a grid may have, and most neurons a network file may hold (every layer
  /// together: a map's inputs and nodes, see MapProblem): the one limit every reader and
  /// writer of maps holds to.
  static constexpr long long kMaxNodes = 1LL << 21;

  /// One size per dimension; throws TException(Problem(…), "Bad Parameter", "TMapGrid") for
  /// sizes that make no grid of that lattice and topology.
  explicit TMapGrid(std::vector<int> sizes, TLattice lattice = TLattice::Rectangular,
                    TTopology topology = TTopology::Flat);

  /// Why `sizes` make no grid ("" when they do): no dimension, a size below 1, more than
  /// kMaxNodes nodes, a hexagonal lattice of other than two dimensions, or a hexagonal torus
  /// with an odd number of rows.
  static std::string Problem(const std::vector<int>& sizes,
                             TLattice lattice = TLattice::Rectangular,
                             TTopology topology = TTopology::Flat);
  /// Why a map of `inputs` inputs on a grid of `sizes` cannot be written as a network file
  /// that readers take ("" when it can): Problem(sizes), or more than kMaxNodes inputs and
  /// nodes together.
  static std::string MapProblem(const std::vector<int>& sizes, long long inputs);

  TLattice Lattice() const { return lattice_; }
  TTopology Topology() const { return topology_; }
  bool Hexagonal() const { return lattice_ == TLattice::Hexagonal; }
  bool Toroidal() const { return topology_ == TTopology::Toroidal; }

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

  /// The position of `node` along dimension k: its coordinate on the rectangular lattice; on
  /// the hexagonal one x + 0.5·(y mod 2) for k = 0 and y·√3/2 for k = 1.
  double Position(int node, int k) const;

  /// The offset along dimension k between coordinates `from` and `to` of nodes in rows
  /// `fromRow` and `toRow` (used by the hexagonal x only): |to − from| on a flat grid, the
  /// shorter way round on a torus; x on the hexagonal lattice counts half nodes,
  /// |2·(to − from) + (toRow mod 2) − (fromRow mod 2)|.
  int Step(int k, int from, int to, int fromRow = 0, int toRow = 0) const {
    const bool half = Hexagonal() && k == 0;
    int step = half ? 2 * (to - from) + toRow % 2 - fromRow % 2 : to - from;
    step = step < 0 ? -step : step;
    if (Toroidal()) {
      const int period = (half ? 2 : 1) * Size(k);
      step %= period;
      step = period - step < step ? period - step : step;
    }
    return step;
  }
  /// The largest Step along dimension k.
  int MaxStep(int k) const;
  /// Four times the squared distance of a Step of 1 along dimension k: 4 on the rectangular
  /// lattice, 1 for the hexagonal x (half nodes), 3 for the hexagonal y (rows √3/2 apart).
  int StepQuarters(int k) const {
    if (!Hexagonal()) return 4;
    return k == 0 ? 1 : 3;
  }
  /// Four times the squared distance between two nodes, Σ_k StepQuarters(k)·Step(k)²: an
  /// exact whole number on every lattice.
  long long QuarterSquaredDistance(int a, int b) const;
  /// The squared Euclidean distance between the positions of two nodes (exact: a multiple
  /// of 1/4).
  double SquaredDistance(int a, int b) const {
    return static_cast<double>(QuarterSquaredDistance(a, b)) * 0.25;
  }
  /// Whether two nodes are grid neighbours: distance 1 apart.
  bool Adjacent(int a, int b) const { return QuarterSquaredDistance(a, b) == 4; }
  /// The grid neighbours of `node`, in increasing node order, into `out` (cleared first): at
  /// most 2·Dimensions() on the rectangular lattice, 6 on the hexagonal one; fewer at the
  /// edges of a flat grid and on a torus so small that two ways round meet the same node.
  void Neighbours(int node, std::vector<int>& out) const;

  /// The radius training starts from unless told otherwise: half the largest size, and at
  /// least 1.
  double DefaultStartRadius() const;

 private:
  std::vector<int> sizes_;
  TLattice lattice_;
  TTopology topology_;
  std::vector<int> strides_;
  int nodes_ = 1;
  /// Nodes() × Dimensions() coordinates, node after node.
  std::vector<int> coordinates_;
};

}  // namespace kartlo
