#include "Training/TRowPass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Training/TNodeSums.h"
#include "Training/TOrderedChunks.h"
#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TRowMatrix RandomRows(std::size_t rows, int columns, std::uint64_t seed, double missing = 0) {
  TSeededRandom random(seed);
  TRowMatrix m(columns);
  std::vector<double> row(static_cast<std::size_t>(columns));
  for (std::size_t r = 0; r < rows; ++r) {
    for (double& x : row) x = random.Uniform() < missing ? kNaN : random.Uniform() * 3 - 1;
    m.AppendRows(row.data(), 1);
  }
  return m;
}

std::vector<double> RandomWeights(int nodes, int columns, std::uint64_t seed) {
  TSeededRandom random(seed);
  std::vector<double> w(static_cast<std::size_t>(nodes * columns));
  for (double& x : w) x = random.Uniform() * 3 - 1;
  return w;
}

/// Everything a pass gathered, for comparing to the bit.
struct Gathered {
  std::vector<double> sums, counts;
  double squaredError;
  long long placed, unplaced, topographic;
  bool operator==(const Gathered&) const = default;
};

Gathered Of(const TNodeSums& s) {
  const std::size_t n = static_cast<std::size_t>(s.Nodes());
  return {std::vector<double>(s.Sums(), s.Sums() + n * static_cast<std::size_t>(s.Inputs())),
          std::vector<double>(s.Counts(), s.Counts() + n * static_cast<std::size_t>(s.CountWidth())),
          s.SquaredError(), s.Placed(), s.Unplaced(), s.TopographicErrors()};
}

Gathered Pass(const TRowMatrix& rows, const TMapGrid& grid, const std::vector<double>& w,
              std::size_t chunkRows, int threads) {
  const TRowPass pass(rows, grid, w.data(), chunkRows, true, true);
  std::vector<TRowPass::Scratch> scratch;
  for (int t = 0; t < threads; ++t)
    scratch.push_back(TRowPass::MakeScratch(rows, grid, true, chunkRows));
  TNodeSums total = TRowPass::MakeSums(rows, grid, true);
  pass.SumChunks(pass.FirstChunk(), pass.EndChunk(), threads, total, scratch);
  return Of(total);
}

TEST(RunChunksInOrder, CommitsEveryChunkInOrderOnAnyNumberOfThreads) {
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> committed;
    std::atomic<int> worked{0};
    RunChunksInOrder(
        5, 105, threads, [&](int t, std::size_t) {
          EXPECT_LT(t, threads);
          ++worked;
        },
        [&](int, std::size_t chunk) { committed.push_back(chunk); });
    EXPECT_EQ(worked, 100);
    ASSERT_EQ(committed.size(), 100U);
    for (std::size_t k = 0; k < committed.size(); ++k) EXPECT_EQ(committed[k], 5 + k);
  }
}

// Chunks 7 and 20 throw; whichever throws first, every chunk below 7 is committed, none from
// 7 on, and chunk 7's exception is the one rethrown. On several threads chunk 6's work lasts
// until chunk 7's has begun and a little longer, so that 7 fails while 6 is still held.
TEST(RunChunksInOrder, TheLowestFailureStopsTheRunAndIsRethrown) {
  const std::vector<std::size_t> below{0, 1, 2, 3, 4, 5, 6};
  for (int threads : {1, 2, 3, 8}) {
    for (int repeat = 0; repeat < 5; ++repeat) {
      SCOPED_TRACE(threads);
      std::vector<std::size_t> committed;
      std::atomic<bool> sevenBegun{false};
      try {
        RunChunksInOrder(
            0, 50, threads,
            [&](int, std::size_t chunk) {
              if (chunk == 6 && threads > 1) {
                while (!sevenBegun) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (chunk == 7) sevenBegun = true;
              if (chunk == 7 || chunk == 20)
                throw std::runtime_error("chunk " + std::to_string(chunk));
            },
            [&](int, std::size_t chunk) { committed.push_back(chunk); });
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 7");
      }
      EXPECT_EQ(committed, below);
    }
  }
}

TEST(RunChunksInOrder, AFailedCommitStopsTheLaterCommits) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> committed;
    EXPECT_THROW(RunChunksInOrder(
                     0, 50, threads, [](int, std::size_t) {},
                     [&](int, std::size_t chunk) {
                       if (chunk == 4) throw std::runtime_error("commit 4");
                       committed.push_back(chunk);
                     }),
                 std::runtime_error);
    EXPECT_EQ(committed, (std::vector<std::size_t>{0, 1, 2, 3}));
  }
}

TEST(TNodeSums, PerColumnCountsLeaveMissingValuesOut) {
  TNodeSums sums(3, 2, true);
  const double a[] = {1.0, kNaN};
  const double b[] = {2.0, 5.0};
  sums.AddRow(1, a, 0.5);
  sums.AddRow(1, b, 0.25);
  sums.AddUnplaced();
  EXPECT_EQ(std::vector<double>(sums.Sums(), sums.Sums() + 6),
            (std::vector<double>{0, 0, 3, 5, 0, 0}));
  EXPECT_EQ(std::vector<double>(sums.Counts(), sums.Counts() + 6),
            (std::vector<double>{0, 0, 2, 1, 0, 0}));
  EXPECT_EQ(sums.SquaredError(), 0.75);
  EXPECT_EQ(sums.Placed(), 2);
  EXPECT_EQ(sums.Unplaced(), 1);

  TNodeSums total(3, 2, true);
  total.Add(sums);
  total.Add(sums);
  EXPECT_EQ(total.Sums()[2], 6.0);
  EXPECT_EQ(total.Counts()[3], 2.0);
  EXPECT_EQ(total.Placed(), 4);
  sums.Clear();
  EXPECT_EQ(Of(sums), Of(TNodeSums(3, 2, true)));
}

// The pass's sums are the same to the bit whatever the number of threads; they do depend on
// the chunk size, which fixes the order of the sums.
TEST(TRowPass, SumsDoNotDependOnTheThreadCount) {
  const TMapGrid grid({7, 5});
  for (double missing : {0.0, 0.2}) {
    SCOPED_TRACE(missing);
    const TRowMatrix rows = RandomRows(3001, 6, 42, missing);
    const std::vector<double> w = RandomWeights(grid.Nodes(), 6, 43);
    const Gathered one = Pass(rows, grid, w, 128, 1);
    EXPECT_EQ(Pass(rows, grid, w, 128, 2), one);
    EXPECT_EQ(Pass(rows, grid, w, 128, 3), one);
    EXPECT_EQ(Pass(rows, grid, w, 128, 7), one);
    EXPECT_EQ(one.placed + one.unplaced, 3001);
  }
}

// Chunk boundaries are absolute row numbers: two matrices holding rows 1000 … 2943 and
// 2944 … 4199 of a data set (split where a chunk of 128 rows starts, though neither starts on
// one) give chunk sums that, added in chunk order, are those of one matrix holding all of
// those rows, as processes that each hold a range of rows would.
TEST(TRowPass, ChunksOfRowsHeldApartCombineToTheWhole) {
  const TMapGrid grid({4, 4});
  const TRowMatrix all = RandomRows(3200, 3, 7, 0.1);
  TRowMatrix whole(3), first(3), second(3);
  whole.AppendRows(all.Row(0), 3200);
  first.AppendRows(all.Row(0), 1944);
  second.AppendRows(all.Row(1944), 1256);
  whole.SetFirstRow(1000);
  first.SetFirstRow(1000);
  second.SetFirstRow(2944);
  const std::vector<double> w = RandomWeights(grid.Nodes(), 3, 8);
  const std::size_t chunk = 128;

  const TRowPass a(first, grid, w.data(), chunk, true, true);
  const TRowPass b(second, grid, w.data(), chunk, true, true);
  EXPECT_EQ(a.FirstChunk(), 7U);
  EXPECT_EQ(a.EndChunk(), 23U);
  EXPECT_EQ(b.FirstChunk(), 23U);
  EXPECT_EQ(b.EndChunk(), 33U);
  TRowPass::Scratch scratch = TRowPass::MakeScratch(whole, grid, true, chunk);
  TNodeSums total = TRowPass::MakeSums(whole, grid, true);
  for (std::size_t k = 7; k < 33; ++k) {
    (k < 23 ? a : b).SumChunk(k, scratch);
    total.Add(scratch.sums);
  }
  EXPECT_EQ(Of(total), Pass(whole, grid, w, chunk, 2));
}

TEST(TRowPass, RowsMissingValuesArePlacedOnTheValuesTheyHave) {
  const TMapGrid grid({3});
  // Nodes (0, 0), (10, 0), (0, 10).
  const std::vector<double> w = {0, 0, 10, 0, 0, 10};
  TRowMatrix rows(2);
  const double values[] = {9, kNaN,  // nearest node 1 by its first value
                           kNaN, 8,  // node 2 by the second
                           kNaN, kNaN,  // nothing to go by
                           1, 1};
  rows.AppendRows(values, 4);
  const TRowPass pass(rows, grid, w.data(), 4, true, true);
  EXPECT_EQ(pass.PlainBestNode(rows.Row(0)), 1);
  EXPECT_EQ(pass.PlainBestNode(rows.Row(1)), 2);
  EXPECT_EQ(pass.PlainBestNode(rows.Row(2)), -1);
  EXPECT_EQ(pass.SquaredDistance(rows.Row(0), 1), 1.0);
  TRowPass::Scratch scratch = TRowPass::MakeScratch(rows, grid, true, 4);
  pass.SumChunk(0, scratch);
  const TNodeSums& s = scratch.sums;
  EXPECT_EQ(s.Placed(), 3);
  EXPECT_EQ(s.Unplaced(), 1);
  EXPECT_EQ(s.SquaredError(), 1.0 + 4.0 + 2.0);
  EXPECT_EQ(std::vector<double>(s.Counts(), s.Counts() + 6), (std::vector<double>{1, 1, 1, 0, 0, 1}));
  EXPECT_EQ(s.Sums()[2], 9.0);
  EXPECT_EQ(s.Sums()[5], 8.0);
  // Second-best nodes, the lower of equals: row 0's is node 0, beside node 1; row 3's node 1,
  // beside node 0; row 1's node 0, two steps from node 2.
  EXPECT_EQ(s.TopographicErrors(), 1);
}

// The topographic errors of a map large enough for the search of best two nodes to skip
// tiles are those of the plain scan: for every row, the best node and the best of the others
// by the lower index among equals (rows with gaps, and rows on a node's weights, which tie).
TEST(TRowPass, TopographicErrorsAreThoseOfThePlainScan) {
  const TMapGrid grid({24, 20});
  const int columns = 5;
  const std::vector<double> w = RandomWeights(grid.Nodes(), columns, 3);
  TRowMatrix rows = RandomRows(3000, columns, 4, 0.02);
  for (int node : {0, 17, 250}) rows.AppendRows(w.data() + node * columns, 1);
  const TRowPass pass(rows, grid, w.data(), 1000, true, true);
  long long expected = 0;
  for (std::size_t r = 0; r < rows.Rows(); ++r) {
    const int best = pass.PlainBestNode(rows.Row(r));
    if (best < 0) continue;
    const int second = pass.PlainBestNode(rows.Row(r), best);
    if (second >= 0 && !grid.Adjacent(best, second)) ++expected;
  }
  ASSERT_GT(expected, 0);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(Pass(rows, grid, w, 1000, threads).topographic, expected);
  }
}

}  // namespace
}  // namespace kartlo
