/*
 * Runs batch training. Each Gather sums every row against the current weights in chunks, with one
 * scratch and one partial fixed-point total per thread used. It then merges the partials in order,
 * adds the processes' totals and turns the result into total_. Update smooths total_'s sums and
 * counts over the grid and divides them into new weights. Train alternates the two and, when
 * measuring, reports an epoch only after a later pass has measured the map it made. The
 * constructor and Gather make group calls, so every process must call them alike.
 */
#include "TBatchTrainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

std::size_t Size(long long n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TBatchTrainer::TBatchTrainer(const TRowMatrix& rows, const TMapGrid& grid,
                             TNeighbourhoodKind kind, int threads, std::size_t chunkRows,
                             TProcessGroup& group)
    : rows_(rows),
      grid_(grid),
      neighbourhood_(grid, kind),
      threads_(std::max(threads, 1)),
      chunkRows_(chunkRows),
      group_(group),
      scales_(TRowScales::Of(rows, group)),
      total_(TRowPass::MakeSums(rows, grid, true)) {
  KARTLO_ASSERT(rows.Columns() > 0 && chunkRows > 0);
  // Whether any row of any process misses a value decides the shape of the sums.
  const bool missing = group.Any(rows.HasMissing());
  // Rebuilt so its shape follows whether any process misses a value; the per-thread sums and
  // fixedTotal_ take the same flag, so every process merges totals of one shape.
  total_ = TNodeSums(grid.Nodes(), rows.Columns(), missing, true);
  fixedTotal_ = TPassTotal(grid.Nodes(), rows.Columns(), missing, true);
  // Chunks count from the first row of all processes. E.g. FirstRow 1000, Rows 2500 and chunkRows
  // 1024 give chunks 0 to 3, so at most four threads get scratch; with no rows, one chunk still
  // counts.
  const std::size_t firstChunk = rows.FirstRow() / chunkRows;
  const std::size_t endChunk =
      rows.Rows() == 0 ? firstChunk + 1 : (rows.FirstRow() + rows.Rows() - 1) / chunkRows + 1;
  const std::size_t chunks = endChunk - firstChunk;
  const std::size_t threadsUsed = std::min(Size(threads_), chunks);
  for (std::size_t t = 0; t < threadsUsed; ++t) {
    scratch_.push_back({TNodeSums(grid.Nodes(), rows.Columns(), missing, true), {}, {}});
    scratch_.back().best.reserve(chunkRows);
    partials_.push_back(fixedTotal_);
  }
  numerators_.resize(Size(grid.Nodes()) * Size(rows.Columns()));
  denominators_.resize(Size(grid.Nodes()) * Size(total_.CountWidth()));
}

void TBatchTrainer::Gather(const std::vector<double>& weights, bool measure, bool topographic,
                           const std::function<void(std::size_t)>& done) {
  // Squared distances are at most Σ_j (max |x_j| + max |w_j|)², summed in column order.
  double bound = 0.0;
  // E.g. column magnitudes 3 and 2 with largest weights 1 and 4 give a bound of (3+1)² + (2+4)² =
  // 52; without measuring it stays 0.
  if (measure) {
    const std::size_t n = Size(rows_.Columns());
    std::vector<double> largest(n, 0.0);
    // Weights run node after node, so i % n is the column of weight i.
    for (std::size_t i = 0; i < weights.size(); ++i)
      largest[i % n] = std::max(largest[i % n], std::fabs(weights[i]));
    for (std::size_t j = 0; j < n; ++j) {
      const double reach = scales_.magnitudes[j] + largest[j];
      bound = bound + reach * reach;
    }
  }
  const std::vector<TFixedPoint> columns = scales_.Columns();
  const TFixedPoint squared = scales_.Of(bound);
  // The scales come only from group-wide magnitudes and the shared weights, so every process sets
  // the same ones, which adding their integer totals needs.
  fixedTotal_.SetScales(columns, squared);
  for (TPassTotal& partial : partials_) partial.SetScales(columns, squared);

  const TRowPass pass(rows_, grid_, weights.data(), chunkRows_, measure, topographic);
  pass.SumChunks(pass.FirstChunk(), pass.EndChunk(), threads_, scratch_, partials_, done);
  // Waiting for the slowest process is timed apart, so that the combining seconds are what
  // combining costs.
  double start = Seconds();
  // A group call whose result is unused, so the time until all processes reach it counts as
  // waiting.
  if (group_.Size() > 1) group_.Any(false);
  waitSeconds_ = Seconds() - start;
  start = Seconds();
  // Partials merge in vector order, are summed across processes and rounded into total_ once.
  fixedTotal_.Clear();
  for (const TPassTotal& partial : partials_) fixedTotal_.Merge(partial);
  fixedTotal_.Combine(group_);
  fixedTotal_.Result(total_);
  combineSeconds_ = Seconds() - start;
}

void TBatchTrainer::Update(const TNodeSums& total, double radius, std::vector<double>& weights) {
  const int n = rows_.Columns();
  const int width = total.CountWidth();
  neighbourhood_.SetRadius(radius);
  neighbourhood_.Smooth(total.Sums(), n, numerators_.data(), smoothing_);
  neighbourhood_.Smooth(total.Counts(), width, denominators_.data(), smoothing_);
  for (int node = 0; node < grid_.Nodes(); ++node) {
    double* w = weights.data() + Size(node) * Size(n);
    const double* num = numerators_.data() + Size(node) * Size(n);
    const double* den = denominators_.data() + Size(node) * Size(width);
    for (int j = 0; j < n; ++j) {
      // With one count per node it divides every column; otherwise column j has its own count.
      const double d = den[width == 1 ? 0 : j];
      if (d > 0) w[j] = num[j] / d;
    }
  }
}

void TBatchTrainer::Train(std::vector<double>& weights, int epochs, const TLinearSchedule& radius,
                          const TTrainingObserver& observer) {
  KARTLO_ASSERT(weights.size() == Size(grid_.Nodes()) * Size(rows_.Columns()));
  // At least 1, so a process without rows does not divide by zero in the progress share.
  const double rows = static_cast<double>(std::max<std::size_t>(rows_.Rows(), 1));
  const bool topographic = observer.measure && observer.topographic;
  // With measurements, an epoch's report waits for the next pass, which measures the map
  // the epoch made.
  TEpochReport pending;
  const auto emit = [&](TEpochReport report, const TNodeSums& measured) {
    if (observer.measure) {
      report.measured = true;
      const double placed = static_cast<double>(measured.Placed());
      report.quantisationError = placed > 0 ? measured.SquaredError() / placed : 0.0;
      report.topographic = topographic;
      report.topographicError =
          topographic && placed > 0 ? static_cast<double>(measured.TopographicErrors()) / placed
                                    : 0.0;
      report.unplaced = measured.Unplaced();
    }
    if (observer.epochDone) observer.epochDone(report);
  };

  for (int e = 0; e < epochs; ++e) {
    const double start = Seconds();
    const double r = radius.At(e, epochs);
    std::size_t done = 0;
    // The quantisation error comes with the next epoch's pass; the topographic error needs
    // a search of its own, made apart so that the epoch's time is its own.
    Gather(weights, observer.measure && !topographic, false, [&](std::size_t count) {
      done += count;
      // E.g. epoch index 1 of 4 with half the rows done reports (1 + 0.5) / 4 = 0.375.
      if (observer.progress)
        observer.progress((e + static_cast<double>(done) / rows) / epochs, e + 1);
    });
    // Placed counts the rows of every process, so all processes throw together.
    if (e == 0 && total_.Placed() == 0) throw TNoRowPlaced();
    // total_ now holds distances to the map epoch e − 1 made, the one pending reports.
    if (e > 0 && observer.measure && !topographic) emit(pending, total_);
    Update(total_, r, weights);
    pending = TEpochReport{};
    pending.epoch = e + 1;
    pending.epochs = epochs;
    pending.radius = r;
    pending.unplaced = total_.Unplaced();
    pending.seconds = Seconds() - start;
    pending.combineSeconds = CombineSeconds();
    pending.waitSeconds = WaitSeconds();
    if (topographic) {
      const double measuring = Seconds();
      // Measures the updated map at once; total_ is overwritten, but Update has already used it.
      Gather(weights, true, true);
      pending.measureSeconds = Seconds() - measuring;
      emit(pending, total_);
    } else if (!observer.measure) {
      emit(pending, total_);
    }
  }
  // One more pass measures the last epoch's map, whose report is still pending.
  if (epochs > 0 && observer.measure && !topographic) {
    const double measuring = Seconds();
    Gather(weights, true, false);
    pending.measureSeconds = Seconds() - measuring;
    emit(pending, total_);
  }
}

}  // namespace kartlo
