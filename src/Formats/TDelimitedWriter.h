#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kartlo {

/// Writes delimited text a record per line, gathered in a buffer that goes to the stream in
/// large pieces. A text field that holds the delimiter, a quote, a line end, blanks at either
/// end or a leading byte order mark (or, with whitespace as the delimiter, any blank, or
/// nothing at all) is quoted, with each quote doubled, so that TDelimitedReader reads back the
/// same text.
/// Numbers are written in their shortest round-trip form, missing values as "NA".
class TDelimitedWriter {
 public:
  /// `delimiter` is a character, or TDelimitedReader::kWhitespace for one blank between
  /// fields.
  TDelimitedWriter(std::ostream& out, char delimiter);

  char Delimiter() const { return delimiter_; }

  /// A text field, quoted when it must be.
  void Text(std::string_view text);
  /// A field written exactly as given (for a field taken as it stood in delimited input).
  void Raw(std::string_view text);
  /// A number (shortest round-trip form); NaN is written as a missing value.
  void Number(double value);
  void Integer(long long value);
  /// An empty field, or "NA" when fields are separated by whitespace (where an empty
  /// field could not be read back).
  void Empty();
  /// Ends the record; false once a write has failed.
  bool EndRecord();
  /// Writes out what is left and flushes; false when any write failed.
  bool Finish();

  /// Whether Text would quote `text`.
  bool NeedsQuotes(std::string_view text) const;

 private:
  void Separate();
  void Pass();
  /// Passes the buffer on within a record that already holds a byte other than a blank (so
  /// that a wide record is not held whole).
  void PassWithin();

  std::ostream& out_;
  char delimiter_;
  std::string buffer_;
  bool first_ = true;            ///< no field written in this record yet
  std::size_t recordStart_ = 0;  ///< where the record begins in buffer_
  bool passed_ = false;          ///< part of this record, not only blanks, was passed on
};

}  // namespace kartlo
