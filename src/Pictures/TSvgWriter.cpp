/*
 * Streams an SVG document to an ostream as it is built. The constructor writes the XML declaration
 * and opens the root, Open and Close nest elements through the open_ stack of names, and Element
 * and Text write leaf elements inside whatever is open. Every attribute value and text passes
 * through Escape, which first runs ValidUtf8 (built on SequenceLength) and then replaces markup
 * characters, so arbitrary input bytes cannot break the markup. Finish, or the destructor when
 * elements remain open, closes them innermost first.
 */
#include "Pictures/TSvgWriter.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

// Written once in place of each rejected byte or rejected sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// The length of the valid UTF-8 sequence at text[at], or 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char c = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // ASCII bytes stand alone, while lead bytes 0x80–0xC1 and above 0xF4 reach the final else and
  // give 0. The low/high bounds narrow only the second byte: for example, a 0xE0 lead followed by
  // 0x80 is rejected because 0x80 < 0xA0.
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of text gives 0
  // instead of reading past it.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  // U+FFFE and U+FFFF are not XML characters.
  if (length == 3 && c == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
  return length;
}

}  // namespace

// The root is pushed on open_ through Open, so Close or Finish later writes its end tag; viewBox
// matches width and height, so one user unit is one output unit.
TSvgWriter::TSvgWriter(std::ostream& out, double width, double height) : out_(out) {
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
               {"width", Number(width)},
               {"height", Number(height)},
               {"viewBox", "0 0 " + Number(width) + " " + Number(height)}});
}

// Closes only what remains, so a Finish called earlier leaves nothing more to write.
TSvgWriter::~TSvgWriter() {
  if (!open_.empty()) Finish();
}

// Leaves the tag unterminated so that Open, Element and Text can each end it their own way; only
// values are escaped.
void TSvgWriter::Start(std::string_view name, Attributes attributes) {
  out_ << '<' << name;
  for (const TSvgAttribute& a : attributes) out_ << ' ' << a.name << "=\"" << Escape(a.value) << '"';
}

void TSvgWriter::Open(std::string_view name, Attributes attributes) {
  Start(name, attributes);
  out_ << ">\n";
  open_.emplace_back(name);
}

void TSvgWriter::Close() {
  KARTLO_ASSERT(!open_.empty());
  out_ << "</" << open_.back() << ">\n";
  open_.pop_back();
}

void TSvgWriter::Element(std::string_view name, Attributes attributes) {
  KARTLO_ASSERT(!open_.empty());
  Start(name, attributes);
  out_ << "/>\n";
}

void TSvgWriter::Text(std::string_view name, Attributes attributes, std::string_view text) {
  KARTLO_ASSERT(!open_.empty());
  Start(name, attributes);
  out_ << '>' << Escape(text) << "</" << name << ">\n";
}

void TSvgWriter::Finish() {
  while (!open_.empty()) Close();
}

std::string TSvgWriter::Number(double value) {
  // Non-finite values become 0 so the output always reads as a number. Example: 3.456 →
  // round(345.6) = 346 → 3.46 → "3.46"; 12 → "12.00" → "12".
  if (!std::isfinite(value)) value = 0.0;
  const double rounded = std::round(value * 100.0) / 100.0;
  char text[64];
  // A result of -0.0 (-0.001 rounds to it) compares equal to 0.0 and is written as plain 0.0, so
  // no "-0" appears.
  const auto end = std::to_chars(text, text + sizeof text, rounded == 0.0 ? 0.0 : rounded,
                                 std::chars_format::fixed, 2);
  std::string s(text, end.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string TSvgWriter::ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const std::size_t length = SequenceLength(text, at);
    // An invalid lead skips one byte only, so the next byte is examined afresh as a possible lead;
    // a valid control byte other than tab, LF or CR is replaced too. Example: "a\x01b" gives a,
    // the replacement, b.
    if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      valid += kReplacement;
      at += length == 0 ? 1 : length;
    } else {
      valid.append(text.substr(at, length));
      at += length;
    }
  }
  return valid;
}

std::string TSvgWriter::Escape(std::string_view raw) {
  const std::string text = ValidUtf8(raw);
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      // Tab, line feed and carriage return go out as character references because an XML parser
      // would otherwise turn them into spaces inside attribute values.
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace kartlo
