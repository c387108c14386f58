/*
 * Chooses the starting weights and hands them to the batch or online trainer. Only initialisation
 * and batch training get the process group. The one-argument-shorter overload delegates with the
 * single-process group.
 */
#include "TMapTrainer.h"

#include "KQmessage/Assert.h"
#include "TBatchTrainer.h"
#include "TMapInitialiser.h"
#include "TOnlineTrainer.h"
#include "TSeededRandom.h"

namespace kartlo {

std::vector<double> TMapTrainer::Train(const TRowMatrix& rows, const TMapGrid& grid,
                                       const TTrainingSettings& settings,
                                       const TTrainingObserver& observer) {
  return Train(rows, grid, settings, observer, TSingleProcess::Instance());
}

std::vector<double> TMapTrainer::Train(const TRowMatrix& rows, const TMapGrid& grid,
                                       const TTrainingSettings& settings,
                                       const TTrainingObserver& observer, TProcessGroup& group) {
  KARTLO_ASSERT(rows.Columns() > 0);
  // The online trainer takes no group, so it may run only in a group of one process.
  KARTLO_ASSERT(settings.mode == TTrainingSettings::Mode::Batch || group.Size() == 1);
  // Built before any draws, so random initialisation takes the first values and the online
  // shuffles take what follows.
  TSeededRandom random(settings.seed);
  KARTLO_ASSERT(settings.start.empty() ||
                settings.start.size() == static_cast<std::size_t>(grid.Nodes()) *
                                             static_cast<std::size_t>(rows.Columns()));
  // Given start weights are copied and override init; the size assertion above ensures they match
  // the grid and columns.
  std::vector<double> weights =
      !settings.start.empty() ? settings.start
      : settings.init == TTrainingSettings::Init::Random
          ? TMapInitialiser::Random(rows, grid, random, group)
          : TMapInitialiser::Linear(rows, grid, settings.threads, settings.chunkRows, group);
  if (settings.mode == TTrainingSettings::Mode::Batch) {
    TBatchTrainer trainer(rows, grid, settings.neighbourhood, settings.threads,
                          settings.chunkRows, group);
    // Both trainers update weights in place, and that vector is what Train returns.
    trainer.Train(weights, settings.epochs, settings.radius, observer);
  } else {
    TOnlineTrainer trainer(rows, grid, settings.neighbourhood, settings.threads,
                           settings.chunkRows);
    trainer.Train(weights, settings.epochs, settings.radius, settings.rate, random, observer);
  }
  return weights;
}

}  // namespace kartlo
