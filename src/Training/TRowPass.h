#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "../DataObject/TRowMatrix.h"
#include "../Search/TBestNodeSearch.h"
#include "../Grid/TMapGrid.h"
#include "../Search/TBestTwoSearch.h"
#include "TNodeSums.h"
#include "TPassTotal.h"

namespace kartlo {

/// One pass of a data set's rows against a fixed map, the step every epoch of batch
/// training and every measurement of a map's errors is made of: each row's best node by the
/// exact search (of equal distances the lowest node wins), its squared distance, and on
/// request whether its second-best node is a grid neighbour of the best, gathered in
/// TNodeSums.
///
/// Rows go in fixed chunks: chunk k holds the rows numbered k·C … (k+1)·C − 1 in the whole
/// data set (absolute numbers, so the boundaries do not depend on how the rows are shared
/// among threads, or among processes that each hold a range of them). A chunk's sums start at
/// 0 and take its rows in row order. A pass's total takes the chunk sums either in chunk
/// order, as doubles from 0 (SumChunks into a TNodeSums), or in fixed point in any order
/// (SumChunks into a TPassTotal, which processes combine). So every sum is the same, to the
/// bit, however the chunks are shared out.
///
/// A row with missing values (NaN) is placed on the values it has: its squared distances
/// are summed over its present values in column order, by a plain scan over the nodes (its
/// second-best node too). The
/// distances of a row without missing values are summed over every column in column order.
class TRowPass {
 public:
  /// Rows per chunk unless told otherwise.
  static constexpr std::size_t kDefaultChunkRows = 4096;

  /// What one thread works in: a chunk's sums and its rows' best nodes.
  struct Scratch {
    TNodeSums sums;
    std::vector<int> best;
    std::vector<TBestTwo> bestTwo;  ///< passes that find second-best nodes
  };

  /// A pass of `rows` against the nodes of `grid` whose weights are `weights` (node after
  /// node, rows.Columns() values each; copied for the search, and read again for distances,
  /// so they must stay as they are while the pass lives). `measure` sums the squared
  /// distances of the rows to their best nodes (otherwise they count as 0);
  /// `topographic` also finds every row's second-best node (TBestTwoSearch, whose best node
  /// is the exact search's).
  TRowPass(const TRowMatrix& rows, const TMapGrid& grid, const double* weights,
           std::size_t chunkRows = kDefaultChunkRows, bool measure = true,
           bool topographic = false);

  /// Scratch for one thread of passes of `rows` over `grid` that gather sums (`withSums`)
  /// or only the tallies; it serves every pass of the same rows and grid.
  static Scratch MakeScratch(const TRowMatrix& rows, const TMapGrid& grid, bool withSums,
                             std::size_t chunkRows = kDefaultChunkRows);
  /// A TNodeSums of such passes' shape, for their total.
  static TNodeSums MakeSums(const TRowMatrix& rows, const TMapGrid& grid, bool withSums);

  std::size_t ChunkRows() const { return chunkRows_; }
  /// The chunks that hold rows of this matrix: [FirstChunk(), EndChunk()).
  std::size_t FirstChunk() const;
  std::size_t EndChunk() const;

  /// The sums of chunk `chunk` (its rows that this matrix holds) in scratch.sums, cleared
  /// first.
  void SumChunk(std::size_t chunk, Scratch& scratch) const;
  /// Sums chunks [first, end) on up to `threads` threads (one Scratch each, scratch.size()
  /// at least min(threads, chunks)) and adds each chunk's sums to `total` in chunk order,
  /// calling done(rows of that chunk) after each.
  void SumChunks(std::size_t first, std::size_t end, int threads, TNodeSums& total,
                 std::vector<Scratch>& scratch,
                 const std::function<void(std::size_t)>& done = {}) const;

  /// Sums chunks [first, end) on up to `threads` threads in fixed point: each chunk's sums
  /// added to the partial total of the thread that summed it (`partials[t]`, one per
  /// Scratch, cleared first), in no fixed order; done(rows of that chunk) after each chunk,
  /// one call at a time. The partial totals, merged (TPassTotal::Merge) in any order, give
  /// the pass's total.
  void SumChunks(std::size_t first, std::size_t end, int threads, std::vector<Scratch>& scratch,
                 std::vector<TPassTotal>& partials,
                 const std::function<void(std::size_t)>& done = {}) const;

  /// The best node of `row` by squared distance over its present values (lowest node among
  /// equals), or -1 when no distance is below infinity; `except` is passed over.
  int PlainBestNode(const double* row, int except = -1) const;
  /// The squared distance of `row` to node `node` over its present values, in column order.
  double SquaredDistance(const double* row, int node) const;

 private:
  const TRowMatrix& rows_;
  const TMapGrid& grid_;
  const double* weights_;
  std::size_t chunkRows_;
  bool measure_;
  bool topographic_;
  int inputs_;
  /// One of the two: the search of passes without second-best nodes, or the one with.
  std::optional<TBestNodeSearch> search_;
  std::optional<TBestTwoSearch> bestTwo_;
};

}  // namespace kartlo
