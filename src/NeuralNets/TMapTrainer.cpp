/*
 * Trains a map's weights from rows in one call: it seeds one generator, initialises the weights
 * randomly or linearly, then runs the batch or online trainer over them and returns them.
 */
#include "NeuralNets/TMapTrainer.h"

#include "KQmessage/Assert.h"
#include "NeuralNets/TBatchTrainer.h"
#include "NeuralNets/TMapInitialiser.h"
#include "NeuralNets/TOnlineTrainer.h"
#include "NeuralNets/TSeededRandom.h"

namespace kartlo {

std::vector<double> TMapTrainer::Train(const TRowMatrix& rows, const TMapGrid& grid,
                                       const TTrainingSettings& settings,
                                       const TTrainingObserver& observer) {
  KARTLO_ASSERT(rows.Columns() > 0);
  // One generator serves both steps: Linear draws nothing from it, while Random draws first, so
  // the online trainer's shuffles depend on the initialisation as well as the seed.
  TSeededRandom random(settings.seed);
  std::vector<double> weights =
      settings.init == TTrainingSettings::Init::Random
          ? TMapInitialiser::Random(rows, grid, random)
          : TMapInitialiser::Linear(rows, grid, settings.threads, settings.chunkRows);
  if (settings.mode == TTrainingSettings::Mode::Batch) {
    TBatchTrainer trainer(rows, grid, settings.neighbourhood, settings.threads,
                          settings.chunkRows);
    trainer.Train(weights, settings.epochs, settings.radius, observer);
  } else {
    TOnlineTrainer trainer(rows, grid, settings.neighbourhood, settings.threads,
                           settings.chunkRows);
    trainer.Train(weights, settings.epochs, settings.radius, settings.rate, random, observer);
  }
  return weights;
}

}  // namespace kartlo
