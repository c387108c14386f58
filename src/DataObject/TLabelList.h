#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kartlo {

/// One label of a row: a text and its value (1 for a plain label, a sum after accumulation).
class TLabel {
 public:
  TLabel() = default;
  TLabel(std::string labelText, double labelValue);

  double value = 0.0;
  /// Empty in a default-constructed entry.
  std::string text;
};

/// The labels of a row; adding a text that is already present sums the values. A list of more
/// than a few entries keeps an index of its texts, so that adding n labels takes time linear
/// in n: read `labels` freely, but change entries only through Add, Clear and assignment (a
/// text changed in place is not seen by the index).
class TLabelList {
 public:
  /// An empty list.
  TLabelList() = default;
  /// A list of one entry; `text` must not be null.
  TLabelList(const char* text, double value);
  TLabelList(const TLabelList& other) = default;
  /// Safe for self-assignment.
  TLabelList& operator=(const TLabelList& other);
  TLabelList(TLabelList&& other) noexcept;
  TLabelList& operator=(TLabelList&& other) noexcept;
  ~TLabelList() = default;

  /// Adds `value` to the entry whose text equals `text` exactly (case-sensitive), so an
  /// entry's value is the sum of its values in the order they were added; without such an
  /// entry appends a new one at the end. `text` must not be null.
  void Add(const char* text, double value);

  /// Empties the list.
  void Clear();

  /// Always equal to labels.size(); read it, never write it.
  int numLabels = 0;
  /// The entries in the order their texts were first added.
  std::vector<TLabel> labels;

 private:
  /// Lists up to this length are searched from the start; longer ones through the index.
  static constexpr std::size_t kLinear = 16;
  void Reindex();

  /// Open addressing, at most half full: an entry's position + 1, or 0 for a free slot.
  /// Empty while the list is short.
  std::vector<std::uint32_t> index_;
  /// How many entries the index holds; any other size of `labels` makes Add rebuild it.
  std::size_t indexed_ = 0;
};

}  // namespace kartlo
