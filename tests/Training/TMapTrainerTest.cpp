#include "Training/TMapTrainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

TRowMatrix Rows(std::size_t rows, int columns) {
  TSeededRandom random(12);
  TRowMatrix m(columns);
  std::vector<double> row(static_cast<std::size_t>(columns));
  for (std::size_t r = 0; r < rows; ++r) {
    for (double& x : row) x = random.Uniform();
    m.AppendRows(row.data(), 1);
  }
  return m;
}

// The seed decides the random start and the online row orders; everything else is fixed by
// the settings; the thread count changes nothing.
TEST(TMapTrainer, TheSeedAndSettingsDecideTheMap) {
  const TRowMatrix rows = Rows(400, 3);
  const TMapGrid grid({5, 4});
  struct Case {
    TTrainingSettings::Mode mode;
    TTrainingSettings::Init init;
    bool seedMatters;
  };
  const Case cases[] = {
      {TTrainingSettings::Mode::Batch, TTrainingSettings::Init::Linear, false},
      {TTrainingSettings::Mode::Batch, TTrainingSettings::Init::Random, true},
      {TTrainingSettings::Mode::Online, TTrainingSettings::Init::Linear, true},
      {TTrainingSettings::Mode::Online, TTrainingSettings::Init::Random, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << static_cast<int>(c.init));
    TTrainingSettings settings;
    settings.mode = c.mode;
    settings.init = c.init;
    settings.epochs = 3;
    settings.radius = {2, 1};
    settings.seed = 5;
    const std::vector<double> first = TMapTrainer::Train(rows, grid, settings);
    EXPECT_EQ(first.size(), 60U);
    settings.threads = 3;
    EXPECT_EQ(TMapTrainer::Train(rows, grid, settings), first);
    settings.seed = 6;
    EXPECT_EQ(TMapTrainer::Train(rows, grid, settings) != first, c.seedMatters);
  }
}

// Rows of which none has a best node make no map: training throws in both modes (the
// Python module's train raises it), however many threads, while a single usable row trains.
TEST(TMapTrainer, NoRowPlacedIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TMapGrid grid({3, 2});
  for (auto mode : {TTrainingSettings::Mode::Batch, TTrainingSettings::Mode::Online}) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << threads);
      TTrainingSettings settings;
      settings.mode = mode;
      settings.threads = threads;
      settings.chunkRows = 2;
      TRowMatrix rows(2);
      const double values[] = {nan, nan, 1e300, -1e300, nan, nan, -1e300, 1e300, nan, nan};
      rows.AppendRows(values, 5);
      EXPECT_THROW(TMapTrainer::Train(rows, grid, settings), TNoRowPlaced);
      const double usable[] = {nan, 2};
      rows.AppendRows(usable, 1);
      EXPECT_EQ(TMapTrainer::Train(rows, grid, settings).size(), 12U);
    }
  }
}

}  // namespace
}  // namespace kartlo
