#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../Search/TBestTwoSearch.h"
#include "../Grid/TMapGrid.h"

namespace kartlo {

class TKohonenNetwork;

/// How good a map is and what it looks like: measures of the map alone (the U-matrix, the
/// component planes) and of the map against rows fed to it in blocks (hit counts, the mean
/// squared quantisation error, the topographic error, the label map). Memory does not grow
/// with the number of rows, only with the number of different labels.
///
/// Rows are measured by their exact best and second-best nodes (TBestTwoSearch), found on
/// several threads; everything summed over rows is summed in row order afterwards, so every
/// figure is the same for any thread count and any division of the rows into blocks.
class TMapMeasures {
 public:
  /// The map's grid and weights (node i's nIn components at weights[i * nIn]).
  TMapMeasures(TMapGrid grid, int nIn, const double* weights);
  /// The grid and weights of a Kohonen map; throws TException(text, "Bad Parameter",
  /// "TMapMeasures") for a map without its layers and weights, without grid dimensions, or
  /// whose grid does not hold exactly its nodes, or whose sizes make no grid of the lattice
  /// and topology.
  static TMapMeasures FromMap(TKohonenNetwork& map, TLattice lattice = TLattice::Rectangular,
                              TTopology topology = TTopology::Flat);

  const TMapGrid& Grid() const { return grid_; }
  int Inputs() const { return search_.Inputs(); }
  int Nodes() const { return grid_.Nodes(); }
  /// Component `component` of node `node`'s weight vector.
  double Weight(int node, int component) const;
  /// Threads for finding rows' nodes; 0 (the default) means one per core.
  void UseThreads(int threads) { search_.UseThreads(threads); }
  const TBestTwoSearch& Search() const { return search_; }

  // --- The map alone ----------------------------------------------------------------------
  /// Per node, the mean Euclidean distance from its weights to its grid neighbours' (each
  /// distance the square root of the squared differences summed in input order; the mean
  /// their sum in increasing neighbour order divided by their count); NaN for a node without
  /// neighbours.
  const std::vector<double>& UMatrix() const { return umatrix_; }
  /// Per node, component `component` of its weights.
  std::vector<double> ComponentPlane(int component) const;

  // --- Rows -------------------------------------------------------------------------------
  /// The number of a label text, given in order of first appearance from 0.
  int LabelNumber(std::string_view text);
  const std::vector<std::string>& LabelNames() const { return labelNames_; }

  /// Measures `count` rows of Inputs() values, row k at inputs + k * stride, with label
  /// numbers labels[k] (-1 for a row without a label; null when no row has one). A row without
  /// a best node (its distances to every node are NaN or infinite) throws TException(text,
  /// "Bad Parameter", "TMapMeasures::AddRows") naming it by its position among all rows added,
  /// and leaves every figure as it was before the call. With `present` (row k's flags at
  /// present + k * stride), a row lacking a value is measured on the values it has: its best
  /// and second-best nodes and its squared distance over those components, summed in input
  /// order (a plain scan of the nodes), and it counts in RowsWithGaps().
  void AddRows(const double* inputs, std::size_t count, std::size_t stride, const int* labels,
               const unsigned char* present = nullptr);
  /// Rows measured on part of their values.
  long long RowsWithGaps() const { return rowsWithGaps_; }

  /// The best node of row k of the last AddRows call (0 ≤ k < its count).
  int LastBestNode(std::size_t k) const { return found_[k].best; }

  long long Rows() const { return rows_; }
  /// The rows' squared distances to their best nodes, summed in row order.
  double SquaredErrorSum() const { return squaredErrorSum_; }
  /// SquaredErrorSum() / Rows(); NaN without rows.
  double QuantisationError() const;
  /// Rows whose second-best node is not a grid neighbour of their best (or that have none).
  long long TopographicErrors() const { return topographicErrors_; }
  /// TopographicErrors() / Rows(); NaN without rows or on a map of one node.
  double TopographicError() const;
  /// Per node, the rows whose best node it is.
  const std::vector<long long>& Hits() const { return hits_; }
  long long NodesNeverHit() const;
  /// Rows that came with a label.
  long long LabelledRows() const { return labelledRows_; }

  /// A node's label in the label map: the label most of its labelled rows carry (of equal
  /// counts, the label that appeared first), with how many carry it of how many it has.
  struct TNodeLabel {
    int label = -1;  ///< -1 when the node has no labelled row
    long long count = 0;
    long long total = 0;
    double Share() const { return total > 0 ? static_cast<double>(count) / static_cast<double>(total) : 0.0; }
  };
  TNodeLabel NodeLabel(int node) const;
  /// Counts `count` rows of label `label` (a LabelNumber) at node `node` without measuring
  /// them: a label map from counts made elsewhere (those a map records of its training rows).
  void AddLabelCount(int node, int label, long long count);
  /// The labelled rows of `node` per label, in order of label number.
  std::vector<std::pair<int, long long>> NodeLabelCounts(int node) const;

 private:
  /// The best two nodes of a row over its present components, by a plain scan.
  TBestTwo BestTwoOnValues(const double* input, const unsigned char* present) const;

  TMapGrid grid_;
  TBestTwoSearch search_;
  std::vector<double> umatrix_;

  long long rows_ = 0;
  double squaredErrorSum_ = 0.0;
  long long topographicErrors_ = 0;
  long long labelledRows_ = 0;
  long long rowsWithGaps_ = 0;
  std::vector<long long> hits_;
  /// Per node, (label, rows) pairs in order of first arrival.
  std::vector<std::vector<std::pair<int, long long>>> labelCounts_;
  std::vector<std::string> labelNames_;
  std::unordered_map<std::string, int> labelNumbers_;
  std::vector<TBestTwo> found_;  ///< reused for every block
};

}  // namespace kartlo
