#include "TNodeClusters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <set>
#include <tuple>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// A candidate merge: its cost and the two clusters by lowest node (a < b), with the
/// versions the clusters had when it was costed, so that merges of stale clusters are passed
/// over.
struct Candidate {
  double cost;
  int a;
  int b;
  int versionA;
  int versionB;
};

/// Orders candidates so that the cheapest comes out of the queue first; a NaN cost counts as
/// the dearest; of equal costs, the pair of lower nodes.
struct Dearer {
  bool operator()(const Candidate& x, const Candidate& y) const {
    const double cx = std::isnan(x.cost) ? std::numeric_limits<double>::infinity() : x.cost;
    const double cy = std::isnan(y.cost) ? std::numeric_limits<double>::infinity() : y.cost;
    return std::tie(cx, x.a, x.b) > std::tie(cy, y.a, y.b);
  }
};

/// The root of `node` in a union-find forest, halving paths on the way.
int Root(std::vector<int>& parent, int node) {
  while (parent[Size(node)] != node) {
    parent[Size(node)] = parent[Size(parent[Size(node)])];
    node = parent[Size(node)];
  }
  return node;
}

}  // namespace

int TNodeClusters::MostAutoClusters(int nodes) { return std::min(20, nodes / 2); }

TNodeClusters::TNodeClusters(const TMapGrid& grid, int nIn, const double* weights)
    : nodes_(grid.Nodes()), inputs_(nIn), weights_(weights, weights + Size(grid.Nodes()) * Size(nIn)) {
  KARTLO_ASSERT(nIn >= 1);
  const std::size_t width = Size(nIn);
  // Per cluster (by its lowest node): size, centroid, touching clusters, version.
  std::vector<long long> count(Size(nodes_), 1);
  std::vector<double> centroid = weights_;
  std::vector<std::set<int>> touching(Size(nodes_));
  std::vector<int> version(Size(nodes_), 0);
  std::vector<int> around;
  for (int node = 0; node < nodes_; ++node) {
    grid.Neighbours(node, around);
    touching[Size(node)].insert(around.begin(), around.end());
    touching[Size(node)].erase(node);
  }
  // The increase in squared distances to centroids when a and b merge:
  // nA nB / (nA + nB) times their centroids' squared distance, summed in input order.
  const auto cost = [&](int a, int b) {
    const double* x = centroid.data() + Size(a) * width;
    const double* y = centroid.data() + Size(b) * width;
    double sum = 0.0;
    for (std::size_t j = 0; j < width; ++j) {
      const double diff = x[j] - y[j];
      sum = sum + diff * diff;
    }
    const double na = static_cast<double>(count[Size(a)]);
    const double nb = static_cast<double>(count[Size(b)]);
    return na * nb / (na + nb) * sum;
  };
  std::priority_queue<Candidate, std::vector<Candidate>, Dearer> queue;
  for (int a = 0; a < nodes_; ++a) {
    for (int b : touching[Size(a)]) {
      if (a < b) queue.push({cost(a, b), a, b, 0, 0});
    }
  }
  merges_.reserve(Size(nodes_ - 1));
  while (!queue.empty()) {
    const Candidate c = queue.top();
    queue.pop();
    if (c.versionA != version[Size(c.a)] || c.versionB != version[Size(c.b)]) continue;
    const int a = c.a;
    const int b = c.b;
    merges_.emplace_back(a, b);
    // The merged centroid: (nA mA + nB mB) / (nA + nB), component by component.
    const double na = static_cast<double>(count[Size(a)]);
    const double nb = static_cast<double>(count[Size(b)]);
    double* x = centroid.data() + Size(a) * width;
    const double* y = centroid.data() + Size(b) * width;
    for (std::size_t j = 0; j < width; ++j) x[j] = (na * x[j] + nb * y[j]) / (na + nb);
    count[Size(a)] += count[Size(b)];
    // b is gone: its version never matches again; a's candidates are costed anew.
    version[Size(b)] = -1;
    ++version[Size(a)];
    for (int n : touching[Size(b)]) {
      touching[Size(n)].erase(b);
      if (n != a) {
        touching[Size(n)].insert(a);
        touching[Size(a)].insert(n);
      }
    }
    touching[Size(a)].erase(b);
    touching[Size(b)].clear();
    for (int n : touching[Size(a)]) {
      const double d = cost(a, n);
      if (a < n) {
        queue.push({d, a, n, version[Size(a)], version[Size(n)]});
      } else {
        queue.push({d, n, a, version[Size(n)], version[Size(a)]});
      }
    }
  }
  // A grid is connected: its nodes merge down to one cluster.
  KARTLO_ASSERT(merges_.size() == Size(nodes_ - 1));
}

std::vector<int> TNodeClusters::Cut(int count) const {
  KARTLO_ASSERT(count >= 1 && count <= nodes_);
  std::vector<int> parent(Size(nodes_));
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t k = 0; k < Size(nodes_ - count); ++k) {
    const int a = Root(parent, merges_[k].first);
    const int b = Root(parent, merges_[k].second);
    parent[Size(std::max(a, b))] = std::min(a, b);
  }
  std::vector<int> number(Size(nodes_), -1);
  std::vector<int> clusters(Size(nodes_));
  int next = 0;
  for (int node = 0; node < nodes_; ++node) {
    const int root = Root(parent, node);
    if (number[Size(root)] < 0) number[Size(root)] = next++;
    clusters[Size(node)] = number[Size(root)];
  }
  return clusters;
}

double TNodeClusters::DaviesBouldin(const std::vector<int>& clusters) const {
  KARTLO_ASSERT(clusters.size() == Size(nodes_));
  const int k = clusters.empty() ? 0 : *std::max_element(clusters.begin(), clusters.end()) + 1;
  if (k < 2) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t width = Size(inputs_);
  std::vector<double> centroid(Size(k) * width, 0.0);
  std::vector<long long> count(Size(k), 0);
  for (int node = 0; node < nodes_; ++node) {  // increasing node order
    const int c = clusters[Size(node)];
    KARTLO_ASSERT(c >= 0 && c < k);
    ++count[Size(c)];
    for (std::size_t j = 0; j < width; ++j)
      centroid[Size(c) * width + j] = centroid[Size(c) * width + j] + weights_[Size(node) * width + j];
  }
  for (int c = 0; c < k; ++c) {
    KARTLO_ASSERT(count[Size(c)] > 0);
    for (std::size_t j = 0; j < width; ++j) centroid[Size(c) * width + j] /= static_cast<double>(count[Size(c)]);
  }
  const auto distance = [&](const double* x, const double* y) {
    double sum = 0.0;
    for (std::size_t j = 0; j < width; ++j) {  // input order
      const double diff = x[j] - y[j];
      sum = sum + diff * diff;
    }
    return std::sqrt(sum);
  };
  std::vector<double> spread(Size(k), 0.0);
  for (int node = 0; node < nodes_; ++node) {  // increasing node order
    const int c = clusters[Size(node)];
    spread[Size(c)] = spread[Size(c)] + distance(weights_.data() + Size(node) * width, centroid.data() + Size(c) * width);
  }
  for (int c = 0; c < k; ++c) spread[Size(c)] /= static_cast<double>(count[Size(c)]);
  double total = 0.0;
  for (int i = 0; i < k; ++i) {  // cluster order
    double worst = 0.0;
    for (int j = 0; j < k; ++j) {
      if (j == i) continue;
      const double apart = distance(centroid.data() + Size(i) * width, centroid.data() + Size(j) * width);
      const double ratio = apart > 0 ? (spread[Size(i)] + spread[Size(j)]) / apart : 0.0;
      if (std::isnan(ratio)) {
        worst = ratio;
        break;
      }
      worst = std::max(worst, ratio);
    }
    total = total + worst;
  }
  return total / static_cast<double>(k);
}

TNodeClusters::TChoice TNodeClusters::ChooseCount() const {
  const int most = MostAutoClusters(nodes_);
  KARTLO_ASSERT(most >= 2);
  TChoice choice;
  double best = std::numeric_limits<double>::quiet_NaN();
  for (int count = 2; count <= most; ++count) {
    const double index = DaviesBouldin(Cut(count));
    choice.indices.emplace_back(count, index);
    if (choice.count == 0 || (!std::isnan(index) && (std::isnan(best) || index < best))) {
      choice.count = count;
      best = index;
    }
  }
  return choice;
}

}  // namespace kartlo
