#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "TBestNodeSearch.h"
#include "TMapGrid.h"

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
/// Every node is considered, in index order, but a node's sum is abandoned as soon as it
/// exceeds a bound that two real nodes already meet (terms are never negative, so the sum
/// could only grow and the node is third at best). The bound starts from the row's winner by
/// the fast search and its grid neighbours, where the second-best node usually lies. Results
/// do not depend on the bound, the thread count or how rows are grouped.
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
};

}  // namespace kartlo
