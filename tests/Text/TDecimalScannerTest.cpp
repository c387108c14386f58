// The run scanner against a plain reading of the same text, word by word: the words it
// takes, where it stops, and what it says of each; and its vector masks against plain ones.

#include "Text/TDecimalScanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Text/ShortDecimal.h"
#include "Text/TagCharClasses.h"

namespace kartlo {
namespace {

using tagchars::kClass;
using tagchars::kSeparator;

bool IsSeparator(char c) { return kClass[static_cast<unsigned char>(c)] == kSeparator; }

/// The word at text[at] (after separators): its start and its end.
struct Span {
  std::size_t begin;
  std::size_t end;
};
Span WordAt(const std::string& text, std::size_t at) {
  while (at < text.size() && IsSeparator(text[at])) ++at;
  std::size_t end = at;
  while (end < text.size() && !IsSeparator(text[end])) ++end;
  return {at, end};
}

/// Whether the scanner takes `word`: [-] digits [. digits], a digit on each side of a
/// point, at most fifteen digits.
bool Takes(const std::string& word) {
  std::size_t i = !word.empty() && word[0] == '-' ? 1 : 0;
  std::size_t whole = 0;
  std::size_t fraction = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) ++whole;
  if (i < word.size() && word[i] == '.') {
    for (++i; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) ++fraction;
    if (fraction == 0) return false;
  }
  return i == word.size() && whole > 0 && whole + fraction <= 15;
}

/// Words of every kind, each followed by separators of every kind.
std::string RandomText(std::mt19937_64& random, std::size_t words) {
  const char* fixed[] = {"0",     "-0",    "0.5",   "-12.25", "007",   "1.50",  "+1",
                         "1e5",   ".5",    "5.",    "1.2.3",  "--1",   "-",     "x",
                         "[a",    "]",     "/*",    "0.5]",   "1-2",   "0.00001",
                         "0.0001", "123456789012345", "1234567890123456", "3.141592653589793",
                         "99999999.9999999", "0.000123", "-0.0",  "12345678.1234567"};
  const std::string separators[] = {" ",    "  ",   "\n",   "\t",   ",",
                                    "\r\n", "\x7f", "\x80", "\xff", std::string(70, ' ')};
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string text;
  for (std::size_t w = 0; w < words; ++w) {
    const int kind = pick(random);
    if (kind < 30) {
      text += fixed[static_cast<std::size_t>(kind) % std::size(fixed)];
    } else {
      // Digits around a point, of every length.
      if (kind % 3 == 0) text += '-';
      const int whole = 1 + pick(random) % 17;
      for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + digit(random));
      if (kind % 4 != 0) {
        text += '.';
        const int fraction = 1 + pick(random) % 16;
        for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + digit(random));
      }
    }
    const int gap = pick(random);
    text += gap < 80 ? " " : separators[static_cast<std::size_t>(gap) % std::size(separators)];
  }
  return text;
}

TEST(TDecimalScanner, VectorMasksAreThePlainOnes) {
  std::mt19937_64 random(5);
  std::string bytes(64, '\0');
  for (int round = 0; round < 2000; ++round) {
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    if (round < 256) bytes[static_cast<std::size_t>(round) % 64] = static_cast<char>(round);
    const TDecimalScanner::Masks plain = TDecimalScanner::PlainMasks(bytes.data());
    for (const TDecimalScanner::MaskLevel& level : TDecimalScanner::MaskLevels()) {
      SCOPED_TRACE(level.name);
      const TDecimalScanner::Masks fast = level.masks(bytes.data());
      EXPECT_EQ(fast.separators, plain.separators);
      EXPECT_EQ(fast.digits, plain.digits);
      EXPECT_EQ(fast.points, plain.points);
      EXPECT_EQ(fast.minus, plain.minus);
    }
  }
}

TEST(TDecimalScanner, TakesExactlyTheShortDecimalsAWordReaderFinds) {
  std::mt19937_64 random(17);
  long taken = 0;
  long refused = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomText(random, 200);
    std::size_t at = 0;
    while (at < text.size()) {
      TDecimalScanner scanner(text.data() + at, text.data() + text.size());
      TDecimalScanner::Word w{};
      for (;;) {
        const Span span = WordAt(text, at);
        if (span.begin == text.size()) {
          at = text.size();
          break;
        }
        const std::string word = text.substr(span.begin, span.end - span.begin);
        SCOPED_TRACE("\"" + word + "\" at " + std::to_string(span.begin));
        // A word is taken when it has the shape and the text goes on far enough for a
        // window and its reach beyond the word.
        // (The window may start up to 63 bytes before the word.)
        const bool near = text.size() - span.begin < 2 * TDecimalScanner::kWindow +
                                                          TDecimalScanner::kReach;
        const bool took = scanner.Next(w);
        if (!took) {
          EXPECT_TRUE(!Takes(word) || near || span.end >= text.size());
          ++refused;
          at = span.end;  // past the word: a scanner starts again after it
          break;
        }
        ASSERT_TRUE(Takes(word));
        ++taken;
        EXPECT_EQ(w.text, text.data() + span.begin);
        EXPECT_EQ(w.length, word.size());
        EXPECT_EQ(w.point, word.find('.') == std::string::npos ? word.size() : word.find('.'));
        EXPECT_EQ(w.after, text.data() + span.end + 1);
        const double value = ConvertShortDecimal(w.text, w.length, w.point);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                  std::bit_cast<std::uint64_t>(std::strtod(word.c_str(), nullptr)));
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.15g", value);
        EXPECT_EQ(w.general, word == printed);
        at = span.end + 1;
      }
    }
  }
  // Both ways are well exercised.
  EXPECT_GT(taken, 20000);
  EXPECT_GT(refused, 5000);
}

}  // namespace
}  // namespace kartlo
