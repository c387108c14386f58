/*
 * Finds the nearest node for one row or for batches of rows. It picks the kernels of the chosen
 * vector level and runs either the scanning kernel or the bounds kernel over a fixed set of node
 * blocks. FindAll and FindAllPresent first size the thread count and allocate one Scratch per
 * thread. Under Auto they search a probe of leading rows with bounds, to decide whether bounds pay
 * for the rest. Spread then hands out chunks of kChunkRows rows through a shared atomic counter,
 * with each thread t using only scratch[t], so threads write disjoint parts of best[].
 */
#include "TBestNodeSearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "Kernels.h"
#include "TNodeBlocks.h"
#include "TWorkerPool.h"
#include "TestHooks.h"
#include "Parallel/ThreadCount.h"

namespace kartlo {

namespace bestnode {

// Spread loads this once per batch and, when it is not null, calls it with the first row of each
// chunk just before that chunk is searched.
std::atomic<void (*)(std::size_t)> chunkHook{nullptr};

}  // namespace bestnode

namespace {

using bestnode::Family;

/// Below this much work (rows × nodes × inputs) FindAll stays on one thread.
constexpr double kThreadWork = 1 << 21;
/// Rows searched with bounds at the start of every batch, to see whether the bounds pass
/// over enough blocks to be worth their cost for this map and these rows.
constexpr std::size_t kProbeRows = 32;
/// Rows a thread takes at a time.
constexpr std::size_t kChunkRows = 256;

// A plain cast both ways, valid because Family and Level are declared with identical values.
Family FamilyOf(TBestNodeSearch::Level level) { return static_cast<Family>(level); }
TBestNodeSearch::Level LevelOf(Family family) {
  return static_cast<TBestNodeSearch::Level>(family);
}

}  // namespace

struct TBestNodeSearch::Scratch {
  std::vector<double> storage;
  // The offset is (64 − address mod 64) mod 64 bytes, turned into doubles; an address ≡ 48 (mod
  // 64) gives 16 bytes, a shift of 2 doubles, which the kLanes spare doubles in storage absorb.
  double* centre;  ///< in storage, on a 64-byte boundary: its vectors never straddle lines
  std::vector<std::int64_t> lists;

  // Without bounds the bounds kernels are never called, so the lists stay empty and cost nothing.
  explicit Scratch(const bestnode::TNodeBlocks& blocks)
      : storage(static_cast<std::size_t>(bestnode::kBoundsBatch * blocks.CentreBlocks()) *
                    bestnode::kLanes +
                bestnode::kLanes),
        centre(storage.data() +
               (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64 / sizeof(double)),
        lists(blocks.HasBounds() ? static_cast<std::size_t>(bestnode::kBoundsBatch) *
                                       bestnode::ListSize(blocks.Blocks())
                                 : 0) {}
};

TBestNodeSearch::TBestNodeSearch(int nIn, int nMap, const std::function<double(int, int)>& weight)
    : blocks_(std::make_unique<const bestnode::TNodeBlocks>(nIn, nMap, weight)),
      workers_(std::make_unique<TWorkerPool>()),
      level_(DefaultLevel()) {}

TBestNodeSearch::TBestNodeSearch(int nIn, int nMap, const double* nodes)
    : blocks_(std::make_unique<const bestnode::TNodeBlocks>(nIn, nMap, nodes)),
      workers_(std::make_unique<TWorkerPool>()),
      level_(DefaultLevel()) {}

// Moved-from unique pointers are null, which is the empty search; a self-move of a unique
// pointer keeps what it holds.
TBestNodeSearch::TBestNodeSearch(TBestNodeSearch&& other) noexcept = default;
TBestNodeSearch& TBestNodeSearch::operator=(TBestNodeSearch&& other) noexcept = default;
TBestNodeSearch::~TBestNodeSearch() = default;

int TBestNodeSearch::Inputs() const { return blocks_ != nullptr ? blocks_->Inputs() : 0; }
int TBestNodeSearch::Nodes() const { return blocks_ != nullptr ? blocks_->Nodes() : 0; }
bool TBestNodeSearch::HasBounds() const { return blocks_ != nullptr && blocks_->HasBounds(); }

std::vector<TBestNodeSearch::Level> TBestNodeSearch::MachineLevels() {
  std::vector<Level> levels;
  for (Family family : bestnode::MachineFamilies()) levels.push_back(LevelOf(family));
  return levels;
}

// MachineFamilies runs narrowest first, so the last level is the widest.
TBestNodeSearch::Level TBestNodeSearch::MachineLevel() { return MachineLevels().back(); }

TBestNodeSearch::Level TBestNodeSearch::DefaultLevel() {
  // The environment is read at every call; a name this machine lacks, or an unknown one, falls
  // through to MachineLevel().
  const char* forced = std::getenv("KARTLO_SIMD");
  if (forced != nullptr) {
    const std::optional<Level> level = LevelNamed(forced);
    const std::vector<Level> levels = MachineLevels();
    if (level && std::find(levels.begin(), levels.end(), *level) != levels.end()) return *level;
  }
  return MachineLevel();
}

const char* TBestNodeSearch::LevelName(Level level) {
  return bestnode::FamilyName(FamilyOf(level));
}

std::optional<TBestNodeSearch::Level> TBestNodeSearch::LevelNamed(std::string_view name) {
  const std::optional<Family> family = bestnode::FamilyNamed(name);
  if (!family) return std::nullopt;
  return LevelOf(*family);
}

// Only a level this machine runs is accepted, so the kernel lookup in FindRange always finds
// kernels.
bool TBestNodeSearch::UseLevel(Level level) {
  const std::vector<Level> levels = MachineLevels();
  if (std::find(levels.begin(), levels.end(), level) == levels.end()) return false;
  level_ = level;
  return true;
}

int TBestNodeSearch::Find(const double* input) const {
  int best = -1;
  if (blocks_ == nullptr) return best;
  // A Scratch per call keeps concurrent const calls from sharing writable memory; stride 0
  // suffices for the single row 0.
  Scratch scratch(*blocks_);
  FindRange(input, 0, 1, 0, &best, scratch, HasBounds() && method_ != Method::Scan);
  return best;
}

void TBestNodeSearch::FindRange(const double* inputs, std::size_t from, std::size_t to,
                                std::size_t stride, int* best, Scratch& scratch, bool bounds,
                                long long* kept) const {
  // No nodes gives −1. No inputs puts every node at distance 0, and the lowest index, 0, wins the
  // tie.
  if (Nodes() == 0 || Inputs() == 0) {
    // Without inputs every distance is 0, and the first node wins.
    std::fill(best + from, best + to, Nodes() == 0 ? -1 : 0);
    return;
  }
  const bestnode::TBlockView view = blocks_->View();
  const bestnode::TKernels& kernels = bestnode::KernelsOf(FamilyOf(level_));
  // The scan kernel takes the whole range at once; the bounds kernel takes kBoundsBatch rows per
  // call, since Scratch holds that many. Twenty rows go as 8, 8 and 4.
  if (!bounds) {
    kernels.scan(view, inputs + from * stride, stride, static_cast<int>(to - from), best + from);
    return;
  }
  // The count of kept blocks accumulates over all batches and is reported once at the end.
  long long summed = 0;
  for (std::size_t r = from; r < to; r += bestnode::kBoundsBatch) {
    const int count = static_cast<int>(std::min<std::size_t>(bestnode::kBoundsBatch, to - r));
    kernels.bounds(view, inputs + r * stride, stride, count, best + r, scratch.centre,
                   scratch.lists.data(), summed);
  }
  if (kept != nullptr) *kept = summed;
}

void TBestNodeSearch::FindAll(const double* inputs, std::size_t rows, std::size_t stride,
                              int* best) const {
  FindAll(inputs, rows, stride, best, threads_);
}

std::size_t TBestNodeSearch::ThreadsFor(std::size_t rows, std::size_t first,
                                        int threadCount) const {
  std::size_t threads = threadCount > 0 ? static_cast<std::size_t>(threadCount)
                                        : static_cast<std::size_t>(DefaultThreadCount());
  // Example: 1000 rows × 512 nodes × 16 inputs is 8,192,000 terms, above kThreadWork (2,097,152),
  // so the thread count stands.
  const double work = static_cast<double>(rows) * Nodes() * std::max(Inputs(), 1);
  if (work < kThreadWork) threads = 1;
  // The rows go in chunks to whichever thread is free, so that a thread that starts late
  // takes fewer; no more threads than chunks.
  const std::size_t chunks = (rows - first + kChunkRows - 1) / kChunkRows;
  // With 1000 rows and 32 probed, (968 + 255) / 256 gives 4 chunks, so at most 4 threads. When
  // every row was probed there are 0 chunks, and the max still returns 1.
  return std::max<std::size_t>(std::min(threads, chunks), 1);
}

void TBestNodeSearch::Spread(
    std::size_t first, std::size_t rows, std::size_t threads,
    const std::function<void(std::size_t, std::size_t, std::size_t)>& range) const {
  const std::size_t chunks = (rows - first + kChunkRows - 1) / kChunkRows;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto hook = bestnode::chunkHook.load(std::memory_order_relaxed);
  // Each thread claims chunk indices from the shared counter until they run out or another thread
  // has failed. It passes its own index t on, so range uses that thread's scratch.
  const TWorkerPool::Task task = [&](std::size_t t) {
    try {
      for (std::size_t c = next++; c < chunks && !failed.load(std::memory_order_relaxed);
           c = next++) {
        const std::size_t from = first + c * kChunkRows;
        if (hook != nullptr) hook(from);
        range(from, std::min(rows, from + kChunkRows), t);
      }
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);  // the other threads stop soon
      throw;
    }
  };
  // A single thread runs the task inline, without the worker pool.
  if (threads == 1) {
    task(0);
    return;
  }
  workers_->Run(threads, task);
}

void TBestNodeSearch::FindAll(const double* inputs, std::size_t rows, std::size_t stride,
                              int* best, int threadCount) const {
  if (blocks_ == nullptr) {
    std::fill(best, best + rows, -1);
    return;
  }
  // With bounds: the first rows show whether they pass over enough blocks (on a map whose
  // blocks are as wide as the distances between them, they pass over few).
  bool bounds = HasBounds() && method_ != Method::Scan;
  // Only Auto probes; Bounds uses bounds on every row without a probe, and Scan or a map without
  // bounds probes nothing.
  const std::size_t first = bounds && method_ == Method::Auto ? std::min(rows, kProbeRows) : 0;
  const std::size_t threads = ThreadsFor(rows, first, threadCount);
  std::vector<Scratch> scratch;
  scratch.reserve(threads);
  // All scratch is allocated before any thread starts, so an allocation failure throws before the
  // search begins.
  for (std::size_t t = 0; t < threads; ++t) scratch.emplace_back(*blocks_);

  if (first > 0) {
    long long kept = 0;
    FindRange(inputs, 0, first, stride, best, scratch[0], true, &kept);
    // Bounds stay when fewer than half of Blocks() − 1 blocks per row were kept. With 32 rows and
    // 11 blocks, kept must stay below 160. The probe rows are done, so Spread starts after them.
    bounds = 2 * kept < static_cast<long long>(first) * (blocks_->Blocks() - 1);
  }
  Spread(first, rows, threads, [&](std::size_t from, std::size_t to, std::size_t t) {
    FindRange(inputs, from, to, stride, best, scratch[t], bounds);
  });
}

void TBestNodeSearch::FindAllPresent(const double* inputs, const unsigned char* present,
                                     std::size_t rows, std::size_t stride, int* best,
                                     int threadCount) const {
  // The column kernels need at least one node, hence the extra check. With zero inputs every row
  // gets n = 0 below, and so −1.
  if (blocks_ == nullptr || Nodes() == 0) {
    std::fill(best, best + rows, -1);
    return;
  }
  bool bounds = HasBounds() && method_ != Method::Scan;
  const std::size_t first = bounds && method_ == Method::Auto ? std::min(rows, kProbeRows) : 0;
  const std::size_t threads = ThreadsFor(rows, first, threadCount);
  std::vector<Scratch> scratch;
  scratch.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) scratch.emplace_back(*blocks_);
  // Each thread's list of a row's present components, made before any thread starts.
  std::vector<std::vector<int>> columns(threads, std::vector<int>(static_cast<std::size_t>(Inputs())));
  const bestnode::TBlockView view = blocks_->View();
  const bestnode::TKernels& kernels = bestnode::KernelsOf(FamilyOf(level_));
  const auto search = [&](std::size_t from, std::size_t to, std::size_t t, bool withBounds) {
    int* list = columns[t].data();
    long long kept = 0;
    for (std::size_t r = from; r < to; ++r) {
      const unsigned char* mask = present + r * stride;
      int n = 0;
      // Writes j every time but advances n only for a present component: mask 1, 0, 1 gives list
      // 0, 2 and n = 2.
      for (int j = 0; j < Inputs(); ++j) {
        list[n] = j;
        n += mask[j] != 0 ? 1 : 0;
      }
      const double* x = inputs + r * stride;
      // The column kernels need n of at least 1, so a row with no present component gets −1 here.
      if (n == 0) {
        best[r] = -1;
      } else if (withBounds) {
        best[r] = kernels.boundsColumns(view, x, list, n, scratch[t].centre,
                                        scratch[t].lists.data(), kept);
      } else {
        best[r] = kernels.scanColumns(view, x, list, n);
      }
    }
    return kept;
  };
  if (first > 0) {
    // The probe runs on the calling thread with slot 0 before Spread starts, so it overlaps no
    // worker.
    const long long kept = search(0, first, 0, true);
    bounds = 2 * kept < static_cast<long long>(first) * (blocks_->Blocks() - 1);
  }
  Spread(first, rows, threads, [&](std::size_t from, std::size_t to, std::size_t t) {
    search(from, to, t, bounds);
  });
}

}  // namespace kartlo
