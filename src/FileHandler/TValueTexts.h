#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace kartlo {

/// The texts of values as a file gave them, kept for the values whose text is exactly what
/// "%.15g" writes for the value read from it, so that writing such a value again is a copy.
/// Every value has a length, 0 when its text is not kept; a kept text is stored followed by
/// one blank, as the row writer puts it, and its length counts that blank. Such a text is
/// [-] digits [. digits] with at most fifteen digits, and where its point lies is kept too,
/// so that its value can be worked out again (Convert).
class TValueTexts {
 public:
  /// The longest text kept and its blank: "-0.000" and fifteen digits, then " ".
  static constexpr std::size_t kMaxText = 22;
  /// Readable bytes after every text: a copy moves a fixed 32 bytes, sure to hold a text.
  static constexpr std::size_t kCopy = 32;

  /// Empties the texts; the storage stays.
  void Clear() {
    count_ = 0;
    used_ = 0;
  }
  /// Makes room for `values` more values.
  void Reserve(std::size_t values) {
    if (count_ + values > lengthCapacity_) {
      std::size_t capacity = lengthCapacity_;
      Grow(points_, capacity, count_ + values, count_);
      Grow(lengths_, lengthCapacity_, count_ + values, count_);
    }
    const std::size_t bytes = used_ + values * kMaxText + kCopy;
    if (bytes > textCapacity_) Grow(text_, textCapacity_, bytes, used_);
  }
  /// After Reserve: a value whose text [p, p + n) is kept (n < kMaxText), its point at
  /// p + point (point == n without one), where kCopy bytes from p may be read.
  void AddFromBuffer(const char* p, std::size_t n, std::size_t point) {
    char* out = text_.get() + used_;
    std::memcpy(out, p, kCopy);
    Note(out, n, point);
  }
  /// After Reserve: as AddFromBuffer, where only the text itself may be read.
  void Add(const char* p, std::size_t n, std::size_t point) {
    char* out = text_.get() + used_;
    std::memcpy(out, p, n);
    Note(out, n, point);
  }
  /// After Reserve: a value whose text is not kept.
  void AddNone() { lengths_[count_++] = 0; }

  std::size_t Size() const { return count_; }
  /// Each value's length with its blank, 0 when not kept.
  const std::uint8_t* Lengths() const { return lengths_.get(); }
  /// The kept texts one after another, kCopy readable bytes beyond the last.
  const char* Text() const { return text_.get(); }

  /// The values of the kept texts into values[0, Size()): each one as the reader reads it;
  /// values whose text is not kept are left as they are.
  void Convert(double* values) const;

  /// Adds texts one after another through pointers held in registers (after Reserve for as
  /// many values as it adds); the texts count once Done is called.
  class Appender {
   public:
    explicit Appender(TValueTexts& texts)
        : texts_(texts),
          text_(texts.text_.get() + texts.used_),
          lengths_(texts.lengths_.get() + texts.count_),
          points_(texts.points_.get() + texts.count_) {}
    /// As AddFromBuffer.
    void FromBuffer(const char* p, std::size_t n, std::size_t point) {
      std::memcpy(text_, p, kCopy);
      text_[n] = ' ';
      *points_++ = static_cast<std::uint8_t>(point);
      *lengths_++ = static_cast<std::uint8_t>(n + 1);
      text_ += n + 1;
    }
    void None() {
      *points_++ = 0;
      *lengths_++ = 0;
    }
    void Done() {
      texts_.used_ = static_cast<std::size_t>(text_ - texts_.text_.get());
      texts_.count_ = static_cast<std::size_t>(lengths_ - texts_.lengths_.get());
    }

   private:
    TValueTexts& texts_;
    char* text_;
    std::uint8_t* lengths_;
    std::uint8_t* points_;
  };

  /// Where a writer stands in the texts: the next value and its text's offset.
  struct Cursor {
    std::size_t value = 0;
    std::size_t offset = 0;
  };

 private:
  void Note(char* out, std::size_t n, std::size_t point) {
    out[n] = ' ';
    points_[count_] = static_cast<std::uint8_t>(point);
    lengths_[count_++] = static_cast<std::uint8_t>(n + 1);
    used_ += n + 1;
  }

  template <class T>
  static void Grow(std::unique_ptr<T[]>& storage, std::size_t& capacity, std::size_t need,
                   std::size_t keep) {
    std::size_t size = capacity < 64 ? 64 : capacity;
    while (size < need) size *= 2;
    auto bigger = std::make_unique_for_overwrite<T[]>(size);
    if (keep > 0) std::memcpy(bigger.get(), storage.get(), keep * sizeof(T));
    storage = std::move(bigger);
    capacity = size;
  }

  std::unique_ptr<std::uint8_t[]> lengths_;
  std::unique_ptr<std::uint8_t[]> points_;
  std::size_t lengthCapacity_ = 0;
  std::unique_ptr<char[]> text_;
  std::size_t textCapacity_ = 0;
  std::size_t count_ = 0;
  std::size_t used_ = 0;
};

}  // namespace kartlo
