#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "../DataObject/TLabelList.h"
#include "FileTools.h"
#include "../Text/TLineCountingBuffer.h"
#include "TValueTexts.h"

namespace kartlo {

/// The counts of a data set header; output counts of -1 mean a label list per row.
struct TDataSetHeader {
  int inputs = 0;
  int expectedOutputs = 0;
  int generatedOutputs = 0;
  int error = 0;
  int rows = -1;
};

/// What one row holds, in file order: part 1's inputs and expected outputs (or label list),
/// then part 2's generated outputs (or label list) and errors. A part exists when it has
/// columns or carries labels.
struct TRowLayout {
  bool part1 = false;
  bool part2 = false;
  bool labels1 = false;
  bool labels2 = false;
  int in1 = 0;
  int out1 = 0;
  int in2 = 0;
  int out2 = 0;

  static TRowLayout Of(const TDataSetHeader& header);
};

/// Rows as read: each part's values row after row and one label list per row of a
/// labelled part. Clear keeps the storage, so a block reused for every block of a file
/// allocates nothing once it has grown to size.
struct TRowBlock {
  std::vector<double> in1, out1, in2, out2;
  /// The first lists1 (lists2) entries hold the rows' lists; later ones are spare.
  std::vector<TLabelList> labels1, labels2;
  std::size_t lists1 = 0;
  std::size_t lists2 = 0;
  /// With TDataSetReader::KeepInputTexts, the texts of in1's values.
  TValueTexts texts1;

  void Clear();
  /// Works out the values of in1 whose texts are kept: needed once the reader was told to
  /// leave them to this (TDataSetReader::KeepInputTexts), and harmless otherwise.
  void ConvertTexts();
};

/// A row that shows that a data set file written one row per line has a row of the wrong
/// length (see TDataSetReader::CheckRowLines).
struct TRowLineMismatch {
  long row = 0;       ///< counted from 1, the first row after the start tag "Data"
  long line = 0;      ///< the line the row starts on
  long values = 0;    ///< the values on that line
  long expected = 0;  ///< the values of a row by the header
};

/// Reads a data set file from a stream piece by piece: the header, then rows in as many
/// pieces as the caller likes, then the end. Row values and label lists are taken straight
/// from the stream buffer and accepted or refused exactly as the tag reader and the number
/// parser of FileTools would; nothing is allocated per value.
class TDataSetReader {
 public:
  TDataSetReader(FileTools& tools, std::istream& in) : tools_(tools), in_(in) {}

  /// Opens a data set file for reading, as every reader of data set files does; false when
  /// it cannot be opened.
  static bool Open(const char* file, std::ifstream& in);

  /// Reads the start tag "DataSet", the header and the start tag "Data"; a bad header
  /// surfaces as the start-tag error for "DATA", a header without rows as an error of its own.
  void ReadHeader();
  const TDataSetHeader& Header() const { return header_; }
  const TRowLayout& Layout() const { return layout_; }

  /// Whether label lists are kept in the blocks (the default); when not, they are read and
  /// checked all the same, so a file is accepted or refused alike, but take no memory.
  void KeepLabels(bool keep) { keepLabels_ = keep; }
  /// Whether the texts of part 1's input values are kept in the blocks (TRowBlock::texts1),
  /// for a writer that writes those values again (off by default); with `defer`, the values
  /// of the texts kept are left as 0 in in1, for TRowBlock::ConvertTexts to work out later
  /// (perhaps on another thread).
  void KeepInputTexts(bool keep, bool defer = false) {
    keepTexts_ = keep;
    deferTexts_ = keep && defer;
  }

  /// Whether to watch, as rows are read, for a row of the wrong length in a file written one
  /// row per line (off by default). It needs a stream that reads through a
  /// TLineCountingBuffer and rows that start with an input value; otherwise nothing is
  /// watched. Line ends
  /// carry no meaning to the reader, so a row of the wrong length silently takes values from
  /// the next line or leaves some to the next row; the watch tells that apart from files
  /// that wrap long rows or hold several whole rows on a line. While every row so far has
  /// started on a line of its own and ended on it, the first row R (starting on a line of its
  /// own) that
  ///  - runs on past the end of its line, when the next row then starts on the line where
  ///    R ended (R is short: its values on its own line are counted), or
  ///  - ends on its line, when the next row starts on that same line and the line ends in the
  ///    middle of a later row (R is long: every value on the line is counted),
  /// is a mismatch; after one, or once the file shows another layout, nothing more is watched.
  /// A row that runs on past its line and ends at a line end (a wrapped row), or a line that
  /// holds whole rows, ends the watch without a mismatch. Values count, label lists do not
  /// (they only take room on a line); a line is the line of an item's last byte.
  void CheckRowLines(bool check);
  /// The mismatch once it is known, given out once.
  std::optional<TRowLineMismatch> TakeRowLineMismatch();

  /// Whether to note the first label list that holds bytes outside printable ASCII (control
  /// characters, and bytes from 0x7F on), which the tag syntax reads as separators, so that
  /// "[café ]" reads as the label "caf" (off by default). Only what of a list lies in the
  /// stream's buffer when the list is read is looked at. Reading is not changed.
  void WatchLabelBytes(bool watch) { watchLabelBytes_ = watch; }
  /// The line of the first such list (0 when the stream does not read through a
  /// TLineCountingBuffer), given out once.
  std::optional<long> TakeLabelBytesLine();

  /// Reads `count` more rows into `block` (appending). Per row the values of both parts come
  /// first and then the label lists (part 1's, then part 2's); a label list standing in place
  /// of the values it replaces, as the writer puts it, is accepted as well.
  void ReadRows(int count, TRowBlock& block);
  /// Requires the end tags of "Data" and "DataSet", then the end of the input.
  void ReadEnd();

 private:
  double Value(TValueTexts* texts);
  double GeneralValue();
  void Values(int count, std::vector<double>& values, TValueTexts* texts = nullptr);
  int ScanValues(int k, int stop, std::vector<double>& values, TValueTexts* texts,
                 bool watching);
  bool LabelListFollows();
  /// The next spare list of a block (emptied), or null when lists are not kept.
  TLabelList* NextList(std::vector<TLabelList>& lists, std::size_t& used) const;
  /// Reads the next label list, or the rest of one that LabelListFollows has opened, into
  /// `list` unless it is null.
  void ReadLabelList(TLabelList* list);
  bool SimpleLabelList(TLabelList* list);
  double ThroughTagReader();
  /// One row into `block`.
  void ReadRow(TRowBlock& block);
  /// The watch's work when the item just read, after `values` values of the file, may start
  /// a line, or starts a row.
  void NoteLine(long values);
  void Mismatch(long row, long line, long values);

  /// How much of the next label list LabelListFollows has read.
  enum class OpenList { kNo, kEmpty, kWithFirstItem };

  FileTools& tools_;
  std::istream& in_;
  TDataSetHeader header_;
  TRowLayout layout_;
  std::string dataSetName_;
  std::string dataName_;
  std::string word_;  ///< reused for every value
  OpenList open_ = OpenList::kNo;
  bool keepLabels_ = true;
  bool keepTexts_ = false;
  bool deferTexts_ = false;
  TagInfo first_;  ///< the opened list's first item, with kWithFirstItem

  /// The watch of CheckRowLines.
  enum class Watch {
    kOff,
    kAligned,  ///< every row so far started on a line of its own and ended on it
    kRanPast,  ///< the last row started on a line of its own and ran on past its end
    kLong,     ///< a row ended on its line and the next started on it: counting its values
  };
  TLineCountingBuffer* lines_ = nullptr;
  Watch watch_ = Watch::kOff;
  bool watchLabelBytes_ = false;
  bool labelBytesSeen_ = false;
  std::optional<long> labelBytesLine_;
  /// Looks at the bytes of the label list about to be read (WatchLabelBytes).
  void LookAtLabelBytes();
  long rowsRead_ = 0;
  long valuesRead_ = 0;       ///< values read while watching
  bool rowStart_ = false;     ///< the next value read starts a row
  long itemLine_ = 0;         ///< the line of the last item noted
  long lineStart_ = 0;        ///< the values read before that line
  long rowLine_ = 0;          ///< the line the current row started on
  long suspectRow_ = 0;       ///< with kRanPast and kLong: the row that may be wrong
  long suspectLine_ = 0;      ///< its line
  long suspectValues_ = 0;    ///< with kRanPast: its values on its line
  std::optional<TRowLineMismatch> mismatch_;
};

/// Reads one label list «[A B=2.5 ]» into `list` (or only checks it, when null), skipping
/// separators and comments before it.
void ReadLabelListInto(FileTools& tools, std::istream& in, TLabelList* list);
/// Reads the items of a label list whose "[" has been read, up to the item that closes it,
/// into `list` unless it is null; `first`, when not null, is its first item, already read.
void ReadLabelItems(FileTools& tools, std::istream& in, TLabelList* list, const TagInfo* first);

}  // namespace kartlo
