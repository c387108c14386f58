#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Text/TLineReader.h"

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
                              const std::vector<std::string>* second);

 private:
  struct Span {
    std::size_t begin;  ///< in the line, or in unquoted_ when `own`
    std::size_t size;
    std::size_t rawBegin;
    std::size_t rawSize;
    bool own;
  };
  void Split(std::string_view line);

  TLineReader lines_;
  char delimiter_;
  std::string_view line_;
  std::vector<Span> fields_;
  std::string unquoted_;  ///< quoted fields' texts, with "" made one quote
};

}  // namespace kartlo
