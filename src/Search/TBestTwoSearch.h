#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "TBestNodeSearch.h"
#include "../Grid/TMapGrid.h"

namespace kartlo {

/// A row's two nearest nodes by squared Euclidean distance; -1 (and +infinity) where a node is
/// missing: no best when no distance is below infinity (NaN or overflowing distances never
/// count), no second best when only one is.
struct TBestTwo {
  int best = -1;
  int second = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  double secondDistance = std::numeric_limits<double>::infinity();
};

/// The exact best and second-best nodes of rows. Every node's squared distance is summed term
/// by term in input order, a separate multiply and add per term, as PlainBestNode sums it;
/// nodes are ranked by distance and, of equal distances, by the lower index. So `best` is
/// PlainBestNode's winner (and the fast search's), and `second` is the winner among the other
/// nodes.
///
/// A node's sum is abandoned as soon as it exceeds a bound that two real nodes already meet
/// (terms are never negative, so the sum could only grow and the node is third at best). The
/// bound starts from the row's winner by the fast search and its grid neighbours, where the
/// second-best node usually lies. Nodes are visited in tiles of the grid (4 x 4 nodes, in
/// tiles of 16 x 16), each with a centre and a radius; a whole tile is passed over when the
/// triangle inequality puts all of its nodes above the bound, with a margin far above every
/// rounding error (and only for finite weights and rows of moderate size). Maps of fewer than
/// 256 nodes are scanned plainly, without hints or tiles. Results do not
/// depend on the bound, on the order of visits, on the thread count or on how rows are
/// grouped.
class TBestTwoSearch {
 public:
  /// nMap = grid.Nodes() nodes of nIn components, node i's at nodes[i * nIn] onwards (copied).
  TBestTwoSearch(const TMapGrid& grid, int nIn, const double* nodes);
  TBestTwoSearch(TBestTwoSearch&&) noexcept;
  TBestTwoSearch& operator=(TBestTwoSearch&&) noexcept;
  ~TBestTwoSearch();

  int Inputs() const { return nIn_; }
  int Nodes() const { return nMap_; }
  /// The weights, node after node.
  const std::vector<double>& Weights() const { return weights_; }
  /// Threads FindAll may use; 0 (the default) means one per core.
  void UseThreads(int threads);

  /// The best two nodes of one row of Inputs() values.
  TBestTwo Find(const double* input) const;
  /// The best two nodes of `rows` rows: row r starts at inputs + r * stride, out[r] its result.
  void FindAll(const double* inputs, std::size_t rows, std::size_t stride, TBestTwo* out) const;

 private:
  /// The exact scan of one row, its bound started from `hint` (a node, or -1) and its
  /// neighbours.
  TBestTwo Scan(const double* input, int hint) const;
  /// Rows [from, to) of a FindAll batch whose hints are known.
  void ScanRange(const double* inputs, std::size_t from, std::size_t to, std::size_t stride,
                 const int* hints, TBestTwo* out) const;

  int nIn_;
  int nMap_;
  int threads_ = 0;
  std::vector<double> weights_;
  /// Node i's grid neighbours are neighbours_[neighbourStart_[i] … neighbourStart_[i + 1]).
  std::vector<int> neighbourStart_;
  std::vector<int> neighbours_;
  /// The fast exact search that gives each row's winner as the first hint.
  TBestNodeSearch hints_;

  /// Tiles: small tile t holds nodes tileNodes_[tileStart_[t] … tileStart_[t + 1]), large
  /// tile T the small tiles [groupStart_[T] … groupStart_[T + 1]). Centres are nIn values per
  /// tile; radii bound every member's distance from its centre. Empty when tiles are not used.
  void BuildTiles(const TMapGrid& grid);
  std::vector<int> tileNodes_;
  std::vector<int> tileStart_;
  std::vector<double> tileCentre_;
  std::vector<double> tileRadius_;
  std::vector<int> groupStart_;
  std::vector<double> groupCentre_;
  std::vector<double> groupRadius_;
};

}  // namespace kartlo
