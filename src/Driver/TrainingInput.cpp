// Where kartlo-train's rows come from: the one place that knows the input formats, and how
// the processes of a run share the inputs' bytes out among themselves.

#include "Driver/TrainingInput.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Driver/CompanionIo.h"
#include "Text/Quoted.h"
#include "FileHandler/DataSetRows.h"
#include "FileHandler/FileTools.h"
#include "Text/TByteRangeStreamBuf.h"
#include "Formats/TColumnSelection.h"
#include "Formats/TDelimitedReader.h"
#include "Grid/TMapGrid.h"
#include "Formats/TDelimitedTable.h"
#include "Formats/TFileFormat.h"
#include "Formats/TFormatError.h"
#include "Text/TLineCountingBuffer.h"
#include "Text/TReplayStreamBuf.h"
#include "Formats/TSomPakDataReader.h"

namespace kartlo {

namespace {

__extension__ typedef unsigned __int128 Wide;

/// Rows gathered before they are appended to the matrix.
constexpr std::size_t kBlockRows = 1024;

std::string Reason(int error) {
  return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
}

enum class Kind { kNothing, kDataSet, kDelimited, kSomPakData };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kDataSet:
      return "a data set file";
    case Kind::kSomPakData:
      return "SOM_PAK data";
    default:
      return "delimited text";
  }
}

/// A source opened for reading (a file is opened here and closed with it).
class TOpened {
 public:
  TOpened(const TTrainingSource& source, std::optional<TFileFormat> from) : source_(source) {
    if (source.stream != nullptr) {
      stream_ = source.stream;
    } else {
      errno = 0;
      file_.open(source.path, std::ios::binary);
      const int error = errno;
      if (file_.is_open()) file_.peek();  // a directory opens, but fails here
      if (!file_.is_open() || file_.bad())
        throw TTrainingInputError(source.name, "cannot open" + Reason(error));
      file_.clear();
      stream_ = &file_;
    }
    // Told by its start, as every program tells a file's format (or as --from says).
    std::optional<TFileFormat> format;
    std::string start;
    try {
      start = TakeRecognisedStart(stream_->rdbuf(), format);
    } catch (const FileTools::Error& e) {
      if (!from) throw TTrainingInputError(source.name, e.message);
    }
    if (from) format = from;
    kind_ = Of(format, start, source.name);
    if (source.seekable) {
      Rewind();
    } else {
      // Served again from its start.
      replay_ = std::make_unique<TReplayStreamBuf>(std::move(start), stream_->rdbuf());
      replayStream_ = std::make_unique<std::istream>(replay_.get());
      stream_ = replayStream_.get();
    }
  }

  std::istream& Stream() { return *stream_; }
  Kind Of() const { return kind_; }
  const TTrainingSource& Source() const { return source_; }
  /// Back to the start (seekable sources only).
  void Rewind() {
    stream_->clear();
    stream_->seekg(0);
  }

 private:
  static Kind Of(std::optional<TFileFormat> format, const std::string& start, const std::string& name) {
    std::string_view text = start;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos && !format) return Kind::kNothing;
    if (!format) throw TTrainingInputError(name, "the first mebibyte does not tell the format; give --from FORMAT");
    if (*format == TFileFormat::kDataSet) return Kind::kDataSet;
    if (*format == TFileFormat::kSomPakData) return Kind::kSomPakData;
    if (IsDelimited(*format)) return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos ? Kind::kNothing : Kind::kDelimited;
    throw TTrainingInputError(name, "a " + FormatName(*format) + " file, not data to train on");
  }

  const TTrainingSource& source_;
  std::ifstream file_;
  std::unique_ptr<TReplayStreamBuf> replay_;
  std::unique_ptr<std::istream> replayStream_;
  std::istream* stream_ = nullptr;
  Kind kind_ = Kind::kNothing;
};

/// What the first source that holds anything tells about all of them.
struct TLayout {
  Kind kind = Kind::kNothing;
  std::string first;  ///< its name
  int columns = 0;    ///< values per row
  // Delimited text:
  char delimiter = TDelimitedReader::kDetect;
  bool header = false;
  std::vector<std::string> names;
  std::size_t fields = 0;
  std::vector<std::size_t> values;  ///< the value columns, in column order
  std::size_t label = 0;            ///< the --label column, or `fields` when there is none
  TRowLabels* labels = nullptr;     ///< where the rows' labels go, when they are wanted
  /// The labels seen so far, by text: their numbers in `labels`.
  mutable std::unordered_map<std::string, int> labelNumbers;

  /// Adds a row's label ("" for none) to `labels`.
  void AddLabel(std::string_view text) const {
    int number = -1;
    if (!text.empty()) {
      const auto [at, added] = labelNumbers.try_emplace(std::string(text), static_cast<int>(labelNumbers.size()));
      if (added) labels->names.emplace_back(text);
      number = at->second;
    }
    labels->rows.push_back(number);
  }
};

/// Refuses the options of delimited text for a data set file or SOM_PAK data.
void CheckDataSetOptions(const TDelimitedOptions& options, const std::string& name,
                         Kind kind = Kind::kDataSet) {
  if (options.Any()) {
    throw TTrainingInputError(name, std::string(KindName(kind)) +
                                        ": --label, --drop, --header, --no-header and "
                                        "--delimiter are for delimited text");
  }
}

/// The vectors of SOM_PAK data `in` that begin in its bytes [lo, hi): every process reads the
/// file from its start, and a vector belongs to the share that holds the byte after the one
/// before it (its header line, or the vector before). Checks that the dimension is `columns`
/// unless that is 0; returns the dimension.
int ReadSomPakRange(TOpened& in, std::uint64_t lo, std::uint64_t hi, int columns, TRowMatrix& rows) {
  const std::string& name = in.Source().name;
  try {
    TSomPakDataReader reader(in.Stream());
    reader.ReadHeader();
    if (columns != 0 && reader.Dimension() != columns) {
      throw TFormatError("vectors of " + std::to_string(reader.Dimension()) + " components where " +
                             "the first input's have " + std::to_string(columns),
                         reader.Line());
    }
    if (rows.Columns() == 0) rows = TRowMatrix(reader.Dimension());
    std::vector<double> block;
    std::size_t count = 0;
    for (std::uint64_t at = reader.Consumed(); at < hi && reader.Next(); at = reader.Consumed()) {
      if (at < lo) continue;
      block.insert(block.end(), reader.Values().begin(), reader.Values().end());
      if (++count == kBlockRows) {
        rows.AppendRows(block.data(), count);
        block.clear();
        count = 0;
      }
    }
    rows.AppendRows(block.data(), count);
    return reader.Dimension();
  } catch (const TFormatError& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
}

/// The layout of data set files, told by the header of `in`, a seekable data set file.
void LearnDataSet(TOpened& in, const TDelimitedOptions& options, TLayout& layout) {
  const std::string& name = in.Source().name;
  CheckDataSetOptions(options, name);
  TRowMatrix none;
  FileTools tools;
  tools.SetEchoStream(nullptr);
  TLineCountingBuffer lines(*in.Stream().rdbuf(), name);
  std::istream stream(&lines);
  try {
    ReadDataSetShare(tools, stream, none, TRowShare{0, 0, 1});
  } catch (const FileTools::Error& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
  layout.kind = Kind::kDataSet;
  layout.first = name;
  layout.columns = none.Columns();
}

/// The layout of delimited text, told by `table` (started) of the input `name`.
void LearnDelimited(const TDelimitedTable& table, const TDelimitedOptions& options,
                    const std::string& name, TLayout& layout) {
  try {
    TColumnSelection selection(table.Columns(), table.Names());
    selection.Assign(TColumnSelection::Role::kLabel, "--label", options.label, table.FirstLine());
    selection.Assign(TColumnSelection::Role::kDrop, "--drop", options.drop, table.FirstLine());
    layout.values = selection.Values();
    layout.label = selection.Label();
    if (layout.values.empty()) {
      throw TFormatError("no column holds values (--label and --drop name them all)",
                         table.FirstLine());
    }
  } catch (const TFormatError& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
  layout.kind = Kind::kDelimited;
  layout.first = name;
  layout.columns = static_cast<int>(layout.values.size());
  layout.delimiter = table.Delimiter();
  layout.header = table.HasHeader();
  layout.names = table.Names();
  layout.fields = table.Columns();
}

/// Starts `table`, the first delimited input `name`, and learns the layout from it; false
/// when the input holds no line.
bool StartFirstTable(TDelimitedTable& table, const TDelimitedOptions& options,
                     const std::string& name, TLayout& layout) {
  try {
    // A first line wider than any map can take is refused as soon as it is split that far,
    // before its values are read.
    table.SetMostFields(options.MostFields(static_cast<int>(TMapGrid::kMaxNodes - 1)),
                        " where a map's nodes and inputs may number at most " +
                            std::to_string(TMapGrid::kMaxNodes) + " together");
    const bool any = table.Start();
    table.SetMostFields(0, "");
    if (!any) return false;
  } catch (const TFormatError& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
  LearnDelimited(table, options, name, layout);
  return true;
}

/// Takes the values of delimited records into a matrix, a block at a time.
class TRecordTaker {
 public:
  TRecordTaker(const TLayout& layout, TRowMatrix& rows)
      : layout_(layout), rows_(rows), n_(layout.values.size()) {}

  /// The values of the record whose field i is field(i), on line `line`; throws
  /// TFormatError.
  template <class Field>
  void Take(std::size_t size, Field field, long line) {
    if (size != layout_.fields) {
      throw TFormatError(std::to_string(size) + " field" + (size == 1 ? "" : "s") +
                             " where the first line has " + std::to_string(layout_.fields),
                         line);
    }
    block_.resize((count_ + 1) * n_);
    double* row = block_.data() + count_ * n_;
    for (std::size_t k = 0; k < n_; ++k) {
      const std::size_t column = layout_.values[k];
      const std::string_view text = field(column);
      const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(text, row[k]);
      if (kind == TDelimitedReader::Value::kText) {
        throw TFormatError(Where(column) + " holds " + Quoted(text) + ", not a number", line);
      }
      if (kind == TDelimitedReader::Value::kNumber && !std::isfinite(row[k])) {
        throw TFormatError(Where(column) + " holds " + Quoted(text) + ", which is not finite",
                           line);
      }
    }
    if (layout_.labels != nullptr && layout_.label < layout_.fields) layout_.AddLabel(field(layout_.label));
    if (++count_ == kBlockRows) Flush();
  }

  void Flush() {
    rows_.AppendRows(block_.data(), count_);
    count_ = 0;
  }

 private:
  std::string Where(std::size_t column) const {
    return "column " + std::to_string(column + 1) +
           (layout_.header ? " (" + Quoted(layout_.names[column]) + ")" : std::string());
  }

  const TLayout& layout_;
  TRowMatrix& rows_;
  std::size_t n_;
  std::vector<double> block_;
  std::size_t count_ = 0;
};

/// The number of "\n" in the first `bytes` bytes of `in`.
long LinesBefore(std::istream& in, std::uint64_t bytes) {
  in.clear();
  in.seekg(0);
  long lines = 0;
  std::vector<char> block(std::size_t{1} << 16);
  for (std::uint64_t left = bytes; left > 0 && in;) {
    in.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), left)));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    lines += static_cast<long>(std::count(block.data(), block.data() + got, '\n'));
    left -= got;
  }
  return lines;
}

/// The bytes [lo, hi) of a seekable source of delimited text: the records whose lines begin
/// there, the header line (the first line that is not blank) aside.
void ReadDelimitedRange(TOpened& in, const TLayout& layout, std::uint64_t lo, std::uint64_t hi,
                        TRowMatrix& rows) {
  const TTrainingSource& source = in.Source();
  std::istream& stream = in.Stream();
  std::uint64_t start = TByteRangeStreamBuf::LineStart(stream, lo, source.size);
  const std::uint64_t stop = TByteRangeStreamBuf::LineStart(stream, hi, source.size);
  if (layout.header) {
    in.Rewind();
    TDelimitedReader header(stream, layout.delimiter);
    bool any = false;
    try {
      any = header.Next();
      // The process holding the file's start checks its header line.
      if (any && lo == 0) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < header.Size(); ++i) names.emplace_back(header.Field(i));
        if (names.size() != layout.fields) {
          throw TFormatError(std::to_string(names.size()) + " fields where " + layout.first +
                                 " has " + std::to_string(layout.fields),
                             header.Line());
        }
        if (names != layout.names)
          throw TFormatError("the header line differs from the one of " + layout.first, header.Line());
      }
    } catch (const TFormatError& e) {
      throw TTrainingInputError(source.name, e.message, e.line);
    }
    if (!any) return;
    start = std::max(start, header.Consumed());
  }
  if (start >= stop) return;
  rows.Reserve(rows.Rows() + static_cast<std::size_t>((stop - start) / (2 * layout.values.size())));
  TByteRangeStreamBuf range(stream, start, stop);
  std::istream part(&range);
  TDelimitedReader reader(part, layout.delimiter);
  TRecordTaker taker(layout, rows);
  try {
    while (reader.Next()) {
      taker.Take(reader.Size(), [&](std::size_t i) { return reader.Field(i); }, reader.Line());
    }
    taker.Flush();
  } catch (const TFormatError& e) {
    // Lines are counted from the range's start: the lines before it are counted now.
    const long line = e.line > 0 ? e.line + LinesBefore(stream, start) : 0;
    throw TTrainingInputError(source.name, e.message, line);
  }
}

/// The records `table` (started) has left, into `rows`.
void ReadRecords(TDelimitedTable& table, const TLayout& layout, const std::string& name,
                 TRowMatrix& rows) {
  TRecordTaker taker(layout, rows);
  try {
    while (table.Next()) {
      taker.Take(table.Size(), [&](std::size_t i) { return table.Field(i); }, table.Line());
    }
    taker.Flush();
  } catch (const TFormatError& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
}

/// A source of delimited text after the first, read from its start to its end, its header
/// line checked.
void ReadDelimitedWhole(TOpened& in, const TLayout& layout, TRowMatrix& rows) {
  const std::string& name = in.Source().name;
  TDelimitedTable table(in.Stream(), layout.delimiter,
                        layout.header ? TDelimitedTable::Header::kPresent
                                      : TDelimitedTable::Header::kAbsent);
  try {
    if (!table.Start()) return;
    if (table.Columns() != layout.fields) {
      throw TFormatError(std::to_string(table.Columns()) + " fields where " + layout.first +
                             " has " + std::to_string(layout.fields),
                         table.FirstLine());
    }
    if (layout.header && table.Names() != layout.names)
      throw TFormatError("the header line differs from the one of " + layout.first, table.FirstLine());
  } catch (const TFormatError& e) {
    throw TTrainingInputError(name, e.message, e.line);
  }
  ReadRecords(table, layout, name, rows);
}

/// Share [lo, hi) of the bytes of a data set file (the whole file: 0, 1 of 1).
void ReadDataSetRange(TOpened& in, std::uint64_t lo, std::uint64_t hi, std::uint64_t of,
                      TRowMatrix& rows, const TLayout& layout) {
  FileTools tools;
  tools.SetEchoStream(nullptr);
  const TTrainingSource& source = in.Source();
  // Read through a line counter, so that an error says where it lies.
  TLineCountingBuffer lines(*in.Stream().rdbuf(), source.name);
  std::istream stream(&lines);
  try {
    // The first label of each row is counted as a --label column's is.
    std::function<void(std::string_view)> label;
    if (layout.labels != nullptr) label = [&](std::string_view text) { layout.AddLabel(text); };
    ReadDataSetShare(tools, stream, rows, TRowShare{lo, hi, of},
                     source.seekable ? static_cast<std::size_t>(source.size) : 0, label);
  } catch (const FileTools::Error& e) {
    throw TTrainingInputError(source.name, e.message, e.line);
  }
}

}  // namespace

std::vector<TTrainingSource> TrainingSources(const std::vector<std::string>& arguments,
                                             std::istream& standardInput) {
  std::vector<TTrainingSource> sources;
  const auto add = [&](const std::string& path) {
    TTrainingSource source;
    source.name = path;
    source.path = path;
    struct stat st {};
    errno = 0;
    if (::stat(path.c_str(), &st) != 0)
      throw TTrainingInputError(path, "cannot open" + Reason(errno));
    if (S_ISDIR(st.st_mode)) throw TTrainingInputError(path, "cannot open" + Reason(EISDIR));
    source.seekable = S_ISREG(st.st_mode);
    source.size = source.seekable ? static_cast<std::uint64_t>(st.st_size) : 0;
    sources.push_back(std::move(source));
  };
  for (const std::string& argument : arguments) {
    if (argument == "-") {
      TTrainingSource source;
      source.name = "(standard input)";
      source.stream = &standardInput;
      source.seekable = false;
      sources.push_back(std::move(source));
      continue;
    }
    struct stat st {};
    if (argument.find_first_of("*?[") == std::string::npos || ::stat(argument.c_str(), &st) == 0) {
      add(argument);
      continue;
    }
    glob_t matches{};
    const int status = ::glob(argument.c_str(), 0, nullptr, &matches);
    std::vector<std::string> paths;
    if (status == 0) {
      for (std::size_t i = 0; i < matches.gl_pathc; ++i) paths.emplace_back(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
    if (paths.empty()) throw TTrainingInputError(argument, "no file matches");
    // glob sorts by the collation of the locale, which is "C" unless the program sets one;
    // sorted again so that the order is byte order whatever it is.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) add(path);
  }
  return sources;
}

void ReadTrainingRows(const std::vector<TTrainingSource>& sources,
                      const TDelimitedOptions& options, int rank, int processes,
                      TRowMatrix& rows, std::optional<TFileFormat> format,
                      std::vector<std::string>* names, TRowLabels* labels) {
  const bool whole = processes <= 1;
  std::uint64_t total = 0;
  for (const TTrainingSource& source : sources) {
    if (!whole && !source.seekable) {
      throw TTrainingInputError(source.name,
                                "not a file: with more than one process every input is read in "
                                "parts, which takes a regular file");
    }
    total += source.size;
  }
  // This process's bytes of the whole: [T·r/P, T·(r+1)/P).
  const auto cut = [&](int at) {
    return static_cast<std::uint64_t>(Wide{total} * static_cast<unsigned>(at) /
                                      static_cast<unsigned>(processes));
  };
  const std::uint64_t from = whole ? 0 : cut(rank);
  const std::uint64_t to = whole ? total : cut(rank + 1);

  TLayout layout;
  layout.labels = labels;
  if (labels != nullptr) *labels = TRowLabels();
  rows = TRowMatrix();
  std::uint64_t offset = 0;  // of the source in the whole
  for (const TTrainingSource& source : sources) {
    const std::uint64_t begin = offset;
    offset += source.size;
    const std::uint64_t a = std::max(from, begin);
    const std::uint64_t b = std::min(to, offset);
    const bool mine = whole || a < b;
    const bool known = layout.kind != Kind::kNothing;
    // Every process learns the layout from the first source that holds anything.
    if (known && !mine) continue;
    TOpened in(source, format);
    if (in.Of() == Kind::kNothing) continue;
    if (known && in.Of() != layout.kind) {
      throw TTrainingInputError(source.name, std::string(KindName(in.Of())) + ", where " +
                                                 layout.first + " is " + KindName(layout.kind));
    }
    if (in.Of() == Kind::kSomPakData) {
      // Every process reads the file from its start, taking the vectors of its share.
      CheckDataSetOptions(options, source.name, Kind::kSomPakData);
      const std::uint64_t lo = whole ? 0 : std::max(from, begin) - begin;
      const std::uint64_t hi = whole ? ~std::uint64_t{0} : std::min(to, offset) - begin;
      layout.columns = ReadSomPakRange(in, lo, whole || mine ? hi : 0, layout.columns, rows);
      layout.kind = Kind::kSomPakData;
      if (!known) layout.first = source.name;
      continue;
    }
    if (!source.seekable) {
      // Read once, whole: the layout, when it is still to learn, on the way.
      if (in.Of() == Kind::kDataSet) {
        CheckDataSetOptions(options, source.name);
        ReadDataSetRange(in, 0, 1, 1, rows, layout);
        layout.kind = Kind::kDataSet;
        if (!known) layout.first = source.name;
        layout.columns = rows.Columns();
      } else if (known) {
        ReadDelimitedWhole(in, layout, rows);
      } else {
        TDelimitedTable table(in.Stream(), options.Delimiter(format), options.Header());
        if (!StartFirstTable(table, options, source.name, layout)) continue;
        rows = TRowMatrix(layout.columns);
        ReadRecords(table, layout, source.name, rows);
      }
      continue;
    }
    if (!known) {
      if (in.Of() == Kind::kDataSet) {
        LearnDataSet(in, options, layout);
      } else {
        TDelimitedTable table(in.Stream(), options.Delimiter(format), options.Header());
        if (!StartFirstTable(table, options, source.name, layout)) continue;
      }
      rows = TRowMatrix(layout.columns);
      if (!mine) continue;
      in.Rewind();
    }
    const std::uint64_t lo = whole ? 0 : a - begin;
    const std::uint64_t hi = whole ? source.size : b - begin;
    if (layout.kind == Kind::kDataSet) {
      ReadDataSetRange(in, lo, hi, source.size, rows, layout);
    } else {
      ReadDelimitedRange(in, layout, lo, hi, rows);
    }
  }
  if (names != nullptr) {
    names->clear();
    if (layout.kind == Kind::kDelimited && layout.header) {
      for (const std::size_t column : layout.values) names->push_back(layout.names[column]);
    }
  }
}

}  // namespace kartlo
