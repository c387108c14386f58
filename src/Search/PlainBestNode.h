#pragma once

#include <limits>

namespace kartlo {

/// The plain exhaustive search, the reference every faster search agrees with bit for bit:
/// node(i)[j] is component j of node i's weight vector. Each node's squared distance is summed
/// in input order, a separate multiply and add per term; a node wins only strictly below the
/// best so far, which starts at +infinity, so ties keep the lowest index and NaN or infinite
/// distances never win. Returns -1 when no node wins.
template <class NodeWeights>
int PlainBestNode(const double* input, int nIn, int nMap, NodeWeights node) {
  double bestDistance = std::numeric_limits<double>::infinity();
  int best = -1;
  for (int i = 0; i < nMap; ++i) {
    const auto w = node(i);
    double sum = 0.0;
    for (int j = 0; j < nIn; ++j) {
      const double diff = input[j] - w[j];
      sum = sum + diff * diff;
    }
    if (sum < bestDistance) {
      bestDistance = sum;
      best = i;
    }
  }
  return best;
}

}  // namespace kartlo
