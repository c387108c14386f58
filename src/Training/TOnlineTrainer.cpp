#include "TOnlineTrainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "KQmessage/Assert.h"

// The step's two loops run in versions for each vector unit, chosen once at load time. Each
// value is computed by the same operations in every version (no contraction, no
// reassociation: the loops vectorise across nodes only), so all give the same bits. The
// ThreadSanitizer runtime is not up when load-time resolvers run, so its build has one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KARTLO_VECTOR_CLONES __attribute__((target_clones("default", "avx2", "avx512f")))
#else
#define KARTLO_VECTOR_CLONES
#endif

namespace kartlo {

namespace {

std::size_t Size(long long n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// The vector helpers are inlined into each version of the loops below; no vector crosses a
// call, so the calling convention of vector arguments does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

/// Eight doubles, one vector of the widest unit (two or four of the narrower ones); every
/// operation on it is the same operation on each of its doubles.
typedef double Vector __attribute__((vector_size(64), aligned(8)));
constexpr std::size_t kLanes = 8;
/// Nodes handled together (four vectors): their sums stay in registers while the columns go
/// by.
constexpr std::size_t kBlock = 4 * kLanes;

[[gnu::always_inline]] inline Vector Load(const double* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store(double* p, Vector v) { std::memcpy(p, &v, sizeof v); }

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// The least of `v` and the lanes of `m` that are below it (a NaN never is).
[[gnu::always_inline]] inline double Least(double v, Vector m) {
  for (std::size_t l = 0; l < kLanes; ++l) v = m[l] < v ? m[l] : v;
  return v;
}

/// One sweep over the weights that serves two steps, so that they cross the memory once:
/// when x is given, moves every node a towards it, w[j·stride + a] += coef[a]·(x_j − w) over
/// the present x_j; then, when y is given, sets dist[a] to the sum of (y_j − w)² over the
/// present y_j in column order, w as just moved, and returns the first block holding the
/// least distance below infinity (-1 when there is none). For a < nodes, a whole number of
/// blocks.
KARTLO_VECTOR_CLONES
long MoveAndMeasure(double* w, std::size_t stride, int inputs, const double* x,
                    const double* coef, const double* y, double* dist, std::size_t nodes) {
  const Vector zero = {};
  const double inf = std::numeric_limits<double>::infinity();
  const Vector none = {inf, inf, inf, inf, inf, inf, inf, inf};
  double least = inf;
  long nearest = -1;
  for (std::size_t a = 0; a < nodes; a += kBlock) {
    const Vector c0 = x ? Load(coef + a) : zero, c1 = x ? Load(coef + a + kLanes) : zero,
                 c2 = x ? Load(coef + a + 2 * kLanes) : zero,
                 c3 = x ? Load(coef + a + 3 * kLanes) : zero;
    Vector s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int j = 0; j < inputs; ++j) {
      double* wj = w + Size(j) * stride + a;
      Vector w0 = Load(wj), w1 = Load(wj + kLanes), w2 = Load(wj + 2 * kLanes),
             w3 = Load(wj + 3 * kLanes);
      if (x != nullptr && !std::isnan(x[j])) {
        const double xj = x[j];
        w0 = w0 + c0 * (xj - w0);
        w1 = w1 + c1 * (xj - w1);
        w2 = w2 + c2 * (xj - w2);
        w3 = w3 + c3 * (xj - w3);
        Store(wj, w0);
        Store(wj + kLanes, w1);
        Store(wj + 2 * kLanes, w2);
        Store(wj + 3 * kLanes, w3);
      }
      if (y != nullptr && !std::isnan(y[j])) {
        const double yj = y[j];
        const Vector d0 = yj - w0, d1 = yj - w1, d2 = yj - w2, d3 = yj - w3;
        s0 = s0 + d0 * d0;
        s1 = s1 + d1 * d1;
        s2 = s2 + d2 * d2;
        s3 = s3 + d3 * d3;
      }
    }
    if (y != nullptr) {
      Store(dist + a, s0);
      Store(dist + a + kLanes, s1);
      Store(dist + a + 2 * kLanes, s2);
      Store(dist + a + 3 * kLanes, s3);
      Vector m = none;
      m = s0 < m ? s0 : m;
      m = s1 < m ? s1 : m;
      m = s2 < m ? s2 : m;
      m = s3 < m ? s3 : m;
      const double block = Least(inf, m);
      if (block < least) {
        least = block;
        nearest = static_cast<long>(a / kBlock);
      }
    }
  }
  return nearest;
}

/// to[p·size + c] = scale·(from[p]·table[c]) for p < positions and c < size, p from the last
/// down (so `to` may be `from`); without `from`, to[c] = scale·table[c].
KARTLO_VECTOR_CLONES
void Expand(const double* from, std::size_t positions, const double* table, std::size_t size,
            double scale, double* to) {
  if (from == nullptr) {
    for (std::size_t c = 0; c < size; ++c) to[c] = scale * table[c];
    return;
  }
  for (std::size_t p = positions; p-- > 0;) {
    const double h = from[p];
    double* row = to + p * size;
    for (std::size_t c = 0; c < size; ++c) row[c] = scale * (h * table[c]);
  }
}

/// to[x·ys + y] = scale·(fx[2·x + y mod 2]·fy[y]) for x < xs and y < ys: the hexagonal
/// lattice's weights, whose x factor depends on the parity of the row.
KARTLO_VECTOR_CLONES
void ExpandRows(const double* fx, std::size_t xs, const double* fy, std::size_t ys,
                double scale, double* to) {
  for (std::size_t x = 0; x < xs; ++x) {
    const double even = fx[2 * x];
    const double odd = fx[2 * x + 1];
    double* row = to + x * ys;
    for (std::size_t y = 0; y < ys; ++y) row[y] = scale * (((y & 1) != 0 ? odd : even) * fy[y]);
  }
}

/// The first node of block `block` with the least distance of the block.
int Nearest(const double* dist, long block) {
  if (block < 0) return -1;
  const double* d = dist + static_cast<std::size_t>(block) * kBlock;
  std::size_t best = 0;
  for (std::size_t i = 1; i < kBlock; ++i) best = d[i] < d[best] ? i : best;
  return static_cast<int>(static_cast<std::size_t>(block) * kBlock + best);
}

#pragma GCC diagnostic pop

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
  stride_ = (Size(grid.Nodes()) + kBlock - 1) / kBlock * kBlock;
  // Padding nodes hold NaN, whose distances never win.
  w_.assign(stride_ * Size(inputs_), std::numeric_limits<double>::quiet_NaN());
  distances_.assign(stride_, 0.0);
  coef_.assign(stride_, 0.0);
  // Room for the hexagonal lattice's y factors and two x factors per x, even on one row.
  expand_.assign(stride_ + 2 * Size(grid.LargestSize()), 0.0);
  squares_.assign(stride_, 0);
  table_.assign(Size(grid.LargestSize()), 0.0);
  lineSquares_.assign(Size(grid.LargestSize()), 0);
}

void TOnlineTrainer::Coefficients(int best, double radius, double rate) {
  // The weights of all nodes, built one dimension at a time in node order: after dimension
  // k, entry p holds, for the position p of the first k + 1 dimensions, the product of their
  // factors, dimension 0 first (the bubble: the sum of their squared steps).
  const int d = grid_.Dimensions();
  std::size_t positions = 1;
  if (grid_.Hexagonal()) {
    HexagonalCoefficients(best, radius, rate);
    return;
  }
  if (neighbourhood_.Kind() == TNeighbourhoodKind::Gaussian) {
    neighbourhood_.SetRadius(radius);
    for (int k = 0; k < d; ++k) {
      const std::size_t size = Size(grid_.Size(k));
      const int centre = grid_.Coordinate(best, k);
      for (std::size_t c = 0; c < size; ++c)
        table_[c] = neighbourhood_.Factor(k, grid_.Step(k, centre, static_cast<int>(c)));
      // The last dimension writes the coefficients, times the rate: rate·(F_0·F_1·…).
      const bool last = k == d - 1;
      Expand(k == 0 ? nullptr : expand_.data(), positions, table_.data(), size,
             last ? rate : 1.0, last ? coef_.data() : expand_.data());
      positions *= size;
    }
    return;
  }
  const double limit = radius * radius;
  squares_[0] = 0;
  // The squared steps along a dimension go into lineSquares_ first.
  for (int k = 0; k < d; ++k) {
    const std::size_t size = Size(grid_.Size(k));
    const int centre = grid_.Coordinate(best, k);
    for (std::size_t c = 0; c < size; ++c) {
      const int step = grid_.Step(k, centre, static_cast<int>(c));
      lineSquares_[c] = static_cast<std::int64_t>(step) * step;
    }
    for (std::size_t p = positions; p-- > 0;) {
      const std::int64_t base = squares_[p];
      for (std::size_t c = 0; c < size; ++c)
        squares_[p * size + c] = base + lineSquares_[c];
    }
    positions *= size;
  }
  for (std::size_t a = 0; a < positions; ++a)
    coef_[a] = static_cast<double>(squares_[a]) <= limit ? rate : 0.0;
}

void TOnlineTrainer::HexagonalCoefficients(int best, double radius, double rate) {
  // Node (x, y) is at x·ys + y; its weight is rate·(F_x·F_y), F_x by the parity of y. The
  // factors (the bubble: the quarter squared steps) along y go once into expand_ (squares_).
  const int xs = grid_.Size(0);
  const int ys = grid_.Size(1);
  const int bx = grid_.Coordinate(best, 0);
  const int by = grid_.Coordinate(best, 1);
  const bool gaussian = neighbourhood_.Kind() == TNeighbourhoodKind::Gaussian;
  if (gaussian) neighbourhood_.SetRadius(radius);
  const double limit = radius * radius;
  for (int y = 0; y < ys; ++y) {
    const int step = grid_.Step(1, by, y);
    if (gaussian) {
      expand_[Size(y)] = neighbourhood_.Factor(1, step);
    } else {
      squares_[Size(y)] = static_cast<std::int64_t>(grid_.StepQuarters(1)) * step * step;
    }
  }
  if (gaussian) {
    // The x factors, even row then odd row for each x, after the y factors in expand_.
    double* fx = expand_.data() + Size(ys);
    for (int x = 0; x < xs; ++x) {
      for (int parity = 0; parity < 2; ++parity)
        fx[2 * x + parity] = neighbourhood_.Factor(0, grid_.Step(0, bx, x, by, parity));
    }
    ExpandRows(fx, Size(xs), expand_.data(), Size(ys), rate, coef_.data());
    return;
  }
  for (int x = 0; x < xs; ++x) {
    std::int64_t sx[2] = {0, 0};
    for (int parity = 0; parity < 2; ++parity) {
      const int step = grid_.Step(0, bx, x, by, parity);
      sx[parity] = static_cast<std::int64_t>(grid_.StepQuarters(0)) * step * step;
    }
    double* coef = coef_.data() + Size(x) * Size(ys);
    for (int y = 0; y < ys; ++y) {
      const std::int64_t quarters = sx[y % 2] + squares_[Size(y)];
      coef[y] = static_cast<double>(quarters) * 0.25 <= limit ? rate : 0.0;
    }
  }
}

bool TOnlineTrainer::Present(const double* x) const {
  for (int j = 0; j < inputs_; ++j) {
    if (!std::isnan(x[j])) return true;
  }
  return false;
}

void TOnlineTrainer::Train(std::vector<double>& weights, int epochs,
                           const TLinearSchedule& radius, const TLinearSchedule& rate,
                           TSeededRandom& random, const TTrainingObserver& observer) {
  const std::size_t nodes = Size(grid_.Nodes());
  const std::size_t n = Size(inputs_);
  KARTLO_ASSERT(weights.size() == nodes * n);
  KARTLO_ASSERT(rows_.Rows() <= std::numeric_limits<std::uint32_t>::max());
  for (std::size_t a = 0; a < nodes; ++a)
    for (std::size_t j = 0; j < n; ++j) w_[j * stride_ + a] = weights[a * n + j];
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
    for (std::size_t i = rows; i-- > 1;) std::swap(order[i], order[random.Below(i + 1)]);
    long long unplaced = 0;
    double r = radius.start;
    double alpha = rate.start;
    // Each sweep moves the weights for one row and measures them for the next.
    long block = -1;  // where the next row's nearest node is
    if (rows > 0) {
      block = MoveAndMeasure(w_.data(), stride_, inputs_, nullptr, nullptr,
                             rows_.Row(order[0]), distances_.data(), stride_);
    }
    for (std::size_t k = 0; k < rows; ++k, ++t) {
      r = radius.At(t, steps);
      alpha = rate.At(t, steps);
      const double* x = rows_.Row(order[k]);
      const double* next = k + 1 < rows ? rows_.Row(order[k + 1]) : nullptr;
      const int best = Present(x) ? Nearest(distances_.data(), block) : -1;
      if (best >= 0) Coefficients(best, r, alpha);
      if (best < 0) ++unplaced;
      block = MoveAndMeasure(w_.data(), stride_, inputs_, best >= 0 ? x : nullptr,
                             coef_.data(), next, distances_.data(), stride_);
      if (observer.progress && (k + 1) % kProgressSteps == 0)
        observer.progress(static_cast<double>(t + 1) / static_cast<double>(steps), e + 1);
    }
    if (observer.progress)
      observer.progress(static_cast<double>(t) / static_cast<double>(std::max(steps, 1LL)), e + 1);
    if (e == 0 && static_cast<std::size_t>(unplaced) == rows) throw TNoRowPlaced();

    TEpochReport report;
    report.epoch = e + 1;
    report.epochs = epochs;
    report.radius = r;
    report.rate = alpha;
    report.seconds = Seconds() - start;
    report.unplaced = unplaced;
    if (observer.measure) {
      const double measuring = Seconds();
      for (std::size_t a = 0; a < nodes; ++a)
        for (std::size_t j = 0; j < n; ++j) weights[a * n + j] = w_[j * stride_ + a];
      const TRowPass pass(rows_, grid_, weights.data(), chunkRows_, true, topographic);
      if (scratch.empty()) {
        for (int s = 0; s < threads_; ++s)
          scratch.push_back(TRowPass::MakeScratch(rows_, grid_, false, chunkRows_));
      }
      TNodeSums total = TRowPass::MakeSums(rows_, grid_, false);
      pass.SumChunks(pass.FirstChunk(), pass.EndChunk(), threads_, total, scratch);
      const double placed = static_cast<double>(total.Placed());
      report.measured = true;
      report.quantisationError = placed > 0 ? total.SquaredError() / placed : 0.0;
      report.topographic = topographic;
      report.topographicError =
          topographic && placed > 0 ? static_cast<double>(total.TopographicErrors()) / placed
                                    : 0.0;
      report.unplaced = total.Unplaced();
      report.measureSeconds = Seconds() - measuring;
    }
    if (observer.epochDone) observer.epochDone(report);
  }
  for (std::size_t a = 0; a < nodes; ++a)
    for (std::size_t j = 0; j < n; ++j) weights[a * n + j] = w_[j * stride_ + a];
}

}  // namespace kartlo
