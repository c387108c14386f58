#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "../Text/TLineReader.h"

namespace kartlo {

/// Reads delimited text (CSV, TSV, semicolon- or whitespace-separated) one record per line.
/// A field may be quoted ("a, b" with "" for a quote inside); a quoted field ends on its
/// line. Blanks around a field are not part of it. Blank lines are passed over, "\r\n" ends
/// a line as "\n" does and a UTF-8 byte order mark before the first line is dropped. Bad
/// text throws TFormatError with its line number.
class TDelimitedReader {
 public:
  /// Fields separated by runs of blanks and tabs.
  static constexpr char kWhitespace = ' ';
  /// Let the first line decide (see Detect).
  static constexpr char kDetect = '\0';

  explicit TDelimitedReader(std::istream& in, char delimiter = kDetect);

  /// Reads the next record; false at the end of the input.
  bool Next();
  /// Refuses, as soon as a line is split that far, a record of more than `most` fields:
  /// TFormatError("more than MOST fields" and `why`). 0 (the default) sets no bound.
  void SetMostFields(std::size_t most, std::string why);

  std::size_t Size() const { return fields_.size(); }
  /// Field i's text: unquoted, without surrounding blanks.
  std::string_view Field(std::size_t i) const;
  /// Field i as it stands in the line (quotes kept), without surrounding blanks.
  std::string_view Raw(std::size_t i) const;
  /// The line of the record, from 1.
  long Line() const { return lines_.Line(); }
  /// The delimiter in use (kWhitespace for whitespace); kDetect before the first record.
  char Delimiter() const { return delimiter_; }
  std::uint64_t Consumed() const { return lines_.Consumed(); }

  /// The delimiter of a file whose first line is `line`: a tab if it holds one outside
  /// quotes, else a comma, else a semicolon, else whitespace.
  static char Detect(std::string_view line);

  /// What a field holds as a value.
  enum class Value { kNumber, kMissing, kText };
  /// Reads a field as a value: a decimal number ([sign] digits [. digits] [e [sign] digits],
  /// "inf" or "infinity" in any case) converted exactly as strtod converts it (so a number
  /// beyond the range of doubles becomes an infinity); an empty field, "NA" or "NaN" (any
  /// case) is missing (`value` becomes NaN); anything else is text. Blanks around the field
  /// are allowed.
  static Value ParseValue(std::string_view field, double& value);

  /// Whether `first` is a header line: it holds text where `second` (the next record, null
  /// when there is none) holds a number; without a second record, when it holds text and no
  /// number.
  static bool LooksLikeHeader(const std::vector<std::string>& first,
                              const std::vector<std::string>* second) {
    return LooksLikeHeaderOf(first, second);
  }
  /// The same for any list of fields (size() and [i] giving the field's text).
  template <class Fields>
  static bool LooksLikeHeaderOf(const Fields& first, const Fields* second) {
    double value = 0.0;
    bool text = false;
    bool number = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
      const Value kind = ParseValue(first[i], value);
      if (kind != Value::kText) {
        number = number || kind == Value::kNumber;
        continue;
      }
      text = true;
      if (second != nullptr && i < second->size() && ParseValue((*second)[i], value) == Value::kNumber) {
        return true;
      }
    }
    return second == nullptr && text && !number;
  }

 private:
  /// A field as it stands in the line: eight bytes a field, so that a line of many short
  /// fields takes memory near its own size. A quoted field (its first byte a quote) has its
  /// text in unquoted_, where quoted_ says.
  struct Span {
    std::uint32_t rawBegin;
    std::uint32_t rawSize;
  };
  struct Unquoted {
    std::size_t field;
    std::size_t begin;  ///< in unquoted_
    std::size_t size;
  };
  void Split(std::string_view line);

  TLineReader lines_;
  char delimiter_;
  std::string_view line_;
  std::vector<Span> fields_;
  std::vector<Unquoted> quoted_;  ///< in field order
  std::string unquoted_;  ///< quoted fields' texts, with "" made one quote
  std::size_t most_ = 0;
  std::string why_;
};

}  // namespace kartlo
