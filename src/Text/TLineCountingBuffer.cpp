#include "TLineCountingBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KQmessage/Assert.h"

namespace kartlo {
namespace {

/// Writes the offsets of the line ends among `bytes[0, size)` to `ends`; returns their number.
std::size_t FindLineEnds(const char* bytes, std::size_t size, std::uint32_t* ends) {
  std::uint32_t* out = ends;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)));
    while (mask != 0) {
      *out++ = static_cast<std::uint32_t>(i + static_cast<unsigned>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  while (i < size) {
    const void* found = std::memchr(bytes + i, '\n', size - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    *out++ = static_cast<std::uint32_t>(i++);
  }
  return static_cast<std::size_t>(out - ends);
}

/// Takes up to `size` bytes from `source` into `bytes`: what it has at hand, or, when it shows
/// nothing ahead, what comes with its next byte, so that a pipe's data is read as it arrives.
/// 0 at the end of the input.
std::streamsize Take(std::streambuf& source, char* bytes, std::streamsize size) {
  std::streamsize ahead = source.in_avail();
  if (ahead > 0) return source.sgetn(bytes, std::min(ahead, size));
  if (ahead < 0) return 0;
  const auto first = source.sbumpc();
  if (std::streambuf::traits_type::eq_int_type(first, std::streambuf::traits_type::eof())) {
    return 0;
  }
  bytes[0] = std::streambuf::traits_type::to_char_type(first);
  ahead = source.in_avail();
  if (ahead <= 0 || size == 1) return 1;
  return 1 + source.sgetn(bytes + 1, std::min(ahead, size - 1));
}

}  // namespace

TLineCountingBuffer::TLineCountingBuffer(std::streambuf& source, std::string name,
                                         std::size_t chunk)
    : source_(source), name_(std::move(name)), chunk_(chunk) {
  KARTLO_ASSERT(chunk_ >= 1 && chunk_ < kNoEnd);
  bytes_ = std::make_unique<char[]>(chunk_);
  ends_ = std::make_unique<std::uint32_t[]>(chunk_ + 1);
  ends_[0] = kNoEnd;
  setg(bytes_.get(), bytes_.get(), bytes_.get());
}

TLineCountingBuffer::int_type TLineCountingBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The chunk is used up: its line ends join those before it.
  if (egptr() > eback()) {
    linesBefore_ += static_cast<long>(endCount_);
    lastByteLine_ = egptr()[-1] == '\n' ? linesBefore_ : linesBefore_ + 1;
  }
  endCount_ = 0;
  cursor_ = 0;
  limit_ = -1;  // offsets start again: the next LeftLine says yes
  ends_[0] = kNoEnd;
  char* const begin = bytes_.get();
  const std::streamsize got = Take(source_, begin, static_cast<std::streamsize>(chunk_));
  if (got <= 0) {
    setg(begin, begin, begin);
    return traits_type::eof();
  }
  const auto size = static_cast<std::size_t>(got);
  endCount_ = FindLineEnds(begin, size, ends_.get());
  ends_[endCount_] = kNoEnd;
  setg(begin, begin, begin + size);
  return traits_type::to_int_type(*begin);
}

}  // namespace kartlo
