#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "TDelimitedReader.h"

namespace kartlo {

/// Delimited text as a table: an optional header line of column names, then records of as
/// many fields as the first line has. Whether the first line is a header is given, or
/// decided from the first two lines (TDelimitedReader::LooksLikeHeader). Bad text throws
/// TFormatError with its line number.
class TDelimitedTable {
 public:
  enum class Header { kDetect, kPresent, kAbsent };

  /// `delimiter` as for TDelimitedReader (kDetect: the first line tells).
  TDelimitedTable(std::istream& in, char delimiter, Header header);

  /// Reads the first line (and, to decide about a header, the second); false when the
  /// input holds no line at all.
  bool Start();
  bool HasHeader() const { return hasHeader_; }
  /// The header line's fields (unquoted, as Field gives them); empty without a header.
  const std::vector<std::string>& Names() const { return names_; }
  /// The header line's fields as they stand (as Raw gives them).
  const std::vector<std::string>& RawNames() const { return rawNames_; }
  /// Fields per record: those of the first line.
  std::size_t Columns() const { return columns_; }
  /// The line of the header, or of the first record without one.
  long FirstLine() const { return firstLine_; }
  char Delimiter() const { return reader_.Delimiter(); }

  /// Reads the next record; false at the end. Throws for a record of another field count.
  bool Next();
  std::size_t Size() const { return columns_; }
  std::string_view Field(std::size_t i) const;
  std::string_view Raw(std::size_t i) const;
  long Line() const { return replay_ != nullptr ? replay_->line : reader_.Line(); }
  /// Bytes of the input read so far.
  std::uint64_t Consumed() const { return reader_.Consumed(); }

 private:
  struct Copy {
    std::vector<std::string> fields;
    std::vector<std::string> raws;
    long line = 0;
  };
  Copy Take() const;
  void Check(std::size_t size, long line) const;

  TDelimitedReader reader_;
  Header header_;
  bool hasHeader_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> rawNames_;
  std::size_t columns_ = 0;
  long firstLine_ = 0;
  /// Records read ahead while deciding about the header, handed out first.
  std::vector<Copy> ahead_;
  std::size_t nextAhead_ = 0;
  const Copy* replay_ = nullptr;
};

}  // namespace kartlo
