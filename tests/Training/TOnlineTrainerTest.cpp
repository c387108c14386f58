#include "Training/TOnlineTrainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "PlainSom.h"
#include "Training/TMapInitialiser.h"
#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TRowMatrix Rows(std::size_t rows, int columns, std::uint64_t seed, double missing) {
  TSeededRandom random(seed);
  TRowMatrix m(columns);
  std::vector<double> row(static_cast<std::size_t>(columns));
  for (std::size_t r = 0; r < rows; ++r) {
    for (double& x : row) x = random.Uniform() < missing ? kNaN : random.Uniform() * 4 - 2;
    m.AppendRows(row.data(), 1);
  }
  return m;
}

// The vectorised trainer is the classic rule to the bit: the plain one-node-at-a-time
// trainer with the same definitions gives the same weights, on grids whose node counts are
// and are not whole blocks, of one to three dimensions, on every lattice and topology, with rows missing values (and rows
// missing all of them), for both neighbourhoods.
TEST(TOnlineTrainer, SameWeightsAsThePlainClassicRule) {
  struct Case {
    std::vector<int> sizes;
    TNeighbourhoodKind kind;
    double missing;
    TLattice lattice = TLattice::Rectangular;
    TTopology topology = TTopology::Flat;
  };
  const Case cases[] = {
      {{7, 5}, TNeighbourhoodKind::Gaussian, 0.0},
      {{8, 8}, TNeighbourhoodKind::Bubble, 0.0},
      {{40}, TNeighbourhoodKind::Gaussian, 0.0},
      {{3, 4, 5}, TNeighbourhoodKind::Gaussian, 0.3},
      {{6, 6}, TNeighbourhoodKind::Bubble, 0.5},
      {{1}, TNeighbourhoodKind::Gaussian, 0.0},
      {{7, 6}, TNeighbourhoodKind::Gaussian, 0.0, TLattice::Hexagonal},
      {{7, 6}, TNeighbourhoodKind::Bubble, 0.0, TLattice::Hexagonal, TTopology::Toroidal},
      {{5, 8}, TNeighbourhoodKind::Gaussian, 0.3, TLattice::Hexagonal, TTopology::Toroidal},
      {{9, 5}, TNeighbourhoodKind::Bubble, 0.0, TLattice::Rectangular, TTopology::Toroidal},
      {{3, 4, 5}, TNeighbourhoodKind::Gaussian, 0.0, TLattice::Rectangular, TTopology::Toroidal},
      // One row: more x factors than nodes in a block of the hexagonal weights.
      {{70, 1}, TNeighbourhoodKind::Gaussian, 0.0, TLattice::Hexagonal},
      {{33, 2}, TNeighbourhoodKind::Gaussian, 0.0, TLattice::Hexagonal, TTopology::Toroidal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + LatticeName(c.lattice) +
                 TopologyName(c.topology));
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    const TRowMatrix rows = Rows(300, 5, 31, c.missing);
    TSeededRandom init(1);
    const std::vector<double> start = TMapInitialiser::Random(rows, grid, init);
    const TLinearSchedule radius{grid.DefaultStartRadius(), 0.5};
    const TLinearSchedule rate{0.5, 0.01};

    std::vector<double> ours = start;
    TSeededRandom random(99);
    TOnlineTrainer trainer(rows, grid, c.kind, 2);
    trainer.Train(ours, 3, radius, rate, random);

    std::vector<double> reference = start;
    TSeededRandom same(99);
    plain::Online(rows, grid, c.kind, reference, 3, radius, rate, same);
    EXPECT_EQ(ours, reference);
  }
}

TEST(TOnlineTrainer, ReportsEveryEpochWithItsLastRadiusAndRate) {
  const TMapGrid grid({4, 4});
  const TRowMatrix rows = Rows(100, 3, 5, 0.0);
  TSeededRandom init(2);
  std::vector<double> w = TMapInitialiser::Random(rows, grid, init);
  std::vector<TEpochReport> reports;
  TTrainingObserver observer;
  observer.measure = true;
  observer.epochDone = [&](const TEpochReport& r) { reports.push_back(r); };
  TSeededRandom random(4);
  TOnlineTrainer trainer(rows, grid, TNeighbourhoodKind::Gaussian, 1);
  trainer.Train(w, 2, {3, 1}, {0.3, 0.1}, random, observer);
  ASSERT_EQ(reports.size(), 2U);
  EXPECT_EQ(reports[0].radius, TLinearSchedule({3, 1}).At(99, 200));
  EXPECT_EQ(reports[0].rate, TLinearSchedule({0.3, 0.1}).At(99, 200));
  EXPECT_EQ(reports[1].radius, 1.0);
  EXPECT_EQ(reports[1].rate, 0.1);
  const double error = plain::QuantisationError(rows, grid, w);
  EXPECT_NEAR(reports[1].quantisationError, error, 1e-12 * error);
}

}  // namespace
}  // namespace kartlo
