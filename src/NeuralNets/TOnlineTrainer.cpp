/*
 * Trains a map online: each epoch shuffles the rows, and for each row finds the nearest node and
 * pulls every node's weights toward the row by the rate times a neighbourhood coefficient, with
 * radius and rate following linear schedules over all steps. Weights are held transposed, one
 * padded row of nodes per input, so the distance and move loops run across nodes. Train copies the
 * caller's node-major weights in and out and, when an observer asks, measures the map after each
 * epoch.
 */
#include "NeuralNets/TOnlineTrainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "KQmessage/Assert.h"

// The step's two loops run in versions for each vector unit, chosen once at load time. Each
// value is computed by the same operations in every version (no contraction, no
// reassociation: the loops vectorise across nodes only), so all give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KARTLO_VECTOR_CLONES __attribute__((target_clones("default", "avx2", "avx512f")))
#else
#define KARTLO_VECTOR_CLONES
#endif

namespace kartlo {

namespace {

// Negative counts become 0, so size arithmetic never wraps.
std::size_t Size(long long n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// Node rows are padded to a multiple of this, so the vector loops run over whole rows; 10 nodes
// give a stride of 16.
constexpr std::size_t kVector = 8;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// dist[a] = Σ_j (x_j − w[j·stride + a])² over the present x_j in column order, for a < nodes.
KARTLO_VECTOR_CLONES
void Distances(const double* __restrict w, std::size_t stride, int inputs,
               const double* __restrict x, double* __restrict dist, std::size_t nodes) {
  for (std::size_t a = 0; a < nodes; ++a) dist[a] = 0.0;
  for (int j = 0; j < inputs; ++j) {
    const double xj = x[j];
    // A NaN input counts as missing, so a node's distance covers only the present inputs.
    if (std::isnan(xj)) continue;
    const double* __restrict wj = w + Size(j) * stride;
    for (std::size_t a = 0; a < nodes; ++a) {
      const double d = xj - wj[a];
      dist[a] = dist[a] + d * d;
    }
  }
}

/// w[j·stride + a] += coef[a]·(x_j − w[j·stride + a]) over the present x_j, for a < nodes.
KARTLO_VECTOR_CLONES
void Move(double* __restrict w, std::size_t stride, int inputs, const double* __restrict x,
          const double* __restrict coef, std::size_t nodes) {
  for (int j = 0; j < inputs; ++j) {
    const double xj = x[j];
    // A missing input leaves that input's weights where they are.
    if (std::isnan(xj)) continue;
    double* __restrict wj = w + Size(j) * stride;
    for (std::size_t a = 0; a < nodes; ++a) wj[a] = wj[a] + coef[a] * (xj - wj[a]);
  }
}

}  // namespace

TOnlineTrainer::TOnlineTrainer(const TRowMatrix& rows, const TMapGrid& grid,
                               TNeighbourhoodKind kind, int threads, std::size_t chunkRows)
    : rows_(rows),
      grid_(grid),
      neighbourhood_(grid, kind),
      threads_(std::max(threads, 1)),
      chunkRows_(chunkRows),
      inputs_(rows.Columns()) {
  KARTLO_ASSERT(inputs_ > 0 && chunkRows > 0);
  stride_ = (Size(grid.Nodes()) + kVector - 1) / kVector * kVector;
  w_.assign(stride_ * Size(inputs_), 0.0);
  distances_.assign(stride_, 0.0);
  coef_.assign(stride_, 0.0);
  expand_.assign(stride_, 0.0);
  squares_.assign(stride_, 0);
  expandSquares_.assign(stride_, 0);
  // One factor per position along the longest dimension, refilled for each dimension.
  table_.assign(Size(grid.LargestSize()), 0.0);
}

// Each node's coefficient is a product of per-dimension factors (Gaussian) or a sum of squared
// steps (bubble), so each dimension costs one pass over the positions built so far. For grid {2,
// 3} with winner node 4 at (1, 1), the bubble squares become {1, 0}, then {2, 1, 2, 1, 0, 1}, and
// radius 1 gives the rate to nodes 1, 3, 4 and 5.
void TOnlineTrainer::Coefficients(int best, double radius, double rate) {
  // The weights of all nodes, built one dimension at a time in node order: after dimension
  // k, entry p holds the product of the factors of dimensions 0 … k for the position p of
  // the first k + 1 dimensions (or, for the bubble, the sum of the squared steps).
  const bool gaussian = neighbourhood_.Kind() == TNeighbourhoodKind::Gaussian;
  if (gaussian) neighbourhood_.SetRadius(radius);
  std::size_t positions = 1;
  coef_[0] = 1.0;
  squares_[0] = 0;
  for (int k = 0; k < grid_.Dimensions(); ++k) {
    const int size = grid_.Size(k);
    const int centre = grid_.Coordinate(best, k);
    if (gaussian) {
      for (int c = 0; c < size; ++c) table_[Size(c)] = neighbourhood_.Factor(std::abs(c - centre));
    }
    // Results go to a staging buffer because entry p·size + c is at least p and would overwrite
    // values of later positions that are still to be read.
    for (std::size_t p = 0; p < positions; ++p) {
      for (int c = 0; c < size; ++c) {
        const std::size_t at = p * Size(size) + Size(c);
        if (gaussian) {
          expand_[at] = k == 0 ? table_[Size(c)] : coef_[p] * table_[Size(c)];
        } else {
          const std::int64_t step = c - centre;
          // 64-bit, so the squared steps cannot overflow.
          expandSquares_[at] = squares_[p] + step * step;
        }
      }
    }
    positions *= Size(size);
    if (gaussian) {
      std::copy(expand_.begin(), expand_.begin() + static_cast<std::ptrdiff_t>(positions),
                coef_.begin());
    } else {
      std::copy(expandSquares_.begin(),
                expandSquares_.begin() + static_cast<std::ptrdiff_t>(positions),
                squares_.begin());
    }
  }
  if (gaussian) {
    for (std::size_t a = 0; a < positions; ++a) coef_[a] = rate * coef_[a];
  } else {
    const double limit = radius * radius;
    for (std::size_t a = 0; a < positions; ++a)
      coef_[a] = static_cast<double>(squares_[a]) <= limit ? rate : 0.0;
  }
}

void TOnlineTrainer::Step(const double* x, double radius, double rate) {
  bool present = false;
  // A row with no present input has no winner and moves nothing.
  for (int j = 0; j < inputs_ && !present; ++j) present = !std::isnan(x[j]);
  if (!present) return;
  const std::size_t nodes = Size(grid_.Nodes());
  // Padding columns are computed too but never searched, because only real nodes compete below.
  Distances(w_.data(), stride_, inputs_, x, distances_.data(), stride_);
  double bestDistance = std::numeric_limits<double>::infinity();
  int best = -1;
  for (std::size_t a = 0; a < nodes; ++a) {
    // Strict < keeps the lowest index among equals; NaN distances never win, and if every distance
    // is NaN or infinite, best stays -1.
    if (distances_[a] < bestDistance) {
      bestDistance = distances_[a];
      best = static_cast<int>(a);
    }
  }
  if (best < 0) return;
  Coefficients(best, radius, rate);
  Move(w_.data(), stride_, inputs_, x, coef_.data(), stride_);
}

void TOnlineTrainer::Train(std::vector<double>& weights, int epochs,
                           const TLinearSchedule& radius, const TLinearSchedule& rate,
                           TSeededRandom& random, const TTrainingObserver& observer) {
  const std::size_t nodes = Size(grid_.Nodes());
  const std::size_t n = Size(inputs_);
  KARTLO_ASSERT(weights.size() == nodes * n);
  // Row numbers are shuffled as 32-bit values.
  KARTLO_ASSERT(rows_.Rows() <= std::numeric_limits<std::uint32_t>::max());
  for (std::size_t a = 0; a < nodes; ++a)
    for (std::size_t j = 0; j < n; ++j) w_[j * stride_ + a] = weights[a * n + j];
  // Coefficients writes only the first Nodes() entries; the padding must stay 0 so that Move
  // leaves the padding weights unchanged.
  std::fill(coef_.begin(), coef_.end(), 0.0);

  const std::size_t rows = rows_.Rows();
  std::vector<std::uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0U);
  const long long steps = static_cast<long long>(epochs) * static_cast<long long>(rows);
  const bool topographic = observer.measure && observer.topographic;
  std::vector<TRowPass::Scratch> scratch;
  constexpr std::size_t kProgressSteps = 8192;

  long long t = 0;
  for (int e = 0; e < epochs; ++e) {
    const double start = Seconds();
    // Fisher–Yates shuffle each epoch from the seeded generator, so the order can be reproduced.
    for (std::size_t i = rows; i-- > 1;) std::swap(order[i], order[random.Below(i + 1)]);
    // Start values cover an epoch without rows, so the report still has a radius and a rate.
    double r = radius.start;
    double alpha = rate.start;
    for (std::size_t k = 0; k < rows; ++k, ++t) {
      // t counts steps across all epochs, so each schedule runs once from start to end over the
      // whole training rather than once per epoch.
      r = radius.At(t, steps);
      alpha = rate.At(t, steps);
      Step(rows_.Row(order[k]), r, alpha);
      if (observer.progress && (k + 1) % kProgressSteps == 0)
        observer.progress(static_cast<double>(t + 1) / static_cast<double>(steps), e + 1);
    }
    // max keeps the division defined when there are no steps.
    if (observer.progress)
      observer.progress(static_cast<double>(t) / static_cast<double>(std::max(steps, 1LL)), e + 1);

    TEpochReport report;
    report.epoch = e + 1;
    report.epochs = epochs;
    report.radius = r;
    report.rate = alpha;
    report.seconds = Seconds() - start;
    // TRowPass reads node-major weights, so the current ones are copied out first.
    if (observer.measure) {
      for (std::size_t a = 0; a < nodes; ++a)
        for (std::size_t j = 0; j < n; ++j) weights[a * n + j] = w_[j * stride_ + a];
      const TRowPass pass(rows_, grid_, weights.data(), chunkRows_, topographic);
      // One scratch per thread, made on the first measured epoch and reused after that.
      if (scratch.empty()) {
        for (int s = 0; s < threads_; ++s)
          scratch.push_back(TRowPass::MakeScratch(rows_, grid_, false, chunkRows_));
      }
      TNodeSums total = TRowPass::MakeSums(rows_, grid_, false);
      pass.SumChunks(pass.FirstChunk(), pass.EndChunk(), threads_, total, scratch);
      const double placed = static_cast<double>(total.Placed());
      report.measured = true;
      // Mean squared distance per placed row; 0 when no row was placed.
      report.quantisationError = placed > 0 ? total.SquaredError() / placed : 0.0;
      report.topographic = topographic;
      report.topographicError =
          topographic && placed > 0 ? static_cast<double>(total.TopographicErrors()) / placed
                                    : 0.0;
      report.unplaced = total.Unplaced();
    }
    if (observer.epochDone) observer.epochDone(report);
  }
  // The final copy back happens whether or not any epoch was measured.
  for (std::size_t a = 0; a < nodes; ++a)
    for (std::size_t j = 0; j < n; ++j) weights[a * n + j] = w_[j * stride_ + a];
}

}  // namespace kartlo
