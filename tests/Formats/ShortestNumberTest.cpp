/*
 * Tests AppendShortest and FormatShortest. Fixed values must give exact texts: zeros of both
 * signs, the notation boundaries, the extremes, inf and nan. 200000 random bit patterns must read
 * back to the same bits through std::from_chars, std::strtod and FileTools::ParseNumber. The
 * choice between fixed and scientific notation must match printf's "%.17g" for values around both
 * boundaries.
 */
#include "Formats/ShortestNumber.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "FileHandler/FileTools.h"

namespace kartlo {
namespace {

// This wraps AppendShortest so that each case yields a fresh string.
std::string Shortest(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

TEST(ShortestNumber, WritesTheFewestDigitsInPrintfsNotation) {
  struct Case {
    double value;
    const char* text;
  };
  // 1e16 still prints fixed with 17 digits, while 1e17 switches to "1e+17". Exponents keep at
  // least two digits, as in printf: "1e-05".
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.30000000000000004, "0.30000000000000004"},
      {100000.0, "100000"},
      {123456789012.0, "123456789012"},
      {1e16, "10000000000000000"},
      {12345678901234568.0, "12345678901234568"},
      {1e17, "1e+17"},
      {1.5e300, "1.5e+300"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-5, "1e-05"},
      {1.2345678901234566e-7, "1.2345678901234566e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shortest(c.value), c.text);
  }
}

TEST(ShortestNumber, EveryDoubleReadsBackToItself) {
  // Random bit patterns cover every exponent, subnormals included; each text must read back
  // to the same bits through from_chars, strtod and the data set files' number reader.
  std::mt19937_64 random(2024);
  FileTools tools;
  std::istringstream none;
  // FormatShortest writes no terminator and returns the end; the text is built from that range.
  char buffer[kMaxShortest];
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(random());
    // Bit patterns whose exponent field is all ones give inf or nan, and those are skipped.
    if (!std::isfinite(value)) continue;
    char* end = FormatShortest(buffer, value);
    ASSERT_LE(end - buffer, kMaxShortest);
    const std::string text(buffer, end);
    SCOPED_TRACE(text);
    double back = 0.0;
    // from_chars must consume the whole text, not just a prefix.
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ptr,
              text.data() + text.size());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value));
    // ParseNumber is checked on every 16th pattern only, which makes 12500 checks.
    if (i % 16 == 0) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(tools.ParseNumber(none, text.c_str())),
                std::bit_cast<std::uint64_t>(value));
    }
  }
}

TEST(ShortestNumber, ChoosesNotationAsPrintfsG17) {
  // The exponent decides: fixed from 10^-4 up to below 10^17, else scientific, as "%.17g".
  std::mt19937_64 random(7);
  // Exponents from -30 to 30 with mantissas in [1, 10) put values on both sides of 1e-4 and 1e17.
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    char g17[64];
    std::snprintf(g17, sizeof g17, "%.17g", value);
    const bool printfScientific = std::string(g17).find('e') != std::string::npos;
    const std::string text = Shortest(value);
    SCOPED_TRACE(text + " vs " + g17);
    EXPECT_EQ(text.find('e') != std::string::npos, printfScientific);
  }
}

}  // namespace
}  // namespace kartlo
