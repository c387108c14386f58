#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>

namespace kartlo {

/// A stream buffer between an input and its readers that knows the line the readers are on.
/// It hands the input on in chunks (of what the input has at hand, so that data from a pipe
/// is read as it arrives) and notes where each chunk's line ends lie as it takes the
/// chunk in (one vectorised pass), so asking for the line costs a comparison or two however
/// often it is asked. It carries the input's name too: an error raised on a stream read
/// through it says where it lies (FileTools::Fail). Reading only; no seeking, no putback
/// beyond the current chunk.
class TLineCountingBuffer : public std::streambuf {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  /// Reads `source`, which must outlive this buffer, `chunk` bytes at a time (tests pass
  /// small chunks); `name` is what messages call the input.
  TLineCountingBuffer(std::streambuf& source, std::string name, std::size_t chunk = kChunk);
  TLineCountingBuffer(const TLineCountingBuffer&) = delete;
  TLineCountingBuffer& operator=(const TLineCountingBuffer&) = delete;

  const std::string& Name() const { return name_; }

  /// The 1-based line of the last byte taken from this buffer, 1 before any: where a reader
  /// stopped. A line end belongs to the line it ends, so a word that a reader took together
  /// with the line end after it is still on its own line.
  long Line() const {
    const auto taken = static_cast<std::uint32_t>(gptr() - eback());
    if (taken == 0) {
      // The last byte was the previous chunk's; this chunk's first bytes are on its line
      // unless that byte ended it.
      limit_ = lastByteLine_ == linesBefore_ ? 0 : Limit(0);
      return lastByteLine_;
    }
    const std::uint32_t last = taken - 1;
    // The cursor moves with the readers: ends_[cursor_ - 1] < last <= ends_[cursor_].
    while (ends_[cursor_] < last) ++cursor_;
    while (cursor_ > 0 && ends_[cursor_ - 1] >= last) --cursor_;
    limit_ = Limit(cursor_);
    return linesBefore_ + static_cast<long>(cursor_) + 1;
  }
  /// Whether the last byte taken may lie on a later line than the one Line() last gave: true
  /// whenever it does (and after every new chunk); one comparison, for readers that watch
  /// the lines of many small items.
  bool LeftLine() const { return gptr() - eback() > limit_; }
  /// LeftLine as it would be with the readers at `p`, in the current chunk at or after
  /// where they are.
  bool LeftLineAt(const char* p) const { return p - eback() > limit_; }

 protected:
  int_type underflow() override;

 private:
  /// The count of bytes taken up to which the line ending at ends_[cursor] goes on.
  std::ptrdiff_t Limit(std::size_t cursor) const {
    return ends_[cursor] == kNoEnd ? kFar : static_cast<std::ptrdiff_t>(ends_[cursor]) + 1;
  }

  /// The sentinel after a chunk's line ends.
  static constexpr std::uint32_t kNoEnd = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::ptrdiff_t kFar = std::numeric_limits<std::ptrdiff_t>::max();

  std::streambuf& source_;
  std::string name_;
  std::size_t chunk_;
  std::unique_ptr<char[]> bytes_;
  /// Offsets of the current chunk's line ends, then a sentinel above every offset.
  std::unique_ptr<std::uint32_t[]> ends_;
  std::size_t endCount_ = 0;
  mutable std::size_t cursor_ = 0;
  /// With LeftLine: bytes taken beyond this count lie beyond the line Line() last gave.
  mutable std::ptrdiff_t limit_ = -1;
  /// Line ends in the chunks before the current one.
  long linesBefore_ = 0;
  /// The line of the last byte of those chunks (1 before any).
  long lastByteLine_ = 1;
};

}  // namespace kartlo
