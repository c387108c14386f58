#include "TGridNeighbourhood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

std::size_t Size(long long n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

}  // namespace

TGridNeighbourhood::TGridNeighbourhood(const TMapGrid& grid, TNeighbourhoodKind kind)
    : grid_(grid), kind_(kind) {
  SetRadius(1.0);
}

void TGridNeighbourhood::SetRadius(double radius) {
  KARTLO_ASSERT(radius > 0);
  radius_ = radius;
  const int largest = grid_.LargestSize();
  if (kind_ == TNeighbourhoodKind::Gaussian) {
    factors_.resize(Size(largest));
    const double divisor = (2 * radius) * radius;
    // A step of 0 has factor 1 even where the divisor underflows to 0.
    factors_[0] = 1.0;
    for (int delta = 1; delta < largest; ++delta) {
      const double square = static_cast<double>(static_cast<long long>(delta) * delta);
      factors_[Size(delta)] = std::exp(-(square / divisor));
    }
    reach_ = largest;
    while (reach_ > 1 && factors_[Size(reach_ - 1)] == 0.0) --reach_;
    return;
  }
  // Every offset within the radius, each coordinate step limited by the grid's size.
  const int d = grid_.Dimensions();
  const double limit = radius * radius;
  ball_.clear();
  std::vector<int> reach(Size(d));
  std::vector<int> offset(Size(d));
  for (int k = 0; k < d; ++k) {
    const double r = std::floor(radius);
    reach[Size(k)] = static_cast<int>(std::min<double>(r, grid_.Size(k) - 1));
    offset[Size(k)] = -reach[Size(k)];
  }
  for (;;) {
    long long square = 0;
    for (int step : offset) square += static_cast<long long>(step) * step;
    if (static_cast<double>(square) <= limit) ball_.insert(ball_.end(), offset.begin(), offset.end());
    int k = d - 1;
    while (k >= 0 && offset[Size(k)] == reach[Size(k)]) {
      offset[Size(k)] = -reach[Size(k)];
      --k;
    }
    if (k < 0) break;
    ++offset[Size(k)];
  }
}

double TGridNeighbourhood::Weight(int a, int b) const {
  if (kind_ == TNeighbourhoodKind::Bubble) {
    return static_cast<double>(grid_.SquaredDistance(a, b)) <= radius_ * radius_ ? 1.0 : 0.0;
  }
  double weight = Factor(std::abs(grid_.Coordinate(a, 0) - grid_.Coordinate(b, 0)));
  for (int k = 1; k < grid_.Dimensions(); ++k)
    weight = weight * Factor(std::abs(grid_.Coordinate(a, k) - grid_.Coordinate(b, k)));
  return weight;
}

void TGridNeighbourhood::Smooth(const double* in, int width, double* out,
                                std::vector<double>& scratch) const {
  if (kind_ == TNeighbourhoodKind::Gaussian) {
    SmoothGaussian(in, width, out, scratch);
  } else {
    SmoothBubble(in, width, out);
  }
}

void TGridNeighbourhood::SmoothGaussian(const double* in, int width, double* out,
                                        std::vector<double>& scratch) const {
  const int d = grid_.Dimensions();
  const std::size_t total = Size(grid_.Nodes()) * Size(width);
  if (d > 1 && scratch.size() < total) scratch.resize(total);
  const double* source = in;
  for (int k = 0; k < d; ++k) {
    // The last pass writes `out`; the ones before alternate so that it does.
    double* target = (d - 1 - k) % 2 == 0 ? out : scratch.data();
    const int size = grid_.Size(k);
    const std::size_t block = Size(grid_.Stride(k)) * Size(width);
    const std::size_t outer = Size(grid_.Nodes() / (grid_.Stride(k) * size));
    for (std::size_t o = 0; o < outer; ++o) {
      const double* from = source + o * Size(size) * block;
      double* to = target + o * Size(size) * block;
      for (int q = 0; q < size; ++q) {
        double* row = to + Size(q) * block;
        std::fill(row, row + block, 0.0);
        // Factors fall with the step; those that are exactly 0 would add nothing.
        for (int p = std::max(0, q - reach_ + 1); p < std::min(size, q + reach_); ++p) {
          const double f = Factor(std::abs(p - q));
          const double* x = from + Size(p) * block;
          for (std::size_t i = 0; i < block; ++i) row[i] = row[i] + f * x[i];
        }
      }
    }
    source = target;
  }
}

void TGridNeighbourhood::SmoothBubble(const double* in, int width, double* out) const {
  const int d = grid_.Dimensions();
  const std::size_t w = Size(width);
  const std::size_t offsets = ball_.size() / Size(d);
  for (int b = 0; b < grid_.Nodes(); ++b) {
    double* row = out + Size(b) * w;
    std::fill(row, row + w, 0.0);
    for (std::size_t m = 0; m < offsets; ++m) {
      const int* offset = ball_.data() + m * Size(d);
      int a = 0;
      bool inside = true;
      for (int k = 0; k < d && inside; ++k) {
        const int c = grid_.Coordinate(b, k) + offset[k];
        inside = c >= 0 && c < grid_.Size(k);
        a = a * grid_.Size(k) + c;
      }
      if (!inside) continue;
      const double* x = in + Size(a) * w;
      for (std::size_t i = 0; i < w; ++i) row[i] = row[i] + x[i];
    }
  }
}

}  // namespace kartlo
