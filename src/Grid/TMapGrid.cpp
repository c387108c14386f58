/*
 * Describes a map's grid: its sizes, lattice (rectangular or hexagonal) and topology (flat or
 * toroidal). The constructor validates the shape through Problem, then precomputes strides and
 * every node's coordinates, with the last dimension varying fastest. Positions, steps, distances
 * and neighbour lists are computed from those coordinates, with hexagonal odd rows shifted half a
 * node and toroidal grids wrapping at their edges.
 */
#include "TMapGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "KQmessage/Assert.h"
#include "KQmessage/TException.h"

namespace kartlo {

const char* LatticeName(TLattice lattice) {
  return lattice == TLattice::Hexagonal ? "hexagonal" : "rectangular";
}

const char* TopologyName(TTopology topology) {
  return topology == TTopology::Toroidal ? "toroidal" : "flat";
}

bool ParseLattice(const std::string& name, TLattice& lattice) {
  if (name == "rectangular") {
    lattice = TLattice::Rectangular;
  } else if (name == "hexagonal") {
    lattice = TLattice::Hexagonal;
  } else {
    return false;
  }
  return true;
}

bool ParseTopology(const std::string& name, TTopology& topology) {
  if (name == "flat") {
    topology = TTopology::Flat;
  } else if (name == "toroidal") {
    topology = TTopology::Toroidal;
  } else {
    return false;
  }
  return true;
}

std::string TMapGrid::Problem(const std::vector<int>& sizes, TLattice lattice,
                              TTopology topology) {
  if (sizes.empty()) return "a grid needs at least one dimension";
  long long nodes = 1;
  for (int size : sizes) {
    if (size < 1) return "every grid size must be at least 1";
    // Testing after each product keeps the running value at most kMaxNodes times one int, well
    // within long long.
    nodes *= size;
    if (nodes > kMaxNodes) return "a grid may have at most " + std::to_string(kMaxNodes) + " nodes";
  }
  if (lattice == TLattice::Hexagonal && sizes.size() != 2) {
    return "a hexagonal lattice needs a grid of two dimensions, not " +
           std::to_string(sizes.size());
  }
  // Half-node row offsets alternate even and odd, so a wrap from the last row to row 0 keeps that
  // pattern only when the row count is even.
  if (lattice == TLattice::Hexagonal && topology == TTopology::Toroidal && sizes[1] % 2 != 0) {
    return "a toroidal hexagonal map needs an even number of rows (the second grid size), "
           "not " + std::to_string(sizes[1]);
  }
  return "";
}

std::string TMapGrid::MapProblem(const std::vector<int>& sizes, long long inputs) {
  std::string problem = Problem(sizes);
  if (!problem.empty()) return problem;
  long long nodes = 1;
  for (int size : sizes) nodes *= size;  // at most kMaxNodes, as Problem found
  // Negative input counts add nothing.
  const long long neurons = nodes + std::max(inputs, 0LL);
  if (neurons > kMaxNodes) {
    return "a map's nodes and inputs may number at most " + std::to_string(kMaxNodes) +
           " together, not " + std::to_string(neurons);
  }
  return "";
}

TMapGrid::TMapGrid(std::vector<int> sizes, TLattice lattice, TTopology topology)
    : sizes_(std::move(sizes)), lattice_(lattice), topology_(topology) {
  const std::string problem = Problem(sizes_, lattice_, topology_);
  if (!problem.empty()) throw TException(problem.c_str(), "Bad Parameter", "TMapGrid");
  const std::size_t d = sizes_.size();
  strides_.assign(d, 1);
  // Example: sizes {3, 2} give strides {2, 1}, so node 5 is at coordinates (2, 1).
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

// This is the inverse of the coordinate table: coordinates (2, 1) with strides {2, 1} give 5.
int TMapGrid::Index(const int* coords) const {
  int index = 0;
  for (std::size_t k = 0; k < sizes_.size(); ++k) {
    KARTLO_ASSERT(coords[k] >= 0 && coords[k] < sizes_[k]);
    index += coords[k] * strides_[k];
  }
  return index;
}

double TMapGrid::Position(int node, int k) const {
  const int c = Coordinate(node, k);
  if (!Hexagonal()) return c;
  // Odd rows sit half a node to the right, and rows are √3/2 apart, so all six hexagonal
  // neighbours lie at distance 1.
  if (k == 0) return c + 0.5 * (Coordinate(node, 1) % 2);
  return c * (std::sqrt(3.0) / 2);
}

int TMapGrid::MaxStep(int k) const {
  const bool half = Hexagonal() && k == 0;
  // On a hexagonal lattice, axis 0 counts twice as many steps: size 5 gives 9 steps when flat and
  // 5 when toroidal, against 4 and 2 on the other axes.
  if (Toroidal()) return (half ? 2 : 1) * Size(k) / 2;
  return half ? 2 * Size(k) - 1 : Size(k) - 1;
}

long long TMapGrid::QuarterSquaredDistance(int a, int b) const {
  long long sum = 0;
  const int d = Dimensions();
  const int rowA = d > 1 ? Coordinate(a, 1) : 0;
  const int rowB = d > 1 ? Coordinate(b, 1) : 0;
  for (int k = 0; k < d; ++k) {
    const long long step = Step(k, Coordinate(a, k), Coordinate(b, k), rowA, rowB);
    // The row coordinates are passed through because a hexagonal step along axis 0 depends on the
    // rows' offsets.
    sum += StepQuarters(k) * step * step;
  }
  return sum;
}

void TMapGrid::Neighbours(int node, std::vector<int>& out) const {
  out.clear();
  const int d = Dimensions();
  std::vector<int> c = Coordinates(node);
  // Candidates one step away (on the hexagonal lattice: the two beside and the two above and
  // below on either side of the row's offset), wrapped round a torus or dropped at a flat
  // edge; then those at distance 1 that are not the node itself, once each.
  const auto add = [&](int k, int delta, int dx) {
    std::vector<int> at = c;
    at[static_cast<std::size_t>(k)] += delta;
    if (dx != 0) at[0] += dx;
    for (int j = 0; j < d; ++j) {
      int& v = at[static_cast<std::size_t>(j)];
      if (v < 0 || v >= Size(j)) {
        if (!Toroidal()) return;
        // The double modulo keeps the result non-negative: v = -1 with size 4 gives 3.
        v = (v % Size(j) + Size(j)) % Size(j);
      }
    }
    const int other = Index(at.data());
    // Adjacent filters the raw candidates, so the lattice decides which of them count.
    if (other != node && Adjacent(node, other)) out.push_back(other);
  };
  for (int k = 0; k < d; ++k) {
    add(k, -1, 0);
    add(k, 1, 0);
  }
  if (Hexagonal()) {
    // Rows next to an even row sit half a node to the right, next to an odd one to the left.
    const int side = c[1] % 2 == 0 ? -1 : 1;
    add(1, -1, side);
    add(1, 1, side);
  }
  std::sort(out.begin(), out.end());
  // On small toroidal grids, -1 and +1 can wrap to the same node (with size 2, for example), so
  // duplicates are removed.
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Example: sizes {10, 6} give 5; a single node of size 1 gives 1.
double TMapGrid::DefaultStartRadius() const { return std::max(1.0, LargestSize() / 2.0); }

}  // namespace kartlo
