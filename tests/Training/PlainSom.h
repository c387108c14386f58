#pragma once

// Straightforward trainers, written for reading rather than speed: the references the
// library's trainers are checked against. Batch: every row's best node by a plain scan,
// then every node the neighbourhood-weighted mean of all rows, h(a, b) = exp(−d²/(2r²))
// evaluated directly on the squared grid distance (or the bubble). Online: the classic rule
// one row and one node at a time.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "DataObject/TRowMatrix.h"
#include "Support/PlainLattice.h"
#include "Training/TGridNeighbourhood.h"
#include "Training/TLinearSchedule.h"
#include "Grid/TMapGrid.h"
#include "Training/TSeededRandom.h"

namespace kartlo::plain {

/// The best node of `row` over its present values (lowest among equals), or -1.
inline int BestNode(const TRowMatrix& rows, const std::vector<double>& w, int nodes,
                    const double* row) {
  const int n = rows.Columns();
  bool present = false;
  for (int j = 0; j < n; ++j) present = present || !std::isnan(row[j]);
  if (!present) return -1;
  double best = std::numeric_limits<double>::infinity();
  int winner = -1;
  for (int i = 0; i < nodes; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      if (std::isnan(row[j])) continue;
      const double diff = row[j] - w[static_cast<std::size_t>(i * n + j)];
      sum = sum + diff * diff;
    }
    if (sum < best) {
      best = sum;
      winner = i;
    }
  }
  return winner;
}

/// The mean squared quantisation error of `w` on the rows that have a best node.
inline double QuantisationError(const TRowMatrix& rows, const TMapGrid& grid,
                                const std::vector<double>& w) {
  const int n = rows.Columns();
  double sum = 0.0;
  long long placed = 0;
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    const int b = BestNode(rows, w, grid.Nodes(), row);
    if (b < 0) continue;
    for (int j = 0; j < n; ++j) {
      if (std::isnan(row[j])) continue;
      const double diff = row[j] - w[static_cast<std::size_t>(b * n + j)];
      sum += diff * diff;
    }
    ++placed;
  }
  return placed > 0 ? sum / static_cast<double>(placed) : 0.0;
}

/// h(a, b) evaluated directly on the distance between the nodes' positions (the bubble's
/// edge allowing for the rounding of √3/2).
inline double Kernel(const TMapGrid& grid, TNeighbourhoodKind kind, double radius, int a, int b) {
  const double d2 = plain::SquaredDistance(grid, a, b);
  if (kind == TNeighbourhoodKind::Bubble) return d2 <= radius * radius + 1e-9 ? 1.0 : 0.0;
  return std::exp(-d2 / (2.0 * radius * radius));
}

/// Batch training: `epochs` epochs from `w`.
inline void Batch(const TRowMatrix& rows, const TMapGrid& grid, TNeighbourhoodKind kind,
                  std::vector<double>& w, int epochs, const TLinearSchedule& radius) {
  const int n = rows.Columns();
  const int nodes = grid.Nodes();
  std::vector<int> best(rows.Rows());
  for (int e = 0; e < epochs; ++e) {
    const double r = radius.At(e, epochs);
    for (std::size_t k = 0; k < rows.Rows(); ++k) best[k] = BestNode(rows, w, nodes, rows.Row(k));
    std::vector<double> num(static_cast<std::size_t>(nodes * n), 0.0);
    std::vector<double> den(static_cast<std::size_t>(nodes * n), 0.0);
    for (std::size_t k = 0; k < rows.Rows(); ++k) {
      if (best[k] < 0) continue;
      const double* row = rows.Row(k);
      for (int a = 0; a < nodes; ++a) {
        const double h = Kernel(grid, kind, r, best[k], a);
        for (int j = 0; j < n; ++j) {
          if (std::isnan(row[j])) continue;
          num[static_cast<std::size_t>(a * n + j)] += h * row[j];
          den[static_cast<std::size_t>(a * n + j)] += h;
        }
      }
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (den[i] > 0) w[i] = num[i] / den[i];
    }
  }
}

/// Online training with the library's definitions (row orders from `random`, the neighbourhood
/// weight from TGridNeighbourhood::Weight), one node and one value at a time.
inline void Online(const TRowMatrix& rows, const TMapGrid& grid, TNeighbourhoodKind kind,
                   std::vector<double>& w, int epochs, const TLinearSchedule& radius,
                   const TLinearSchedule& rate, TSeededRandom& random) {
  const int n = rows.Columns();
  const int nodes = grid.Nodes();
  TGridNeighbourhood neighbourhood(grid, kind);
  std::vector<std::uint32_t> order(rows.Rows());
  std::iota(order.begin(), order.end(), 0U);
  const long long steps = static_cast<long long>(epochs) * static_cast<long long>(rows.Rows());
  long long t = 0;
  for (int e = 0; e < epochs; ++e) {
    for (std::size_t i = rows.Rows(); i-- > 1;) std::swap(order[i], order[random.Below(i + 1)]);
    for (std::size_t k = 0; k < rows.Rows(); ++k, ++t) {
      const double r = radius.At(t, steps);
      const double alpha = rate.At(t, steps);
      const double* x = rows.Row(order[k]);
      const int b = BestNode(rows, w, nodes, x);
      if (b < 0) continue;
      neighbourhood.SetRadius(r);
      for (int a = 0; a < nodes; ++a) {
        const double coef = alpha * neighbourhood.Weight(a, b);
        for (int j = 0; j < n; ++j) {
          if (std::isnan(x[j])) continue;
          double& v = w[static_cast<std::size_t>(a * n + j)];
          v = v + coef * (x[j] - v);
        }
      }
    }
  }
}

}  // namespace kartlo::plain
