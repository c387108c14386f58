#pragma once

#include "TProcessGroup.h"

namespace kartlo {

/// A fixed-point scale for sums that come out the same, to the bit, whatever order their
/// terms are added in and however they are split among threads and processes.
///
/// A sum of up to `count` values of magnitude at most `bound` each, however they are grouped
/// into terms (partial sums), takes the scale F of For(bound, count): every term is rounded
/// once to the nearest multiple of 2^-F (ToFixed, ties to even), the integers are added
/// exactly in 128 bits (Add), and the total is rounded once back to a double (ToDouble). F
/// leaves two bits of headroom, count · bound · 2^F < 2^125, so no total overflows. A term is
/// exact whenever its last bit is worth at least 2^-F, and otherwise off by at most 2^-(F+1).
/// Integer addition is associative, so every grouping of the terms gives the same total.
class TFixedPoint {
 public:
  /// Scale 0: integers.
  TFixedPoint() = default;
  explicit TFixedPoint(int scale);

  /// The scale for sums of `count` values of magnitude at most `bound` (0 when either is 0;
  /// a bound that is not finite stands for the largest double).
  static TFixedPoint For(double bound, double count);

  int Scale() const { return scale_; }
  /// `value` · 2^F rounded to the nearest integer. A NaN counts as 0 and an infinity as the
  /// largest double of its sign, so that a term that overflowed still gives a total, the
  /// same one in any order; a term beyond the bound is held at ±2^126.
  TInt128 ToFixed(double value) const;
  /// `value` · 2^-F as the nearest double.
  double ToDouble(TInt128 value) const;

  /// `total` + `term`, wrapping around rather than overflowing (within the bound it never
  /// wraps).
  static void Add(TInt128& total, TInt128 term) {
    total = static_cast<TInt128>(static_cast<TUInt128>(total) + static_cast<TUInt128>(term));
  }

 private:
  int scale_ = 0;
  /// 2^F as two factors a double holds (F may lie beyond a double's exponents).
  double up1_ = 1.0;
  double up2_ = 1.0;
};

}  // namespace kartlo
