#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../Grid/TMapGrid.h"

namespace kartlo {

/// The clusters --clusters K|auto asks for: a cluster per node, their count, and for auto the
/// Davies-Bouldin index of every count tried.
struct TNodeClusterChoice {
  int count = 0;
  bool automatic = false;
  std::vector<int> clusters;
  std::vector<std::pair<int, double>> indices;
};

/// Whether `value` is what --clusters takes: a whole number from 1, or auto. For CLI11's check:
/// "" when it is, else the reason.
std::string CheckClustersOption(const std::string& value);

/// The clusters of the map's nodes (node i's nIn weights at weights[i * nIn]) that `value`
/// (checked by CheckClustersOption) asks for. Throws TException(reason) when the map cannot
/// have them: more clusters than nodes, or auto on a map of fewer than 4 nodes.
TNodeClusterChoice ChooseNodeClusters(const std::string& value, const TMapGrid& grid, int nIn,
                                      const double* weights);

}  // namespace kartlo
