/*
 * Presents delimited text as a table: Start reads the first line, fixes the column count from it
 * and, when asked to detect, may read a second line to judge whether the first is a header.
 * Records read ahead for that judgement are copied into ahead_ and handed out by Next before the
 * reader moves on, with replay_ pointing at the copy being shown; a first record left in the
 * reader is marked by pending_ instead. Start must come before Next, and every record after the
 * first must have the first line's field count.
 */
#include "TDelimitedTable.h"

#include "TFormatError.h"

namespace kartlo {

TDelimitedTable::TDelimitedTable(std::istream& in, char delimiter, Header header)
    : reader_(in, delimiter), header_(header) {}

// Copies the reader's current record into one string of unquoted texts and one of raw texts,
// keeping where each field ends; for example, fields "ab" and "c" give fields "abc" and fieldEnds
// {2, 3}.
TDelimitedTable::Copy TDelimitedTable::Take() const {
  Copy copy;
  copy.line = reader_.Line();
  copy.fieldEnds.reserve(reader_.Size());
  copy.rawEnds.reserve(reader_.Size());
  for (std::size_t i = 0; i < reader_.Size(); ++i) {
    copy.fields.append(reader_.Field(i));
    copy.raws.append(reader_.Raw(i));
    copy.fieldEnds.push_back(static_cast<std::uint32_t>(copy.fields.size()));
    copy.rawEnds.push_back(static_cast<std::uint32_t>(copy.raws.size()));
  }
  return copy;
}

std::vector<std::string> TDelimitedTable::Copy::Fields() const {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < size(); ++i) all.emplace_back(Field(i));
  return all;
}

std::vector<std::string> TDelimitedTable::Copy::Raws() const {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < size(); ++i) all.emplace_back(Raw(i));
  return all;
}

void TDelimitedTable::Check(std::size_t size, long line) const {
  if (size != columns_) {
    // For example, a record of 1 field against 3 columns gives "1 field where the first line has
    // 3".
    throw TFormatError(std::to_string(size) + " field" + (size == 1 ? "" : "s") +
                           " where the first line has " + std::to_string(columns_),
                       line);
  }
}

bool TDelimitedTable::Start() {
  if (!reader_.Next()) return false;
  columns_ = reader_.Size();
  firstLine_ = reader_.Line();
  bool header = header_ == Header::kPresent;
  if (header_ == Header::kDetect) {
    // A first line without text is a record whatever follows: it stays where the reader
    // has it, uncopied (a line of many short fields would take several times its size).
    bool text = false;
    double value = 0.0;
    for (std::size_t i = 0; i < columns_ && !text; ++i) {
      text = TDelimitedReader::ParseValue(reader_.Field(i), value) == TDelimitedReader::Value::kText;
    }
    if (!text) {
      pending_ = true;
      return true;
    }
    Copy first = Take();
    if (reader_.Next()) {
      Copy second = Take();
      // The second line must match the first's field count before it can take part in the header
      // decision.
      Check(second.size(), second.line);
      header = TDelimitedReader::LooksLikeHeaderOf(first, &second);
      // A header line is not queued, so only the records after it are replayed.
      if (!header) ahead_.push_back(std::move(first));
      ahead_.push_back(std::move(second));
    } else {
      header = TDelimitedReader::LooksLikeHeaderOf(first, static_cast<const Copy*>(nullptr));
      if (!header) ahead_.push_back(std::move(first));
    }
    if (header) {
      hasHeader_ = true;
      names_ = first.Fields();
      rawNames_ = first.Raws();
    }
    return true;
  }
  if (!header) {
    pending_ = true;  // the first record, where the reader has it
    return true;
  }
  hasHeader_ = true;
  for (std::size_t i = 0; i < columns_; ++i) {
    names_.emplace_back(reader_.Field(i));
    rawNames_.emplace_back(reader_.Raw(i));
  }
  return true;
}

bool TDelimitedTable::Next() {
  if (pending_) {
    pending_ = false;
    return true;
  }
  if (nextAhead_ < ahead_.size()) {
    replay_ = &ahead_[nextAhead_++];
    return true;
  }
  // Once every copy has been handed out, the copies are dropped and records come from the reader
  // again; replay_ is cleared first because it points into ahead_.
  if (replay_ != nullptr) {
    replay_ = nullptr;
    ahead_.clear();
    nextAhead_ = 0;
  }
  if (!reader_.Next()) return false;
  Check(reader_.Size(), reader_.Line());
  return true;
}

std::string_view TDelimitedTable::Field(std::size_t i) const {
  return replay_ != nullptr ? replay_->Field(i) : reader_.Field(i);
}

std::string_view TDelimitedTable::Raw(std::size_t i) const {
  return replay_ != nullptr ? replay_->Raw(i) : reader_.Raw(i);
}

}  // namespace kartlo
