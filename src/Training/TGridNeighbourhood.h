#pragma once

#include <vector>

#include "../Grid/TMapGrid.h"

namespace kartlo {

/// The neighbourhood functions training offers.
enum class TNeighbourhoodKind { Gaussian, Bubble };

/// How strongly training moves node a for what node b won, by their grid distance d and the
/// radius r. The Gaussian is exp(−d²/(2r²)), computed as the product over the grid dimensions
/// of Factor(k, s_k), s_k = TMapGrid::Step along dimension k, in dimension order (equal in
/// exact arithmetic, since d² = Σ_k StepQuarters(k)·s_k²/4 on every lattice and topology, and
/// what lets the batch smoothing go one dimension at a time); the bubble is 1 within the
/// radius (d ≤ r) and 0 beyond.
class TGridNeighbourhood {
 public:
  TGridNeighbourhood(const TMapGrid& grid, TNeighbourhoodKind kind);

  TNeighbourhoodKind Kind() const { return kind_; }
  const TMapGrid& Grid() const { return grid_; }
  /// Sets the radius (above 0) and, for the Gaussian, the factors of every grid step.
  void SetRadius(double radius);
  double Radius() const { return radius_; }

  /// The Gaussian's factor for a step `s` along dimension k (0 <= s <= the grid's MaxStep(k)):
  /// exp(−q / (2·r·r)), q = (StepQuarters(k)·s·s)/4 the step's squared distance (exact; s·s
  /// on the rectangular lattice), the divisor computed as (2·r)·r.
  double Factor(int k, int s) const {
    return factors_[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
  }
  /// The weight of node `a` for node `b`: the product of the factors, dimension 0 first,
  /// for the Gaussian; for the bubble 1 when the squared grid distance is at most r·r.
  double Weight(int a, int b) const;

  /// Spreads `width` values per node (node after node, `in`) over the grid into `out`:
  /// out[b] = Σ_a Weight(a, b)·in[a] for every value. The Gaussian goes one dimension at a
  /// time, dimension 0 first: along dimension k each value becomes Σ_p Factor(k, s)·v(p),
  /// s the step from p to q, p the positions along k in ascending order (those whose factor
  /// is exactly 0 left out: they add nothing), the sum starting from 0; so out[b] is
  /// Σ_{p_{D−1}} F·( … Σ_{p_1} F·(Σ_{p_0} F·in) … ). On the hexagonal lattice the step along
  /// x depends on the rows, so the pass along x makes one sum for the even rows of b and one
  /// for the odd, each row of a in its place; the pass along y then takes the one of b's
  /// row. The bubble sums in[a] over the nodes a within the radius of b in ascending node
  /// order, starting from 0. `scratch` is resized to twice the size of `in` when it is
  /// smaller; `out` must not overlap `in`.
  void Smooth(const double* in, int width, double* out, std::vector<double>& scratch) const;

 private:
  void SmoothGaussian(const double* in, int width, double* out,
                      std::vector<double>& scratch) const;
  void SmoothHexagonal(const double* in, int width, double* out,
                       std::vector<double>& scratch) const;
  void SmoothBubble(const double* in, int width, double* out) const;
  /// The bubble on any lattice and topology: every node of the box of reach around b, the
  /// distance checked.
  void SmoothBubbleAround(const double* in, int width, double* out) const;

  const TMapGrid& grid_;
  TNeighbourhoodKind kind_;
  double radius_ = 1.0;
  /// Gaussian: Factor(k, s) for s = 0 … MaxStep(k), per dimension.
  std::vector<std::vector<double>> factors_;
  /// Gaussian: per dimension, the steps below it have factors above 0.
  std::vector<int> reach_;
  /// Bubble on a hexagonal or toroidal grid: per dimension, four times the squared distance
  /// of each signed offset o, at o + Offsets(k) − 1 (the hexagonal x: of each offset in half
  /// nodes, 2·(x_a − x_b) + (y_a mod 2) − (y_b mod 2)).
  std::vector<std::vector<long long>> quarters_;
  /// Bubble on a flat rectangular grid: the offsets within the radius, each Dimensions()
  /// coordinate steps, in lexicographic order (so in ascending node order from any node).
  std::vector<int> ball_;
};

}  // namespace kartlo
