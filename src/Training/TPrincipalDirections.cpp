#include "TPrincipalDirections.h"

#include <algorithm>
#include <cmath>

#include "KQmessage/Assert.h"
#include "TOrderedChunks.h"
#include "TRowScales.h"
#include "Parallel/TFixedPoint.h"

namespace kartlo {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// The rows of `rows` in chunk `chunk`, as [from, to) of the matrix.
struct ChunkRange {
  std::size_t from;
  std::size_t to;
};

ChunkRange RangeOf(const TRowMatrix& rows, std::size_t chunk, std::size_t chunkRows) {
  const std::size_t first = rows.FirstRow();
  const std::size_t from = std::max(chunk * chunkRows, first);
  const std::size_t to = std::min((chunk + 1) * chunkRows, first + rows.Rows());
  return from < to ? ChunkRange{from - first, to - first} : ChunkRange{0, 0};
}

/// Sums of the rows in chunks, added in fixed point over every process of `group`: `width`
/// sums (sums[i] at scale scales[i]) and counts, each chunk's filled by add(row, sums,
/// counts) from 0 in row order.
template <class AddRow>
void SumInChunks(const TRowMatrix& rows, int threads, std::size_t chunkRows,
                 const std::vector<TFixedPoint>& scales, TProcessGroup& group,
                 std::vector<double>& sums, std::vector<double>& counts, AddRow add) {
  const std::size_t width = scales.size();
  const std::size_t slots = Size(std::max(threads, 1));
  std::vector<std::vector<double>> chunkSums(slots), chunkCounts(slots);
  // Per thread: the fixed-point sums, then the counts.
  std::vector<std::vector<TInt128>> partial(slots, std::vector<TInt128>(2 * width, 0));
  if (rows.Rows() > 0) {
    const std::size_t first = rows.FirstRow() / chunkRows;
    const std::size_t end = (rows.FirstRow() + rows.Rows() - 1) / chunkRows + 1;
    RunChunksInAnyOrder(
        first, end, threads,
        [&](int t, std::size_t chunk) {
          std::vector<double>& s = chunkSums[Size(t)];
          std::vector<double>& c = chunkCounts[Size(t)];
          s.assign(width, 0.0);
          c.assign(width, 0.0);
          const ChunkRange range = RangeOf(rows, chunk, chunkRows);
          for (std::size_t r = range.from; r < range.to; ++r) add(rows.Row(r), s, c);
          std::vector<TInt128>& p = partial[Size(t)];
          for (std::size_t i = 0; i < width; ++i) {
            TFixedPoint::Add(p[i], scales[i].ToFixed(s[i]));
            TFixedPoint::Add(p[width + i], static_cast<TInt128>(static_cast<long long>(c[i])));
          }
        },
        [](int, std::size_t) {});
  }
  std::vector<TInt128> total(2 * width, 0);
  for (const std::vector<TInt128>& p : partial)
    for (std::size_t i = 0; i < total.size(); ++i) TFixedPoint::Add(total[i], p[i]);
  group.Sum(total.data(), total.size());
  sums.resize(width);
  counts.resize(width);
  for (std::size_t i = 0; i < width; ++i) {
    sums[i] = scales[i].ToDouble(total[i]);
    counts[i] = static_cast<double>(total[width + i]);
  }
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) sum = sum + a[j] * b[j];
  return sum;
}

}  // namespace

TPrincipalDirections TPrincipalDirections::Of(const TRowMatrix& rows, int count, int threads,
                                              std::size_t chunkRows, TProcessGroup& group) {
  const int n = rows.Columns();
  KARTLO_ASSERT(count >= 0 && count <= n && chunkRows > 0);
  const std::size_t width = Size(n);
  TPrincipalDirections result;
  const TRowScales scales = TRowScales::Of(rows, group);

  std::vector<double> sums, counts;
  SumInChunks(rows, threads, chunkRows, scales.Columns(), group, sums, counts,
              [&](const double* row, std::vector<double>& s, std::vector<double>& c) {
                for (std::size_t j = 0; j < width; ++j) {
                  if (std::isnan(row[j])) continue;
                  s[j] = s[j] + row[j];
                  c[j] = c[j] + 1.0;
                }
              });
  result.mean.assign(width, 0.0);
  for (std::size_t j = 0; j < width; ++j) {
    if (counts[j] > 0) result.mean[j] = sums[j] / counts[j];
  }
  if (count == 0) return result;

  const std::vector<double>& mean = result.mean;
  const double rowCount = static_cast<double>(scales.rows);
  const auto deviation = [&](const double* row, std::size_t j) { return row[j] - mean[j]; };

  // Narrow rows: the covariance as a table, formed once, C_ij over the rows that have both
  // values. Its pair sums at the scale of N values of magnitude 4 · max |x_i| · max |x_j|
  // (|x − mean| is at most twice the column's largest magnitude).
  std::vector<double> covariance;
  if (width <= kTableColumns) {
    // The upper triangle, row by row: entry (i, j), i <= j, at i·n − i·(i − 1)/2 + (j − i).
    std::vector<TFixedPoint> pairScales;
    pairScales.reserve(width * (width + 1) / 2);
    for (std::size_t i = 0; i < width; ++i) {
      for (std::size_t j = i; j < width; ++j)
        pairScales.push_back(scales.Of((2.0 * scales.magnitudes[i]) * (2.0 * scales.magnitudes[j])));
    }
    SumInChunks(rows, threads, chunkRows, pairScales, group, sums, counts,
                [&](const double* row, std::vector<double>& s, std::vector<double>& c) {
                  std::size_t at = 0;
                  for (std::size_t i = 0; i < width; ++i) {
                    if (std::isnan(row[i])) {
                      at += width - i;
                      continue;
                    }
                    const double di = deviation(row, i);
                    for (std::size_t j = i; j < width; ++j, ++at) {
                      if (std::isnan(row[j])) continue;
                      s[at] = s[at] + di * deviation(row, j);
                      c[at] = c[at] + 1.0;
                    }
                  }
                });
    covariance.assign(width * width, 0.0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < width; ++i) {
      for (std::size_t j = i; j < width; ++j, ++at) {
        const double value = counts[at] > 0 ? sums[at] / counts[at] : 0.0;
        covariance[i * width + j] = value;
        covariance[j * width + i] = value;
      }
    }
  }

  // Wider rows: C·v without C, as Σ_r d_r·(d_r · v) / N, a missing value's deviation 0; its
  // component i at the scale of N values of magnitude 2·max |x_i| · Σ_j 2·max |x_j|·|v_j|.
  std::vector<TFixedPoint> productScales(width, TFixedPoint(0));
  const auto multiply = [&](const std::vector<double>& v, std::vector<double>& out) {
    if (!covariance.empty()) {
      for (std::size_t i = 0; i < width; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < width; ++j) sum = sum + covariance[i * width + j] * v[j];
        out[i] = sum;
      }
      return;
    }
    double reach = 0.0;
    for (std::size_t j = 0; j < width; ++j)
      reach = reach + (2.0 * scales.magnitudes[j]) * std::fabs(v[j]);
    for (std::size_t i = 0; i < width; ++i)
      productScales[i] = scales.Of((2.0 * scales.magnitudes[i]) * reach);
    SumInChunks(rows, threads, chunkRows, productScales, group, out, counts,
                [&](const double* row, std::vector<double>& s, std::vector<double>&) {
                  double along = 0.0;
                  for (std::size_t j = 0; j < width; ++j) {
                    if (!std::isnan(row[j])) along = along + deviation(row, j) * v[j];
                  }
                  for (std::size_t i = 0; i < width; ++i) {
                    if (!std::isnan(row[i])) s[i] = s[i] + deviation(row, i) * along;
                  }
                });
    for (double& x : out) x = rowCount > 0 ? x / rowCount : 0.0;
  };

  // Products from the rows leave rounding where nothing varies any more: a C·v no longer than
  // 1e-12 times C's trace is taken for none. The table's products cancel exactly.
  double negligible = 0.0;
  if (covariance.empty()) {
    std::vector<TFixedPoint> squareScales(width, TFixedPoint(0));
    for (std::size_t j = 0; j < width; ++j)
      squareScales[j] = scales.Of((2.0 * scales.magnitudes[j]) * (2.0 * scales.magnitudes[j]));
    SumInChunks(rows, threads, chunkRows, squareScales, group, sums, counts,
                [&](const double* row, std::vector<double>& s, std::vector<double>&) {
                  for (std::size_t j = 0; j < width; ++j) {
                    if (!std::isnan(row[j])) s[j] = s[j] + deviation(row, j) * deviation(row, j);
                  }
                });
    double trace = 0.0;
    for (double x : sums) trace = trace + x;
    negligible = rowCount > 0 ? 1e-12 * (trace / rowCount) : 0.0;
  }

  // v − Σ_m (v·e_m)·e_m over the directions found so far, then v / |v|; false when v vanishes
  // (its length at most `floor`).
  const auto orthonormalise = [&](std::vector<double>& v, double floor) {
    for (const std::vector<double>& e : result.directions) {
      const double along = Dot(v, e);
      for (std::size_t j = 0; j < width; ++j) v[j] = v[j] - along * e[j];
    }
    const double norm = std::sqrt(Dot(v, v));
    if (!(norm > floor) || !std::isfinite(norm)) return false;
    for (double& x : v) x = x / norm;
    return true;
  };

  bool vanished = false;
  std::vector<double> v(width), next(width);
  for (int m = 0; m < count; ++m) {
    if (!vanished) {
      for (std::size_t j = 0; j < width; ++j) {
        const double golden = static_cast<double>(j + 1) * 0.6180339887498949;
        v[j] = 0.5 + (golden - std::floor(golden));
      }
      vanished = !orthonormalise(v, 0.0);
      for (int iteration = 0; iteration < kIterations && !vanished; ++iteration) {
        multiply(v, next);
        if (!orthonormalise(next, negligible)) {
          vanished = true;
          break;
        }
        double moved = 0.0;
        for (std::size_t j = 0; j < width; ++j) moved = std::max(moved, std::fabs(next[j] - v[j]));
        v.swap(next);
        if (moved <= 1e-15) break;
      }
    }
    if (vanished) {
      result.directions.emplace_back(width, 0.0);
      result.deviations.push_back(0.0);
      continue;
    }
    std::size_t largest = 0;
    for (std::size_t j = 1; j < width; ++j) {
      if (std::fabs(v[j]) > std::fabs(v[largest])) largest = j;
    }
    if (v[largest] < 0) {
      for (double& x : v) x = -x;
    }
    multiply(v, next);
    const double variance = Dot(v, next);
    result.directions.push_back(v);
    result.deviations.push_back(variance > 0 ? std::sqrt(variance) : 0.0);
  }
  return result;
}

}  // namespace kartlo
