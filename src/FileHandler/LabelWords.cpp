/*
 * Turns label text into one word of the tag syntax and back: each byte outside the word class, and
 * "%" itself, becomes "%" plus two upper-case hexadecimal digits.
 */
#include "FileHandler/LabelWords.h"

#include "Text/TagCharClasses.h"

namespace kartlo {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string LabelWord(std::string_view label) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string word;
  word.reserve(label.size());
  for (char c : label) {
    // "%" is escaped even if the word class admits it, so that decoding is unambiguous; for
    // example "%" becomes "%25".
    if (c != '%' && tagchars::ClassOf(c) == tagchars::kWord) {
      word += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    word += '%';
    word += kHex[byte >> 4];
    word += kHex[byte & 15];
  }
  return word;
}

std::string LabelOfWord(std::string_view word) {
  std::string label;
  label.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    // A "%" decodes only when two hexadecimal digits follow it: "%41" gives 'A', while a trailing
    // "%4" or "%zz" is copied unchanged.
    if (word[i] == '%' && i + 2 < word.size() && HexDigit(word[i + 1]) >= 0 && HexDigit(word[i + 2]) >= 0) {
      label += static_cast<char>(HexDigit(word[i + 1]) * 16 + HexDigit(word[i + 2]));
      i += 2;
      continue;
    }
    label += word[i];
  }
  return label;
}

}  // namespace kartlo
