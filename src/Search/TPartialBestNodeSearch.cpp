/*
 * Splits a batch of rows into complete rows and rows with gaps, copies each kind into contiguous
 * scratch buffers, searches each kind in one batched call to the same TBestNodeSearch, and
 * scatters the winners back to the caller's row positions. A private copy of the nodes serves
 * Distance. FindAll reuses member scratch vectors, so it is not const.
 */
#include "TPartialBestNodeSearch.h"

#include <algorithm>

namespace kartlo {
namespace {

// Negative counts become 0, so a product such as Size(-1) * Size(4) is 0 rather than a huge
// wrapped size_t.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

TPartialBestNodeSearch::TPartialBestNodeSearch(int nIn, int nMap, const double* nodes)
    : nIn_(nIn),
      nMap_(nMap),
      nodes_(nodes, nodes + Size(nIn) * Size(nMap)),
      full_(nIn, nMap, nodes) {}

void TPartialBestNodeSearch::UseThreads(int threads) {
  threads_ = threads;
  full_.UseThreads(threads);
}

void TPartialBestNodeSearch::FindAll(const double* inputs, const unsigned char* present,
                                     std::size_t rows, int* best) {
  const std::size_t width = Size(nIn_);
  // Without masks every row is complete and is passed through in place, with stride width.
  if (present == nullptr) {
    full_.FindAll(inputs, rows, width, best);
    return;
  }
  // Complete rows gathered apart from those with gaps, each kind searched in one batch.
  complete_.clear();
  gaps_.clear();
  for (std::size_t r = 0; r < rows; ++r) {
    // Masks share the inputs' layout, one byte per component at present + r * width.
    const unsigned char* mask = present + r * width;
    const bool all = std::all_of(mask, mask + width, [](unsigned char m) { return m != 0; });
    (all ? complete_ : gaps_).push_back(r);
  }
  // Row k of a gathered batch lands at compact_ + k * width, and its winner at found_[k]. Both
  // batches reuse these buffers, so the complete rows' winners must be scattered before the second
  // gather overwrites them.
  const auto gather = [&](const std::vector<std::size_t>& members, bool masks) {
    compact_.resize(members.size() * width);
    if (masks) mask_.resize(members.size() * width);
    for (std::size_t k = 0; k < members.size(); ++k) {
      const double* row = inputs + members[k] * width;
      std::copy(row, row + width, compact_.begin() + static_cast<std::ptrdiff_t>(k * width));
      if (masks) {
        const unsigned char* mask = present + members[k] * width;
        std::copy(mask, mask + width, mask_.begin() + static_cast<std::ptrdiff_t>(k * width));
      }
    }
    found_.resize(members.size());
  };
  if (!complete_.empty()) {
    gather(complete_, false);
    full_.FindAll(compact_.data(), complete_.size(), width, found_.data());
    for (std::size_t k = 0; k < complete_.size(); ++k) best[complete_[k]] = found_[k];
  }
  if (!gaps_.empty()) {
    gather(gaps_, true);
    full_.FindAllPresent(compact_.data(), mask_.data(), gaps_.size(), width, found_.data(),
                         threads_);
    for (std::size_t k = 0; k < gaps_.size(); ++k) best[gaps_[k]] = found_[k];
  }
}

double TPartialBestNodeSearch::Distance(const double* input, const unsigned char* present,
                                        int node) const {
  const double* w = nodes_.data() + Size(node) * Size(nIn_);
  // Summed in input order, one multiply and one add per term, as the searches sum.
  double sum = 0.0;
  for (int j = 0; j < nIn_; ++j) {
    // A row with no present component sums to 0 here.
    if (present != nullptr && present[j] == 0) continue;
    const double diff = input[j] - w[j];
    sum = sum + diff * diff;
  }
  return sum;
}

}  // namespace kartlo
