#pragma once

#include <cstddef>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "../Parallel/TProcessGroup.h"

namespace kartlo {

/// The mean of a data set's rows and its first principal directions, computed the same way
/// on every machine and for any thread count.
///
/// Column j's mean is the sum of its present values over the count of them (0 for a column
/// without any). Every sum over rows runs in fixed chunks of rows (see TRowPass), each chunk
/// from 0 in row order; the chunk sums are added in fixed point (TFixedPoint, the counts as
/// integers), in any order and over every process of the group; a mean's sum at the scale of
/// N values of magnitude max |x_j| (TRowScales).
///
/// The covariance C of rows of at most kTableColumns values is formed as a table: C_ij sums
/// (x_i − mean_i)·(x_j − mean_j) over the rows that have both values and divides by the
/// number of those rows (sums at the scale of N values of magnitude 4 · max |x_i| · max |x_j|);
/// C·v sums its products in column order. Wider rows never form it (memory stays the rows'
/// and a few vectors of Columns() values per thread): C is the covariance of the deviations
/// from the means, a missing value's deviation counting as 0, over the number N of rows (the
/// same C where no value is missing), and C·v is Σ_r d_r·(d_r · v) / N, one pass over the
/// rows, the dot products in column order, component i at the scale of N values of magnitude
/// 2·max |x_i| · Σ_j 2·max |x_j|·|v_j|. There a C·v no longer than 1e-12 times C's trace (the
/// squared deviations summed as above, the columns in order) counts as none.
///
/// Each direction comes from power iteration with C, started from the fixed vector
/// v_j = 0.5 + frac((j + 1)·0.6180339887498949), kept orthogonal to the directions before it
/// (subtracted in order), normalised by the root of the sum of its squares in column order;
/// it stops when no component moves by more than 1e-15, or after kIterations. Its sign makes
/// its largest component (the first of equal ones) positive. The deviation along it is the
/// root of the Rayleigh quotient v·Cv (0 when that is not positive); a direction along which
/// nothing varies is all zeros, and so are the ones after it.
struct TPrincipalDirections {
  static constexpr int kIterations = 1000;
  /// The widest rows whose covariance is formed as a table (a few tens of kilobytes per
  /// thread while it is summed).
  static constexpr int kTableColumns = 64;

  std::vector<double> mean;
  /// `count` directions of Columns() values, the direction of largest variance first.
  std::vector<std::vector<double>> directions;
  std::vector<double> deviations;

  /// The mean and the first `count` (at most rows.Columns()) directions of `rows`: of the
  /// rows of every process of `group` (collective), each holding whole chunks.
  static TPrincipalDirections Of(const TRowMatrix& rows, int count, int threads,
                                 std::size_t chunkRows,
                                 TProcessGroup& group = TSingleProcess::Instance());
};

}  // namespace kartlo
