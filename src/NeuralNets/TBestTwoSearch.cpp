#include "NeuralNets/TBestTwoSearch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

/// Rows handed to a thread at a time.
constexpr std::size_t kChunkRows = 64;
/// Below this many weight terms a batch is not worth a thread.
constexpr double kThreadTerms = 1 << 20;

/// Ranks node i at distance d among the best two so far: strictly below a distance wins,
/// so of equal distances the node considered first (the lower index in a scan) stays ahead.
inline void Offer(TBestTwo& r, int i, double d) {
  if (d < r.bestDistance) {
    r.second = r.best;
    r.secondDistance = r.bestDistance;
    r.best = i;
    r.bestDistance = d;
  } else if (d < r.secondDistance) {
    r.second = i;
    r.secondDistance = d;
  }
}

/// The squared distance of node w to the row, summed in input order.
inline double Distance(const double* input, const double* w, int nIn) {
  double sum = 0.0;
  for (int j = 0; j < nIn; ++j) {
    const double diff = input[j] - w[j];
    sum = sum + diff * diff;
  }
  return sum;
}

}  // namespace

TBestTwoSearch::TBestTwoSearch(const TMapGrid& grid, int nIn, const double* nodes)
    : nIn_(nIn),
      nMap_(grid.Nodes()),
      weights_(nodes, nodes + static_cast<std::size_t>(grid.Nodes()) * static_cast<std::size_t>(nIn)),
      hints_(nIn, grid.Nodes(), nodes) {
  KARTLO_ASSERT(nIn >= 0);
  neighbourStart_.reserve(static_cast<std::size_t>(nMap_) + 1);
  std::vector<int> around;
  for (int i = 0; i < nMap_; ++i) {
    neighbourStart_.push_back(static_cast<int>(neighbours_.size()));
    grid.Neighbours(i, around);
    neighbours_.insert(neighbours_.end(), around.begin(), around.end());
  }
  neighbourStart_.push_back(static_cast<int>(neighbours_.size()));
}

TBestTwoSearch::TBestTwoSearch(TBestTwoSearch&&) noexcept = default;
TBestTwoSearch& TBestTwoSearch::operator=(TBestTwoSearch&&) noexcept = default;
TBestTwoSearch::~TBestTwoSearch() = default;

void TBestTwoSearch::UseThreads(int threads) {
  threads_ = std::max(threads, 0);
  hints_.UseThreads(threads_);
}

TBestTwo TBestTwoSearch::Scan(const double* input, int hint) const {
  const std::size_t width = static_cast<std::size_t>(nIn_);
  // The bound: the second-best distance among the hint and its neighbours, which two real
  // nodes meet, so no node above it can be among the best two.
  TBestTwo seeds;
  if (hint >= 0 && hint < nMap_) {
    Offer(seeds, hint, Distance(input, weights_.data() + static_cast<std::size_t>(hint) * width, nIn_));
    for (int k = neighbourStart_[static_cast<std::size_t>(hint)];
         k < neighbourStart_[static_cast<std::size_t>(hint) + 1]; ++k) {
      const int n = neighbours_[static_cast<std::size_t>(k)];
      Offer(seeds, n, Distance(input, weights_.data() + static_cast<std::size_t>(n) * width, nIn_));
    }
  }
  double bound = seeds.secondDistance;

  TBestTwo result;
  const double* w = weights_.data();
  for (int i = 0; i < nMap_; ++i, w += width) {
    double sum = 0.0;
    int j = 0;
    for (; j < nIn_; ++j) {
      const double diff = input[j] - w[j];
      sum = sum + diff * diff;
      if (sum > bound) break;  // only ever larger from here: third at best
    }
    if (j < nIn_) continue;
    Offer(result, i, sum);
    bound = std::min(bound, result.secondDistance);
  }
  return result;
}

TBestTwo TBestTwoSearch::Find(const double* input) const {
  return Scan(input, hints_.Find(input));
}

void TBestTwoSearch::ScanRange(const double* inputs, std::size_t from, std::size_t to,
                               std::size_t stride, const int* hints, TBestTwo* out) const {
  for (std::size_t r = from; r < to; ++r) out[r] = Scan(inputs + r * stride, hints[r]);
}

void TBestTwoSearch::FindAll(const double* inputs, std::size_t rows, std::size_t stride,
                             TBestTwo* out) const {
  if (rows == 0) return;
  std::vector<int> hints(rows);
  hints_.FindAll(inputs, rows, stride, hints.data());

  unsigned threads = threads_ > 0 ? static_cast<unsigned>(threads_)
                                  : std::max(1u, std::thread::hardware_concurrency());
  const double terms = static_cast<double>(rows) * nMap_ * std::max(nIn_, 1);
  if (terms < kThreadTerms) threads = 1;
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, (rows + kChunkRows - 1) / kChunkRows));
  if (threads <= 1) {
    ScanRange(inputs, 0, rows, stride, hints.data(), out);
    return;
  }
  // Chunks go to whichever thread is free; each row's result depends on that row alone.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t from = next.fetch_add(kChunkRows);
      if (from >= rows) return;
      ScanRange(inputs, from, std::min(rows, from + kChunkRows), stride, hints.data(), out);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones started and this one share the rows.
  }
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace kartlo
