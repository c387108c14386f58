/*
 * Formats doubles in the shortest digits that read back. to_chars gives them in scientific form;
 * for decimal exponents from -4 to 16, the same digits are laid out again in fixed notation,
 * padded with zeros.
 */
#include "ShortestNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "KQmessage/Assert.h"

namespace kartlo {

char* FormatShortest(char* out, double value) {
  if (!std::isfinite(value)) {
    if (std::signbit(value)) *out++ = '-';
    const char* word = std::isnan(value) ? "nan" : "inf";
    std::memcpy(out, word, 3);
    return out + 3;
  }
  // The shortest digits that read back, in scientific form: [-]d[.ddd]e±XX.
  char sci[kMaxShortest];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  KARTLO_ASSERT(result.ec == std::errc());
  const char* end = result.ptr;
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
  KARTLO_ASSERT(e != nullptr);
  int exponent = 0;
  // The exponent follows the 'e' with its sign, and a '+' is stepped over because from_chars does
  // not accept it for integers.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  if (exponent < -4 || exponent > 16) {
    const std::size_t n = static_cast<std::size_t>(end - sci);
    std::memcpy(out, sci, n);
    return out + n;
  }

  // Fixed notation from the same digits.
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  char digits[20];
  int count = 0;
  for (; p < e; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    // Example: 0.00123 comes as 1.23e-03, so two zeros follow the point before the digits 123.
    for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
    for (int i = 0; i < count; ++i) *out++ = digits[i];
    return out;
  }
  // Example: 1.5e+03 gives the digits 15, padded with zeros to 1500; 1.25e+00 gives 1 here and
  // then .25 below.
  for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
  if (count > exponent + 1) {
    *out++ = '.';
    for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
  }
  return out;
}

void AppendShortest(std::string& text, double value) {
  char buffer[kMaxShortest];
  text.append(buffer, FormatShortest(buffer, value));
}

}  // namespace kartlo
