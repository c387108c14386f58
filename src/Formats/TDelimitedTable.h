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
  /// See TDelimitedReader::SetMostFields; for the first line too, before Start.
  void SetMostFields(std::size_t most, std::string why) { reader_.SetMostFields(most, std::move(why)); }
  std::size_t Size() const { return columns_; }
  std::string_view Field(std::size_t i) const;
  std::string_view Raw(std::size_t i) const;
  long Line() const { return replay_ != nullptr ? replay_->line : reader_.Line(); }
  /// Bytes of the input read so far.
  std::uint64_t Consumed() const { return reader_.Consumed(); }

 private:
  /// A record read ahead: its fields' texts, one after the other, and where each ends (as
  /// for its raw texts), so that a line of many short fields takes memory near its size.
  struct Copy {
    std::string fields;
    std::string raws;
    std::vector<std::uint32_t> fieldEnds;
    std::vector<std::uint32_t> rawEnds;
    long line = 0;

    std::size_t size() const { return fieldEnds.size(); }
    std::string_view operator[](std::size_t i) const { return Field(i); }
    std::string_view Field(std::size_t i) const { return Part(fields, fieldEnds, i); }
    std::string_view Raw(std::size_t i) const { return Part(raws, rawEnds, i); }
    static std::string_view Part(const std::string& text, const std::vector<std::uint32_t>& ends,
                                 std::size_t i) {
      const std::size_t begin = i == 0 ? 0 : ends[i - 1];
      return std::string_view(text).substr(begin, ends[i] - begin);
    }
    std::vector<std::string> Fields() const;
    std::vector<std::string> Raws() const;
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
  /// The reader holds the first record, not yet handed out.
  bool pending_ = false;
};

}  // namespace kartlo
