#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace kartlo {

/// Reads a stream line by line through a buffer of its own: each line is handed out in
/// place, without its end ("\n", and a "\r" before it), valid until the next call. Memory
/// is the longest line or the chunk size, whichever is larger.
class TLineReader {
 public:
  explicit TLineReader(std::istream& in, std::size_t chunk = std::size_t{1} << 16);

  /// The next line; false at the end of the input (a last line without "\n" counts).
  bool Next(std::string_view& line);
  /// The number of the line Next returned last, from 1.
  long Line() const { return line_; }
  /// Bytes of the input handed out so far, line ends included.
  std::uint64_t Consumed() const { return consumed_; }

 private:
  /// Reads more input behind what is left; false when nothing more came.
  bool Fill();

  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t scanned_ = 0;  ///< bytes after begin_ known to hold no "\n"
  bool eof_ = false;
  long line_ = 0;
  std::uint64_t consumed_ = 0;
};

}  // namespace kartlo
