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
  if (kind_ == TNeighbourhoodKind::Bubble && (grid_.Hexagonal() || grid_.Toroidal())) {
    const int d = grid_.Dimensions();
    quarters_.resize(Size(d));
    for (int k = 0; k < d; ++k) {
      // Offsets −(m − 1) … m − 1, m the size or, for the hexagonal x, twice the size.
      const int m = (grid_.Hexagonal() && k == 0 ? 2 : 1) * grid_.Size(k);
      std::vector<long long>& q = quarters_[Size(k)];
      q.resize(Size(2 * m - 1));
      for (int o = -(m - 1); o < m; ++o) {
        // The step of the offset: on the hexagonal x, from an even row to a row of o's parity.
        const int parity = o % 2 != 0 ? 1 : 0;
        const int step = grid_.Hexagonal() && k == 0
                             ? grid_.Step(0, 0, (o - parity) / 2, 0, parity)
                             : grid_.Step(k, 0, o);
        q[Size(o + m - 1)] = static_cast<long long>(grid_.StepQuarters(k)) * step * step;
      }
    }
  }
  SetRadius(1.0);
}

void TGridNeighbourhood::SetRadius(double radius) {
  KARTLO_ASSERT(radius > 0);
  radius_ = radius;
  if (kind_ == TNeighbourhoodKind::Gaussian) {
    const int d = grid_.Dimensions();
    factors_.resize(Size(d));
    reach_.resize(Size(d));
    const double divisor = (2 * radius) * radius;
    for (int k = 0; k < d; ++k) {
      std::vector<double>& f = factors_[Size(k)];
      const int steps = grid_.MaxStep(k) + 1;
      f.resize(Size(steps));
      // A step of 0 has factor 1 even where the divisor underflows to 0.
      f[0] = 1.0;
      for (int s = 1; s < steps; ++s) {
        const double square =
            static_cast<double>(static_cast<long long>(grid_.StepQuarters(k)) * s * s) / 4;
        f[Size(s)] = std::exp(-(square / divisor));
      }
      int& reach = reach_[Size(k)];
      reach = steps;
      while (reach > 1 && f[Size(reach - 1)] == 0.0) --reach;
    }
    return;
  }
  if (grid_.Hexagonal() || grid_.Toroidal()) return;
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
  const int d = grid_.Dimensions();
  const int rowA = d > 1 ? grid_.Coordinate(a, 1) : 0;
  const int rowB = d > 1 ? grid_.Coordinate(b, 1) : 0;
  double weight = Factor(0, grid_.Step(0, grid_.Coordinate(a, 0), grid_.Coordinate(b, 0), rowA, rowB));
  for (int k = 1; k < d; ++k)
    weight = weight * Factor(k, grid_.Step(k, grid_.Coordinate(a, k), grid_.Coordinate(b, k)));
  return weight;
}

void TGridNeighbourhood::Smooth(const double* in, int width, double* out,
                                std::vector<double>& scratch) const {
  if (kind_ == TNeighbourhoodKind::Gaussian) {
    if (grid_.Hexagonal()) {
      SmoothHexagonal(in, width, out, scratch);
    } else {
      SmoothGaussian(in, width, out, scratch);
    }
  } else if (grid_.Hexagonal() || grid_.Toroidal()) {
    SmoothBubbleAround(in, width, out);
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
    const int reach = reach_[Size(k)];
    const bool torus = grid_.Toroidal();
    const std::size_t block = Size(grid_.Stride(k)) * Size(width);
    const std::size_t outer = Size(grid_.Nodes() / (grid_.Stride(k) * size));
    for (std::size_t o = 0; o < outer; ++o) {
      const double* from = source + o * Size(size) * block;
      double* to = target + o * Size(size) * block;
      for (int q = 0; q < size; ++q) {
        double* row = to + Size(q) * block;
        std::fill(row, row + block, 0.0);
        // Factors fall with the step; those that are exactly 0 would add nothing. On a flat
        // grid they are the far ends of the line; round a torus they are in its middle.
        const int first = torus ? 0 : std::max(0, q - reach + 1);
        const int end = torus ? size : std::min(size, q + reach);
        for (int p = first; p < end; ++p) {
          const double f = Factor(k, grid_.Step(k, p, q));
          if (f == 0.0) continue;
          const double* x = from + Size(p) * block;
          for (std::size_t i = 0; i < block; ++i) row[i] = row[i] + f * x[i];
        }
      }
    }
    source = target;
  }
}

void TGridNeighbourhood::SmoothHexagonal(const double* in, int width, double* out,
                                         std::vector<double>& scratch) const {
  const std::size_t w = Size(width);
  const int xs = grid_.Size(0);
  const int ys = grid_.Size(1);
  const std::size_t line = Size(ys) * w;  // the values of one x, every row
  const std::size_t total = Size(grid_.Nodes()) * w;
  if (scratch.size() < 2 * total) scratch.resize(2 * total);
  // Along x: into half[q], for b in rows of parity q, the sum over a's x in ascending order,
  // each row of a with the step its parity gives.
  for (int q = 0; q < 2; ++q) {
    double* half = scratch.data() + Size(q) * total;
    for (int xb = 0; xb < xs; ++xb) {
      double* row = half + Size(xb) * line;
      std::fill(row, row + line, 0.0);
      for (int xa = 0; xa < xs; ++xa) {
        const double f[2] = {Factor(0, grid_.Step(0, xa, xb, 0, q)),
                             Factor(0, grid_.Step(0, xa, xb, 1, q))};
        if (f[0] == 0.0 && f[1] == 0.0) continue;
        const double* x = in + Size(xa) * line;
        for (int ya = 0; ya < ys; ++ya) {
          const double g = f[ya % 2];
          if (g == 0.0) continue;
          const std::size_t at = Size(ya) * w;
          for (std::size_t i = 0; i < w; ++i) row[at + i] = row[at + i] + g * x[at + i];
        }
      }
    }
  }
  // Along y: each b from the sum of its row's parity, a's rows in ascending order.
  for (int xb = 0; xb < xs; ++xb) {
    for (int yb = 0; yb < ys; ++yb) {
      double* row = out + Size(xb) * line + Size(yb) * w;
      std::fill(row, row + w, 0.0);
      const double* half = scratch.data() + Size(yb % 2) * total + Size(xb) * line;
      for (int ya = 0; ya < ys; ++ya) {
        const double f = Factor(1, grid_.Step(1, ya, yb));
        if (f == 0.0) continue;
        const double* x = half + Size(ya) * w;
        for (std::size_t i = 0; i < w; ++i) row[i] = row[i] + f * x[i];
      }
    }
  }
}

void TGridNeighbourhood::SmoothBubbleAround(const double* in, int width, double* out) const {
  const int d = grid_.Dimensions();
  const std::size_t w = Size(width);
  const double limit = radius_ * radius_;
  const bool hexagonal = grid_.Hexagonal();
  // No step along a dimension is longer than the radius plus half a node (the hexagonal
  // offset) for a node within the radius.
  const double reach = std::floor(radius_) + 1;
  std::vector<std::vector<int>> along(Size(d));
  std::vector<std::size_t> at(Size(d));
  std::vector<int> centre(Size(d));
  for (int b = 0; b < grid_.Nodes(); ++b) {
    double* row = out + Size(b) * w;
    std::fill(row, row + w, 0.0);
    for (int k = 0; k < d; ++k) {
      std::vector<int>& list = along[Size(k)];
      list.clear();
      centre[Size(k)] = grid_.Coordinate(b, k);
      for (int c = 0; c < grid_.Size(k); ++c) {
        int step = std::abs(c - centre[Size(k)]);
        if (grid_.Toroidal()) step = std::min(step, grid_.Size(k) - step);
        if (step <= reach) list.push_back(c);
      }
      at[Size(k)] = 0;
    }
    // Every node of the box, in ascending node order, its distance from the tables: the
    // offset along each dimension from b to a, the hexagonal x in half nodes.
    if (d == 2) {
      // The same order, the x offset's squared steps looked up once per x and row parity.
      const int xs = grid_.Size(0);
      const int ys = grid_.Size(1);
      const int m = hexagonal ? 2 * xs : xs;
      const long long* qy = quarters_[1].data() + (ys - 1 - centre[1]);
      for (const int xa : along[0]) {
        const int offset = hexagonal ? 2 * (xa - centre[0]) - centre[1] % 2 : xa - centre[0];
        const long long* qx = quarters_[0].data() + (offset + m - 1);
        const long long even = qx[0];
        const long long odd = hexagonal ? qx[1] : qx[0];
        const double* line = in + Size(xa) * Size(ys) * w;
        for (const int ya : along[1]) {
          const long long quarters = ((ya & 1) != 0 ? odd : even) + qy[ya];
          if (static_cast<double>(quarters) * 0.25 > limit) continue;
          const double* x = line + Size(ya) * w;
          for (std::size_t i = 0; i < w; ++i) row[i] = row[i] + x[i];
        }
      }
      continue;
    }
    for (;;) {
      int a = 0;
      long long quarters = 0;
      for (int k = 0; k < d; ++k) {
        const int c = along[Size(k)][at[Size(k)]];
        a = a * grid_.Size(k) + c;
        int offset = c - centre[Size(k)];
        int m = grid_.Size(k);
        if (hexagonal && k == 0) {
          offset = 2 * offset + along[1][at[1]] % 2 - centre[1] % 2;
          m *= 2;
        }
        quarters += quarters_[Size(k)][Size(offset + m - 1)];
      }
      if (static_cast<double>(quarters) * 0.25 <= limit) {
        const double* x = in + Size(a) * w;
        for (std::size_t i = 0; i < w; ++i) row[i] = row[i] + x[i];
      }
      int k = d - 1;
      while (k >= 0 && at[Size(k)] + 1 == along[Size(k)].size()) {
        at[Size(k)] = 0;
        --k;
      }
      if (k < 0) break;
      ++at[Size(k)];
    }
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
