#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "../Parallel/TProcessGroup.h"
#include "TEpochReport.h"
#include "TGridNeighbourhood.h"
#include "TLinearSchedule.h"
#include "../Grid/TMapGrid.h"
#include "TNodeSums.h"
#include "TPassTotal.h"
#include "TRowPass.h"
#include "TRowScales.h"

namespace kartlo {

/// Batch training of a map. An epoch finds every row's best node with the exact search on
/// the map as the epoch found it (a TRowPass: per-node sums and counts gathered in fixed
/// chunks of rows), then moves every node to the neighbourhood-weighted mean of the rows:
///
///   w_b = Σ_a h(a, b)·S_a / Σ_a h(a, b)·n_a
///
/// S_a being the sum of the rows node a won and n_a their number (per column, over the
/// present values, when rows miss values), both spread over the grid by
/// TGridNeighbourhood::Smooth, and the division made value by value. A node whose
/// denominator is 0 (no row within reach of its neighbourhood) keeps its weights.
///
/// The rows may be shared among the processes of a group, each holding whole chunks of them
/// (see GatherWholeChunks); every process then trains the same map. The sums over rows are
/// chunk sums added in fixed point (TPassTotal) at scales every process agrees on
/// (TRowScales: column j's sums at the scale of N values of magnitude max |x_j|, the squared
/// distances at that of N values of at most Σ_j (max |x_j| + max |w_j|)²), and the totals of
/// the processes are added as integers; the rest has a fixed order (see TRowPass and
/// TGridNeighbourhood). So the map is the same, to the bit, for any number of threads and
/// processes.
class TBatchTrainer {
 public:
  /// Collective when `group` has more than one process: every process makes its trainer
  /// with its own rows and the same other arguments.
  TBatchTrainer(const TRowMatrix& rows, const TMapGrid& grid, TNeighbourhoodKind kind,
                int threads, std::size_t chunkRows = TRowPass::kDefaultChunkRows,
                TProcessGroup& group = TSingleProcess::Instance());

  /// `epochs` epochs from `weights` (Nodes() × Columns(), node after node), epoch e
  /// (from 0) at radius radius.At(e, epochs). Throws TNoRowPlaced, in every process, when
  /// the first epoch places no row of any process.
  void Train(std::vector<double>& weights, int epochs, const TLinearSchedule& radius,
             const TTrainingObserver& observer = {});

  /// The pass of one epoch: the sums of every row (of every process) against `weights`, in
  /// Total(), with the squared distances when `measure` and the topographic errors when
  /// `topographic`; `done(rows)` after each chunk of this process's rows.
  void Gather(const std::vector<double>& weights, bool measure, bool topographic,
              const std::function<void(std::size_t)>& done = {});
  const TNodeSums& Total() const { return total_; }
  /// Seconds the last Gather spent adding the threads' and the processes' totals together
  /// and turning them into doubles, after WaitSeconds.
  double CombineSeconds() const { return combineSeconds_; }
  /// Seconds the last Gather waited, its own rows searched, for the other processes to
  /// search theirs.
  double WaitSeconds() const { return waitSeconds_; }
  /// The update of one epoch: `weights` become the neighbourhood-weighted means of the
  /// sums in `total` at radius `radius`.
  void Update(const TNodeSums& total, double radius, std::vector<double>& weights);

 private:
  const TRowMatrix& rows_;
  const TMapGrid& grid_;
  TGridNeighbourhood neighbourhood_;
  int threads_;
  std::size_t chunkRows_;
  TProcessGroup& group_;
  TRowScales scales_;
  TNodeSums total_;
  TPassTotal fixedTotal_;
  std::vector<TPassTotal> partials_;
  double combineSeconds_ = 0.0;
  double waitSeconds_ = 0.0;
  std::vector<TRowPass::Scratch> scratch_;
  std::vector<double> numerators_;
  std::vector<double> denominators_;
  std::vector<double> smoothing_;
};

}  // namespace kartlo
