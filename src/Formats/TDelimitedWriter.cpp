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
    return;
  }
  buffer_ += '"';
  for (char c : text) {
    if (c == '"') buffer_ += '"';
    buffer_ += c;
  }
  buffer_ += '"';
}

void TDelimitedWriter::Raw(std::string_view text) {
  Separate();
  buffer_.append(text);
}

void TDelimitedWriter::Number(double value) {
  if (std::isnan(value)) {
    Separate();
    buffer_ += "NA";
    return;
  }
  Separate();
  AppendShortest(buffer_, value);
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

bool TDelimitedWriter::EndRecord() {
  // A record of empty fields only, as a line of nothing but blanks and tabs, would be a
  // blank line, which readers pass over: its first field is written quoted.
  if (buffer_.find_first_not_of(" \t", recordStart_) == std::string::npos) {
    buffer_.insert(recordStart_, "\"\"");
  }
  buffer_ += '\n';
  first_ = true;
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
