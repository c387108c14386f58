/*
 * Keeps a running sum and count per node across any number of AddRows calls; Means divides them
 * only when called.
 */
#include "TNodeProperty.h"

#include <cmath>
#include <limits>

#include "KQmessage/Assert.h"

namespace kartlo {

TNodeProperty::TNodeProperty(int nodes)
    : sums_(static_cast<std::size_t>(nodes), 0.0), counts_(static_cast<std::size_t>(nodes), 0) {}

void TNodeProperty::AddRows(const int* bestNodes, const double* values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {  // row order
    const int node = bestNodes[k];
    // A row with no best node or a NaN value touches neither sum nor count.
    if (node < 0 || std::isnan(values[k])) continue;
    KARTLO_ASSERT(static_cast<std::size_t>(node) < sums_.size());
    sums_[static_cast<std::size_t>(node)] = sums_[static_cast<std::size_t>(node)] + values[k];
    ++counts_[static_cast<std::size_t>(node)];
  }
}

std::vector<double> TNodeProperty::Means() const {
  std::vector<double> means(sums_.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    // A node with count 0 keeps NaN rather than dividing 0 by 0.
    if (counts_[i] > 0) means[i] = sums_[i] / static_cast<double>(counts_[i]);
  }
  return means;
}

}  // namespace kartlo
