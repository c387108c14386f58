/*
 * Measures a Kohonen map on its grid. The constructor fixes the grid, the best-two search over the
 * weights and the U-matrix. AddRows then folds each block of rows into running totals: squared
 * error, hit counts, topographic errors and per-node label counts. Complete rows get their best
 * nodes from the search, and rows with missing values get them from BestTwoOnValues; the totals
 * change, in row order, only after every row of the block has a best node. LabelNumber hands out
 * label numbers, and AddLabelCount feeds the same per-node label counts without measuring rows.
 */
#include "TMapMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "KQmessage/Assert.h"
#include "KQmessage/TException.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {

namespace {

// Negative counts become 0, so a negative size makes empty vectors rather than huge ones.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

[[noreturn]] void Refuse(const std::string& text, const char* origin) {
  throw TException(text.c_str(), "Bad Parameter", origin);
}

std::vector<double> ComputeUMatrix(const TMapGrid& grid, int nIn, const std::vector<double>& w) {
  const std::size_t width = Size(nIn);
  std::vector<double> u(Size(grid.Nodes()));
  std::vector<int> around;
  for (int i = 0; i < grid.Nodes(); ++i) {
    grid.Neighbours(i, around);
    // A node with no neighbours, such as the only node of a 1×1 grid, gets NaN instead of a
    // division by zero.
    if (around.empty()) {
      u[Size(i)] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const double* a = w.data() + Size(i) * width;
    double total = 0.0;
    for (int n : around) {  // increasing neighbour order
      const double* b = w.data() + Size(n) * width;
      double sum = 0.0;
      for (std::size_t j = 0; j < width; ++j) {  // input order
        const double diff = a[j] - b[j];
        sum = sum + diff * diff;
      }
      total = total + std::sqrt(sum);
    }
    u[Size(i)] = total / static_cast<double>(around.size());
  }
  return u;
}

}  // namespace

// Members initialise in declaration order (grid_, then search_, then umatrix_). umatrix_ reads
// search_.Weights(), so reordering those fields would read an unbuilt search.
TMapMeasures::TMapMeasures(TMapGrid grid, int nIn, const double* weights)
    : grid_(std::move(grid)),
      search_(grid_, nIn, weights),
      umatrix_(ComputeUMatrix(grid_, nIn, search_.Weights())),
      hits_(Size(grid_.Nodes()), 0),
      labelCounts_(Size(grid_.Nodes())) {}

TMapMeasures TMapMeasures::FromMap(TKohonenNetwork& map, TLattice lattice, TTopology topology) {
  static constexpr const char* origin = "TMapMeasures";
  if (map.numLayers < 3 || map.layers[1] == nullptr || map.layers[2] == nullptr)
    Refuse("The map has no input layer and map layer", origin);
  // Index [2][1] holds the connections joining layer 1 (the inputs, nIn neurons) to layer 2 (the
  // map, nMap neurons).
  TBasicConnections* matrix = map.priv_conns_index[2][1].get();
  if (matrix == nullptr || !matrix->IsConnected())
    Refuse("The map has no weights joining its input layer to its map layer", origin);
  const int nIn = map.layers[1]->numNeurons;
  const int nMap = map.layers[2]->numNeurons;
  if (map.numDimensions < 1 || map.dimensions.size() < Size(map.numDimensions))
    Refuse("The map has no grid dimensions", origin);
  const std::vector<int> sizes(map.dimensions.begin(), map.dimensions.begin() + map.numDimensions);
  // Checked here so that the refusal carries this origin and a prefixed message, rather than the
  // TMapGrid constructor throwing its own TException.
  const std::string problem = TMapGrid::Problem(sizes, lattice, topology);
  if (!problem.empty()) Refuse("The map's grid: " + problem, origin);
  TMapGrid grid(sizes, lattice, topology);
  if (grid.Nodes() != nMap) {
    Refuse("The grid has " + std::to_string(grid.Nodes()) + " positions but the map layer has " +
               std::to_string(nMap) + " nodes",
           origin);
  }
  std::vector<double> weights(Size(nMap) * Size(nIn));
  for (int i = 0; i < nMap; ++i) {
    // Each weight is read per input j and node i and stored node-major, with node i's components
    // starting at i * nIn, the layout the constructor takes.
    for (int j = 0; j < nIn; ++j) weights[Size(i) * Size(nIn) + Size(j)] = matrix->GetWeight(j, i);
  }
  return TMapMeasures(std::move(grid), nIn, weights.data());
}

double TMapMeasures::Weight(int node, int component) const {
  KARTLO_ASSERT(node >= 0 && node < Nodes() && component >= 0 && component < Inputs());
  return search_.Weights()[Size(node) * Size(Inputs()) + Size(component)];
}

std::vector<double> TMapMeasures::ComponentPlane(int component) const {
  std::vector<double> plane(Size(Nodes()));
  for (int i = 0; i < Nodes(); ++i) plane[Size(i)] = Weight(i, component);
  return plane;
}

int TMapMeasures::LabelNumber(std::string_view text) {
  const auto [at, added] =
      labelNumbers_.emplace(std::string(text), static_cast<int>(labelNames_.size()));
  if (added) labelNames_.emplace_back(text);
  return at->second;
}

void TMapMeasures::AddRows(const double* inputs, std::size_t count, std::size_t stride,
                           const int* labels, const unsigned char* present) {
  found_.resize(count);
  search_.FindAll(inputs, count, stride, found_.data());
  long long gaps = 0;
  for (std::size_t k = 0; present != nullptr && k < count; ++k) {
    const unsigned char* has = present + k * stride;
    // Only the first Inputs() flags of a row are read. A complete row keeps the search's result
    // and does not count as a gap.
    if (std::all_of(has, has + Size(Inputs()), [](unsigned char c) { return c != 0; })) continue;
    ++gaps;
    found_[k] = BestTwoOnValues(inputs + k * stride, has);
  }
  // The whole block is checked before any total changes, so a throw leaves every figure untouched;
  // only found_ has been overwritten. The row is named by rows_ + k: after 100 earlier rows, the
  // block's third row is row 102.
  for (std::size_t k = 0; k < count; ++k) {
    if (found_[k].best < 0) {
      Refuse("No best-matching node for row " + std::to_string(rows_ + static_cast<long long>(k)) +
                 (Nodes() == 0 ? " (the map has no nodes)"
                               : " (its distances to the nodes are not finite numbers)"),
             "TMapMeasures::AddRows");
    }
  }
  // With a single node there is no second-best node, so no topographic errors are counted, and
  // TopographicError reports NaN.
  const bool topographic = Nodes() >= 2;
  for (std::size_t k = 0; k < count; ++k) {  // row order
    const TBestTwo& f = found_[k];
    squaredErrorSum_ = squaredErrorSum_ + f.bestDistance;
    ++hits_[Size(f.best)];
    if (topographic && (f.second < 0 || !grid_.Adjacent(f.best, f.second))) ++topographicErrors_;
    const int label = labels != nullptr ? labels[k] : -1;
    if (label >= 0) {
      // Label numbers must come from LabelNumber, which keeps them below labelNames_.size().
      KARTLO_ASSERT(Size(label) < labelNames_.size());
      ++labelledRows_;
      auto& counts = labelCounts_[Size(f.best)];
      auto it = std::find_if(counts.begin(), counts.end(),
                             [label](const auto& entry) { return entry.first == label; });
      if (it == counts.end()) {
        counts.emplace_back(label, 1);
      } else {
        ++it->second;
      }
    }
  }
  rows_ += static_cast<long long>(count);
  rowsWithGaps_ += gaps;
}

TBestTwo TMapMeasures::BestTwoOnValues(const double* input, const unsigned char* present) const {
  const std::vector<double>& weights = search_.Weights();
  const std::size_t n = Size(Inputs());
  TBestTwo found;
  for (int i = 0; i < Nodes(); ++i) {
    const double* w = weights.data() + Size(i) * n;
    // In input order, a separate multiply and add per term, as the search sums.
    double sum = 0.0;
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
      if (present[j] == 0) continue;
      const double diff = input[j] - w[j];
      sum = sum + diff * diff;
      any = true;
    }
    // A node is skipped when no present component gives a term or when the sum is not finite, so a
    // row with no present value chooses no node at all.
    if (!any || !std::isfinite(sum)) continue;
    // Strict comparisons keep the lower node on ties: sums 3, 1, 1 at nodes 0, 1, 2 end with best
    // 1 and second 2.
    if (sum < found.bestDistance) {
      found.second = found.best;
      found.secondDistance = found.bestDistance;
      found.best = i;
      found.bestDistance = sum;
    } else if (sum < found.secondDistance) {
      found.second = i;
      found.secondDistance = sum;
    }
  }
  return found;
}

double TMapMeasures::QuantisationError() const {
  if (rows_ == 0) return std::numeric_limits<double>::quiet_NaN();
  // This is a mean of squared distances: two rows at distances 1 and 3 give (1 + 9) / 2 = 5.
  return squaredErrorSum_ / static_cast<double>(rows_);
}

double TMapMeasures::TopographicError() const {
  if (rows_ == 0 || Nodes() < 2) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(topographicErrors_) / static_cast<double>(rows_);
}

long long TMapMeasures::NodesNeverHit() const {
  // Only rows measured by AddRows count here; AddLabelCount never touches hits_.
  return std::count(hits_.begin(), hits_.end(), 0LL);
}

TMapMeasures::TNodeLabel TMapMeasures::NodeLabel(int node) const {
  KARTLO_ASSERT(node >= 0 && node < Nodes());
  TNodeLabel result;
  for (const auto& [label, rows] : labelCounts_[Size(node)]) {
    result.total += rows;
    // Ties go to the lower label number, which is the label seen first: counts (2,5), (0,5), (1,3)
    // give label 0, count 5 and total 13.
    if (rows > result.count || (rows == result.count && label < result.label)) {
      result.label = label;
      result.count = rows;
    }
  }
  return result;
}

void TMapMeasures::AddLabelCount(int node, int label, long long count) {
  KARTLO_ASSERT(node >= 0 && node < Nodes() && label >= 0 && Size(label) < labelNames_.size() && count > 0);
  // Only labelledRows_ and the node's label counts change; Rows(), Hits() and the error totals
  // stay as they were.
  labelledRows_ += count;
  auto& counts = labelCounts_[Size(node)];
  auto it = std::find_if(counts.begin(), counts.end(), [label](const auto& entry) { return entry.first == label; });
  if (it == counts.end()) {
    counts.emplace_back(label, count);
  } else {
    it->second += count;
  }
}

std::vector<std::pair<int, long long>> TMapMeasures::NodeLabelCounts(int node) const {
  KARTLO_ASSERT(node >= 0 && node < Nodes());
  // A copy is sorted, so the stored first-arrival order that NodeLabel scans stays intact. Each
  // label appears once per node, so the pairs sort by label alone.
  auto counts = labelCounts_[Size(node)];
  std::sort(counts.begin(), counts.end());
  return counts;
}

}  // namespace kartlo
