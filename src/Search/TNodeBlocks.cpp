#include "TNodeBlocks.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

namespace kartlo::bestnode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
/// Steps towards each block's smallest enclosing ball.
constexpr int kCentreSteps = 64;

/// Orders the nodes [first, last) so that each run of kLanes, a block, lies close together:
/// the nodes are halved (at a multiple of kLanes) along the component of widest spread, and
/// each half is ordered in turn.
void Cluster(int* first, int* last, int nIn, const std::vector<double>& nodes) {
  const std::ptrdiff_t count = last - first;
  if (count <= kLanes) return;
  auto at = [&](int i, int j) {
    return nodes[static_cast<std::size_t>(i) * static_cast<std::size_t>(nIn) +
                 static_cast<std::size_t>(j)];
  };
  int widest = 0;
  double spread = -1.0;
  for (int j = 0; j < nIn; ++j) {
    double lo = kInf;
    double hi = -kInf;
    for (const int* i = first; i != last; ++i) {
      lo = std::min(lo, at(*i, j));
      hi = std::max(hi, at(*i, j));
    }
    if (hi - lo > spread) {
      spread = hi - lo;
      widest = j;
    }
  }
  const std::ptrdiff_t blocks = (count + kLanes - 1) / kLanes;
  int* middle = first + blocks / 2 * kLanes;
  std::nth_element(first, middle, last, [&](int a, int b) {
    return at(a, widest) < at(b, widest) || (at(a, widest) == at(b, widest) && a < b);
  });
  Cluster(first, middle, nIn, nodes);
  Cluster(middle, last, nIn, nodes);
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
  bool finite = true;
  for (int i = 0; i < nMap_; ++i) {
    for (int j = 0; j < nIn_; ++j) {
      const double v = weight(i, j);
      nodes[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)] = v;
      finite = finite && std::isfinite(v);
    }
  }
  // Bounds pay off only with several blocks, and hold only for finite weights.
  const bool bounds = finite && blocks_ >= 4 && nIn_ >= 1 && nIn_ <= kBoundsInputs;
  std::vector<int> order(static_cast<std::size_t>(nMap_));
  std::iota(order.begin(), order.end(), 0);
  if (bounds) Cluster(order.data(), order.data() + nMap_, nIn_, nodes);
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
    const double* node = nodes.data() + static_cast<std::size_t>(order[k]) * width;
    for (std::size_t j = 0; j < width; ++j) lane[j * kLanes] = node[j];
  }
  if (bounds) BuildBounds(nodes, order);
}

void TNodeBlocks::BuildBounds(const std::vector<double>& nodes, const std::vector<int>& order) {
  const std::size_t width = static_cast<std::size_t>(nIn_);
  centreBlocks_ = (blocks_ + kLanes - 1) / kLanes;
  centres_.Assign(static_cast<std::size_t>(centreBlocks_) * width * kLanes, 0.0);
  radius_.Assign(static_cast<std::size_t>(centreBlocks_) * kLanes, 0.0);
  double* centres = centres_.Data();
  for (int b = 0; b < blocks_; ++b) {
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
      const double* node = nodes.data() + static_cast<std::size_t>(order[k]) * width;
      double sum = 0.0;
      for (std::size_t j = 0; j < width; ++j) {
        const double diff = centre[j * kLanes] - node[j];
        sum = sum + diff * diff;
      }
      return sum;
    };
    // Towards the smallest ball around the members: step to the farthest member by ever
    // smaller fractions (any centre is sound; a smaller radius passes over more).
    for (int step = 1; step <= kCentreSteps; ++step) {
      int far = first;
      for (int k = first + 1; k < last; ++k)
        if (distance2(k) > distance2(far)) far = k;
      const double* node = nodes.data() + static_cast<std::size_t>(order[far]) * width;
      for (std::size_t j = 0; j < width; ++j)
        centre[j * kLanes] += (node[j] - centre[j * kLanes]) / (step + 1);
    }
    double radius = 0.0;
    for (int k = first; k < last; ++k) radius = std::max(radius, DistanceAbove(distance2(k)));
    radius_.Data()[b] = radius;
  }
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
