/*
 * Serves a byte range of a seekable stream through a 64 KiB buffer, and finds where lines begin so
 * ranges can be cut between lines. ReadAt repositions the source before every read, so underflow
 * and LineStart can reuse a source that an earlier short read left failed.
 */
#include "TByteRangeStreamBuf.h"

#include <algorithm>
#include <cstring>

namespace kartlo {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;

/// Reads up to `count` bytes at `at`; the number read.
std::size_t ReadAt(std::istream& source, std::uint64_t at, char* to, std::size_t count) {
  // A short read leaves failbit set, and seekg does nothing on a failed stream.
  source.clear();
  source.seekg(static_cast<std::streamoff>(at));
  if (!source) return 0;
  source.read(to, static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(source.gcount());
}

}  // namespace

TByteRangeStreamBuf::TByteRangeStreamBuf(std::istream& source, std::uint64_t begin,
                                         std::uint64_t end)
    : source_(source), next_(begin), end_(std::max(begin, end)) {}

TByteRangeStreamBuf::int_type TByteRangeStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (next_ >= end_) return traits_type::eof();
  buffer_.resize(kBlock);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - next_));
  const std::size_t got = ReadAt(source_, next_, buffer_.data(), want);
  // Pinning next_ to end_ makes every later call return eof without reading again.
  if (got == 0) {
    next_ = end_;  // the source ended early
    return traits_type::eof();
  }
  next_ += got;
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

std::uint64_t TByteRangeStreamBuf::LineStart(std::istream& source, std::uint64_t at,
                                             std::uint64_t size) {
  if (at == 0) return 0;
  if (at >= size) return size;
  std::vector<char> block(kBlock);
  // Starting one byte early makes a newline just before `at` return `at` itself: at 5 with byte 4
  // a newline gives 4 + 1 = 5.
  for (std::uint64_t from = at - 1; from < size;) {
    const std::size_t got = ReadAt(source, from, block.data(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - from)));
    if (got == 0) break;
    if (const void* newline = std::memchr(block.data(), '\n', got))
      return from + static_cast<std::uint64_t>(static_cast<const char*>(newline) - block.data()) + 1;
    from += got;
  }
  return size;
}

}  // namespace kartlo
