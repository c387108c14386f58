// Short decimals: read exactly as strtod reads them, and known to be "%.15g"'s own text
// exactly when printf writes that text back, over large generated sets of texts of every
// shape, those that must not be copied included.

#include "Text/ShortDecimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kartlo {
namespace {

std::string Printf(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

/// Whether `text` is [-] digits [. digits] with at most fifteen digits: the shape the
/// eight-byte scan takes.
bool ScanShape(const std::string& text) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  std::size_t digits = 0;
  std::size_t whole = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++whole;
  digits = whole;
  if (i < text.size() && text[i] == '.') {
    std::size_t fraction = 0;
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      ++fraction;
    }
    if (fraction == 0) return false;
    digits += fraction;
  }
  return i == text.size() && whole > 0 && digits <= 15;
}

/// Checks both readers on `text` against strtod and printf. Returns whether the text was
/// found to be "%.15g"'s.
bool Check(const std::string& text) {
  SCOPED_TRACE("\"" + text + "\"");
  double value = 0.0;
  bool general = false;
  const bool accepted = ShortDecimal(text.data(), text.data() + text.size(), value, general);
  // Accepted: [sign] digits [. digits], at least one digit and at most fifteen.
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  std::size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      ++digits;
    }
  }
  EXPECT_EQ(accepted, i == text.size() && digits >= 1 && digits <= 15);
  if (!accepted) {
    general = false;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
              std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)));
    EXPECT_EQ(general, Printf("%.15g", value) == text);
  }

  // Worked out again from the text alone, as a kept text is.
  if (ScanShape(text)) {
    const std::string padded = text + std::string(16, '#');
    const std::size_t point = text.find('.');
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ConvertShortDecimal(
                  padded.data(), text.size(), point == std::string::npos ? text.size() : point)),
              std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)));
  }

  // The scan, with the text ended by each kind of byte that may end a word and by one that
  // may not.
  for (const char* after : {" ", "\n", "]", "/", ",", "x", "e"}) {
    std::string buffer = text + after + std::string(40, '#');
    double scanned = 0.0;
    bool scannedGeneral = false;
    const std::size_t n = ScanShortDecimal(buffer.data(), scanned, scannedGeneral);
    const bool ends = *after != 'x' && *after != 'e';
    if (ScanShape(text) && ends) {
      EXPECT_EQ(n, text.size()) << "before \"" << after << "\"";
      if (n == text.size()) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(scanned), std::bit_cast<std::uint64_t>(value));
        EXPECT_EQ(scannedGeneral, general);
      }
    } else {
      EXPECT_EQ(n, 0U) << "before \"" << after << "\"";
    }
  }
  return general;
}

TEST(ShortDecimal, ATableOfShapes) {
  struct Case {
    const char* text;
    bool general;
  };
  const Case cases[] = {
      {"0", true}, {"-0", true}, {"7", true}, {"-7", true}, {"0.5", true}, {"-0.5", true},
      {"123.25", true}, {"0.0001", true}, {"0.00012", true},
      {"123456789012345", true}, {"12345678901234.5", true}, {"0.12345678901234", true},
      {"-1.00000000000001", true},
      // What "%.15g" never writes.
      {"+1", false}, {"+0.5", false}, {"00", false}, {"007", false}, {"-00.5", false},
      {"0.0", false}, {"-0.0", false}, {"1.50", false}, {"1.", false}, {".5", false},
      {"-.5", false}, {"0.00001", false}, {"0.000012", false}, {"-0.00009", false},
      {"100.000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.text), c.general) << c.text;
  // Not short decimals: more than fifteen digits, exponents, other words.
  for (const char* text : {"1234567890123456", "0.1234567890123456", "1e5", "1E5", "inf",
                           "nan", "0x10", "1.2.3", "--1", "-", ".", "", "1-2"}) {
    double value = 0.0;
    bool general = false;
    const std::string word = text;
    EXPECT_FALSE(ShortDecimal(word.data(), word.data() + word.size(), value, general)) << text;
    Check(word);
  }
}

TEST(ShortDecimal, TheTextIsCopiedExactlyWhenPrintfWritesItBack) {
  // Values of every magnitude printf writes in many ways; "%.15g" itself among them, and
  // the texts around it: more or fewer digits, trailing zeros, the other notation.
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-7, 16);
  std::uniform_int_distribution<int> decimals(0, 17);
  const char* formats[] = {"%.15g", "%.14g", "%.16g", "%.17g", "%.6g", "%.1g", "%g"};
  long general = 0;
  long checked = 0;
  for (int i = 0; i < 60000; ++i) {
    double value = unit(random) * std::pow(10.0, exponent(random));
    if (i % 3 == 0) value = std::round(value * 1e6) / 1e6;  // few decimals, as data files hold
    if (i % 2 == 1) value = -value;
    for (const char* format : formats) {
      general += Check(Printf(format, value)) ? 1 : 0;
      ++checked;
    }
    char fixed[16];
    std::snprintf(fixed, sizeof fixed, "%%.%df", decimals(random));
    general += Check(Printf(fixed, value)) ? 1 : 0;
    ++checked;
  }
  // The generated texts are not all one kind.
  EXPECT_GT(general, checked / 5);
  EXPECT_LT(general, checked * 4 / 5);
}

TEST(ShortDecimal, RandomTextsOfDigits) {
  // Digit strings of every length with and without a sign and a point, leading and trailing
  // zeros included: every one read exactly, and copied exactly when printf agrees.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> length(0, 9);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> shape(0, 11);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int sign = shape(random);
    if (sign == 0) text += '+';
    if (sign >= 6) text += '-';
    const int whole = length(random);
    const int zeros = shape(random) < 4 ? length(random) % 6 : 0;
    for (int k = 0; k < whole; ++k) {
      text += k < zeros ? '0' : static_cast<char>('0' + digit(random));
    }
    if (shape(random) < 9) {
      text += '.';
      const int fraction = length(random);
      const int leading = shape(random) < 6 ? length(random) % 7 : 0;
      for (int k = 0; k < fraction; ++k) {
        text += k < leading ? '0' : static_cast<char>('0' + digit(random));
      }
      if (shape(random) < 2) text += "00";
    }
    Check(text);
  }
}

TEST(ShortDecimal, DigitsOfEveryLengthAtEveryPlace) {
  // The eight-byte conversion, for every count of digits and every digit in every place.
  for (std::size_t n = 1; n <= 16; ++n) {
    for (int d = 0; d <= 9; ++d) {
      for (std::size_t at = 0; at < n; ++at) {
        std::string text(n, '1');
        text[at] = static_cast<char>('0' + d);
        text += std::string(16, ' ');
        EXPECT_EQ(shortdecimal::Digits(text.data(), n), std::stoull(text.substr(0, n)))
            << text.substr(0, n);
      }
    }
  }
}

}  // namespace
}  // namespace kartlo
