/*
 * Runs one pass of a row matrix against a map's weights, chunk by chunk. SumChunk finds each row's
 * best node with a single-threaded exact search, and for topographic passes its second-best node
 * as well. Rows that search leaves without a winner go to a plain scan over the nodes, and every
 * row is then added to the chunk's TNodeSums. The two SumChunks overloads hand whole chunks to
 * threads, each with its own Scratch. One adds the chunk sums to a double total in chunk order;
 * the other adds them to per-thread fixed-point partials in any order.
 */
#include "TRowPass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KQmessage/Assert.h"
#include "TOrderedChunks.h"

namespace kartlo {

namespace {

// Clamps negative counts to 0, so the size_t products used as pointer offsets never wrap.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// The pass shares its chunks among threads of its own; each search call stays on the thread
// that makes it.
std::optional<TBestNodeSearch> OneThreadSearch(bool wanted, int inputs, int nodes,
                                               const double* weights) {
  if (!wanted) return std::nullopt;
  std::optional<TBestNodeSearch> search(std::in_place, inputs, nodes, weights);
  // A single thread per search, because SumChunks already spreads whole chunks over threads and
  // each thread calls the search for its own chunk.
  search->UseThreads(1);
  return search;
}

std::optional<TBestTwoSearch> OneThreadBestTwo(bool wanted, const TMapGrid& grid, int inputs,
                                               const double* weights) {
  if (!wanted) return std::nullopt;
  std::optional<TBestTwoSearch> search(std::in_place, grid, inputs, weights);
  search->UseThreads(1);
  return search;
}

}  // namespace

TRowPass::TRowPass(const TRowMatrix& rows, const TMapGrid& grid, const double* weights,
                   std::size_t chunkRows, bool measure, bool topographic)
    : rows_(rows),
      grid_(grid),
      weights_(weights),
      chunkRows_(chunkRows),
      measure_(measure),
      topographic_(topographic),
      inputs_(rows.Columns()),
      search_(OneThreadSearch(!topographic, rows.Columns(), grid.Nodes(), weights)),
      bestTwo_(OneThreadBestTwo(topographic, grid, rows.Columns(), weights)) {
  // A chunk size of 0 would divide by zero in FirstChunk and EndChunk.
  KARTLO_ASSERT(chunkRows_ > 0);
}

TRowPass::Scratch TRowPass::MakeScratch(const TRowMatrix& rows, const TMapGrid& grid,
                                        bool withSums, std::size_t chunkRows) {
  // Only `best` is reserved; SumChunk resizes whichever of best and bestTwo the pass uses, chunk
  // by chunk.
  Scratch scratch{MakeSums(rows, grid, withSums), {}, {}};
  scratch.best.reserve(chunkRows);
  return scratch;
}

TNodeSums TRowPass::MakeSums(const TRowMatrix& rows, const TMapGrid& grid, bool withSums) {
  return TNodeSums(grid.Nodes(), rows.Columns(), rows.HasMissing(), withSums);
}

// Chunk numbers are absolute: with 4096 rows per chunk and a matrix whose first row is 10000,
// FirstChunk is 10000 / 4096 = 2.
std::size_t TRowPass::FirstChunk() const { return rows_.FirstRow() / chunkRows_; }

std::size_t TRowPass::EndChunk() const {
  if (rows_.Rows() == 0) return FirstChunk();
  // One past the chunk of the last row: rows 10000…12287 end in chunk 12287 / 4096 = 2, so
  // EndChunk is 3.
  return (rows_.FirstRow() + rows_.Rows() - 1) / chunkRows_ + 1;
}

double TRowPass::SquaredDistance(const double* row, int node) const {
  const double* w = weights_ + Size(node) * Size(inputs_);
  double sum = 0.0;
  for (int j = 0; j < inputs_; ++j) {
    // Missing values are skipped, so a row with gaps is compared on its present columns only,
    // always summed in column order.
    if (std::isnan(row[j])) continue;
    const double diff = row[j] - w[j];
    sum = sum + diff * diff;
  }
  return sum;
}

int TRowPass::PlainBestNode(const double* row, int except) const {
  bool present = false;
  // With no present value every node's distance would be 0 and node 0 would win, so such a row is
  // reported as unplaced instead.
  for (int j = 0; j < inputs_ && !present; ++j) present = !std::isnan(row[j]);
  if (!present) return -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  int best = -1;
  for (int node = 0; node < grid_.Nodes(); ++node) {
    if (node == except) continue;
    const double sum = SquaredDistance(row, node);
    // The strict < keeps the lowest node among equal distances, and an infinite or NaN sum never
    // wins, so -1 comes back when every distance overflows.
    if (sum < bestDistance) {
      bestDistance = sum;
      best = node;
    }
  }
  return best;
}

void TRowPass::SumChunk(std::size_t chunk, Scratch& scratch) const {
  scratch.sums.Clear();
  const std::size_t first = rows_.FirstRow();
  // The chunk's absolute row range is clipped to the rows this matrix holds; a chunk outside them
  // returns with its sums cleared and empty.
  const std::size_t from = std::max(chunk * chunkRows_, first);
  const std::size_t to = std::min((chunk + 1) * chunkRows_, first + rows_.Rows());
  if (from >= to) return;
  const std::size_t count = to - from;
  if (topographic_) {
    scratch.bestTwo.resize(count);
    bestTwo_->FindAll(rows_.Row(from - first), count, Size(inputs_), scratch.bestTwo.data());
  } else {
    scratch.best.resize(count);
    search_->FindAll(rows_.Row(from - first), count, Size(inputs_), scratch.best.data());
  }
  for (std::size_t k = 0; k < count; ++k) {
    const double* row = rows_.Row(from - first + k);
    int best = topographic_ ? scratch.bestTwo[k].best : scratch.best[k];
    int second = topographic_ ? scratch.bestTwo[k].second : -1;
    // No winner in the exact search: the row misses values, or every distance overflows.
    if (best < 0) {
      best = PlainBestNode(row);
      // The second-best node is searched with the best one passed as `except`, so the two always
      // differ.
      if (topographic_ && best >= 0) second = PlainBestNode(row, best);
    }
    if (best < 0) {
      // Rows that cannot be placed are counted, but add nothing to any node.
      scratch.sums.AddUnplaced();
      continue;
    }
    // The distance is recomputed over present values only when measuring; otherwise 0 goes into
    // the sums.
    scratch.sums.AddRow(best, row, measure_ ? SquaredDistance(row, best) : 0.0);
    // An error counts only when a second node exists and is not adjacent to the best; with a
    // single node, second stays -1 and no error is counted.
    if (topographic_ && second >= 0 && !grid_.Adjacent(best, second))
      scratch.sums.AddTopographicError();
  }
}

void TRowPass::SumChunks(std::size_t first, std::size_t end, int threads, TNodeSums& total,
                         std::vector<Scratch>& scratch,
                         const std::function<void(std::size_t)>& done) const {
  KARTLO_ASSERT(!scratch.empty());
  // Each thread index t picks scratch[t], so the thread count is capped by the number of Scratch
  // objects and is at least 1.
  const int usable = std::min(std::max(threads, 1), static_cast<int>(scratch.size()));
  // The first callback sums a chunk into its thread's Scratch. The second adds that chunk into
  // `total` in chunk order, so the double additions are the same however the chunks were shared
  // out.
  RunChunksInOrder(
      first, end, usable, [&](int t, std::size_t chunk) { SumChunk(chunk, scratch[Size(t)]); },
      [&](int t, std::size_t chunk) {
        const TNodeSums& sums = scratch[Size(t)].sums;
        total.Add(sums);
        if (done) {
          // Placed plus unplaced is the number of rows of that chunk this matrix holds.
          done(static_cast<std::size_t>(sums.Placed() + sums.Unplaced()));
        }
        (void)chunk;
      });
}

void TRowPass::SumChunks(std::size_t first, std::size_t end, int threads,
                         std::vector<Scratch>& scratch, std::vector<TPassTotal>& partials,
                         const std::function<void(std::size_t)>& done) const {
  KARTLO_ASSERT(!scratch.empty() && partials.size() >= scratch.size());
  const int usable = std::min(std::max(threads, 1), static_cast<int>(scratch.size()));
  // The partials are cleared here, so totals from an earlier pass never carry into this one.
  for (TPassTotal& partial : partials) partial.Clear();
  RunChunksInAnyOrder(
      first, end, usable,
      [&](int t, std::size_t chunk) {
        SumChunk(chunk, scratch[Size(t)]);
        // Each worker adds only into its own partial, so no partial is shared between threads, and
        // fixed-point addition makes the order of chunks irrelevant.
        partials[Size(t)].Add(scratch[Size(t)].sums);
      },
      [&](int t, std::size_t) {
        const TNodeSums& sums = scratch[Size(t)].sums;
        // done is called from the second callback, which the header describes as one call at a
        // time.
        if (done) done(static_cast<std::size_t>(sums.Placed() + sums.Unplaced()));
      });
}

}  // namespace kartlo
