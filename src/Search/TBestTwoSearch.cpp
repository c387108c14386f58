#include "TBestTwoSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <numeric>
#include <thread>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

/// Rows handed to a thread at a time.
constexpr std::size_t kChunkRows = 64;
/// Below this many weight terms a batch is not worth a thread.
constexpr double kThreadTerms = 1 << 20;

/// Whether node i at distance d ranks before node `than` at distance `dt`: the smaller
/// distance first, of equal distances the lower index; NaN never ranks before anything.
inline bool Before(double d, int i, double dt, int than) {
  return d < dt || (d == dt && than >= 0 && i < than);
}

/// Ranks node i at distance d among the best two so far, whatever order nodes come in.
inline void Offer(TBestTwo& r, int i, double d) {
  if (!(d < std::numeric_limits<double>::infinity())) return;  // NaN and +infinity never count
  if (Before(d, i, r.bestDistance, r.best)) {
    r.second = r.best;
    r.secondDistance = r.bestDistance;
    r.best = i;
    r.bestDistance = d;
  } else if (i != r.best && Before(d, i, r.secondDistance, r.second)) {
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

/// Relative slack of the tile test: far above the rounding error of any sum of fewer than
/// 10^8 terms, so a tile is passed over only when every node in it is surely above the bound.
constexpr double kSlack = 1e-7;
/// Tiles are used only for weights and rows no larger than this in magnitude (no square
/// overflows) and for bounds no smaller than kTinyBound (no square underflows).
constexpr double kLargest = 1e100;
constexpr double kTinyBound = 1e-250;
constexpr int kSmallTile = 4;
constexpr int kLargeTile = 16;
/// Below this many nodes a plain scan is quicker than a first search for hints and tiles.
constexpr int kTiledNodes = 256;

/// Whether every node within `radius` of `centre` is surely farther than `bound` (a squared
/// distance) from the row. ||x − w|| ≥ ||x − centre|| − radius for every such node w.
inline bool Beyond(const double* input, const double* centre, double radius, int nIn, double bound) {
  const double d = std::sqrt(Distance(input, centre, nIn));
  const double low = d - radius - kSlack * (d + radius);
  return low > 0 && low * low > bound * (1 + kSlack);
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
  BuildTiles(grid);
}

void TBestTwoSearch::BuildTiles(const TMapGrid& grid) {
  if (nMap_ < kTiledNodes) return;
  for (double w : weights_) {
    if (!(std::fabs(w) <= kLargest)) return;  // NaN, infinite or huge: every node is summed
  }
  const int d = grid.Dimensions();
  const int rows = d >= 2 ? grid.Sizes()[static_cast<std::size_t>(d - 2)] : 1;
  const int cols = grid.Sizes()[static_cast<std::size_t>(d - 1)];
  // A node's tile: its position in the plane of the last two dimensions, divided by the tile
  // size, within the block of the other dimensions' coordinates (a line of a
  // one-dimensional grid takes tiles of the tile's area).
  const auto tile = [&](int node, int size) -> long long {
    if (d == 1) return node / (size * size);
    const int plane = rows * cols;
    const int within = node % plane;
    const long long across = (cols + size - 1) / size;
    const long long down = (rows + size - 1) / size;
    return node / plane * across * down + (within / cols) / size * across + (within % cols) / size;
  };
  std::vector<int> order(static_cast<std::size_t>(nMap_));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const long long ga = tile(a, kLargeTile);
    const long long gb = tile(b, kLargeTile);
    if (ga != gb) return ga < gb;
    return tile(a, kSmallTile) < tile(b, kSmallTile);
  });
  const std::size_t width = static_cast<std::size_t>(nIn_);
  // A centre (members' weights averaged, summed in member order) and a radius (the largest
  // distance from it to a member) for members [from, to) of `nodes`.
  const auto describe = [&](const int* nodes, std::size_t count, std::vector<double>& centres,
                            std::vector<double>& radii) {
    const std::size_t at = centres.size();
    centres.resize(at + width, 0.0);
    double* c = centres.data() + at;
    for (std::size_t k = 0; k < count; ++k) {
      const double* w = weights_.data() + static_cast<std::size_t>(nodes[k]) * width;
      for (std::size_t j = 0; j < width; ++j) c[j] = c[j] + w[j];
    }
    for (std::size_t j = 0; j < width; ++j) c[j] = c[j] / static_cast<double>(count);
    double radius = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      const double* w = weights_.data() + static_cast<std::size_t>(nodes[k]) * width;
      radius = std::max(radius, std::sqrt(Distance(c, w, nIn_)));
    }
    radii.push_back(radius);
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int node = order[k];
    const bool newGroup = k == 0 || tile(node, kLargeTile) != tile(order[k - 1], kLargeTile);
    const bool newTile = newGroup || tile(node, kSmallTile) != tile(order[k - 1], kSmallTile);
    if (newTile) tileStart_.push_back(static_cast<int>(k));
    if (newGroup) groupStart_.push_back(static_cast<int>(tileStart_.size()) - 1);
  }
  tileStart_.push_back(nMap_);
  groupStart_.push_back(static_cast<int>(tileStart_.size()) - 1);
  tileNodes_ = std::move(order);
  for (std::size_t t = 0; t + 1 < tileStart_.size(); ++t) {
    describe(tileNodes_.data() + tileStart_[t], static_cast<std::size_t>(tileStart_[t + 1] - tileStart_[t]),
             tileCentre_, tileRadius_);
  }
  for (std::size_t g = 0; g + 1 < groupStart_.size(); ++g) {
    const int from = tileStart_[static_cast<std::size_t>(groupStart_[g])];
    const int to = tileStart_[static_cast<std::size_t>(groupStart_[g + 1])];
    describe(tileNodes_.data() + from, static_cast<std::size_t>(to - from), groupCentre_, groupRadius_);
  }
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
  // Sums node i, unless it is abandoned above the bound.
  const auto visit = [&](int i) {
    const double* w = weights_.data() + static_cast<std::size_t>(i) * width;
    double sum = 0.0;
    int j = 0;
    // Eight terms at a time, then a look at the bound: a sum above it can only grow, so the
    // node is third at best.
    for (; j + 8 <= nIn_; j += 8) {
      for (int k = j; k < j + 8; ++k) {
        const double diff = input[k] - w[k];
        sum = sum + diff * diff;
      }
      if (sum > bound) return;
    }
    for (; j < nIn_; ++j) {
      const double diff = input[j] - w[j];
      sum = sum + diff * diff;
    }
    if (!(sum <= bound)) return;  // above the bound, or NaN
    Offer(result, i, sum);
    bound = std::min(bound, result.secondDistance);
  };
  bool moderate = !tileStart_.empty();
  for (int j = 0; moderate && j < nIn_; ++j) moderate = std::fabs(input[j]) <= kLargest;
  if (!moderate) {
    // Nodes in index order: a node ranks before another only strictly below its distance.
    const double* w = weights_.data();
    for (int i = 0; i < nMap_; ++i, w += width) {
      double sum = 0.0;
      for (int j = 0; j < nIn_; ++j) {
        const double diff = input[j] - w[j];
        sum = sum + diff * diff;
      }
      if (sum < result.secondDistance) {
        if (sum < result.bestDistance) {
          result.second = result.best;
          result.secondDistance = result.bestDistance;
          result.best = i;
          result.bestDistance = sum;
        } else {
          result.second = i;
          result.secondDistance = sum;
        }
      }
    }
    return result;
  }
  for (std::size_t g = 0; g + 1 < groupStart_.size(); ++g) {
    const auto passed = [&](const std::vector<double>& centres, const std::vector<double>& radii,
                            std::size_t k) {
      return bound >= kTinyBound && bound < std::numeric_limits<double>::infinity() &&
             Beyond(input, centres.data() + k * width, radii[k], nIn_, bound);
    };
    if (passed(groupCentre_, groupRadius_, g)) continue;
    for (int t = groupStart_[g]; t < groupStart_[g + 1]; ++t) {
      const std::size_t tile = static_cast<std::size_t>(t);
      if (passed(tileCentre_, tileRadius_, tile)) continue;
      for (int k = tileStart_[tile]; k < tileStart_[tile + 1]; ++k)
        visit(tileNodes_[static_cast<std::size_t>(k)]);
    }
  }
  return result;
}

TBestTwo TBestTwoSearch::Find(const double* input) const {
  return Scan(input, tileStart_.empty() ? -1 : hints_.Find(input));
}

void TBestTwoSearch::ScanRange(const double* inputs, std::size_t from, std::size_t to,
                               std::size_t stride, const int* hints, TBestTwo* out) const {
  for (std::size_t r = from; r < to; ++r) out[r] = Scan(inputs + r * stride, hints[r]);
}

void TBestTwoSearch::FindAll(const double* inputs, std::size_t rows, std::size_t stride,
                             TBestTwo* out) const {
  if (rows == 0) return;
  // Without tiles (a small map, or weights too large for them) the scan goes without hints.
  std::vector<int> hints(rows, -1);
  if (!tileStart_.empty()) hints_.FindAll(inputs, rows, stride, hints.data());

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
