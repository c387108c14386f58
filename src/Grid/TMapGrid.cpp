#include "TMapGrid.h"

#include <algorithm>
#include <utility>

#include "KQmessage/Assert.h"
#include "KQmessage/TException.h"

namespace kartlo {

std::string TMapGrid::Problem(const std::vector<int>& sizes) {
  if (sizes.empty()) return "a grid needs at least one dimension";
  long long nodes = 1;
  for (int size : sizes) {
    if (size < 1) return "every grid size must be at least 1";
    nodes *= size;
    if (nodes > kMaxNodes) return "a grid may have at most " + std::to_string(kMaxNodes) + " nodes";
  }
  return "";
}

std::string TMapGrid::MapProblem(const std::vector<int>& sizes, long long inputs) {
  std::string problem = Problem(sizes);
  if (!problem.empty()) return problem;
  long long nodes = 1;
  for (int size : sizes) nodes *= size;  // at most kMaxNodes, as Problem found
  const long long neurons = nodes + std::max(inputs, 0LL);
  if (neurons > kMaxNodes) {
    return "a map's nodes and inputs may number at most " + std::to_string(kMaxNodes) +
           " together, not " + std::to_string(neurons);
  }
  return "";
}

TMapGrid::TMapGrid(std::vector<int> sizes) : sizes_(std::move(sizes)) {
  const std::string problem = Problem(sizes_);
  if (!problem.empty()) throw TException(problem.c_str(), "Bad Parameter", "TMapGrid");
  const std::size_t d = sizes_.size();
  strides_.assign(d, 1);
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

void TMapGrid::Coordinates(int node, int* coords) const {
  KARTLO_ASSERT(node >= 0 && node < nodes_);
  for (int k = 0; k < Dimensions(); ++k) coords[k] = Coordinate(node, k);
}

std::vector<int> TMapGrid::Coordinates(int node) const {
  std::vector<int> coords(sizes_.size());
  Coordinates(node, coords.data());
  return coords;
}

int TMapGrid::Index(const int* coords) const {
  int index = 0;
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    KARTLO_ASSERT(coords[k] >= 0 && coords[k] < sizes_[k]);
    index += coords[k] * strides_[k];
  }
  return index;
}

long long TMapGrid::SquaredDistance(int a, int b) const {
  long long sum = 0;
  for (int k = 0; k < Dimensions(); ++k) {
    const long long delta = Coordinate(a, k) - Coordinate(b, k);
    sum += delta * delta;
  }
  return sum;
}

void TMapGrid::Neighbours(int node, std::vector<int>& out) const {
  out.clear();
  const std::size_t d = sizes_.size();
  // The lower neighbours from the slowest dimension to the fastest, then the upper ones
  // from the fastest to the slowest: increasing node order.
  for (std::size_t k = 0; k < d; ++k) {
    if (Coordinate(node, static_cast<int>(k)) > 0) out.push_back(node - strides_[k]);
  }
  for (std::size_t k = d; k-- > 0;) {
    if (Coordinate(node, static_cast<int>(k)) + 1 < sizes_[k]) out.push_back(node + strides_[k]);
  }
}

double TMapGrid::DefaultStartRadius() const { return std::max(1.0, LargestSize() / 2.0); }

}  // namespace kartlo
