#pragma once

#include <streambuf>
#include <string>
#include <vector>

namespace kartlo {

/// A stream buffer that first serves text already taken from another buffer and then the
/// rest of that buffer: a reader that had to look at the start of a stream (to tell its
/// format) hands the start back this way, even when the stream cannot seek.
class TReplayStreamBuf : public std::streambuf {
 public:
  TReplayStreamBuf(std::string taken, std::streambuf* rest);

  /// Takes up to `limit` bytes from `source` until `enough` says the text taken so far is
  /// enough (it is asked after each line, and at the end of the input).
  template <class Enough>
  static std::string TakeStart(std::streambuf* source, std::size_t limit, Enough enough) {
    std::string taken;
    while (taken.size() < limit) {
      const int c = source->sbumpc();
      if (c == traits_type::eof()) break;
      taken += static_cast<char>(c);
      if (c == '\n' && enough(taken)) break;
    }
    return taken;
  }

 protected:
  int_type underflow() override;

 private:
  std::string taken_;
  bool replayed_ = false;
  std::streambuf* rest_;
  std::vector<char> buffer_;
};

}  // namespace kartlo
