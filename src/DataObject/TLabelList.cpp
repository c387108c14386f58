/*
 * Keeps a row's labels and sums the values of repeated texts. Lists of up to kLinear entries are
 * scanned from the start. Once a list grows past that, Add looks texts up in an open-addressing
 * table of positions + 1, which Reindex rebuilds whenever `indexed_` differs from the list size or
 * the table passes half full. Copy and move assignment carry `labels`, `index_` and `indexed_`
 * over together, so the index still matches the entries, and a moved-from list is left empty.
 */
#include "DataObject/TLabelList.h"

#include <functional>
#include <string_view>
#include <utility>

#include "KQmessage/Assert.h"

namespace kartlo {

TLabel::TLabel(std::string labelText, double labelValue)
    : value(labelValue), text(std::move(labelText)) {}

TLabelList::TLabelList(const char* text, double value) {
  KARTLO_ASSERT(text != nullptr);
  labels.emplace_back(text, value);
  numLabels = 1;
}

TLabelList& TLabelList::operator=(const TLabelList& other) {
  if (this != &other) {
    // Both copies are made before any member is replaced, so a copy that throws leaves this list
    // as it was.
    std::vector<TLabel> copy(other.labels);
    std::vector<std::uint32_t> index(other.index_);
    labels = std::move(copy);
    index_ = std::move(index);
    indexed_ = other.indexed_;
    numLabels = static_cast<int>(labels.size());
  }
  return *this;
}

TLabelList::TLabelList(TLabelList&& other) noexcept
    : numLabels(other.numLabels),
      labels(std::move(other.labels)),
      index_(std::move(other.index_)),
      indexed_(other.indexed_) {
  // Leaves `other` empty and consistent: no entries, no index, numLabels 0.
  other.Clear();
}

TLabelList& TLabelList::operator=(TLabelList&& other) noexcept {
  if (this != &other) {
    labels = std::move(other.labels);
    index_ = std::move(other.index_);
    indexed_ = other.indexed_;
    numLabels = static_cast<int>(labels.size());
    other.Clear();
  }
  return *this;
}

void TLabelList::Add(const char* text, double value) {
  KARTLO_ASSERT(text != nullptr);
  const std::string_view key(text);
  if (labels.size() <= kLinear) {
    for (TLabel& label : labels) {
      if (label.text == key) {
        label.value += value;
        return;
      }
    }
    labels.emplace_back(text, value);
    numLabels = static_cast<int>(labels.size());
    // Appending the 17th entry takes the list past kLinear, so the table is built at once.
    if (labels.size() > kLinear) Reindex();
    return;
  }
  // If `labels` no longer has the size the index was built for, the table is rebuilt before any
  // lookup.
  if (indexed_ != labels.size()) Reindex();
  const std::size_t mask = index_.size() - 1;
  // Linear probing; the table size is a power of two, so `& mask` wraps. The table is never more
  // than half full, so a free slot always ends the loop.
  for (std::size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_[slot];
    if (entry == 0) {
      labels.emplace_back(text, value);
      numLabels = static_cast<int>(labels.size());
      index_[slot] = static_cast<std::uint32_t>(labels.size());
      indexed_ = labels.size();
      // Keeps the table at most half full. For example, a 64-slot table receiving its 33rd entry
      // (66 > 64) is rebuilt with 256 slots.
      if (2 * labels.size() > index_.size()) Reindex();
      return;
    }
    TLabel& label = labels[entry - 1];
    if (label.text == key) {
      label.value += value;
      return;
    }
  }
}

void TLabelList::Reindex() {
  // Takes the smallest power of two from 64 that is at least four times the entry count: 17
  // entries need 68, which gives 128 slots.
  std::size_t size = 64;
  while (size < 4 * labels.size()) size *= 2;
  index_.assign(size, 0);
  const std::size_t mask = size - 1;
  // Entries go in in list order, so of equal texts (put there directly) the first is found,
  // as a search from the start would find it.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::size_t slot = std::hash<std::string_view>{}(labels[i].text) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  indexed_ = labels.size();
}

void TLabelList::Clear() {
  labels.clear();
  index_.clear();
  indexed_ = 0;
  numLabels = 0;
}

}  // namespace kartlo
