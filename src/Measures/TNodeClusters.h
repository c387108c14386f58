#pragma once

#include <utility>
#include <vector>

#include "../Grid/TMapGrid.h"

namespace kartlo {

/// Clusters of a map's nodes by Ward's agglomerative method on their weight vectors, where only
/// clusters that touch on the grid (hold grid neighbours, as TMapGrid::Neighbours gives them)
/// may merge, so that every cluster is a connected region of the grid. Each step merges the
/// touching pair whose merge adds least to the squared distances of the nodes to their
/// clusters' centroids; of equal costs, the pair whose lower node comes first, then the other's.
/// The nodes are merged once, down to one cluster; any number of clusters is a cut of that
/// history, so every count is consistent with every other and the same on every run.
class TNodeClusters {
 public:
  /// Most clusters --clusters auto tries: 20, and at most half the nodes.
  static int MostAutoClusters(int nodes);

  /// The nodes of `grid`, node i's nIn weights at weights[i * nIn].
  TNodeClusters(const TMapGrid& grid, int nIn, const double* weights);

  int Nodes() const { return nodes_; }
  /// Per node, its cluster of `count` (1 ≤ count ≤ Nodes()), clusters numbered from 0 in the
  /// order of their lowest nodes.
  std::vector<int> Cut(int count) const;

  /// The Davies-Bouldin index of a division of the nodes (smaller: clusters tighter and
  /// further apart): the mean over clusters of the largest (S_i + S_j) / M_ij over the others,
  /// S_i a cluster's mean Euclidean distance from its nodes to its centroid and M_ij the
  /// distance between centroids (a pair with M_ij = 0 counts 0). Centroids and S_i are sums
  /// over nodes in increasing order divided by their count; the mean is summed in cluster order.
  /// NaN for fewer than two clusters.
  double DaviesBouldin(const std::vector<int>& clusters) const;

  /// The count from 2 to MostAutoClusters(Nodes()) of least Davies-Bouldin index (of equal
  /// indices, the smaller count; a NaN index is never less), and the index of every count.
  struct TChoice {
    int count = 0;
    std::vector<std::pair<int, double>> indices;
  };
  /// Requires MostAutoClusters(Nodes()) ≥ 2.
  TChoice ChooseCount() const;

 private:
  int nodes_ = 0;
  int inputs_ = 0;
  std::vector<double> weights_;
  /// The merges from Nodes() clusters down to one: (kept, merged) by lowest node, kept < merged.
  std::vector<std::pair<int, int>> merges_;
};

}  // namespace kartlo
