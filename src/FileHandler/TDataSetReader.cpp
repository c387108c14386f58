#include "FileHandler/TDataSetReader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>
#include <utility>

#include "FileHandler/FileTools.h"
#include "Text/ShortDecimal.h"
#include "Text/TDecimalScanner.h"
#include "Text/TagCharClasses.h"
#include "KQmessage/StrCaseCmp.h"

namespace kartlo {
namespace {

using namespace tagchars;

/// Where the point of the short decimal [p, p + n) lies: its offset, or n.
std::size_t PointOf(const char* p, std::size_t n) {
  std::size_t point = 0;
  while (point < n && p[point] != '.') ++point;
  return point;
}

/// The get area of a stream buffer, protected in std::streambuf, for scanning words in place.
struct GetArea : std::streambuf {
  static const char* Next(std::streambuf* sb) { return (sb->*&GetArea::gptr)(); }
  static const char* End(std::streambuf* sb) { return (sb->*&GetArea::egptr)(); }
  static void Advance(std::streambuf* sb, std::ptrdiff_t n) {
    (sb->*&GetArea::gbump)(static_cast<int>(n));
  }
};

}  // namespace

TRowLayout TRowLayout::Of(const TDataSetHeader& header) {
  TRowLayout layout;
  layout.labels1 = header.expectedOutputs == -1;
  layout.labels2 = header.generatedOutputs == -1;
  layout.in1 = header.inputs > 0 ? header.inputs : 0;
  layout.out1 = header.expectedOutputs > 0 ? header.expectedOutputs : 0;
  layout.in2 = header.generatedOutputs > 0 ? header.generatedOutputs : 0;
  layout.out2 = header.error > 0 ? header.error : 0;
  layout.part1 = layout.in1 > 0 || layout.out1 > 0 || layout.labels1;
  layout.part2 = layout.in2 > 0 || layout.out2 > 0 || layout.labels2;
  return layout;
}

void TRowBlock::Clear() {
  in1.clear();
  out1.clear();
  in2.clear();
  out2.clear();
  lists1 = 0;
  lists2 = 0;
  texts1.Clear();
}

void TRowBlock::ConvertTexts() { texts1.Convert(in1.data()); }

TLabelList* TDataSetReader::NextList(std::vector<TLabelList>& lists, std::size_t& used) const {
  if (!keepLabels_) return nullptr;
  if (used == lists.size()) lists.emplace_back();
  TLabelList& list = lists[used++];
  list.Clear();
  return &list;
}

bool TDataSetReader::Open(const char* file, std::ifstream& in) {
  if (file != nullptr) in.open(file, std::ios::binary);
  if (!in.is_open()) return false;
  // A directory opens but fails on its first read; peek turns the stream
  // buffer's exception into a bad stream, and such a file cannot be read.
  in.peek();
  if (in.bad()) {
    in.close();
    return false;
  }
  in.clear();
  return true;
}

void TDataSetReader::ReadHeader() {
  dataSetName_ = tools_.ExpectStartTag(tools_.ReadTag(in_, nullptr, false), in_, "DATASET");
  TDataSetHeader h;
  TagInfo tag;
  tools_.ReadDataSetHeader(in_, h.inputs, h.expectedOutputs, h.generatedOutputs, h.error,
                           h.rows, tag);
  dataName_ = tools_.ExpectStartTag(tag, in_, "DATA");
  if (h.rows < 0) FileTools::Fail(in_, "[ROWS = <integer>] expected");
  header_ = h;
  layout_ = TRowLayout::Of(h);
}

void TDataSetReader::CheckRowLines(bool check) {
  lines_ = check ? dynamic_cast<TLineCountingBuffer*>(in_.rdbuf()) : nullptr;
  watch_ = lines_ != nullptr ? Watch::kAligned : Watch::kOff;
  rowsRead_ = 0;
  valuesRead_ = 0;
  itemLine_ = 0;
  lineStart_ = 0;
}

std::optional<TRowLineMismatch> TDataSetReader::TakeRowLineMismatch() {
  return std::exchange(mismatch_, std::nullopt);
}

void TDataSetReader::ReadRows(int count, TRowBlock& block) {
  const TRowLayout& layout = layout_;
  if (!layout.part1 && !layout.part2) return;  // rows without any values or lists
  if (watch_ != Watch::kOff && itemLine_ == 0) {
    // The watch starts after the start tag "Data", on its line; it needs rows that start
    // with a value.
    itemLine_ = lines_->Line();
    if (layout.in1 == 0) watch_ = Watch::kOff;
  }
  for (int row = 0; row < count; ++row) {
    rowStart_ = watch_ != Watch::kOff;
    ReadRow(block);
  }
}

void TDataSetReader::ReadRow(TRowBlock& block) {
  const TRowLayout& layout = layout_;
  const long long after1 = static_cast<long long>(layout.out1) + layout.in2 + layout.out2;
  Values(layout.in1, block.in1, keepTexts_ ? &block.texts1 : nullptr);
  bool pending1 = false;
  if (layout.labels1) {
    pending1 = after1 > 0 && !LabelListFollows();
    if (!pending1) ReadLabelList(NextList(block.labels1, block.lists1));
  }
  Values(layout.out1, block.out1);
  Values(layout.in2, block.in2);
  bool pending2 = false;
  if (layout.labels2) {
    pending2 = pending1 || (layout.out2 > 0 && !LabelListFollows());
    if (!pending2) ReadLabelList(NextList(block.labels2, block.lists2));
  }
  Values(layout.out2, block.out2);
  if (pending1) ReadLabelList(NextList(block.labels1, block.lists1));
  if (pending2) ReadLabelList(NextList(block.labels2, block.lists2));
}

void TDataSetReader::NoteLine(long values) {
  const long line = lines_->Line();
  const bool newLine = line != itemLine_;
  const long valuesOnLastLine = values - lineStart_;
  if (newLine) {
    itemLine_ = line;
    lineStart_ = values;
  }
  if (rowStart_) {
    rowStart_ = false;
    const long row = ++rowsRead_;
    switch (watch_) {
      case Watch::kAligned:
        if (newLine) {
          rowLine_ = line;
        } else if (row == 1) {
          watch_ = Watch::kOff;  // the rows start on the line of the start tag "Data"
        } else {
          watch_ = Watch::kLong;  // the last row ended on its line, and this one starts on it
          suspectRow_ = row - 1;
          suspectLine_ = line;
        }
        return;
      case Watch::kRanPast:
        // The last row ran on to this line: at its end the row was wrapped; in its middle,
        // it was short.
        if (newLine) {
          watch_ = Watch::kOff;
        } else {
          Mismatch(suspectRow_, suspectLine_, suspectValues_);
        }
        return;
      case Watch::kLong:
        if (newLine) watch_ = Watch::kOff;  // the long line held whole rows
        return;
      case Watch::kOff:
        return;
    }
  }
  if (!newLine) return;
  // A line starts inside a row.
  switch (watch_) {
    case Watch::kAligned:
      watch_ = Watch::kRanPast;
      suspectRow_ = rowsRead_;
      suspectLine_ = rowLine_;
      suspectValues_ = valuesOnLastLine;
      return;
    case Watch::kRanPast:
      watch_ = Watch::kOff;  // a row over three lines or more
      return;
    case Watch::kLong:
      Mismatch(suspectRow_, suspectLine_, valuesOnLastLine);
      return;
    case Watch::kOff:
      return;
  }
}

void TDataSetReader::Mismatch(long row, long line, long values) {
  const TRowLayout& layout = layout_;
  mismatch_ = TRowLineMismatch{row, line, values,
                               static_cast<long>(layout.in1) + layout.out1 + layout.in2 +
                                   layout.out2};
  watch_ = Watch::kOff;
}

void TDataSetReader::ReadEnd() {
  tools_.ExpectEndTag(tools_.ReadTag(in_, dataName_.c_str(), false), in_);
  tools_.ExpectEndTag(tools_.ReadTag(in_, dataSetName_.c_str(), false), in_);
  tools_.ExpectEndTag(tools_.ReadTag(in_, nullptr, false), in_);
}

/// One row value. A plain word is collected here and parsed; anything else goes through
/// ReadTag and ReadNumberToken, which accept or refuse it as a value. With `texts`, the
/// value's text is kept there when it is "%.15g"'s (after texts->Reserve).
double TDataSetReader::Value(TValueTexts* texts) {
  // Most values are plain words lying whole in the stream's buffer: scanned there in place.
  if (!in_.fail()) {
    std::streambuf* sb = in_.rdbuf();
    const char* start = GetArea::Next(sb);
    const char* end = GetArea::End(sb);
    const char* p = start;
    while (p < end && kClass[static_cast<unsigned char>(*p)] == kSeparator) ++p;
    double value = 0.0;
    bool general = false;
    if (end - p >= static_cast<std::ptrdiff_t>(TValueTexts::kCopy)) {
      if (const std::size_t n = ScanShortDecimal(p, value, general)) {
        const char* q = p + n;
        // A separator ending a word is consumed, a special character is not.
        const char* after = kClass[static_cast<unsigned char>(*q)] == kSeparator ? q + 1 : q;
        if (texts != nullptr) {
          if (general) {
            texts->AddFromBuffer(p, n, PointOf(p, n));
          } else {
            texts->AddNone();
          }
        }
        GetArea::Advance(sb, after - start);
        return value;
      }
    }
    const char* q = p;
    while (q < end && kClass[static_cast<unsigned char>(*q)] == kWord) ++q;
    if (q > p && q < end) {
      const char* after = kClass[static_cast<unsigned char>(*q)] == kSeparator ? q + 1 : q;
      if (ShortDecimal(p, q, value, general)) {
        if (texts != nullptr) {
          const auto n = static_cast<std::size_t>(q - p);
          if (general) {
            texts->Add(p, n, PointOf(p, n));
          } else {
            texts->AddNone();
          }
        }
        GetArea::Advance(sb, after - start);
        return value;
      }
      word_.assign(p, q);
      GetArea::Advance(sb, after - start);
      if (texts != nullptr) texts->AddNone();
      return tools_.ParseNumber(in_, word_.c_str());
    }
    GetArea::Advance(sb, p - start);  // separators only; the rest goes the general way
  }
  if (texts != nullptr) texts->AddNone();
  return GeneralValue();
}

/// A row value that is not a plain word lying whole in the stream's buffer.
double TDataSetReader::GeneralValue() {
  for (;;) {
    std::streambuf* sb = in_.fail() ? nullptr : in_.rdbuf();
    if (sb == nullptr) return ThroughTagReader();
    int c = sb->sgetc();
    while (IsSeparator(c)) c = sb->snextc();
    if (c == kEnd) return ThroughTagReader();  // reports the end of input
    if (IsWord(c)) {
      word_.clear();
      do {
        word_.push_back(static_cast<char>(c));
        c = sb->snextc();
      } while (IsWord(c));
      if (c == kEnd) {
        in_.setstate(std::ios_base::eofbit);
      } else if (IsSeparator(c)) {
        sb->sbumpc();  // a separator ending a word is consumed, a special character is not
      }
      return tools_.ParseNumber(in_, word_.c_str());
    }
    if (c == '[' || c == ']') return ThroughTagReader();  // a tag, an end tag or a stray "]"
    sb->sbumpc();
    if (c == '/' && sb->sgetc() == '*') {
      sb->sbumpc();
      tools_.SkipComment(in_);
      continue;
    }
    // Any other special character is a bare one-character token.
    const char text[2] = {static_cast<char>(c), '\0'};
    return tools_.ParseNumber(in_, text);
  }
}

void TDataSetReader::Values(int count, std::vector<double>& values, TValueTexts* texts) {
  // Room for texts is made a few values at a time: a header may promise rows far wider
  // than the values that follow it.
  constexpr int kRoom = 1024;
  const bool watching = watch_ != Watch::kOff;
  for (int k = 0; k < count;) {
    const int stop = count - k > kRoom ? k + kRoom : count;
    if (texts != nullptr) texts->Reserve(static_cast<std::size_t>(stop - k));
    for (;;) {
      k = ScanValues(k, stop, values, texts, watching);
      if (k == stop) break;
      // One value the general way, then the short decimals after it again.
      values.push_back(Value(texts));
      // A line is looked at only when one may have ended: a comparison per value.
      if (watching && (lines_->LeftLine() || rowStart_)) NoteLine(valuesRead_ + k);
      if (++k == stop) break;
    }
  }
  if (watching) valuesRead_ += count;
}

/// Values k to stop - 1 (of a Values call) while they are short decimals lying whole in the
/// stream's buffer, read there in place, many at a time; returns the index of the first value
/// left.
int TDataSetReader::ScanValues(int k, int stop, std::vector<double>& values, TValueTexts* texts,
                               bool watching) {
  if (in_.fail() || k == stop) return k;
  std::streambuf* sb = in_.rdbuf();
  const char* const start = GetArea::Next(sb);
  TDecimalScanner scanner(start, GetArea::End(sb));
  TDecimalScanner::Word w;
  // Everything the loop changes is held in locals, and stored once at the end.
  // Room for a few values first, then for all that may follow: a scan that stops at once
  // (a value that is no short decimal) costs no room for a thousand.
  const std::size_t first = values.size();
  const std::size_t wanted = static_cast<std::size_t>(stop - k);
  values.resize(first + std::min<std::size_t>(wanted, 8));
  double* out = values.data() + first;
  double* room = values.data() + values.size();
  std::optional<TValueTexts::Appender> kept;
  if (texts != nullptr) kept.emplace(*texts);
  const bool defer = texts != nullptr && deferTexts_;
  const char* at = start;
  for (; k < stop && scanner.Next(w); ++k) {
    if (out == room) {
      const std::size_t used = static_cast<std::size_t>(out - values.data());
      values.resize(first + wanted);
      out = values.data() + used;
      room = values.data() + values.size();
    }
    // A value whose text is kept is worked out from it later, when the reader is told so.
    *out++ = defer && w.general ? 0.0 : ConvertShortDecimal(w.text, w.length, w.point);
    if (kept) {
      if (w.general) {
        kept->FromBuffer(w.text, w.length, w.point);
      } else {
        kept->None();
      }
    }
    at = w.after;
    if (watching && (rowStart_ || lines_->LeftLineAt(at))) {
      GetArea::Advance(sb, at - GetArea::Next(sb));
      NoteLine(valuesRead_ + k);
    }
  }
  values.resize(static_cast<std::size_t>(out - values.data()));
  if (kept) kept->Done();
  GetArea::Advance(sb, at - GetArea::Next(sb));
  return k;
}

/// Whether a label list stands next, skipping separators, comments and format-version
/// headers (which are invisible wherever an item is read, so never a label list). Only asked
/// where a row value would otherwise follow, so a lone "/" or an end tag is refused as that
/// value would be.
/// When it answers true, the list's "[" and first item have been read (see ReadLabelList).
bool TDataSetReader::LabelListFollows() {
  for (;;) {
    std::streambuf* sb = in_.fail() ? nullptr : in_.rdbuf();
    if (sb == nullptr) return false;
    int c = sb->sgetc();
    while (IsSeparator(c)) c = sb->snextc();
    if (c == '/') {
      sb->sbumpc();
      if (sb->sgetc() != '*') {
        static_cast<void>(tools_.ParseNumber(in_, "/"));  // refused as a value would be
        return false;
      }
      sb->sbumpc();
      tools_.SkipComment(in_);
      continue;
    }
    if (c != '[') return false;
    sb->sbumpc();
    c = sb->sgetc();
    if (c == '~') {
      // An end tag where a value is due, refused as the tag reader refuses it there.
      sb->sbumpc();
      if (strcasecmp(tools_.ReadToken(in_).c_str(), dataName_.c_str()) != 0) {
        FileTools::Fail(in_, "Unexpected End Tag");
      }
      if (tools_.ReadToken(in_) != "]") FileTools::Fail(in_, "Expected ']'");
      FileTools::Fail(in_, "Token (number) expected");
    }
    while (IsSeparator(c)) c = sb->snextc();
    if (c == ']') {
      sb->sbumpc();
      open_ = OpenList::kEmpty;
      return true;
    }
    first_ = tools_.ReadTag(in_, nullptr, true);
    if (first_.kind == Assignment && !first_.more &&
        strcasecmp(first_.name.c_str(), "FORMATVERSION") == 0) {
      // Checked as the tag reader checks the header, then passed over.
      if (tools_.ParseNumber(in_, first_.value.c_str()) > 1.0) {
        FileTools::Fail(in_, "Illegal Format Version");
      }
      continue;
    }
    open_ = OpenList::kWithFirstItem;
    return true;
  }
}

std::optional<long> TDataSetReader::TakeLabelBytesLine() {
  std::optional<long> line;
  line.swap(labelBytesLine_);
  return line;
}

void TDataSetReader::LookAtLabelBytes() {
  std::streambuf* sb = in_.rdbuf();
  if (in_.fail() || sb == nullptr || open_ == OpenList::kEmpty) return;
  const char* p = GetArea::Next(sb);
  const char* const end = GetArea::End(sb);
  if (p == nullptr) return;
  // Up to the list's end: its "]" after its "[" (or after its first item, already read).
  bool open = open_ != OpenList::kNo;
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!open) {
      if (c == '[') open = true;
      continue;
    }
    if (c == ']') return;
    if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')) {
      labelBytesSeen_ = true;
      const auto* lines = dynamic_cast<const TLineCountingBuffer*>(sb);
      labelBytesLine_ = lines != nullptr ? lines->Line() : 0;
      return;
    }
  }
}

void TDataSetReader::ReadLabelList(TLabelList* list) {
  if (watchLabelBytes_ && !labelBytesSeen_) LookAtLabelBytes();
  const OpenList open = open_;
  open_ = OpenList::kNo;
  if (open == OpenList::kNo) {
    if (!SimpleLabelList(list)) ReadLabelListInto(tools_, in_, list);
  } else if (open == OpenList::kWithFirstItem) {
    ReadLabelItems(tools_, in_, list, &first_);
  }
  if (watch_ != Watch::kOff && lines_->LeftLine()) NoteLine(valuesRead_);
}

/// A label list of one label or none, «[A ]» or «[ ]», lying whole in the stream's buffer:
/// read there in place, as ReadLabelListInto would read it. False (nothing read) for anything
/// else, which that reads.
bool TDataSetReader::SimpleLabelList(TLabelList* list) {
  if (in_.fail()) return false;
  std::streambuf* sb = in_.rdbuf();
  const char* const start = GetArea::Next(sb);
  const char* const end = GetArea::End(sb);
  const auto skip = [end](const char* p) {
    while (p < end && kClass[static_cast<unsigned char>(*p)] == kSeparator) ++p;
    return p;
  };
  const char* p = skip(start);
  if (p == end || *p != '[') return false;
  p = skip(p + 1);
  const char* const word = p;
  while (p < end && kClass[static_cast<unsigned char>(*p)] == kWord) ++p;
  const char* const wordEnd = p;
  p = skip(p);
  if (p == end || *p != ']') return false;
  if (list != nullptr && wordEnd > word) {
    word_.assign(word, wordEnd);
    list->Add(word_.c_str(), 1.0);
  }
  GetArea::Advance(sb, p + 1 - start);
  return true;
}

double TDataSetReader::ThroughTagReader() {
  return tools_.ReadNumberToken(tools_.ReadTag(in_, dataName_.c_str(), false), in_);
}

void ReadLabelListInto(FileTools& tools, std::istream& in, TLabelList* list) {
  std::streambuf* sb = in.fail() ? nullptr : in.rdbuf();
  for (;;) {
    int c = sb != nullptr ? sb->sgetc() : kEnd;
    while (IsSeparator(c)) c = sb->snextc();
    if (c == kEnd) {
      in.setstate(std::ios_base::eofbit);
      FileTools::Fail(in, "Unexpected end of file");
    }
    if (c == '/') {
      sb->sbumpc();
      if (sb->sgetc() == '*') {
        sb->sbumpc();
        tools.SkipComment(in);
        continue;
      }
      FileTools::Fail(in, "Label list expected");
    }
    if (c != '[') {
      sb->sbumpc();  // so that the error names the line of what stands there
      FileTools::Fail(in, "Label list expected");
    }
    // The "[" is taken as a character: «[~b ]» is the list holding "~b".
    sb->sbumpc();
    break;
  }
  int c = sb->sgetc();
  while (IsSeparator(c)) c = sb->snextc();
  if (c == ']') {
    sb->sbumpc();
    return;
  }
  ReadLabelItems(tools, in, list, nullptr);
}

void ReadLabelItems(FileTools& tools, std::istream& in, TLabelList* list, const TagInfo* first) {
  for (;;) {
    const TagInfo tag = first != nullptr ? *first : tools.ReadTag(in, nullptr, true);
    first = nullptr;
    if (tag.kind == StartTag) {
      if (list != nullptr) list->Add(tag.name.c_str(), 1.0);
    } else if (tag.kind == Assignment) {
      const double value = tools.ParseNumber(in, tag.value.c_str());
      if (list != nullptr) list->Add(tag.name.c_str(), value);
    } else {
      FileTools::Fail(in, "Label expected");
    }
    if (!tag.more) return;
  }
}

}  // namespace kartlo
