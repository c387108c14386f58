#include "Training/TBatchTrainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PlainSom.h"
#include "Training/TMapInitialiser.h"
#include "Training/TMapTrainer.h"
#include "Training/TSeededRandom.h"
#include "Parallel/WholeChunks.h"
#include "Support/TThreadGroup.h"

namespace kartlo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Rows around `clusters` centres in [0, 1)^columns; a share `missing` of the values missing.
TRowMatrix Clusters(std::size_t rows, int columns, int clusters, std::uint64_t seed,
                    double missing = 0) {
  TSeededRandom random(seed);
  const std::size_t n = static_cast<std::size_t>(columns);
  std::vector<double> centres(static_cast<std::size_t>(clusters) * n);
  for (double& c : centres) c = random.Uniform();
  TRowMatrix m(columns);
  std::vector<double> row(n);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t c = random.Below(static_cast<std::uint64_t>(clusters));
    for (std::size_t j = 0; j < n; ++j) {
      const double x = centres[c * n + j] + 0.05 * (random.Uniform() - 0.5);
      row[j] = random.Uniform() < missing ? kNaN : x;
    }
    m.AppendRows(row.data(), 1);
  }
  return m;
}

std::vector<double> Trained(const TRowMatrix& rows, const TMapGrid& grid, TNeighbourhoodKind kind,
                            int threads, int epochs, const TLinearSchedule& radius,
                            std::size_t chunkRows) {
  std::vector<double> w = TMapInitialiser::Linear(rows, grid, threads, chunkRows);
  TBatchTrainer trainer(rows, grid, kind, threads, chunkRows);
  trainer.Train(w, epochs, radius);
  return w;
}

// The trained weights are the same to the bit on 1, 2 and 3 threads, with and without
// missing values, for both neighbourhoods.
TEST(TBatchTrainer, SameMapForAnyThreadCount) {
  const TMapGrid rectangular({6, 5});
  const TMapGrid hexagonal({6, 5}, TLattice::Hexagonal);
  const TMapGrid torus({5, 6}, TLattice::Hexagonal, TTopology::Toroidal);
  for (const TMapGrid* shape : {&rectangular, &hexagonal, &torus})
  for (double missing : {0.0, 0.15}) {
    const TMapGrid& grid = *shape;
    const TRowMatrix rows = Clusters(5000, 5, 8, 17, missing);
    for (TNeighbourhoodKind kind : {TNeighbourhoodKind::Gaussian, TNeighbourhoodKind::Bubble}) {
      SCOPED_TRACE(testing::Message() << missing << " " << static_cast<int>(kind));
      const std::vector<double> one = Trained(rows, grid, kind, 1, 5, {3, 1}, 300);
      EXPECT_EQ(Trained(rows, grid, kind, 2, 5, {3, 1}, 300), one);
      EXPECT_EQ(Trained(rows, grid, kind, 3, 5, {3, 1}, 300), one);
    }
  }
}

// Against the plain batch trainer from the same start and with the same radii: the final
// mean squared quantisation error within 2% (the maps differ only by the order of their sums,
// so in fact far closer).
TEST(TBatchTrainer, QuantisationErrorWithinTwoPercentOfThePlainTrainer) {
  struct Case {
    std::vector<int> sizes;
    TNeighbourhoodKind kind;
    double missing;
    TLattice lattice = TLattice::Rectangular;
    TTopology topology = TTopology::Flat;
  };
  const Case cases[] = {
      {{10, 10}, TNeighbourhoodKind::Gaussian, 0.0},
      {{8, 12}, TNeighbourhoodKind::Bubble, 0.0},
      {{5, 4, 3}, TNeighbourhoodKind::Gaussian, 0.0},
      {{10, 10}, TNeighbourhoodKind::Gaussian, 0.1},
      {{9, 8}, TNeighbourhoodKind::Gaussian, 0.0, TLattice::Hexagonal},
      {{9, 8}, TNeighbourhoodKind::Bubble, 0.0, TLattice::Hexagonal, TTopology::Toroidal},
      {{6, 5, 4}, TNeighbourhoodKind::Gaussian, 0.1, TLattice::Rectangular, TTopology::Toroidal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + LatticeName(c.lattice) +
                 TopologyName(c.topology));
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    const TRowMatrix rows = Clusters(3000, 8, 12, 23, c.missing);
    const TLinearSchedule radius{grid.DefaultStartRadius(), 1};
    const std::vector<double> start = TMapInitialiser::Linear(rows, grid, 1, 4096);
    std::vector<double> ours = start;
    TBatchTrainer trainer(rows, grid, c.kind, 2);
    trainer.Train(ours, 10, radius);
    std::vector<double> plainWeights = start;
    plain::Batch(rows, grid, c.kind, plainWeights, 10, radius);
    const double plainError = plain::QuantisationError(rows, grid, plainWeights);
    const double error = plain::QuantisationError(rows, grid, ours);
    EXPECT_NEAR(error, plainError, 0.02 * plainError);
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], plainWeights[i], 1e-9) << i;
  }
}

// One epoch at a fixed radius from a given map, on every lattice and topology, equals the plain
// update (every row's best node, then the weighted means with the kernel evaluated on the
// distances between positions) within 1e-12 relative.
TEST(TBatchTrainer, OneEpochFromAGivenMapIsThePlainUpdate) {
  struct Case {
    std::vector<int> sizes;
    TLattice lattice;
    TTopology topology;
    TNeighbourhoodKind kind;
    double radius;
  };
  const TLattice rect = TLattice::Rectangular, hexa = TLattice::Hexagonal;
  const TTopology flat = TTopology::Flat, torus = TTopology::Toroidal;
  const TNeighbourhoodKind gauss = TNeighbourhoodKind::Gaussian, bubble = TNeighbourhoodKind::Bubble;
  const Case cases[] = {
      {{12, 10}, hexa, flat, gauss, 2.5},   {{12, 10}, hexa, flat, bubble, 2.0},
      {{12, 10}, hexa, torus, gauss, 3.0},  {{11, 10}, hexa, torus, bubble, 2.6},
      {{12, 9}, rect, torus, gauss, 2.5},   {{12, 9}, rect, torus, bubble, 3.0},
      {{5, 4, 3}, rect, torus, gauss, 1.5}, {{3, 2}, hexa, torus, gauss, 4.0},
  };
  const TRowMatrix rows = Clusters(2000, 6, 9, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + LatticeName(c.lattice) +
                 TopologyName(c.topology) + " " + std::to_string(c.radius));
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    TSeededRandom random(7);
    const std::vector<double> start = TMapInitialiser::Random(rows, grid, random);
    std::vector<double> ours = start;
    TBatchTrainer trainer(rows, grid, c.kind, 2, 300);
    trainer.Train(ours, 1, {c.radius, c.radius});
    std::vector<double> reference = start;
    plain::Batch(rows, grid, c.kind, reference, 1, {c.radius, c.radius});
    for (std::size_t i = 0; i < ours.size(); ++i)
      ASSERT_NEAR(ours[i], reference[i], 1e-12 * std::fabs(reference[i])) << i;
  }
}

// A node whose neighbourhood reaches no row keeps its weights; a row without values takes no
// part and is counted.
TEST(TBatchTrainer, NodesOutOfReachKeepTheirWeightsAndEmptyRowsAreLeftOut) {
  const TMapGrid grid({5});
  TRowMatrix rows(1);
  const double values[] = {0.0, 0.1, kNaN};
  rows.AppendRows(values, 3);
  std::vector<double> w = {0, 1, 2, 3, 4};
  TBatchTrainer trainer(rows, grid, TNeighbourhoodKind::Bubble, 1);
  std::vector<TEpochReport> reports;
  TTrainingObserver observer;
  observer.measure = true;
  observer.epochDone = [&](const TEpochReport& r) { reports.push_back(r); };
  trainer.Train(w, 1, {1, 1}, observer);
  // Both rows go to node 0; nodes 0 and 1 are within the radius, the others not.
  EXPECT_EQ(w, (std::vector<double>{0.05, 0.05, 2, 3, 4}));
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].unplaced, 1);
  EXPECT_EQ(reports[0].epoch, 1);
  EXPECT_DOUBLE_EQ(reports[0].quantisationError, (0.05 * 0.05 + 0.05 * 0.05) / 2);
}

// Each report measures the map its epoch made: the last one's error is the trained map's.
TEST(TBatchTrainer, ReportsMeasureTheMapAfterEachEpoch) {
  const TMapGrid grid({4, 4});
  const TRowMatrix rows = Clusters(500, 3, 5, 3);
  std::vector<double> w = TMapInitialiser::Linear(rows, grid, 1, 4096);
  std::vector<TEpochReport> reports;
  TTrainingObserver observer;
  observer.measure = true;
  observer.topographic = true;
  observer.epochDone = [&](const TEpochReport& r) { reports.push_back(r); };
  std::vector<double> progress;
  observer.progress = [&](double f, int) { progress.push_back(f); };
  TBatchTrainer trainer(rows, grid, TNeighbourhoodKind::Gaussian, 2, 128);
  trainer.Train(w, 4, {2, 1}, observer);
  ASSERT_EQ(reports.size(), 4U);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(reports[static_cast<std::size_t>(e)].epoch, e + 1);
    EXPECT_EQ(reports[static_cast<std::size_t>(e)].radius, 2 - e / 3.0);
    EXPECT_TRUE(reports[static_cast<std::size_t>(e)].topographic);
  }
  // Summed in chunks rather than straight through: equal up to rounding.
  const double error = plain::QuantisationError(rows, grid, w);
  EXPECT_NEAR(reports.back().quantisationError, error, 1e-12 * error);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  for (std::size_t k = 1; k < progress.size(); ++k) EXPECT_GE(progress[k], progress[k - 1]);
}

/// What one process of a training run gets: the weights and the epochs' measurements.
struct TrainedMap {
  std::vector<double> weights;
  std::vector<double> errors;  ///< per epoch: quantisation error, topographic error, unplaced
};

/// The map `processes` processes (threads) train together, each holding the rows up to the
/// next of `cuts` (fractions of the rows), whole chunks made of them as kartlo-train does.
TrainedMap TrainOnProcesses(const TRowMatrix& all, const TMapGrid& grid,
                         const TTrainingSettings& settings, const std::vector<double>& cuts) {
  const int processes = static_cast<int>(cuts.size()) + 1;
  testsupport::TThreadGroup group(processes);
  const std::vector<TrainedMap> results = group.Run<TrainedMap>([&](TProcessGroup& members) {
    const std::size_t rank = static_cast<std::size_t>(members.Rank());
    const auto at = [&](std::size_t k) {
      if (k == 0) return std::size_t{0};
      if (k > cuts.size()) return all.Rows();
      return static_cast<std::size_t>(cuts[k - 1] * static_cast<double>(all.Rows()));
    };
    TRowMatrix rows(all.Columns());
    for (std::size_t r = at(rank); r < at(rank + 1); ++r) rows.AppendRows(all.Row(r), 1);
    GatherWholeChunks(rows, settings.chunkRows, members);
    TrainedMap trained;
    TTrainingObserver observer;
    observer.measure = true;
    observer.topographic = true;
    observer.epochDone = [&](const TEpochReport& e) {
      trained.errors.push_back(e.quantisationError);
      trained.errors.push_back(e.topographicError);
      trained.errors.push_back(static_cast<double>(e.unplaced));
    };
    trained.weights = TMapTrainer::Train(rows, grid, settings, observer, members);
    return trained;
  });
  for (const TrainedMap& other : results) {
    EXPECT_EQ(other.weights, results[0].weights);
    EXPECT_EQ(other.errors, results[0].errors);
  }
  return results[0];
}

// Processes that each hold a part of the rows train the same map, to the bit, as one process
// holding them all, whatever the split (cuts inside chunks, a process without rows), with
// and without missing values, for both starts and both neighbourhoods; and so are the
// measurements of every epoch.
TEST(TBatchTrainer, SameMapForAnyNumberOfProcesses) {
  const TMapGrid grid({6, 5});
  for (double missing : {0.0, 0.1}) {
    TRowMatrix rows = Clusters(4000, 5, 8, 29, missing);
    const double empty[] = {kNaN, kNaN, kNaN, kNaN, kNaN};
    rows.AppendRows(empty, 1);
    for (auto init : {TTrainingSettings::Init::Linear, TTrainingSettings::Init::Random}) {
      for (auto kind : {TNeighbourhoodKind::Gaussian, TNeighbourhoodKind::Bubble}) {
        SCOPED_TRACE(testing::Message() << missing << " " << static_cast<int>(init) << " "
                                        << static_cast<int>(kind));
        TTrainingSettings settings;
        settings.init = init;
        settings.neighbourhood = kind;
        settings.epochs = 4;
        settings.radius = {3, 1};
        settings.chunkRows = 300;
        settings.threads = 2;
        const TrainedMap one = TrainOnProcesses(rows, grid, settings, {});
        ASSERT_EQ(one.errors.size(), 12U);
        EXPECT_EQ(one.errors.back(), 1.0);  // the row without values
        EXPECT_EQ(TrainOnProcesses(rows, grid, settings, {0.37}).weights, one.weights);
        const TrainedMap three = TrainOnProcesses(rows, grid, settings, {0.1, 0.1, 0.8});
        EXPECT_EQ(three.weights, one.weights);
        EXPECT_EQ(three.errors, one.errors);
        // And the library's single-process call gives them too.
        settings.threads = 3;
        EXPECT_EQ(TMapTrainer::Train(rows, grid, settings), one.weights);
      }
    }
  }
}

}  // namespace
}  // namespace kartlo
