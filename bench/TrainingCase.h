#pragma once

// The training case of the benchmarks: rows lying in clusters, the same on every machine
// (drawn from TSeededRandom, normal deviates by Box-Muller), values with six decimals as
// measured values have, so that a data set file of them reads back to the same rows.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "DataObject/TRowMatrix.h"
#include "Training/TSeededRandom.h"

namespace kartlo::bench {

/// `rows` rows of `inputs` values around `clusters` centres uniform in [0, 1)^inputs, each
/// cluster with a spread of its own between 0.02 and 0.1.
inline TRowMatrix ClusteredRows(std::size_t rows, int inputs, int clusters = 25,
                                std::uint64_t seed = 20261212) {
  TSeededRandom random(seed);
  const std::size_t n = static_cast<std::size_t>(inputs);
  std::vector<double> centres(static_cast<std::size_t>(clusters) * n);
  for (double& c : centres) c = random.Uniform();
  std::vector<double> spreads(static_cast<std::size_t>(clusters));
  for (double& s : spreads) s = 0.02 + 0.08 * random.Uniform();
  TRowMatrix matrix(inputs);
  matrix.Reserve(rows);
  std::vector<double> row(n);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t c = random.Below(static_cast<std::uint64_t>(clusters));
    for (std::size_t j = 0; j < n; ++j) {
      // Box-Muller: u1 in (0, 1], u2 in [0, 1).
      const double u1 = 1.0 - random.Uniform();
      const double u2 = random.Uniform();
      const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
      const double x = centres[c * n + j] + spreads[c] * z;
      row[j] = std::round(x * 1e6) / 1e6;
    }
    matrix.AppendRows(row.data(), 1);
  }
  return matrix;
}

}  // namespace kartlo::bench
