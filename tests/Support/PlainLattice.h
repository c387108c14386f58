#pragma once

// A plain reference of a map's shape for tests: positions written out from the layout,
// distances between them tried over every way round a torus, neighbour lists gathered by
// comparing every pair of nodes.

#include <cmath>
#include <vector>

#include "Grid/TMapGrid.h"

namespace kartlo::plain {

/// Where node (coordinates `c`) sits: (x + 0.5·(y mod 2), y·√3/2) on the hexagonal lattice,
/// its coordinates on the rectangular one.
inline std::vector<double> Position(const TMapGrid& grid, const std::vector<int>& c) {
  std::vector<double> p(c.begin(), c.end());
  if (grid.Hexagonal()) {
    p[0] = c[0] + 0.5 * (c[1] % 2);
    p[1] = c[1] * std::sqrt(3.0) / 2.0;
  }
  return p;
}

/// The squared distance between two nodes' positions, the least over the copies of `b`
/// shifted by −1, 0 and +1 periods along every dimension on a torus.
inline double SquaredDistance(const TMapGrid& grid, int a, int b) {
  const std::vector<double> pa = Position(grid, grid.Coordinates(a));
  const std::vector<double> pb = Position(grid, grid.Coordinates(b));
  const int d = grid.Dimensions();
  std::vector<double> period(static_cast<std::size_t>(d));
  for (int k = 0; k < d; ++k)
    period[static_cast<std::size_t>(k)] =
        grid.Size(k) * (grid.Hexagonal() && k == 1 ? std::sqrt(3.0) / 2.0 : 1.0);
  const int shifts = grid.Toroidal() ? 3 : 1;
  int combos = 1;
  for (int k = 0; k < d; ++k) combos *= shifts;
  double best = INFINITY;
  for (int m = 0; m < combos; ++m) {
    double sum = 0.0;
    int rest = m;
    for (int k = 0; k < d; ++k) {
      const int shift = grid.Toroidal() ? rest % 3 - 1 : 0;
      rest /= shifts;
      const std::size_t j = static_cast<std::size_t>(k);
      const double delta = pa[j] - (pb[j] + shift * period[j]);
      sum += delta * delta;
    }
    best = std::min(best, sum);
  }
  return best;
}

/// The nodes at distance 1 from `node` (within 1e-9), in increasing order.
inline std::vector<int> Neighbours(const TMapGrid& grid, int node) {
  std::vector<int> out;
  for (int other = 0; other < grid.Nodes(); ++other) {
    if (other != node && std::fabs(SquaredDistance(grid, node, other) - 1.0) < 1e-9)
      out.push_back(other);
  }
  return out;
}

}  // namespace kartlo::plain
