#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "TEpochReport.h"
#include "TGridNeighbourhood.h"
#include "TLinearSchedule.h"
#include "../Grid/TMapGrid.h"
#include "TRowPass.h"
#include "TSeededRandom.h"

namespace kartlo {

/// Online training of a map, the classic rule: one row at a time, its best node b found on
/// the map as it is at that step, then every node a moved towards the row,
///
///   w_a ← w_a + (α·h(a, b))·(x − w_a)   value by value, over the row's present values,
///
/// α the learning rate and h the neighbourhood weight (TGridNeighbourhood::Weight, at the
/// step's radius) of the step; every node is updated, those with weight 0 too. Step t of
/// T = epochs × rows has radius radius.At(t, T) and rate rate.At(t, T). Each epoch takes the
/// rows in an order of its own: a Fisher–Yates shuffle of the previous epoch's order (row
/// numbers at first), swapping position i, from the last down to 1, with position
/// random.Below(i + 1). The best node is the plain scan's: squared distances summed over the
/// present values in column order, the lowest node among equals; a row without one (no
/// present value, or every distance overflowing) moves nothing.
///
/// The steps run on one thread, their distances and updates spread over the vector units;
/// measurements after an epoch run on `threads` threads.
class TOnlineTrainer {
 public:
  TOnlineTrainer(const TRowMatrix& rows, const TMapGrid& grid, TNeighbourhoodKind kind,
                 int threads, std::size_t chunkRows = TRowPass::kDefaultChunkRows);

  /// `epochs` epochs from `weights` (Nodes() × Columns(), node after node), the row orders
  /// drawn from `random`. Throws TNoRowPlaced when the first epoch places no row.
  void Train(std::vector<double>& weights, int epochs, const TLinearSchedule& radius,
             const TLinearSchedule& rate, TSeededRandom& random,
             const TTrainingObserver& observer = {});

 private:
  /// Whether row `x` has a value.
  bool Present(const double* x) const;
  /// The neighbourhood weights times `rate` for the nodes around `best`, into coef_.
  void Coefficients(int best, double radius, double rate);
  /// Coefficients on the hexagonal lattice, whose x factors depend on the row.
  void HexagonalCoefficients(int best, double radius, double rate);

  const TRowMatrix& rows_;
  const TMapGrid& grid_;
  TGridNeighbourhood neighbourhood_;
  int threads_;
  std::size_t chunkRows_;
  int inputs_;
  /// Nodes rounded up to a whole number of vectors.
  std::size_t stride_;
  /// Column-major weights: value j of node a at w_[j·stride_ + a] (padding nodes 0).
  std::vector<double> w_;
  std::vector<double> distances_;
  std::vector<double> coef_;
  std::vector<double> expand_;
  std::vector<std::int64_t> squares_;
  std::vector<double> table_;
  /// The bubble: the squared steps along one dimension from the best node.
  std::vector<std::int64_t> lineSquares_;
};

}  // namespace kartlo
