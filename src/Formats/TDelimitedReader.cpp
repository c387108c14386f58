/*
 * Splits text lines into delimited fields and parses numeric fields. Next skips blank lines and a
 * leading byte-order mark, fixes the delimiter on the first line read when asked to detect it, and
 * splits the line into spans over that line. Quoted fields have their unquoted text gathered in a
 * side buffer, which Field finds again through an index sorted by field. ParseValue reads a field
 * by an exact fast path for short decimals, falls back to from_chars, and reports missing values
 * and text apart from numbers.
 */
#include "TDelimitedReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "TFormatError.h"

namespace kartlo {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Powers of ten up to 1e15 are exact doubles, so dividing an exact mantissa by one of them rounds
// only once.
constexpr double kExactPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/// [sign] digits [. digits] with at least one and at most fifteen digits and nothing else:
/// mantissa and power of ten are exact doubles, so one division rounds as strtod does.
bool ShortDecimal(const char* p, const char* end, double& value) {
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;
  int fraction = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++digits, ++fraction)
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  // Example: "-12.50" has four digits, two after the point, so the value is 1250 / 1e2 = 12.5,
  // negated. Sixteen or more digits, no digits at all, or any other character leaves the field to
  // the slower path.
  if (p != end || digits == 0 || digits > 15) return false;
  const double magnitude = static_cast<double>(mantissa) / kExactPow10[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

/// Whether `text` is a decimal number in the form from_chars reads and nothing more
/// (hexadecimal text and "nan(...)" are not).
bool PlainDecimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  std::string_view rest = text.substr(i);
  // Signed infinities are accepted, but "nan" is not, so forms such as "-nan" or "nan(...)" stay
  // text.
  if (EqualsIgnoringCase(rest, "inf") || EqualsIgnoringCase(rest, "infinity")) return true;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    // An 'e' must be followed by exponent digits, so "1e" and "1e+" are refused.
    if (exponent == 0) return false;
  }
  return i == n;
}

}  // namespace

TDelimitedReader::TDelimitedReader(std::istream& in, char delimiter)
    : lines_(in), delimiter_(delimiter) {}

std::string_view TDelimitedReader::Field(std::size_t i) const {
  const std::string_view raw = Raw(i);
  if (raw.empty() || raw.front() != '"') return raw;
  // Split fills quoted_ in field order, so a binary search on the field index finds the unquoted
  // text. Only a quoted field's raw text can start with a quote, so the search always finds an
  // entry.
  const auto at = std::lower_bound(quoted_.begin(), quoted_.end(), i,
                                   [](const Unquoted& q, std::size_t field) { return q.field < field; });
  return std::string_view(unquoted_).substr(at->begin, at->size);
}

std::string_view TDelimitedReader::Raw(std::size_t i) const {
  const Span& s = fields_[i];
  return line_.substr(s.rawBegin, s.rawSize);
}

void TDelimitedReader::SetMostFields(std::size_t most, std::string why) {
  most_ = most;
  why_ = std::move(why);
}

bool TDelimitedReader::Next() {
  std::string_view line;
  for (;;) {
    if (!lines_.Next(line)) return false;
    // A UTF-8 byte-order mark is dropped from the first line only.
    if (lines_.Line() == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i < line.size()) break;
  }
  // Spans store offsets as 32-bit numbers, so longer lines cannot be described.
  if (line.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw TFormatError("a line of more than 4 GiB", lines_.Line());
  }
  // Detection happens once, on the first non-blank line, and the delimiter chosen then holds for
  // the rest of the input.
  if (delimiter_ == kDetect) delimiter_ = Detect(line);
  line_ = line;
  Split(line);
  return true;
}

void TDelimitedReader::Split(std::string_view line) {
  fields_.clear();
  quoted_.clear();
  unquoted_.clear();
  // With whitespace as the delimiter, runs of blanks separate fields and no empty fields arise.
  // Otherwise each delimiter ends a field, even an empty one.
  const bool whitespace = delimiter_ == kWhitespace;
  const char delimiter = delimiter_;
  // Blanks around a field: spaces and tabs, but never the delimiter itself.
  auto blank = [delimiter](char c) { return c == ' ' || (c == '\t' && delimiter != '\t'); };
  const std::size_t n = line.size();
  // Room for as many fields as the line may hold, taken at once: a wide line's fields then
  // take eight bytes each, not up to twice that while the list grows.
  std::size_t most = whitespace ? static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ') +
                                                         std::count(line.begin(), line.end(), '\t'))
                                : static_cast<std::size_t>(std::count(line.begin(), line.end(), delimiter));
  most += 1;
  if (most_ > 0) most = std::min(most, most_ + 1);
  fields_.reserve(most);
  std::size_t i = 0;
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (whitespace && i >= n) break;
    // The check runs before a field beyond the limit is read, so a line of exactly most_ fields
    // passes and one more throws; why_ completes the message.
    if (most_ > 0 && fields_.size() == most_) {
      throw TFormatError("more than " + std::to_string(most_) + " fields" + why_, lines_.Line());
    }
    const std::size_t begin = i;
    std::size_t rawSize = 0;
    if (i < n && line[i] == '"') {
      Unquoted unquoted{fields_.size(), unquoted_.size(), 0};
      std::size_t j = i + 1;
      for (;;) {
        const void* q = j < n ? std::memchr(line.data() + j, '"', n - j) : nullptr;
        if (q == nullptr) {
          throw TFormatError("a quoted field does not end on its line", lines_.Line());
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - line.data());
        unquoted_.append(line.data() + j, at - j);
        // A doubled quote inside a quoted field stands for one quote, so "a""b" unquotes to a"b.
        if (at + 1 < n && line[at + 1] == '"') {
          unquoted_ += '"';
          j = at + 2;
          continue;
        }
        j = at + 1;
        break;
      }
      unquoted.size = unquoted_.size() - unquoted.begin;
      quoted_.push_back(unquoted);
      rawSize = j - i;
      if (!whitespace) {
        while (j < n && blank(line[j])) ++j;
      }
      // After the closing quote, only blanks may come before the delimiter or the line end; in
      // whitespace mode, the next character must be a blank.
      if (j < n && !(whitespace ? IsBlank(line[j]) : line[j] == delimiter)) {
        throw TFormatError("text after the closing quote of field " +
                               std::to_string(fields_.size() + 1),
                           lines_.Line());
      }
      i = j;
    } else {
      std::size_t end = i;
      if (whitespace) {
        while (end < n && !IsBlank(line[end])) ++end;
        i = end;
      } else {
        const void* d = i < n ? std::memchr(line.data() + i, delimiter, n - i) : nullptr;
        i = d == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(d) - line.data());
        end = i;
        while (end > begin && blank(line[end - 1])) --end;
      }
      rawSize = end - begin;
    }
    fields_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(rawSize)});
    if (i >= n) break;
    // Example: "a,b," gives three fields, and the last one is empty.
    if (!whitespace) ++i;  // past the delimiter; a field follows, empty if the line ends
  }
}

char TDelimitedReader::Detect(std::string_view line) {
  bool quoted = false;
  bool comma = false;
  bool semicolon = false;
  for (char c : line) {
    // Delimiters inside quotes are ignored. A tab anywhere outside quotes wins over commas and
    // semicolons, and a comma wins over a semicolon.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\t') return '\t';
    comma = comma || c == ',';
    semicolon = semicolon || c == ';';
  }
  return comma ? ',' : semicolon ? ';' : kWhitespace;
}

TDelimitedReader::Value TDelimitedReader::ParseValue(std::string_view field, double& value) {
  while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
  // Empty fields, and "NA" or "NaN" in any case, are missing values and read as NaN.
  if (field.empty() || EqualsIgnoringCase(field, "na") || EqualsIgnoringCase(field, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return Value::kMissing;
  }
  const char* p = field.data();
  const char* end = p + field.size();
  if (ShortDecimal(p, end, value)) return Value::kNumber;
  if (!PlainDecimal(field)) return Value::kText;
  // The sign is taken off before from_chars, which does not accept '+'.
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  double magnitude = 0.0;
  const auto result = std::from_chars(p, end, magnitude);
  // from_chars leaves magnitude untouched when the value is out of range, so strtod is asked
  // instead.
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of doubles: what strtod makes of it (an infinity, or a zero or
    // the nearest subnormal).
    const std::string copy(p, end);
    magnitude = std::strtod(copy.c_str(), nullptr);
  } else if (result.ec != std::errc() || result.ptr != end) {
    return Value::kText;
  }
  value = negative ? -magnitude : magnitude;
  return Value::kNumber;
}


}  // namespace kartlo
