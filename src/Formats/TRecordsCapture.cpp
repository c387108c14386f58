/*
 * A stream buffer that hands a source stream's bytes on to its reader unchanged, while watching
 * each byte once as a chunk is fetched. Watch tracks the line number and comment nesting, matches
 * the network end tag outside comments, and keeps the text of the first top-level comment after
 * that tag that opens with the records start tag. Records is meant to be called once the reader
 * has drained the stream; it parses the kept text or reports a second such block.
 */
#include "TRecordsCapture.h"

#include <string_view>
#include <utility>

#include "TFormatError.h"

namespace kartlo {

namespace {

constexpr std::string_view kEndTag = "[~neuralnetwork]";
constexpr std::string_view kStart = "[maprecords]";
constexpr std::size_t kChunk = 4096;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

TRecordsCapture::TRecordsCapture(std::streambuf& source) : source_(source), buffer_(kChunk) {}

// Every byte of a chunk is watched before the reader sees any of it, so the capture state runs
// ahead of the reader by at most one chunk.
TRecordsCapture::int_type TRecordsCapture::underflow() {
  const std::streamsize n = source_.sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (n <= 0) return traits_type::eof();
  for (std::streamsize k = 0; k < n; ++k) Watch(buffer_[static_cast<std::size_t>(k)]);
  setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
  return traits_type::to_int_type(buffer_[0]);
}

void TRecordsCapture::Watch(char c) {
  if (c == '\n') ++line_;
  if (depth_ == 0) {
    if (previous_ == '/' && c == '*') {
      depth_ = 1;
      previous_ = ' ';
      candidate_ = afterNetwork_;
      confirmed_ = false;
      body_.clear();
      bodyLine_ = line_;
      return;
    }
    // The end tag, in any case and with blanks anywhere, as the reader's tokens allow.
    if (!Blank(c)) {
      if (Lower(c) == kEndTag[matched_]) {
        if (++matched_ == kEndTag.size()) {
          afterNetwork_ = true;
          matched_ = 0;
        }
      } else {
        // A mismatching '[' may itself begin the tag, so matching restarts at 1, not 0.
        matched_ = Lower(c) == kEndTag[0] ? 1 : 0;
      }
    }
    previous_ = static_cast<unsigned char>(c);
    return;
  }
  if (previous_ == '*' && c == '/') {
    previous_ = ' ';
    if (--depth_ == 0) {
      if (candidate_ && confirmed_) {
        // The '*' went into body_ as an ordinary byte before this '/' arrived.
        body_.pop_back();  // the '*' of the closing mark
        if (++blocks_ == 1) {
          block_ = std::move(body_);
          blockLine_ = bodyLine_;
        } else if (blocks_ == 2) {
          secondLine_ = bodyLine_;
        }
      }
      candidate_ = false;
      body_.clear();
      return;
    }
  } else if (previous_ == '/' && c == '*') {
    ++depth_;
    previous_ = ' ';
  } else {
    previous_ = static_cast<unsigned char>(c);
  }
  if (!candidate_) return;
  body_ += c;
  if (confirmed_) return;
  // Blanks before the start, then «[MapRecords]» in any case.
  std::size_t first = 0;
  while (first < body_.size() && Blank(body_[first])) ++first;
  const std::size_t seen = body_.size() - first;
  if (seen == 0) return;
  if (Lower(c) != kStart[seen - 1]) {
    candidate_ = false;
    body_.clear();
    body_.shrink_to_fit();
  } else {
    confirmed_ = seen == kStart.size();
  }
}

TMapRecords TRecordsCapture::Records() const {
  // The second block's own line is reported.
  if (blocks_ > 1) throw TFormatError("map records: a second [MapRecords] block", secondLine_);
  if (blocks_ == 0) return TMapRecords();
  return TMapRecords::Parse(block_, blockLine_);
}

}  // namespace kartlo
