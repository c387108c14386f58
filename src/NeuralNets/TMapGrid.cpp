/*
 * Checks a grid's sizes, then precomputes the strides and every node's coordinates once, so
 * coordinate lookups and squared grid distances read a table instead of dividing.
 */
#include "NeuralNets/TMapGrid.h"

#include <algorithm>
#include <utility>

#include "KQmessage/Assert.h"

namespace kartlo {

std::string TMapGrid::Problem(const std::vector<int>& sizes) {
  if (sizes.empty()) return "a grid needs at least one dimension";
  // The running product is kept in long long and checked after each factor, so an oversized grid
  // is refused before the count could overflow.
  long long nodes = 1;
  for (int size : sizes) {
    if (size < 1) return "every grid size must be at least 1";
    nodes *= size;
    if (nodes > kMaxNodes) return "a grid may have at most " + std::to_string(kMaxNodes) + " nodes";
  }
  return "";
}

TMapGrid::TMapGrid(std::vector<int> sizes) : sizes_(std::move(sizes)) {
  KARTLO_ASSERT(Problem(sizes_).empty());
  const std::size_t d = sizes_.size();
  strides_.assign(d, 1);
  // The last stride is 1 and each earlier one is the product of the later sizes: sizes {3, 4} give
  // strides {4, 1} and 12 nodes, and node 7 then gets coordinates (1, 3).
  for (std::size_t k = d; k-- > 1;) strides_[k - 1] = strides_[k] * sizes_[k];
  nodes_ = strides_[0] * sizes_[0];
  coordinates_.resize(static_cast<std::size_t>(nodes_) * d);
  for (int node = 0; node < nodes_; ++node) {
    int rest = node;
    for (std::size_t k = 0; k < d; ++k) {
      coordinates_[static_cast<std::size_t>(node) * d + k] = rest / strides_[k];
      rest %= strides_[k];
    }
  }
}

int TMapGrid::LargestSize() const { return *std::max_element(sizes_.begin(), sizes_.end()); }

long long TMapGrid::SquaredDistance(int a, int b) const {
  long long sum = 0;
  for (int k = 0; k < Dimensions(); ++k) {
    const long long delta = Coordinate(a, k) - Coordinate(b, k);
    sum += delta * delta;
  }
  return sum;
}

// Half the largest size, never below 1: sizes {10, 4} give 5.0.
double TMapGrid::DefaultStartRadius() const { return std::max(1.0, LargestSize() / 2.0); }

}  // namespace kartlo
