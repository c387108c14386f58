#include "Parallel/TFixedPoint.h"

#include <cmath>
#include <limits>

namespace kartlo {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

/// The e with x < 2^e for a positive finite x.
int ExponentAbove(double x) { return std::ilogb(x) + 1; }

}  // namespace

TFixedPoint::TFixedPoint(int scale)
    : scale_(scale), up1_(std::ldexp(1.0, scale / 2)), up2_(std::ldexp(1.0, scale - scale / 2)) {}

TFixedPoint TFixedPoint::For(double bound, double count) {
  bound = std::fabs(bound);
  count = std::fabs(count);
  if (std::isnan(bound) || bound > kLargest) bound = kLargest;
  if (std::isnan(count) || count > kLargest) count = kLargest;
  if (!(bound > 0) || !(count > 0)) return TFixedPoint(0);
  // bound · count < 2^(eb + ec), so a total of terms within the bound stays below 2^125.
  return TFixedPoint(125 - ExponentAbove(bound) - ExponentAbove(count));
}

TInt128 TFixedPoint::ToFixed(double value) const {
  if (std::isnan(value)) return 0;
  if (value > kLargest) value = kLargest;
  if (value < -kLargest) value = -kLargest;
  // Each product is exact unless it falls below the normal range, where the scaled value is
  // far below 1/2 and rounds to 0 either way.
  double y = (value * up1_) * up2_;
  const double magnitude = std::fabs(y);
  if (magnitude < 0x1p52) {
    // To the nearest integer, ties to even: in [2^52, 2^53) the doubles are the integers, so
    // the sum rounds, and taking 2^52 away again is exact.
    const double rounded = (magnitude + 0x1p52) - 0x1p52;
    return static_cast<TInt128>(static_cast<long long>(std::copysign(rounded, y)));
  }
  // An integer already; within the headroom a scale leaves, a term beyond its bound held at
  // the edge.
  constexpr double kEdge = 0x1p126;
  if (!(y < kEdge)) y = kEdge;
  if (!(y > -kEdge)) y = -kEdge;
  if (magnitude < 0x1p62) return static_cast<TInt128>(static_cast<long long>(y));
  return static_cast<TInt128>(y);
}

double TFixedPoint::ToDouble(TInt128 value) const {
  return std::ldexp(static_cast<double>(value), -scale_);
}

}  // namespace kartlo
