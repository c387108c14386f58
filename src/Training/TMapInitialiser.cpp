/*
 * Builds the starting weights in one of two ways: random draws within each column's range, taken
 * over the rows of every process, or a linear spread of nodes along the data's principal
 * directions. Both return Nodes() × Columns() values, node after node.
 */
#include "TMapInitialiser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "TPrincipalDirections.h"

namespace kartlo {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

std::vector<double> TMapInitialiser::Random(const TRowMatrix& rows, const TMapGrid& grid,
                                            TSeededRandom& random, TProcessGroup& group) {
  const std::size_t n = Size(rows.Columns());
  // Per column, the greatest value and the negated least (so that both are maxima over the
  // processes); -inf for a column without any.
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  // Storing the negated least lets one group.Max reduce both extremes; for values 2 and 5,
  // extremes[j] is 5 and extremes[n + j] is −2, so lo is 2.
  std::vector<double> extremes(2 * n, kNone);
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const double* row = rows.Row(r);
    for (std::size_t j = 0; j < n; ++j) {
      if (std::isnan(row[j])) continue;
      extremes[j] = TProcessGroup::MaxOf(extremes[j], row[j]);
      extremes[n + j] = TProcessGroup::MaxOf(extremes[n + j], -row[j]);
    }
  }
  // After this collective maximum, every process holds the ranges of all processes' rows.
  group.Max(extremes.data(), extremes.size());
  std::vector<double> weights(Size(grid.Nodes()) * n);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const std::size_t j = i % n;
    // A draw is taken for every weight, even in an empty column, so the stream advances the same
    // way whatever the data.
    const double u = random.Uniform();
    const double hi = extremes[j];
    const double lo = -extremes[n + j];
    // hi is still −inf only when no process had a non-NaN value in column j.
    weights[i] = hi != kNone ? lo + u * (hi - lo) : 0.0;
  }
  return weights;
}

std::vector<double> TMapInitialiser::Linear(const TRowMatrix& rows, const TMapGrid& grid,
                                            int threads, std::size_t chunkRows,
                                            TProcessGroup& group) {
  const int n = rows.Columns();
  const int d = grid.Dimensions();
  // There are at most as many directions as columns, so grid dimensions beyond them get none.
  const int count = std::min(d, n);
  const TPrincipalDirections pca =
      TPrincipalDirections::Of(rows, count, threads, chunkRows, group);

  // Grid dimensions by their number of positions, most first (a stable order).
  std::vector<int> order(Size(d));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return grid.Size(a) > grid.Size(b); });

  std::vector<double> weights(Size(grid.Nodes()) * Size(n));
  std::vector<double> t(Size(count));
  for (int node = 0; node < grid.Nodes(); ++node) {
    for (int m = 0; m < count; ++m) {
      const int k = order[Size(m)];
      const int s = grid.Size(k);
      // For s = 5, positions 0 to 4 give t = −1, −0.5, 0, 0.5 and 1.
      t[Size(m)] = s > 1 ? (2.0 * grid.Coordinate(node, k)) / (s - 1) - 1.0 : 0.0;
    }
    double* w = weights.data() + Size(node) * Size(n);
    for (int j = 0; j < n; ++j) {
      double value = pca.mean[Size(j)];
      for (int m = 0; m < count; ++m) {
        value = value + (t[Size(m)] * pca.deviations[Size(m)]) * pca.directions[Size(m)][Size(j)];
      }
      w[j] = value;
    }
  }
  return weights;
}

}  // namespace kartlo
