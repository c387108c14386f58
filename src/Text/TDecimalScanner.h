#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "ShortDecimal.h"
#include "TagCharClasses.h"

namespace kartlo {

/// Finds a run of short decimals in text in memory, as many as follow one another: each is
/// [-] digits [. digits] with a digit on both sides of a point and at most fifteen digits,
/// separated from the next by separators of the tag syntax. It looks at the text 64 bytes at
/// a time, noting which bytes are separators, digits, points and minus signs in one bit each,
/// so that where each word starts and ends is found by bit operations on the window, not byte
/// by byte. Anything else (another word, a special character even right after a value, a
/// tag, a comment, the last bytes of the text) stops it, and the caller reads on the general
/// way. The values are converted by shortdecimal::Convert, at once or later.
class TDecimalScanner {
 public:
  /// Bytes beyond a window that must be readable: a value's digits are read eight at a time
  /// and its text is copied 32 bytes at a time.
  static constexpr std::size_t kReach = 32;
  static constexpr std::size_t kWindow = 64;

  /// The text [p, end).
  TDecimalScanner(const char* p, const char* end) : end_(end) { Look(p); }

  /// A value Next found.
  struct Word {
    const char* text;   ///< its first byte, a minus sign or a digit
    unsigned length;    ///< its bytes, at most 17
    unsigned point;     ///< the offset of its point from text; length without one
    bool general;       ///< the text is what "%.15g" writes for the value
    const char* after;  ///< past the value and the separator that ends it
  };

  /// The next value, after the separators before it; false (and nothing taken) when what
  /// follows is not a value of that shape, or lies too near the end of the text.
  bool Next(Word& w) {
    if (base_ == nullptr) return false;
    for (;;) {
      if (starts_ == 0) {  // separators up to the window's end
        if (!Look(base_ + kWindow)) return false;
        continue;
      }
      const unsigned i = static_cast<unsigned>(std::countr_zero(starts_));
      const unsigned last = static_cast<unsigned>(std::countr_zero(ends_));
      if (last == kWindow - 1) {  // the word may run on past the window: look from its start
        if (i == 0 || !Look(base_ + i)) return false;
        continue;
      }
      if (!Take(i, last, w)) return false;
      starts_ &= starts_ - 1;
      ends_ &= ends_ - 1;
      return true;
    }
  }

  /// The masks of one window: bit k for byte k.
  struct Masks {
    std::uint64_t separators = 0;
    std::uint64_t digits = 0;
    std::uint64_t points = 0;
    std::uint64_t minus = 0;
  };
  /// The masks of the 64 bytes at `p`, byte by byte (what the vector code must agree with).
  static Masks PlainMasks(const char* p) {
    Masks m;
    for (unsigned k = 0; k < kWindow; ++k) {
      const auto c = static_cast<unsigned char>(p[k]);
      const std::uint64_t bit = std::uint64_t{1} << k;
      if (tagchars::kClass[c] == tagchars::kSeparator) m.separators |= bit;
      if (c >= '0' && c <= '9') m.digits |= bit;
      if (c == '.') m.points |= bit;
      if (c == '-') m.minus |= bit;
    }
    return m;
  }
  /// A way to work out the masks of 64 bytes.
  using MaskFunction = Masks (*)(const char*);
  /// The masks of the 64 bytes at `p`, by the widest vector unit this processor has (chosen
  /// once).
  static Masks FastMasks(const char* p) { return kMasks(p); }
  /// Every way this processor can work out the masks, named ("plain", "sse2", "avx2",
  /// "avx512bw"), narrowest first: all of them agree.
  struct MaskLevel {
    const char* name;
    MaskFunction masks;
  };
  static std::vector<MaskLevel> MaskLevels();

 private:
  /// Starts a window at `p`; false (and the scanner stopped) when it would reach too near
  /// the end of the text.
  bool Look(const char* p) {
    if (end_ - p < static_cast<std::ptrdiff_t>(kWindow + kReach)) {
      base_ = nullptr;
      return false;
    }
    base_ = p;
    const Masks m = FastMasks(p);
    // Words are runs of bytes that are not separators: where each starts, and its last byte.
    const std::uint64_t word = ~m.separators;
    starts_ = word & ~(word << 1);
    ends_ = word & ~(word >> 1);
    other_ = ~(m.digits | m.points | m.minus);
    points_ = m.points;
    minus_ = m.minus;
    return true;
  }

  /// The word from byte i to byte last of the window, followed by a separator: taken when it
  /// is a value of the shape.
  bool Take(unsigned i, unsigned last, Word& w) {
    const std::uint64_t range = ((std::uint64_t{2} << last) - 1) & ~((std::uint64_t{1} << i) - 1);
    if ((other_ & range) != 0) return false;  // "1e5", "x", "[", ...
    const std::uint64_t minus = minus_ & range;
    if ((minus & ~(std::uint64_t{1} << i)) != 0) return false;  // a minus sign inside
    const unsigned s = i + (minus != 0 ? 1U : 0U);
    const std::uint64_t points = points_ & range;
    unsigned point = last + 1;
    if (points != 0) {
      if ((points & (points - 1)) != 0) return false;  // two points
      point = static_cast<unsigned>(std::countr_zero(points));
      if (point == last) return false;  // no digit after it
    }
    const unsigned whole = point - s;
    const unsigned digits = last + 1 - s - (points != 0 ? 1U : 0U);
    if (whole == 0 || digits > 15) return false;
    const char* const base = base_;
    w.text = base + i;
    w.length = last + 1 - i;
    w.point = point - i;
    w.general = shortdecimal::GeneralText(base + s, whole, digits - whole, base[last]);
    w.after = base + last + 2;  // the separator ending the word is consumed
    return true;
  }

  static MaskFunction ChooseMasks();
  static inline const MaskFunction kMasks = ChooseMasks();

  const char* end_;
  const char* base_ = nullptr;  ///< the window, null once stopped
  /// Bit k stands for byte k of the window: the first bytes of words not yet taken, the
  /// last bytes of words (in the same order), bytes that are no digit, point or minus sign.
  std::uint64_t starts_ = 0;
  std::uint64_t ends_ = 0;
  std::uint64_t other_ = 0;
  std::uint64_t points_ = 0;
  std::uint64_t minus_ = 0;
};

}  // namespace kartlo
