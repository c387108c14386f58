#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DataObject/TRowMatrix.h"
#include "Parallel/TProcessGroup.h"
#include "TEpochReport.h"
#include "TGridNeighbourhood.h"
#include "TLinearSchedule.h"
#include "Grid/TMapGrid.h"
#include "TRowPass.h"

namespace kartlo {

/// How a map is trained.
struct TTrainingSettings {
  enum class Mode { Batch, Online };
  enum class Init { Linear, Random };

  Mode mode = Mode::Batch;
  Init init = Init::Linear;
  TNeighbourhoodKind neighbourhood = TNeighbourhoodKind::Gaussian;
  int epochs = 10;
  /// The neighbourhood radius over the epochs (batch) or steps (online).
  TLinearSchedule radius{1.0, 1.0};
  /// The learning rate over the steps (online only).
  TLinearSchedule rate{0.05, 0.01};
  /// Seeds the random initialisation and the online row orders (one stream, in that order).
  std::uint64_t seed = 1;
  int threads = 1;
  /// The weights to start from (node after node, the grid's nodes × the rows' columns) in
  /// place of `init`; empty to initialise by `init`.
  std::vector<double> start;
  /// Rows per chunk of every sum over rows; the map depends on it (the thread count does not).
  std::size_t chunkRows = TRowPass::kDefaultChunkRows;
};

/// Trains a map on rows: initialisation (TMapInitialiser), then batch (TBatchTrainer) or
/// online (TOnlineTrainer) training.
class TMapTrainer {
 public:
  /// The trained weights, Nodes() × Columns(), node after node. `rows` needs a column.
  static std::vector<double> Train(const TRowMatrix& rows, const TMapGrid& grid,
                                   const TTrainingSettings& settings,
                                   const TTrainingObserver& observer = {});
  /// The same, on the rows of every process of `group` (collective: every process calls it
  /// with its own rows, whole chunks of them (GatherWholeChunks), and the same grid and
  /// settings, and gets the same weights). The observer's `measure` and `topographic` must
  /// be the same in every process. Online training needs every row in one process: a group
  /// of one.
  static std::vector<double> Train(const TRowMatrix& rows, const TMapGrid& grid,
                                   const TTrainingSettings& settings,
                                   const TTrainingObserver& observer, TProcessGroup& group);
};

}  // namespace kartlo
