// Training: the case the targets are set for (a 20 x 20 map, 16 inputs, 100,000 rows lying in
// clusters, 10 epochs), batch on one and two threads and online for 1,000,000 steps, both
// from the data in memory (reading excluded); and, once, the plain batch trainer of the tests
// from the same start with the same radii, whose final quantisation error batch training must
// come within 2% of. Counters: qe, the final mean squared quantisation error. ShapeTraining
// trains the same case on every lattice and topology (bench/run-shape.sh gives the ratios).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Training/PlainSom.h"
#include "Training/TMapInitialiser.h"
#include "Training/TMapTrainer.h"
#include "TrainingCase.h"

namespace {

using namespace kartlo;

const TRowMatrix& Rows() {
  static const TRowMatrix rows = bench::ClusteredRows(100000, 16);
  return rows;
}

const TMapGrid& Grid() {
  static const TMapGrid grid({20, 20});
  return grid;
}

TTrainingSettings Settings(TTrainingSettings::Mode mode, int threads) {
  TTrainingSettings settings;
  settings.mode = mode;
  settings.epochs = 10;
  settings.radius = {Grid().DefaultStartRadius(), 1.0};
  settings.threads = threads;
  return settings;
}

void Train(benchmark::State& state, TTrainingSettings::Mode mode) {
  const TTrainingSettings settings = Settings(mode, static_cast<int>(state.range(0)));
  std::vector<double> weights;
  for (auto _ : state) {
    weights = TMapTrainer::Train(Rows(), Grid(), settings);
    benchmark::DoNotOptimize(weights.data());
  }
  state.counters["qe"] = plain::QuantisationError(Rows(), Grid(), weights);
}

void BatchTraining(benchmark::State& state) { Train(state, TTrainingSettings::Mode::Batch); }
void OnlineTraining(benchmark::State& state) { Train(state, TTrainingSettings::Mode::Online); }

void PlainBatchTraining(benchmark::State& state) {
  const TTrainingSettings settings = Settings(TTrainingSettings::Mode::Batch, 1);
  const std::vector<double> start = TMapInitialiser::Linear(Rows(), Grid(), 1, settings.chunkRows);
  std::vector<double> weights;
  for (auto _ : state) {
    weights = start;
    plain::Batch(Rows(), Grid(), settings.neighbourhood, weights, settings.epochs, settings.radius);
    benchmark::DoNotOptimize(weights.data());
  }
  state.counters["qe"] = plain::QuantisationError(Rows(), Grid(), weights);
}

// The shape of a map against the rectangular flat one of the same size, on one thread:
// arguments lattice (0 rectangular, 1 hexagonal), topology (0 flat, 1 toroidal), mode
// (0 batch, 1 online) and neighbourhood (0 Gaussian, 1 bubble).
void ShapeTraining(benchmark::State& state) {
  const TMapGrid grid({20, 20}, state.range(0) ? TLattice::Hexagonal : TLattice::Rectangular,
                      state.range(1) ? TTopology::Toroidal : TTopology::Flat);
  TTrainingSettings settings =
      Settings(state.range(2) ? TTrainingSettings::Mode::Online : TTrainingSettings::Mode::Batch, 1);
  settings.neighbourhood = state.range(3) ? TNeighbourhoodKind::Bubble : TNeighbourhoodKind::Gaussian;
  std::vector<double> weights;
  for (auto _ : state) {
    weights = TMapTrainer::Train(Rows(), grid, settings);
    benchmark::DoNotOptimize(weights.data());
  }
}

// The least time of the repetitions: on a shared machine, other work only ever adds to a run's
// time, so the least is the closest to what the shape itself costs.
double Least(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(ShapeTraining)
    ->ArgNames({"hexagonal", "toroidal", "online", "bubble"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}})
    ->ComputeStatistics("min", Least)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BatchTraining)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OnlineTraining)->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainBatchTraining)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
