#include "TDelimitedTable.h"

#include "TFormatError.h"

namespace kartlo {

TDelimitedTable::TDelimitedTable(std::istream& in, char delimiter, Header header)
    : reader_(in, delimiter), header_(header) {}

TDelimitedTable::Copy TDelimitedTable::Take() const {
  Copy copy;
  copy.line = reader_.Line();
  for (std::size_t i = 0; i < reader_.Size(); ++i) {
    copy.fields.emplace_back(reader_.Field(i));
    copy.raws.emplace_back(reader_.Raw(i));
  }
  return copy;
}

void TDelimitedTable::Check(std::size_t size, long line) const {
  if (size != columns_) {
    throw TFormatError(std::to_string(size) + " field" + (size == 1 ? "" : "s") +
                           " where the first line has " + std::to_string(columns_),
                       line);
  }
}

bool TDelimitedTable::Start() {
  if (!reader_.Next()) return false;
  Copy first = Take();
  columns_ = first.fields.size();
  firstLine_ = first.line;
  bool header = header_ == Header::kPresent;
  if (header_ == Header::kDetect) {
    if (reader_.Next()) {
      Copy second = Take();
      Check(second.fields.size(), second.line);
      header = TDelimitedReader::LooksLikeHeader(first.fields, &second.fields);
      if (!header) ahead_.push_back(std::move(first));
      ahead_.push_back(std::move(second));
    } else {
      header = TDelimitedReader::LooksLikeHeader(first.fields, nullptr);
      if (!header) ahead_.push_back(std::move(first));
    }
  } else if (!header) {
    ahead_.push_back(std::move(first));
  }
  if (header) {
    hasHeader_ = true;
    names_ = std::move(first.fields);
    rawNames_ = std::move(first.raws);
  }
  return true;
}

bool TDelimitedTable::Next() {
  if (nextAhead_ < ahead_.size()) {
    replay_ = &ahead_[nextAhead_++];
    return true;
  }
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
  return replay_ != nullptr ? std::string_view(replay_->fields[i]) : reader_.Field(i);
}

std::string_view TDelimitedTable::Raw(std::size_t i) const {
  return replay_ != nullptr ? std::string_view(replay_->raws[i]) : reader_.Raw(i);
}

}  // namespace kartlo
