#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "PlainBestNode.h"

namespace kartlo {

class TWorkerPool;
namespace bestnode {
class TNodeBlocks;
}

/// The best-node search for many rows against one fixed set of nodes, giving exactly
/// PlainBestNode's winner for every row. It keeps a node-major copy of the weights in blocks
/// of eight nodes (one vector lane per node, so each lane adds its terms in input order as
/// the plain loop does), with nodes that lie close together sharing a block. A block is
/// abandoned as soon as none of its partial sums is still at or below the best distance
/// (terms are never negative, so a partial sum above it stays above it; a NaN partial never
/// compares and is dropped, as it could never win), and, on maps where the rows lie near
/// the nodes, whole blocks far from a row are passed over by the triangle inequality. Of
/// equal distances the lowest node wins, whatever order the nodes were summed in. The
/// widest vector unit of the machine is chosen at run time (KARTLO_SIMD may force another);
/// rows are spread over the cores.
///
/// Thread safety, member by member below: the const members (Find, FindAll and the
/// queries) may run on any number of threads at once; the setters, assignment and the
/// destructor must not run while any other member runs on the same search; the static
/// members may run on any thread at any time, but those that read the environment not
/// while another thread changes it (setenv). A search may be used, and destroyed, in a
/// child made by fork(); if its worker threads were started before the fork, the child's
/// FindAll runs on the calling thread alone.
class TBestNodeSearch {
 public:
  /// Vector units; each has the same kernels, built for it.
  enum class Level {
    Scalar = 0,  ///< plain code, on every processor
    Avx2 = 1,    ///< x86-64 with AVX2, FMA, BMI1/2 and F16C
    Avx512 = 2,  ///< x86-64 with AVX-512 F, VL, DQ and BW
    Neon = 3,    ///< ARM64
  };

  /// nMap nodes of nIn components; weight(i, j) is component j of node i, read once here.
  /// Both constructors start at DefaultLevel(), which reads the environment.
  TBestNodeSearch(int nIn, int nMap, const std::function<double(int, int)>& weight);
  /// nMap nodes of nIn components, node i's at nodes[i * nIn] onwards.
  TBestNodeSearch(int nIn, int nMap, const double* nodes);
  /// A move leaves the source an empty search (no inputs, no nodes: Find gives -1 and
  /// FindAll fills -1); moving a search onto itself leaves it as it was. Neither search may
  /// be in use on another thread.
  TBestNodeSearch(TBestNodeSearch&& other) noexcept;
  TBestNodeSearch& operator=(TBestNodeSearch&& other) noexcept;
  /// Stops the worker threads; not while another thread uses this search.
  ~TBestNodeSearch();

  /// Any thread, any time.
  int Inputs() const;
  int Nodes() const;

  /// Every level this machine runs (and this build has), plain code first. Any thread.
  static std::vector<Level> MachineLevels();
  /// The widest of them.
  static Level MachineLevel();
  /// The level a new search runs at: the one the environment variable KARTLO_SIMD names
  /// ("scalar", "avx2", "avx512" or "neon") if this machine runs it, else MachineLevel().
  /// Any other value is ignored, as if the variable were not set. Reads the environment.
  static Level DefaultLevel();
  /// A level's name as KARTLO_SIMD writes it, and back (nullopt for an unknown name).
  static const char* LevelName(Level level);
  static std::optional<Level> LevelNamed(std::string_view name);
  /// The level in use: DefaultLevel() unless UseLevel changed it. Any thread.
  Level GetLevel() const { return level_; }
  /// Runs the search at `level`; false (and nothing changed) when the machine lacks it.
  /// Not while another thread uses this search.
  bool UseLevel(Level level);

  /// How blocks of nodes are passed over. Scan sums every block, abandoning those that can
  /// no longer win; Bounds passes over whole blocks far from the row by the triangle
  /// inequality; Auto (the default) tries the bounds on the first rows of every FindAll
  /// batch and keeps them where they pass over at least half of the blocks. All give the
  /// same winners. UseMethod: not while another thread uses this search.
  enum class Method { Auto, Scan, Bounds };
  void UseMethod(Method method) { method_ = method; }
  /// Whether this map has bounds (several blocks of finite weights); without them every
  /// method is Scan. Any thread.
  bool HasBounds() const;
  /// The number of threads FindAll may use, the calling one included; 0 (the default)
  /// means DefaultThreadCount() (NeuralNets/ThreadCount.h) at each call: one per processor
  /// this process may run on, at most KARTLO_THREADS. Not while another thread uses this
  /// search.
  void UseThreads(int threads) { threads_ = threads < 0 ? 0 : threads; }

  /// The winner of one row of Inputs() values, or -1. Any number of threads at once.
  int Find(const double* input) const;
  /// The winners of `rows` rows: row r starts at inputs + r * stride and best[r] receives
  /// its winner (or -1). Large batches are shared with worker threads that this search
  /// starts on first use and keeps until it is destroyed; while another batch has them,
  /// a batch starts threads of its own. Every batch of the process together uses at most
  /// one extra thread per processor. An exception is passed on only once no thread works
  /// on the batch any more (best[] is then partly filled). Any number of threads at once;
  /// reads the environment (KARTLO_THREADS) unless UseThreads set a count.
  void FindAll(const double* inputs, std::size_t rows, std::size_t stride, int* best) const;
  /// The same on up to `threads` threads (0: DefaultThreadCount()), whatever UseThreads set:
  /// for callers that share one search and each choose their own count.
  void FindAll(const double* inputs, std::size_t rows, std::size_t stride, int* best,
               int threads) const;
  /// The winners of rows that may lack components: best[r] receives the winner over the
  /// components j of row r for which present[r * stride + j] is not 0, summed in input
  /// order (PlainBestNode on those components alone), or -1 when the row has none or no
  /// node is at a finite distance. Bounds and threads as FindAll; the bounds measure a row
  /// against the blocks' centres on the row's components alone.
  void FindAllPresent(const double* inputs, const unsigned char* present, std::size_t rows,
                      std::size_t stride, int* best, int threads) const;

 private:
  /// Working memory of one thread, allocated before any thread starts so that no thread
  /// can fail: a batch of rows' centre sums and lists of blocks.
  struct Scratch;

  /// Rows [from, to), with bounds or by scanning; `kept`, if given, receives the number of
  /// blocks the bounds could not pass over.
  void FindRange(const double* inputs, std::size_t from, std::size_t to, std::size_t stride,
                 int* best, Scratch& scratch, bool bounds, long long* kept = nullptr) const;
  /// How many threads search `rows` rows, of which `first` were searched already.
  std::size_t ThreadsFor(std::size_t rows, std::size_t first, int threadCount) const;
  /// Rows [first, rows) in chunks on `threads` threads: range(from, to, thread).
  void Spread(std::size_t first, std::size_t rows, std::size_t threads,
              const std::function<void(std::size_t, std::size_t, std::size_t)>& range) const;

  /// Null only in an empty search (one that was moved from).
  std::unique_ptr<const bestnode::TNodeBlocks> blocks_;
  std::unique_ptr<TWorkerPool> workers_;
  Level level_;
  int threads_ = 0;
  Method method_ = Method::Auto;
};

}  // namespace kartlo
