/*
 * Builds SOM_PAK data text in a string buffer that is written out whenever it reaches 64 KiB. A
 * caller writes Header, then for each row Values and Label calls and EndRow, then Finish. first_
 * decides whether a separating blank goes before the next item.
 */
#include "TSomPakDataWriter.h"

#include <cmath>
#include <ostream>

#include "ShortestNumber.h"
#include "TSomPakDataReader.h"

namespace kartlo {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

TSomPakDataWriter::TSomPakDataWriter(std::ostream& out) : out_(out) {
  // The extra room covers the item that pushes the buffer past the chunk size, so appends seldom
  // reallocate.
  buffer_.reserve(kChunk + 1024);
}

void TSomPakDataWriter::Header(int dimension) {
  buffer_ += std::to_string(dimension);
  buffer_ += '\n';
}

void TSomPakDataWriter::Values(const double* values, int count) {
  for (int j = 0; j < count; ++j) {
    if (!first_) buffer_ += ' ';
    first_ = false;
    if (std::isnan(values[j])) {
      buffer_ += TSomPakDataReader::kMissing;
    } else {
      AppendShortest(buffer_, values[j]);
    }
    // A wide row goes out in pieces rather than whole.
    if (buffer_.size() >= kChunk) Pass();
  }
}

bool TSomPakDataWriter::Label(std::string_view label) {
  if (label.empty()) return true;
  bool kept = true;
  if (!first_) buffer_ += ' ';
  first_ = false;
  if (label.substr(0, 7) == "weight=" || label.substr(0, 6) == "fixed=") {
    // For example, "weight=2" becomes "_weight=2", which the reader takes as a label.
    buffer_ += '_';
    kept = false;
  }
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      buffer_ += '_';
      kept = false;
    } else {
      buffer_ += c;
    }
  }
  return kept;
}

void TSomPakDataWriter::Pass() {
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

bool TSomPakDataWriter::EndRow() {
  buffer_ += '\n';
  first_ = true;
  if (buffer_.size() >= kChunk) Pass();
  // Bytes still in the buffer have not been written, so true does not mean they reached the
  // stream.
  return static_cast<bool>(out_);
}

bool TSomPakDataWriter::Finish() {
  Pass();
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace kartlo
