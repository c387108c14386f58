#include "NeuralNets/TMapGrid.h"

#include <climits>
#include <cstddef>
#include <string>
#include <utility>

#include "KQmessage/Assert.h"
#include "KQmessage/TException.h"

namespace kartlo {

namespace {

[[noreturn]] void Refuse(const std::string& text) {
  throw TException(text.c_str(), "Bad Parameter", "TMapGrid");
}

}  // namespace

TMapGrid::TMapGrid(std::vector<int> sizes) : sizes_(std::move(sizes)), strides_(sizes_.size()) {
  if (sizes_.empty()) Refuse("The map has no grid dimensions");
  long long nodes = 1;
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    if (sizes_[k] < 1) {
      Refuse("Grid dimension " + std::to_string(k) + " has size " + std::to_string(sizes_[k]));
    }
    nodes *= sizes_[k];
    if (nodes > INT_MAX) Refuse("The grid has more nodes than can be counted");
  }
  nodes_ = static_cast<int>(nodes);
  int stride = 1;
  for (std::size_t k = sizes_.size(); k-- > 0;) {
    strides_[k] = stride;
    stride *= sizes_[k];
  }
}

void TMapGrid::Coordinates(int node, int* coords) const {
  KARTLO_ASSERT(node >= 0 && node < nodes_);
  for (std::size_t k = sizes_.size(); k-- > 0;) {
    coords[k] = node % sizes_[k];
    node /= sizes_[k];
  }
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

void TMapGrid::Neighbours(int node, std::vector<int>& out) const {
  out.clear();
  const std::size_t d = sizes_.size();
  std::vector<int> coords(d);
  Coordinates(node, coords.data());
  // The lower neighbours from the slowest dimension to the fastest, then the upper ones
  // from the fastest to the slowest: increasing node order.
  for (std::size_t k = 0; k < d; ++k) {
    if (coords[k] > 0) out.push_back(node - strides_[k]);
  }
  for (std::size_t k = d; k-- > 0;) {
    if (coords[k] + 1 < sizes_[k]) out.push_back(node + strides_[k]);
  }
}

bool TMapGrid::AreNeighbours(int a, int b) const {
  KARTLO_ASSERT(a >= 0 && a < nodes_ && b >= 0 && b < nodes_);
  int differing = 0;
  for (std::size_t k = sizes_.size(); k-- > 0;) {
    const int ca = a % sizes_[k];
    const int cb = b % sizes_[k];
    if (ca != cb) {
      if (ca - cb != 1 && cb - ca != 1) return false;
      ++differing;
    }
    a /= sizes_[k];
    b /= sizes_[k];
  }
  return differing == 1;
}

}  // namespace kartlo
