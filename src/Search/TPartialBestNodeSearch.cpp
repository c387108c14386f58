#include "TPartialBestNodeSearch.h"

#include <algorithm>
#include <utility>

namespace kartlo {
namespace {

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// Node weights seen through a list of components: w[j] is component columns[j].
struct Projected {
  const double* node;
  const int* columns;
  double operator[](int j) const { return node[columns[j]]; }
};

}  // namespace

TPartialBestNodeSearch::TPartialBestNodeSearch(int nIn, int nMap, const double* nodes)
    : nIn_(nIn),
      nMap_(nMap),
      nodes_(nodes, nodes + Size(nIn) * Size(nMap)),
      full_(nIn, nMap, nodes) {}

void TPartialBestNodeSearch::UseThreads(int threads) {
  threads_ = threads;
  full_.UseThreads(threads);
  for (auto& [key, pattern] : patterns_) {
    if (pattern.search) pattern.search->UseThreads(threads);
  }
}

TPartialBestNodeSearch::Pattern& TPartialBestNodeSearch::PatternOf(const std::string& key) {
  auto found = patterns_.find(key);
  if (found != patterns_.end()) return found->second;
  // Patterns are remembered only while they fit; when they would not, the old ones go.
  if (patterns_.size() >= 4096) {
    patterns_.clear();
    cachedWeights_ = 0;
  }
  Pattern& pattern = patterns_[key];
  for (int j = 0; j < nIn_; ++j) {
    if (key[Size(j)] != 0) pattern.columns.push_back(j);
  }
  return pattern;
}

void TPartialBestNodeSearch::Build(Pattern& pattern) {
  const std::size_t m = pattern.columns.size();
  const std::size_t weights = m * Size(nMap_);
  if (weights > kCachedWeights) return;
  if (cachedWeights_ + weights > kCachedWeights) {
    for (auto& [key, other] : patterns_) other.search.reset();
    cachedWeights_ = 0;
  }
  std::vector<double> projected(weights);
  for (std::size_t i = 0; i < Size(nMap_); ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      projected[i * m + j] = nodes_[i * Size(nIn_) + Size(pattern.columns[j])];
    }
  }
  pattern.search = std::make_unique<TBestNodeSearch>(static_cast<int>(m), nMap_, projected.data());
  pattern.search->UseThreads(threads_);
  cachedWeights_ += weights;
}

void TPartialBestNodeSearch::Search(Pattern& pattern, const double* inputs,
                                    const std::vector<std::size_t>& members, int* best) {
  const std::size_t m = pattern.columns.size();
  if (m == 0) {
    for (std::size_t r : members) best[r] = -1;
    return;
  }
  pattern.rowsSeen += members.size();
  if (!pattern.search && pattern.rowsSeen >= kBuildRows) Build(pattern);
  compact_.resize(members.size() * m);
  for (std::size_t k = 0; k < members.size(); ++k) {
    const double* row = inputs + members[k] * Size(nIn_);
    for (std::size_t j = 0; j < m; ++j) compact_[k * m + j] = row[pattern.columns[j]];
  }
  if (pattern.search) {
    found_.resize(members.size());
    pattern.search->FindAll(compact_.data(), members.size(), m, found_.data());
    for (std::size_t k = 0; k < members.size(); ++k) best[members[k]] = found_[k];
    return;
  }
  const int* columns = pattern.columns.data();
  const double* nodes = nodes_.data();
  const std::size_t stride = Size(nIn_);
  for (std::size_t k = 0; k < members.size(); ++k) {
    best[members[k]] = PlainBestNode(compact_.data() + k * m, static_cast<int>(m), nMap_,
                                     [nodes, stride, columns](int i) {
                                       return Projected{nodes + Size(i) * stride, columns};
                                     });
  }
}

void TPartialBestNodeSearch::FindAll(const double* inputs, const unsigned char* present,
                                     std::size_t rows, int* best) {
  if (present == nullptr) {
    full_.FindAll(inputs, rows, Size(nIn_), best);
    return;
  }
  // Rows grouped by their pattern of present components; complete rows gathered apart.
  for (auto& [key, members] : groups_) members.clear();
  std::vector<std::size_t> complete;
  std::string key(Size(nIn_), '\0');
  for (std::size_t r = 0; r < rows; ++r) {
    const unsigned char* mask = present + r * Size(nIn_);
    bool all = true;
    for (std::size_t j = 0; j < Size(nIn_); ++j) {
      key[j] = mask[j] != 0 ? 1 : 0;
      all = all && mask[j] != 0;
    }
    if (all) {
      complete.push_back(r);
    } else {
      groups_[key].push_back(r);
    }
  }
  if (!complete.empty()) {
    compact_.resize(complete.size() * Size(nIn_));
    for (std::size_t k = 0; k < complete.size(); ++k) {
      const double* row = inputs + complete[k] * Size(nIn_);
      std::copy(row, row + Size(nIn_), compact_.begin() + static_cast<std::ptrdiff_t>(k * Size(nIn_)));
    }
    found_.resize(complete.size());
    full_.FindAll(compact_.data(), complete.size(), Size(nIn_), found_.data());
    for (std::size_t k = 0; k < complete.size(); ++k) best[complete[k]] = found_[k];
  }
  for (auto& [pattern, members] : groups_) {
    if (!members.empty()) Search(PatternOf(pattern), inputs, members, best);
  }
  if (groups_.size() > 4096) groups_.clear();
}

double TPartialBestNodeSearch::Distance(const double* input, const unsigned char* present,
                                        int node) const {
  const double* w = nodes_.data() + Size(node) * Size(nIn_);
  // Summed in input order, one multiply and one add per term, as the searches sum.
  double sum = 0.0;
  for (int j = 0; j < nIn_; ++j) {
    if (present != nullptr && present[j] == 0) continue;
    const double diff = input[j] - w[j];
    sum = sum + diff * diff;
  }
  return sum;
}

}  // namespace kartlo
