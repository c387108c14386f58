#include "Training/TGridNeighbourhood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Support/PlainLattice.h"
#include "Training/TSeededRandom.h"

namespace kartlo {
namespace {

/// Σ_a Weight(a, b)·in[a], in ascending a.
std::vector<double> Direct(const TGridNeighbourhood& h, const std::vector<double>& in, int width) {
  const int nodes = h.Grid().Nodes();
  std::vector<double> out(in.size(), 0.0);
  for (int b = 0; b < nodes; ++b)
    for (int a = 0; a < nodes; ++a)
      for (int j = 0; j < width; ++j)
        out[static_cast<std::size_t>(b * width + j)] =
            out[static_cast<std::size_t>(b * width + j)] +
            h.Weight(a, b) * in[static_cast<std::size_t>(a * width + j)];
  return out;
}

std::vector<double> Values(std::size_t n, std::uint64_t seed) {
  TSeededRandom random(seed);
  std::vector<double> v(n);
  for (double& x : v) x = random.Uniform() - 0.25;
  return v;
}

TEST(TGridNeighbourhood, GaussianFactorsAndWeights) {
  const TMapGrid grid({5, 7});
  TGridNeighbourhood h(grid, TNeighbourhoodKind::Gaussian);
  h.SetRadius(2.5);
  EXPECT_EQ(h.Factor(0, 0), 1.0);
  EXPECT_EQ(h.Factor(0, 3), std::exp(-(9.0 / ((2 * 2.5) * 2.5))));
  // (1, 2) and (4, 6): steps 3 and 4, the product of their factors.
  EXPECT_EQ(h.Weight(1 * 7 + 2, 4 * 7 + 6), h.Factor(0, 3) * h.Factor(1, 4));
  EXPECT_NEAR(h.Weight(1 * 7 + 2, 4 * 7 + 6), std::exp(-25.0 / 12.5), 1e-15);
  // A radius so small that the divisor underflows: a node still weighs 1 for itself.
  h.SetRadius(1e-200);
  EXPECT_EQ(h.Weight(3, 3), 1.0);
  EXPECT_EQ(h.Weight(3, 4), 0.0);
}

TEST(TGridNeighbourhood, BubbleIsOneWithinTheRadius) {
  const TMapGrid grid({6, 6});
  TGridNeighbourhood h(grid, TNeighbourhoodKind::Bubble);
  h.SetRadius(2.0);
  EXPECT_EQ(h.Weight(0, 2), 1.0);            // two steps
  EXPECT_EQ(h.Weight(0, 6 + 1), 1.0);        // √2
  EXPECT_EQ(h.Weight(0, 2 * 6 + 1), 0.0);    // √5
  h.SetRadius(2.25);
  EXPECT_EQ(h.Weight(0, 2 * 6 + 1), 1.0);    // √5 < 2.25
}

// The separable Gaussian agrees with the direct double sum up to rounding, on grids of one,
// two and three dimensions, for widths of one and several values and with factors that
// underflow to 0; the bubble, which sums in the same order as the direct sum, agrees exactly.
TEST(TGridNeighbourhood, SmoothIsTheWeightedSumOverAllNodes) {
  struct Case {
    std::vector<int> sizes;
    double radius;
    int width;
    TLattice lattice = TLattice::Rectangular;
    TTopology topology = TTopology::Flat;
  };
  const TLattice hexa = TLattice::Hexagonal, rect = TLattice::Rectangular;
  const TTopology torus = TTopology::Toroidal, flat = TTopology::Flat;
  const Case cases[] = {
      {{9}, 2.0, 1}, {{4, 5}, 1.5, 3}, {{3, 4, 5}, 2.2, 2}, {{1, 6}, 0.7, 2}, {{7, 1}, 30, 1},
      // Radii so small that the factors of a few steps are exactly 0.
      {{30}, 0.12, 2}, {{12, 9}, 0.15, 1},
      // Hexagonal and toroidal grids, small ones whose ways round meet.
      {{6, 5}, 1.7, 2, hexa, flat}, {{5, 8}, 2.5, 1, hexa, torus}, {{3, 2}, 9, 2, hexa, torus},
      {{9, 7}, 0.2, 1, hexa, flat}, {{7, 6}, 2.0, 2, rect, torus}, {{3, 4, 5}, 1.8, 1, rect, torus},
      {{11}, 3.0, 2, rect, torus}, {{2, 1}, 1.0, 1, rect, torus}, {{20, 4}, 0.15, 1, rect, torus},
      // A single column or row: the longest offsets either way along the other dimension.
      {{1, 6}, 2.0, 1, hexa, torus}, {{8, 1}, 3.0, 2, hexa, flat}, {{1, 9}, 8.0, 1, hexa, flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sizes) + " " + LatticeName(c.lattice) + " " +
                 TopologyName(c.topology) + " r " + std::to_string(c.radius));
    const TMapGrid grid(c.sizes, c.lattice, c.topology);
    const std::vector<double> in =
        Values(static_cast<std::size_t>(grid.Nodes() * c.width), static_cast<std::uint64_t>(c.width));
    std::vector<double> scratch;
    std::vector<double> out(in.size());

    TGridNeighbourhood gaussian(grid, TNeighbourhoodKind::Gaussian);
    gaussian.SetRadius(c.radius);
    gaussian.Smooth(in.data(), c.width, out.data(), scratch);
    const std::vector<double> direct = Direct(gaussian, in, c.width);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], direct[i], 1e-12) << i;

    TGridNeighbourhood bubble(grid, TNeighbourhoodKind::Bubble);
    bubble.SetRadius(c.radius);
    bubble.Smooth(in.data(), c.width, out.data(), scratch);
    EXPECT_EQ(out, Direct(bubble, in, c.width));

    // The weights themselves are those of the distances between positions.
    for (int a = 0; a < grid.Nodes(); ++a) {
      for (int b = 0; b < grid.Nodes(); ++b) {
        const double d2 = plain::SquaredDistance(grid, a, b);
        EXPECT_NEAR(gaussian.Weight(a, b), std::exp(-d2 / (2 * c.radius * c.radius)),
                    1e-14) << a << " " << b;
        EXPECT_EQ(bubble.Weight(a, b), d2 <= c.radius * c.radius + 1e-9 ? 1.0 : 0.0)
            << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace kartlo
