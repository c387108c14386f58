#pragma once

#include <string>

namespace kartlo {

/// The longest text FormatShortest writes ("-2.2250738585072014e-308" and room to spare).
inline constexpr int kMaxShortest = 32;

/// Writes `value` at `out` in the fewest significant digits that read back (with strtod,
/// from_chars or the "%f" scan) to exactly the same double, and returns the end. The
/// notation is printf's "%.17g" choice: fixed for decimal exponents from -4 to 16, otherwise
/// d.ddde±XX with at least two exponent digits. Infinities are "inf" and "-inf", NaN is
/// "nan" or "-nan".
char* FormatShortest(char* out, double value);

/// Appends FormatShortest's text of `value`.
void AppendShortest(std::string& text, double value);

}  // namespace kartlo
