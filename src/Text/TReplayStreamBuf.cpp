/*
 * Serves taken_ once, straight from its own storage, then refills a 64 KiB buffer from rest_ on
 * each read, ending input when rest_ is null or yields nothing.
 */
#include "TReplayStreamBuf.h"

#include <utility>

namespace kartlo {

TReplayStreamBuf::TReplayStreamBuf(std::string taken, std::streambuf* rest)
    : taken_(std::move(taken)), rest_(rest), buffer_(std::size_t{1} << 16) {}

TReplayStreamBuf::int_type TReplayStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!replayed_) {
    replayed_ = true;
    if (!taken_.empty()) {
      // The get area points into taken_ itself, so taken_ must not change while it is served.
      setg(taken_.data(), taken_.data(), taken_.data() + taken_.size());
      return traits_type::to_int_type(*gptr());
    }
  }
  if (rest_ == nullptr) return traits_type::eof();
  const std::streamsize n =
      rest_->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (n <= 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace kartlo
