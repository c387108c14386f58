#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TagCharClasses.h"

namespace kartlo {

namespace shortdecimal {

/// 10^0 to 10^15, every one an exact double.
inline constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr std::uint64_t kIntPow10[] = {1ULL,
                                              10ULL,
                                              100ULL,
                                              1000ULL,
                                              10000ULL,
                                              100000ULL,
                                              1000000ULL,
                                              10000000ULL,
                                              100000000ULL,
                                              1000000000ULL,
                                              10000000000ULL,
                                              100000000000ULL,
                                              1000000000000ULL,
                                              10000000000000ULL,
                                              100000000000000ULL,
                                              1000000000000000ULL};

/// Whether a text whose digits are all read is what "%.15g" writes for its value: the
/// integer digits (`whole` of them, the first at `first`) have no leading zero unless they
/// are "0"; a fraction, if any (`fraction` digits, `last` the final one, `part` their value),
/// does not end in 0, and below 1 it has at most three zeros after the point ("%g" writes
/// 0.00001 as 1e-05). With at most fifteen digits the value read back in fifteen
/// significant digits is the text's own number, so these rules are all there is.
inline bool General(std::size_t whole, char first, std::size_t fraction, char last,
                    std::uint64_t part) {
  if (whole == 0 || (whole > 1 && first == '0')) return false;
  if (fraction == 0) return true;
  if (last == '0') return false;
  return first != '0' || fraction < 4 || part >= kIntPow10[fraction - 4];
}

/// General for the text whose integer digits start at `first` (then the point and the
/// fraction's digits follow), told from the text alone: a fraction below 1 has too many
/// zeros after the point when its first four digits are zeros.
inline bool GeneralText(const char* first, std::size_t whole, std::size_t fraction, char last) {
  if (whole > 1 && *first == '0') return false;
  if (fraction == 0) return true;
  if (last == '0') return false;
  return *first != '0' || whole > 1 || fraction < 4 ||
         !(first[2] == '0' && first[3] == '0' && first[4] == '0' && first[5] == '0');
}

/// Eight bytes of text, the first in the lowest byte.
inline std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// The high bit of each byte of `v` that is not a digit, exact up to the first such byte
/// (carries and borrows only run towards later bytes, from bytes that are flagged).
inline std::uint64_t NonDigits(std::uint64_t v) {
  return ((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
}

/// The number written by the first `k` (1 to 8) bytes of `v`, all digits: the digits move to
/// the top, under zeros, and pairs, quartets and octets combine in three multiplications.
inline std::uint64_t Eight(std::uint64_t v, std::size_t k) {
  v -= 0x3030303030303030ULL;
  v <<= 8 * (8 - k);
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
       (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
      32;
  return v & 0xFFFFFFFFULL;
}

/// The number written by the `n` (1 to 16) digits at `p`; reads 8 or 16 bytes from p.
inline std::uint64_t Digits(const char* p, std::size_t n) {
  if (n <= 8) return Eight(Load8(p), n);
  return Eight(Load8(p), n - 8) * 100000000ULL + Eight(Load8(p + n - 8), 8);
}

/// The count of digits from `p` on, given the NonDigits `flags` of its first eight bytes;
/// reads the next eight when those are all digits. 16 stands for "16 or more".
inline std::size_t CountDigits(std::uint64_t flags, const char* p) {
  if (flags != 0) return static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
  const std::uint64_t next = NonDigits(Load8(p + 8));
  if (next == 0) return 16;
  return 8 + (static_cast<std::size_t>(std::countr_zero(next)) >> 3);
}

}  // namespace shortdecimal

/// The value of the text [p, p + length), [-] digits [. digits] with at most fifteen digits
/// and its point (if any) at p + point (point == length without one), as ShortDecimal reads
/// it; 16 bytes from the first digit on must be readable. The sixteen bytes are taken as one
/// number: the point is cut out, the digits are moved to the top under zeros, and the two
/// halves of eight digits are combined as Eight combines them.
inline double ConvertShortDecimal(const char* p, std::size_t length, std::size_t point) {
  using namespace shortdecimal;
  __extension__ typedef unsigned __int128 U128;
  const bool negative = *p == '-';
  const std::size_t s = negative ? 1 : 0;
  const bool hasPoint = point < length;
  const std::size_t fraction = hasPoint ? length - point - 1 : 0;
  const std::size_t digits = length - s - (hasPoint ? 1 : 0);
  U128 x = (static_cast<U128>(Load8(p + s + 8)) << 64) | Load8(p + s);
  if (hasPoint) {
    const U128 before = (U128{1} << (8 * (point - s))) - 1;
    x = (x & before) | ((x >> 8) & ~before);
  }
  // Digits are at least '0', so no borrow leaves them; what lies above them is dropped.
  constexpr U128 kZeros = (static_cast<U128>(0x3030303030303030ULL) << 64) | 0x3030303030303030ULL;
  x = (x - kZeros) << (8 * (16 - digits));
  const auto combine = [](std::uint64_t v) {
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
         (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
        32;
    return v & 0xFFFFFFFFULL;
  };
  const std::uint64_t mantissa = combine(static_cast<std::uint64_t>(x)) * 100000000ULL +
                                 combine(static_cast<std::uint64_t>(x >> 64));
  const double magnitude = static_cast<double>(mantissa) / kPow10[fraction];
  return negative ? -magnitude : magnitude;
}

/// A short plain decimal [sign] digits [. digits]: at least one digit, at most fifteen
/// digits in all and no exponent. Its mantissa and the power of ten are exact doubles, so one
/// division rounds exactly as strtod does, and the "%f" scan accepts the text. `general`
/// tells whether the text [p, end) is exactly what "%.15g" writes for the value (see
/// shortdecimal::General; no "+", no point without a digit on both sides). False for any
/// other text, which the caller hands to the general number parser.
inline bool ShortDecimal(const char* p, const char* end, double& value, bool& general) {
  const bool negative = *p == '-';
  const bool plus = *p == '+';
  if (negative || plus) ++p;
  const char* const first = p;
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  const std::size_t whole = digits;
  bool point = false;
  std::size_t fraction = 0;
  if (p < end && *p == '.') {
    point = true;
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits, ++fraction)
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p != end || digits == 0 || digits > 15) return false;
  const double magnitude = static_cast<double>(mantissa) / shortdecimal::kPow10[fraction];
  value = negative ? -magnitude : magnitude;
  general = !plus && !(point && fraction == 0) && whole > 0 &&
            shortdecimal::General(whole, *first, fraction, end[-1],
                                  mantissa % shortdecimal::kIntPow10[fraction]);
  return true;
}

/// The word at `p` when it is [-] digits [. digits] with at least one digit on each side of
/// a point, at most fifteen digits in all, and ends before a byte that is not a word byte of
/// the tag syntax; 32 bytes from p must be readable. Returns the word's length, 0 for any
/// other text (the caller then goes the general way), and as ShortDecimal the value and
/// whether the text is "%.15g"'s. Eight bytes are looked at a time, with no branch per digit.
inline std::size_t ScanShortDecimal(const char* p, double& value, bool& general) {
  using namespace shortdecimal;
  if constexpr (std::endian::native != std::endian::little) {
    return 0;
  } else {
    const bool negative = *p == '-';
    const char* const s = p + (negative ? 1 : 0);
    const std::size_t whole = CountDigits(NonDigits(Load8(s)), s);
    if (whole == 0 || whole > 15) return 0;
    const char* t = s + whole;
    std::size_t fraction = 0;
    if (*t == '.') {
      const std::uint64_t flags = NonDigits(Load8(t + 1));
      if (flags != 0) {
        fraction = static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
      } else if (whole >= 8) {
        return 0;  // eight digits on each side: more than fifteen
      } else {
        fraction = CountDigits(flags, t + 1);
      }
      if (fraction == 0 || whole + fraction > 15) return 0;
      t += 1 + fraction;
    }
    if (tagchars::ClassOf(*t) == tagchars::kWord) return 0;
    const std::uint64_t integer = Digits(s, whole);
    const std::uint64_t part = fraction > 0 ? Digits(s + whole + 1, fraction) : 0;
    const std::uint64_t mantissa = integer * kIntPow10[fraction] + part;
    const double magnitude = static_cast<double>(mantissa) / kPow10[fraction];
    value = negative ? -magnitude : magnitude;
    general = General(whole, *s, fraction, t[-1], part);
    return static_cast<std::size_t>(t - p);
  }
}

}  // namespace kartlo
