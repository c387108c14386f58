/*
 * Next scans the buffer with memchr for a newline, starting past the bytes already known to hold
 * none. When none is found it calls Fill, which moves the unread tail to the front and reads more.
 * The returned view points into the buffer, which a later Fill may move or regrow.
 */
#include "TLineReader.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>

namespace kartlo {

TLineReader::TLineReader(std::istream& in, std::size_t chunk) : in_(in), buffer_(std::max<std::size_t>(chunk, 16)) {}

bool TLineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A full buffer doubles, so a line longer than it still fits whole.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  std::streambuf* sb = in_.rdbuf();
  const std::streamsize n =
      sb == nullptr || in_.fail()
          ? 0
          : sb->sgetn(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  if (n <= 0) {
    eof_ = true;
    in_.setstate(std::ios_base::eofbit);
    return false;
  }
  end_ += static_cast<std::size_t>(n);
  return true;
}

bool TLineReader::Next(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start + scanned_, '\n', available - scanned_);
    std::size_t length = 0;
    std::size_t taken = 0;
    if (newline != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
      taken = length + 1;
    } else {
      // Mark everything scanned so that the search after Fill covers only the new bytes.
      scanned_ = available;
      if (Fill()) continue;
      if (available == 0) return false;
      length = available;  // the last line, without "\n"
      taken = available;
    }
    // Fill may have moved or reallocated the buffer, so start is recomputed.
    start = buffer_.data() + begin_;
    begin_ += taken;
    scanned_ = 0;
    consumed_ += taken;
    ++line_;
    if (length > 0 && start[length - 1] == '\r') --length;
    line = std::string_view(start, length);
    return true;
  }
}

}  // namespace kartlo
