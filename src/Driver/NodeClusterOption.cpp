/*
 * Checks the text given to --clusters and turns it into clusters of a map's nodes.
 * CheckClustersOption accepts "auto" or a whole number from 1. ChooseNodeClusters then checks that
 * value against the grid's node count and builds TNodeClusters from the node weights. For auto it
 * lets those clusters choose the count and keeps the index of every count tried, then cuts at that
 * count.
 */
#include "Driver/NodeClusterOption.h"

#include <exception>

#include "KQmessage/TException.h"
#include "Measures/TNodeClusters.h"

namespace kartlo {

namespace {

/// The count `value` gives, or 0 when it is not a whole number from 1.
int Count(const std::string& value) {
  // Nine digits at most keeps std::stoi well inside int, so it cannot throw here. A sign, space,
  // empty text or "0" gives 0 and is refused; for example "12" gives 12 and "+3" gives 0.
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(value);
}

}  // namespace

std::string CheckClustersOption(const std::string& value) {
  if (value == "auto" || Count(value) >= 1) return "";
  return "--clusters takes a number of clusters from 1, or auto: " + value;
}

TNodeClusterChoice ChooseNodeClusters(const std::string& value, const TMapGrid& grid, int nIn,
                                      const double* weights) {
  TNodeClusterChoice choice;
  choice.automatic = value == "auto";
  const int nodes = grid.Nodes();
  if (choice.automatic) {
    if (TNodeClusters::MostAutoClusters(nodes) < 2) {
      throw TException(("--clusters auto tries 2 to half the nodes, and the map has " +
                        std::to_string(nodes) + (nodes == 1 ? " node" : " nodes"))
                           .c_str());
    }
  } else {
    choice.count = Count(value);
    if (choice.count > nodes) {
      throw TException(("--clusters " + value + ": the map has " + std::to_string(nodes) +
                        (nodes == 1 ? " node" : " nodes"))
                           .c_str());
    }
  }
  const TNodeClusters clusters(grid, nIn, weights);
  if (choice.automatic) {
    TNodeClusters::TChoice chosen = clusters.ChooseCount();
    choice.count = chosen.count;
    choice.indices = std::move(chosen.indices);
  }
  choice.clusters = clusters.Cut(choice.count);
  return choice;
}

}  // namespace kartlo
