#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace kartlo {

/// Bytes [begin, end) of a seekable stream, read as a stream of their own: a process's share
/// of a file of lines. The source is positioned afresh for every refill, so it must not be
/// read otherwise while this is in use.
class TByteRangeStreamBuf : public std::streambuf {
 public:
  TByteRangeStreamBuf(std::istream& source, std::uint64_t begin, std::uint64_t end);

  /// Where the first line that begins at or after byte `at` begins, in a source of `size`
  /// bytes whose lines end in "\n": `at` itself when it is 0 or follows a "\n", else the byte
  /// after the next "\n" (`size` when there is none). Consecutive byte ranges cut at
  /// LineStart of their boundaries share out the lines, each line to the range holding its
  /// first byte.
  static std::uint64_t LineStart(std::istream& source, std::uint64_t at, std::uint64_t size);

 protected:
  int_type underflow() override;

 private:
  std::istream& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<char> buffer_;
};

}  // namespace kartlo
