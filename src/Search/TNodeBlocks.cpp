#include "TNodeBlocks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <thread>

#include "Parallel/ThreadCount.h"

namespace kartlo::bestnode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
/// Steps towards each block's smallest enclosing ball.
constexpr int kCentreSteps = 64;

/// Nodes below which the layout is not worth another thread.
constexpr std::ptrdiff_t kThreadNodes = 1 << 14;

/// Runs work(k) for k in [0, count) on up to `threads` threads (the calling one among them),
/// each k on one of them; the first exception is rethrown once every thread has stopped.
template <class Work>
void ShareOut(std::size_t count, int threads, Work work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto run = [&] {
    try {
      for (std::size_t k; !failed && (k = next.fetch_add(1)) < count;) work(k);
    } catch (...) {
      if (!failed.exchange(true)) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  const std::size_t extra = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)) - 1, count);
  try {
    for (std::size_t t = 0; t < extra; ++t) pool.emplace_back(run);
  } catch (...) {
    // Fewer threads than asked for: the ones started and this one share the work.
  }
  run();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

/// Orders the nodes [first, last) so that each run of kLanes, a block, lies close together:
/// the nodes are halved (at a multiple of kLanes) along the component of widest spread, and
/// each half is ordered in turn, the two halves on threads of their own while `threads`
/// allows (the order does not depend on it).
void Cluster(int* first, int* last, int nIn, const double* nodes, int threads) {
  const std::ptrdiff_t count = last - first;
  if (count <= kLanes) return;
  const std::size_t width = static_cast<std::size_t>(nIn);
  auto at = [&](int i, int j) {
    return nodes[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)];
  };
  // Each component's least and greatest value, node by node (exact, in any order).
  std::vector<double> lo(width, kInf), hi(width, -kInf);
  for (const int* i = first; i != last; ++i) {
    const double* node = nodes + static_cast<std::size_t>(*i) * width;
    for (std::size_t j = 0; j < width; ++j) {
      lo[j] = std::min(lo[j], node[j]);
      hi[j] = std::max(hi[j], node[j]);
    }
  }
  int widest = 0;
  double spread = -1.0;
  for (int j = 0; j < nIn; ++j) {
    const double s = hi[static_cast<std::size_t>(j)] - lo[static_cast<std::size_t>(j)];
    if (s > spread) {
      spread = s;
      widest = j;
    }
  }
  const std::ptrdiff_t blocks = (count + kLanes - 1) / kLanes;
  int* middle = first + blocks / 2 * kLanes;
  std::nth_element(first, middle, last, [&](int a, int b) {
    return at(a, widest) < at(b, widest) || (at(a, widest) == at(b, widest) && a < b);
  });
  if (threads > 1 && count >= kThreadNodes) {
    const int left = threads / 2;
    ShareOut(2, 2, [&](std::size_t half) {
      if (half == 0) {
        Cluster(first, middle, nIn, nodes, left);
      } else {
        Cluster(middle, last, nIn, nodes, threads - left);
      }
    });
    return;
  }
  Cluster(first, middle, nIn, nodes, 1);
  Cluster(middle, last, nIn, nodes, 1);
}

}  // namespace

void TAlignedDoubles::Assign(std::size_t size, double fill) {
  storage_.assign(size + kLanes, fill);
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
  offset_ = ((64 - address % 64) % 64) / sizeof(double);
}

TNodeBlocks::TNodeBlocks(int nIn, int nMap, const std::function<double(int, int)>& weight)
    : nIn_(std::max(nIn, 0)), nMap_(std::max(nMap, 0)), blocks_((nMap_ + kLanes - 1) / kLanes) {
  const std::size_t width = static_cast<std::size_t>(nIn_);
  std::vector<double> nodes(static_cast<std::size_t>(nMap_) * width);
  for (int i = 0; i < nMap_; ++i) {
    for (int j = 0; j < nIn_; ++j)
      nodes[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)] = weight(i, j);
  }
  Build(nodes.data());
}

TNodeBlocks::TNodeBlocks(int nIn, int nMap, const double* nodes)
    : nIn_(std::max(nIn, 0)), nMap_(std::max(nMap, 0)), blocks_((nMap_ + kLanes - 1) / kLanes) {
  Build(nodes);
}

void TNodeBlocks::Build(const double* nodes) {
  const std::size_t width = static_cast<std::size_t>(nIn_);
  bool finite = true;
  for (std::size_t k = 0; k < static_cast<std::size_t>(nMap_) * width && finite; ++k)
    finite = std::isfinite(nodes[k]);
  // Bounds pay off only with several blocks, and hold only for finite weights.
  const bool bounds = finite && blocks_ >= 4 && nIn_ >= 1 && nIn_ <= kBoundsInputs;
  std::vector<int> order(static_cast<std::size_t>(nMap_));
  std::iota(order.begin(), order.end(), 0);
  // The layout is the same on any number of threads; large maps use every core.
  const int threads = nMap_ >= kThreadNodes ? DefaultThreadCount() : 1;
  if (bounds) Cluster(order.data(), order.data() + nMap_, nIn_, nodes, threads);
  all_.resize(static_cast<std::size_t>(blocks_));
  std::iota(all_.begin(), all_.end(), std::int64_t{0});
  nodeOf_.Assign(static_cast<std::size_t>(blocks_) * kLanes, -1.0);
  std::copy(order.begin(), order.end(), nodeOf_.Data());

  // Empty lanes hold NaN, which never wins.
  weights_.Assign(static_cast<std::size_t>(blocks_) * width * kLanes,
                  std::numeric_limits<double>::quiet_NaN());
  double* w = weights_.Data();
  for (int k = 0; k < nMap_; ++k) {
    double* lane = w + static_cast<std::size_t>(k / kLanes) * width * kLanes + k % kLanes;
    const double* node = nodes + static_cast<std::size_t>(order[k]) * width;
    for (std::size_t j = 0; j < width; ++j) lane[j * kLanes] = node[j];
  }
  if (bounds) BuildBounds(nodes, order, threads);
}

void TNodeBlocks::BuildBounds(const double* nodes, const std::vector<int>& order, int threads) {
  const std::size_t width = static_cast<std::size_t>(nIn_);
  centreBlocks_ = (blocks_ + kLanes - 1) / kLanes;
  centres_.Assign(static_cast<std::size_t>(centreBlocks_) * width * kLanes, 0.0);
  radius_.Assign(static_cast<std::size_t>(centreBlocks_) * kLanes, 0.0);
  double* centres = centres_.Data();
  // Blocks in runs, each block's centre and radius its own members' alone.
  constexpr int kRun = 256;
  const std::size_t runs = static_cast<std::size_t>((blocks_ + kRun - 1) / kRun);
  ShareOut(runs, threads, [&](std::size_t run) {
    std::vector<double> far2(kLanes);
    const int end = std::min(blocks_, (static_cast<int>(run) + 1) * kRun);
    for (int b = static_cast<int>(run) * kRun; b < end; ++b) {
      const int first = b * kLanes;
      const int last = std::min(first + kLanes, nMap_);
      double* centre =
          centres + static_cast<std::size_t>(b / kLanes) * width * kLanes + b % kLanes;
      for (std::size_t j = 0; j < width; ++j) {
        double sum = 0.0;
        for (int k = first; k < last; ++k)
          sum += nodes[static_cast<std::size_t>(order[k]) * width + j];
        centre[j * kLanes] = sum / (last - first);
      }
      // The squared distance of member k from the centre.
      auto distance2 = [&](int k) {
        const double* node = nodes + static_cast<std::size_t>(order[k]) * width;
        double sum = 0.0;
        for (std::size_t j = 0; j < width; ++j) {
          const double diff = centre[j * kLanes] - node[j];
          sum = sum + diff * diff;
        }
        return sum;
      };
      // Towards the smallest ball around the members: step to the farthest member (the
      // first of equals) by ever smaller fractions (any centre is sound; a smaller radius
      // passes over more).
      for (int step = 1; step <= kCentreSteps; ++step) {
        int far = first;
        double farthest = distance2(first);
        for (int k = first + 1; k < last; ++k) {
          const double d = distance2(k);
          if (d > farthest) {
            farthest = d;
            far = k;
          }
        }
        const double* node = nodes + static_cast<std::size_t>(order[far]) * width;
        for (std::size_t j = 0; j < width; ++j)
          centre[j * kLanes] += (node[j] - centre[j * kLanes]) / (step + 1);
      }
      double radius = 0.0;
      for (int k = first; k < last; ++k) radius = std::max(radius, DistanceAbove(distance2(k)));
      radius_.Data()[b] = radius;
    }
  });
}

TBlockView TNodeBlocks::View() const {
  return TBlockView{weights_.Data(),
                    nIn_,
                    nMap_,
                    blocks_,
                    nodeOf_.Data(),
                    all_.data(),
                    centreBlocks_ > 0 ? centres_.Data() : nullptr,
                    centreBlocks_ > 0 ? radius_.Data() : nullptr,
                    centreBlocks_};
}

}  // namespace kartlo::bestnode
