#include "TDelimitedWriter.h"

#include <charconv>
#include <cmath>
#include <ostream>

#include "ShortestNumber.h"
#include "TDelimitedReader.h"

namespace kartlo {
namespace {

/// Text is handed to the stream in pieces of about this size.
constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

TDelimitedWriter::TDelimitedWriter(std::ostream& out, char delimiter)
    : out_(out), delimiter_(delimiter) {
  buffer_.reserve(kChunk + 1024);
}

void TDelimitedWriter::Separate() {
  if (!first_) buffer_ += delimiter_;
  first_ = false;
}

bool TDelimitedWriter::NeedsQuotes(std::string_view text) const {
  const bool whitespace = delimiter_ == TDelimitedReader::kWhitespace;
  if (text.empty()) return whitespace;
  if (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t')
    return true;
  // A byte order mark would be taken off the start of a file.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return true;
  for (char c : text) {
    if (c == '"' || c == '\n' || c == '\r' || c == delimiter_) return true;
    if (whitespace && c == '\t') return true;
  }
  return false;
}

void TDelimitedWriter::Text(std::string_view text) {
  Separate();
  if (!NeedsQuotes(text)) {
    buffer_.append(text);
    // Text that needs no quotes is empty or starts with a byte that is not blank.
    if (!text.empty()) PassWithin();
    return;
  }
  buffer_ += '"';
  for (char c : text) {
    if (c == '"') buffer_ += '"';
    buffer_ += c;
  }
  buffer_ += '"';
  PassWithin();
}

void TDelimitedWriter::Raw(std::string_view text) {
  Separate();
  buffer_.append(text);
}

void TDelimitedWriter::Number(double value) {
  Separate();
  if (std::isnan(value)) {
    buffer_ += "NA";
  } else {
    AppendShortest(buffer_, value);
  }
  PassWithin();
}

void TDelimitedWriter::Integer(long long value) {
  Separate();
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  buffer_.append(digits, result.ptr);
}

void TDelimitedWriter::Empty() {
  Separate();
  if (delimiter_ == TDelimitedReader::kWhitespace) buffer_ += "NA";
}

void TDelimitedWriter::Pass() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  recordStart_ = 0;
}

void TDelimitedWriter::PassWithin() {
  if (buffer_.size() < kChunk) return;
  Pass();
  passed_ = true;
}

bool TDelimitedWriter::EndRecord() {
  // A record of empty fields only, as a line of nothing but blanks and tabs, would be a
  // blank line, which readers pass over: its first field is written quoted.
  if (!passed_ && buffer_.find_first_not_of(" \t", recordStart_) == std::string::npos) {
    buffer_.insert(recordStart_, "\"\"");
  }
  buffer_ += '\n';
  first_ = true;
  passed_ = false;
  if (buffer_.size() >= kChunk) Pass();
  recordStart_ = buffer_.size();
  return static_cast<bool>(out_);
}

bool TDelimitedWriter::Finish() {
  Pass();
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace kartlo
