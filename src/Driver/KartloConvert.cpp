// kartlo-convert: rows of data between data set files, delimited text and SOM_PAK data
// files, and maps between network files and SOM_PAK codebooks.
//
// Rows stream from a source to a sink one at a time, so memory does not grow with the rows.
// A sink that must know something about all rows before the first (a data set file its row
// count, any sink but SOM_PAK data whether SOM_PAK rows carry labels) gets two passes over
// the input: a regular file is read twice, anything else (standard input, a pipe) is first
// copied to a temporary file. Every number is written in its shortest form that reads back
// to the same double.

#include "Driver/KartloConvert.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TProgressBar.h"
#include "Console/TReporter.h"
#include "DataObject/TLabelList.h"
#include "Driver/CompanionIo.h"
#include "Text/Quoted.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/LabelWords.h"
#include "Formats/ShortestNumber.h"
#include "Formats/TColumnSelection.h"
#include "FileHandler/TDataRowWriter.h"
#include "FileHandler/TDataSetReader.h"
#include "Formats/TDelimitedTable.h"
#include "Formats/TDelimitedWriter.h"
#include "Formats/TExactMapWriter.h"
#include "Formats/TFileFormat.h"
#include "Formats/TFormatError.h"
#include "Formats/TMapFile.h"
#include "Formats/TMapRecords.h"
#include "Formats/TRecordsCapture.h"
#include "Text/TLineCountingBuffer.h"
#include "Text/TReplayStreamBuf.h"
#include "Formats/TSomPakCodebook.h"
#include "Formats/TSomPakDataReader.h"
#include "Formats/TSomPakDataWriter.h"
#include "Text/TagCharClasses.h"
#include "KQmessage/TException.h"
#include "Formats/TMapFile.h"
#include "Formats/TMapRecords.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

constexpr const char* kProgram = "kartlo-convert";
/// Rows of a data set file read at a time.
constexpr int kDataSetBlock = 1024;
/// A row's text goes out in pieces of about this size.
constexpr std::size_t kTextPiece = std::size_t{1} << 16;

/// A failure already reported on standard error.
struct Reported {};

/// The command line, parsed.
struct Options {
  std::string input;
  std::string output;
  std::string from;
  std::string to;
  bool header = false;
  bool noHeader = false;
  std::string label;
  std::string drop;
  std::string delimiter;
  std::string topology;
  std::string neighbourhood;
};

// --- Rows -----------------------------------------------------------------------------

/// What every row of a source holds.
struct Schema {
  /// One name per value, the inputs, then the expected outputs: the names of a source that
  /// has them; empty for "in1", "in2", ..., "out1", ..., made up one by one as they are
  /// written (a header's counts are not yet backed by values).
  std::vector<std::string> names;
  int inputs = 0;
  int outputs = 0;
  bool labels = false;
  std::string labelName = "label";

  std::string Name(std::size_t k) const {
    if (!names.empty()) return names[k];
    const std::size_t in = static_cast<std::size_t>(inputs);
    return k < in ? "in" + std::to_string(k + 1) : "out" + std::to_string(k - in + 1);
  }
};

/// A source's current row, its values handed out one at a time as a sink asks for them
/// (from delimited text, worked out from their texts only then).
class Fields {
 public:
  virtual ~Fields() = default;
  /// Value k of the current row; throws TFormatError for a text that is not a value.
  virtual double Value(std::size_t k) const = 0;
};

struct Row {
  /// The inputs, then the expected outputs: in `values`, or, where `fields` is set, its
  /// `count` values, so that a wide line is never held as doubles besides its text.
  std::vector<double> values;
  const Fields* fields = nullptr;
  std::size_t count = 0;
  TLabelList labels;
  long line = 0;

  std::size_t Size() const { return fields != nullptr ? count : values.size(); }
  double Value(std::size_t k) const { return fields != nullptr ? fields->Value(k) : values[k]; }
};

class Source {
 public:
  virtual ~Source() = default;
  /// Reads what comes before the rows.
  virtual void Start() = 0;
  const Schema& GetSchema() const { return schema_; }
  /// The next row; false after the last (and the checks of the input's end).
  virtual bool Next(Row& row) = 0;
  /// How much of the input has been read, from 0 to 1, or -1 when unknown.
  virtual double Done() const { return -1.0; }

 protected:
  Schema schema_;
};

/// Part 1 of a data set file: inputs, and expected outputs or labels. It is read through a
/// line counter, so that an error says where it lies.
class DataSetSource : public Source {
 public:
  DataSetSource(std::istream& in, const std::string& name)
      : lines_(*in.rdbuf(), name), stream_(&lines_), reader_(tools_, stream_) {
    tools_.SetEchoStream(nullptr);
  }

  /// Warns through `reporter` of the first label list that holds bytes outside printable
  /// ASCII, which the data set file's syntax reads as separators.
  void TellLabelBytes(const TReporter& reporter, const std::string& name) {
    reporter_ = &reporter;
    name_ = name;
    reader_.WatchLabelBytes(true);
  }

  void Start() override {
    reader_.ReadHeader();
    layout_ = reader_.Layout();
    rows_ = reader_.Header().rows;
    if (layout_.part2) {
      throw FileTools::Error(
          "the data set has generated outputs or errors (a second part); only data sets of "
          "inputs and expected outputs or labels convert");
    }
    schema_.inputs = layout_.in1;
    schema_.outputs = layout_.out1;
    schema_.labels = layout_.labels1;
  }

  bool Next(Row& row) override {
    if (next_ == inBlock_) {
      if (read_ == rows_) {
        if (!ended_) reader_.ReadEnd();
        ended_ = true;
        return false;
      }
      inBlock_ = std::min(kDataSetBlock, rows_ - read_);
      block_.Clear();
      reader_.ReadRows(inBlock_, block_);
      if (const std::optional<long> line = reader_.TakeLabelBytesLine(); line && reporter_ != nullptr) {
        reporter_->Warning(name_, *line,
                           "a label list holds bytes outside printable ASCII, which separate a data "
                           "set file's labels, so such labels are read cut or split");
      }
      read_ += inBlock_;
      next_ = 0;
    }
    const std::size_t k = static_cast<std::size_t>(next_++);
    const std::size_t in = static_cast<std::size_t>(layout_.in1);
    const std::size_t out = static_cast<std::size_t>(layout_.out1);
    row.values.assign(block_.in1.begin() + static_cast<std::ptrdiff_t>(k * in),
                      block_.in1.begin() + static_cast<std::ptrdiff_t>((k + 1) * in));
    row.values.insert(row.values.end(), block_.out1.begin() + static_cast<std::ptrdiff_t>(k * out),
                      block_.out1.begin() + static_cast<std::ptrdiff_t>((k + 1) * out));
    row.labels.Clear();
    if (layout_.labels1) {
      for (const TLabel& label : block_.labels1[k].labels) row.labels.Add(LabelOfWord(label.text).c_str(), label.value);
    }
    row.line = 0;
    return true;
  }

  double Done() const override {
    return rows_ > 0 ? static_cast<double>(read_ - inBlock_ + next_) / rows_ : -1.0;
  }

 private:
  TLineCountingBuffer lines_;
  std::istream stream_;
  FileTools tools_;
  TDataSetReader reader_;
  const TReporter* reporter_ = nullptr;
  std::string name_;
  TRowLayout layout_;
  TRowBlock block_;
  int rows_ = 0;
  int read_ = 0;
  int inBlock_ = 0;
  int next_ = 0;
  bool ended_ = false;
};

/// Delimited text: the label column and dropped columns as the options name them, every
/// other column a value.
class DelimitedSource : public Source, public Fields {
 public:
  DelimitedSource(std::istream& in, char delimiter, TDelimitedTable::Header header,
                  const Options& options, std::uint64_t size)
      : table_(in, delimiter, header), options_(options), size_(size) {}

  void Start() override {
    if (!table_.Start()) throw TFormatError("the input holds no line", 0);
    TColumnSelection selection(table_.Columns(), table_.Names());
    selection.Assign(TColumnSelection::Role::kLabel, "--label", options_.label, table_.FirstLine());
    selection.Assign(TColumnSelection::Role::kDrop, "--drop", options_.drop, table_.FirstLine());
    // The value columns, listed only when some column is not one: four bytes a column.
    std::size_t count = 0;
    for (std::size_t c = 0; c < selection.Columns(); ++c) {
      count += selection.RoleOf(c) == TColumnSelection::Role::kValue ? 1 : 0;
    }
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw TFormatError("more than " + std::to_string(std::numeric_limits<int>::max()) + " columns",
                         table_.FirstLine());
    }
    if (count < selection.Columns()) {
      values_.reserve(count);
      for (std::size_t c = 0; c < selection.Columns(); ++c) {
        if (selection.RoleOf(c) == TColumnSelection::Role::kValue) values_.push_back(static_cast<std::uint32_t>(c));
      }
    }
    valueCount_ = count;
    label_ = selection.Label();
    schema_.inputs = static_cast<int>(count);
    schema_.labels = label_ != selection.Columns();
    for (std::size_t k = 0; table_.HasHeader() && k < count; ++k) {
      schema_.names.push_back(table_.Names()[Column(k)]);
    }
    if (schema_.labels && table_.HasHeader()) schema_.labelName = table_.Names()[label_];
  }

  bool Next(Row& row) override {
    if (!table_.Next()) return false;
    row.line = table_.Line();
    row.fields = this;
    row.count = valueCount_;
    row.labels.Clear();
    if (schema_.labels) {
      const std::string label(table_.Field(label_));
      if (!label.empty()) row.labels.Add(label.c_str(), 1.0);
    }
    return true;
  }

  double Done() const override {
    return size_ > 0 ? static_cast<double>(table_.Consumed()) / static_cast<double>(size_) : -1.0;
  }

  double Value(std::size_t k) const override {
    double value = 0.0;
    const std::string_view field = table_.Field(Column(k));
    const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, value);
    if (kind == TDelimitedReader::Value::kText) {
      throw TFormatError("column " + ColumnName(Column(k)) + " holds " + Quoted(field) + ", not a number",
                         table_.Line());
    }
    // "inf", or a number beyond the range of doubles: no format writes it back as it was.
    if (kind == TDelimitedReader::Value::kNumber && !std::isfinite(value)) {
      throw TFormatError("column " + ColumnName(Column(k)) + " holds " + Quoted(field) +
                             ", which is not finite",
                         table_.Line());
    }
    return value;
  }

 private:
  std::string ColumnName(std::size_t column) const {
    std::string name = std::to_string(column + 1);
    if (table_.HasHeader()) name += " (" + Quoted(table_.Names()[column]) + ")";
    return name;
  }

  /// The column of value k.
  std::size_t Column(std::size_t k) const { return values_.empty() ? k : values_[k]; }

  TDelimitedTable table_;
  const Options& options_;
  std::uint64_t size_;
  /// The value columns in order; empty when every column is one.
  std::vector<std::uint32_t> values_;
  std::size_t valueCount_ = 0;
  std::size_t label_ = 0;
};

/// A SOM_PAK data file; whether its rows carry labels is only known after a first pass,
/// which the caller tells.
class SomPakSource : public Source, public Fields {
 public:
  SomPakSource(std::istream& in, bool labels, std::uint64_t size)
      : reader_(in), labels_(labels), size_(size) {}

  void Start() override {
    reader_.ReadHeader();
    schema_.inputs = reader_.Dimension();
    schema_.labels = labels_;
  }

  bool Next(Row& row) override {
    if (!reader_.Next()) return false;
    row.line = reader_.Line();
    // The values stay in the reader's row.
    row.fields = this;
    row.count = reader_.Values().size();
    for (std::size_t k = 0; k < row.count; ++k) {
      if (std::isinf(reader_.Values()[k])) {
        throw TFormatError("component " + std::to_string(k + 1) + " is not finite", row.line);
      }
    }
    row.labels.Clear();
    for (std::string_view label : reader_.Labels()) row.labels.Add(std::string(label).c_str(), 1.0);
    return true;
  }

  double Done() const override {
    return size_ > 0 ? static_cast<double>(reader_.Consumed()) / static_cast<double>(size_) : -1.0;
  }

  double Value(std::size_t k) const override { return reader_.Values()[k]; }

 private:
  TSomPakDataReader reader_;
  bool labels_;
  std::uint64_t size_;
};

// --- Sinks ----------------------------------------------------------------------------

/// Reports, once, a label a format could not hold as it was.
class LabelNotice {
 public:
  LabelNotice(const TReporter& reporter, std::string file) : reporter_(reporter), file_(std::move(file)) {}
  void Changed(const std::string& label, const std::string& written, long line, const char* why) {
    if (told_) return;
    told_ = true;
    reporter_.Warning(file_, line,
                      "label '" + label + "' written as '" + written + "' (" + why +
                          "); so are other such labels");
  }

 private:
  const TReporter& reporter_;
  std::string file_;
  bool told_ = false;
};

class Sink {
 public:
  virtual ~Sink() = default;
  /// `rows` is the number of rows to come, or -1 when not counted.
  virtual void Start(const Schema& schema, long long rows) = 0;
  virtual void Write(const Row& row) = 0;
  /// False when a write failed.
  virtual bool Finish() = 0;
};

/// A data set file of part 1: the inputs, then the expected outputs or a label list.
class DataSetSink : public Sink {
 public:
  explicit DataSetSink(std::ostream& out) : out_(out) {
    tools_.SetEchoStream(nullptr);
  }

  void Start(const Schema& schema, long long rows) override {
    if (rows > 0x7fffffff) throw FileTools::Error("too many rows for a data set file");
    schema_ = schema;
    tools_.WriteDataSetHeader(out_, schema.inputs, schema.labels ? -1 : schema.outputs, 0, 0,
                              static_cast<int>(rows));
  }

  void Write(const Row& row) override {
    text_.clear();
    const std::size_t inputs = static_cast<std::size_t>(schema_.inputs);
    for (std::size_t j = 0; j < inputs; ++j) {
      AppendShortest(text_, row.Value(j));
      text_ += ' ';
      Pass();
    }
    text_ += "  ";
    if (schema_.labels) {
      // Label texts are single words of the bracket-tag syntax.
      list_.Clear();
      for (const TLabel& label : row.labels.labels) {
        // Bytes a word cannot hold are written %XX, and read back so by kartlo-convert.
        list_.Add(LabelWord(label.text).c_str(), label.value);
      }
      TDataRowWriter::AppendLabelList(text_, &list_);
    } else {
      for (std::size_t j = inputs; j < row.Size(); ++j) {
        AppendShortest(text_, row.Value(j));
        text_ += ' ';
        Pass();
      }
    }
    text_ += '\n';
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  bool Finish() override { return tools_.WriteDataSetEnd(out_) == FileTools::kSuccess && out_.flush(); }

 private:
  /// Hands a wide row's text on in pieces.
  void Pass() {
    if (text_.size() < kTextPiece) return;
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  std::ostream& out_;
  FileTools tools_;
  Schema schema_;
  std::string text_;
  TLabelList list_;
};

/// The label field of delimited text: one label of value 1 as its text, otherwise each
/// label as "text" or "text=value", separated by blanks.
std::string LabelField(const TLabelList& labels) {
  std::string field;
  for (const TLabel& label : labels.labels) {
    if (!field.empty()) field += ' ';
    field += label.text;
    if (label.value != 1.0) {
      field += '=';
      AppendShortest(field, label.value);
    }
  }
  return field;
}

/// Delimited text with a header line: the source's column names, or made-up ones.
class DelimitedSink : public Sink {
 public:
  DelimitedSink(std::ostream& out, char delimiter) : writer_(out, delimiter) {}

  void Start(const Schema& schema, long long) override {
    schema_ = schema;
    labels_ = schema.labels;
  }

  void Write(const Row& row) override {
    if (!headed_) Header();
    for (std::size_t k = 0; k < row.Size(); ++k) writer_.Number(row.Value(k));
    if (labels_) writer_.Text(LabelField(row.labels));
    writer_.EndRecord();
  }

  bool Finish() override {
    if (!headed_) Header();
    return writer_.Finish();
  }

 private:
  /// The header line, written before the first row: by then the row has backed the counts.
  void Header() {
    headed_ = true;
    const std::size_t values = static_cast<std::size_t>(schema_.inputs) + static_cast<std::size_t>(schema_.outputs);
    for (std::size_t k = 0; k < values; ++k) writer_.Text(schema_.Name(k));
    if (labels_) writer_.Text(schema_.labelName);
    writer_.EndRecord();
  }

  TDelimitedWriter writer_;
  Schema schema_;
  bool labels_ = false;
  bool headed_ = false;
};

/// A SOM_PAK data file: every value a component, then the labels.
class SomPakSink : public Sink {
 public:
  SomPakSink(std::ostream& out, LabelNotice& notice) : writer_(out), notice_(notice) {}

  void Start(const Schema& schema, long long) override {
    writer_.Header(schema.inputs + schema.outputs);
  }

  void Write(const Row& row) override {
    if (row.fields == nullptr) {
      writer_.Values(row.values.data(), static_cast<int>(row.values.size()));
    } else {
      // A piece at a time, so that a wide line is not held as doubles.
      double piece[512];
      for (std::size_t k = 0; k < row.count;) {
        const std::size_t n = std::min(row.count - k, std::size(piece));
        for (std::size_t i = 0; i < n; ++i) piece[i] = row.Value(k + i);
        writer_.Values(piece, static_cast<int>(n));
        k += n;
      }
    }
    for (const TLabel& label : row.labels.labels) {
      if (!writer_.Label(label.text)) {
        std::string written = label.text;
        for (char& c : written) {
          if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = '_';
        }
        notice_.Changed(label.text, written, row.line,
                        "a SOM_PAK label is one word that is not a qualifier");
      }
    }
    writer_.EndRow();
  }

  bool Finish() override { return writer_.Finish(); }

 private:
  TSomPakDataWriter writer_;
  LabelNotice& notice_;
};

// --- Inputs ---------------------------------------------------------------------------

/// A copy of a stream in a temporary file, removed on destruction.
class TemporaryCopy {
 public:
  /// Copies the rest of `in`; false when the copy could not be made.
  bool Make(std::istream& in) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kartlo-convert-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return false;
    }
    ::close(fd);
    std::ofstream copy(path_, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(std::size_t{1} << 16);
    std::streambuf* sb = in.rdbuf();
    for (;;) {
      const std::streamsize n = sb->sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (n <= 0) break;
      copy.write(buffer.data(), n);
    }
    copy.flush();
    return static_cast<bool>(copy);
  }
  ~TemporaryCopy() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

char DelimiterOf(const Options& options, TFileFormat format) {
  if (options.delimiter.empty()) {
    if (format == TFileFormat::kCsv) return ',';
    if (format == TFileFormat::kTsv) return '\t';
  }
  return DelimiterOfOption(options.delimiter);
}

TDelimitedTable::Header HeaderOf(const Options& options) {
  if (options.header) return TDelimitedTable::Header::kPresent;
  if (options.noHeader) return TDelimitedTable::Header::kAbsent;
  return TDelimitedTable::Header::kDetect;
}

// --- The conversions --------------------------------------------------------------------

class Converter {
 public:
  Converter(const Options& options, std::istream& in, std::ostream& out, std::ostream& err)
      : options_(options), in_(in), out_(out), reporter_(kProgram, err), err_(err) {}

  int Run();

 private:
  std::unique_ptr<Source> MakeSource(std::istream& in, TFileFormat format, bool labels,
                                     std::uint64_t size) const;
  int ConvertRows(TInput& input, std::istream& stream, TFileFormat from, TFileFormat to);
  int ConvertMap(std::istream& stream, TFileFormat from, TFileFormat to);
  /// Whether the options for delimited input are absent, as they must be for input in
  /// `format`; reports them otherwise.
  bool RowOptionsApply(TFileFormat format) const;
  /// Writes `write`'s text as the result; reports and returns 1 when it fails.
  template <class Write>
  int WriteResult(Write write);

  const Options& options_;
  std::istream& in_;
  std::ostream& out_;
  TReporter reporter_;
  std::ostream& err_;
  std::string inputName_;
};

std::unique_ptr<Source> Converter::MakeSource(std::istream& in, TFileFormat format, bool labels,
                                              std::uint64_t size) const {
  switch (format) {
    case TFileFormat::kDataSet:
      return std::make_unique<DataSetSource>(in, inputName_);
    case TFileFormat::kSomPakData:
      return std::make_unique<SomPakSource>(in, labels, size);
    default:
      return std::make_unique<DelimitedSource>(in, DelimiterOf(options_, format), HeaderOf(options_),
                                               options_, size);
  }
}

bool Converter::RowOptionsApply(TFileFormat format) const {
  const bool given = options_.header || options_.noHeader || !options_.label.empty() ||
                     !options_.drop.empty() || !options_.delimiter.empty();
  if (!given) return true;
  reporter_.Error(inputName_, 0,
                  "--header, --no-header, --label, --drop and --delimiter apply to delimited "
                  "input, not to " + FormatName(format));
  return false;
}

template <class Write>
int Converter::WriteResult(Write write) {
  const std::unique_ptr<TResult> result = OpenResult(options_.output, out_);
  if (!result->IsOpen()) {
    reporter_.Error(result->DisplayName(), 0, "cannot be created" + result->Reason());
    return 1;
  }
  write(result->Stream());
  if (!result->Commit()) {
    reporter_.Error(result->DisplayName(), 0, "cannot be written" + result->Reason());
    return 1;
  }
  return 0;
}

int Converter::ConvertRows(TInput& input, std::istream& stream, TFileFormat from, TFileFormat to) {
  const bool toDataSet = to == TFileFormat::kDataSet;
  const bool scanLabels = from == TFileFormat::kSomPakData && to != TFileFormat::kSomPakData;
  const bool twoPasses = toDataSet || scanLabels;
  TProgressBar progress(err_, ShowProgress(err_));

  // Two passes need the input twice: a regular file is opened again, anything else copied.
  TemporaryCopy copy;
  std::string again;
  if (twoPasses) {
    if (input.IsRegularFile()) {
      again = options_.input;
    } else {
      if (!copy.Make(stream)) {
        reporter_.Error("cannot copy " + inputName_ + " to a temporary file");
        return 1;
      }
      again = copy.Path();
    }
  }
  const auto openAgain = [&](std::ifstream& file) {
    file.open(again, std::ios::binary);
    if (!file.is_open()) {
      reporter_.Error(inputName_, 0, "cannot be opened again");
      throw Reported{};
    }
  };

  long long rows = -1;
  bool labels = false;
  if (twoPasses) {
    std::ifstream first;
    openAgain(first);
    std::unique_ptr<Source> source = MakeSource(first, from, false, input.Size());
    source->Start();
    Row row;
    rows = 0;
    while (source->Next(row)) {
      ++rows;
      // Every value is read here, so that a bad one stops the run before anything is written.
      for (std::size_t k = 0; row.fields != nullptr && k < row.count; ++k) row.Value(k);
      labels = labels || !row.labels.labels.empty();
      if ((rows & 1023) == 0) progress.Update(source->Done() / 2, 1.0, "counting rows");
    }
  }

  std::ifstream second;
  std::istream* from2 = &stream;
  if (twoPasses) {
    openAgain(second);
    from2 = &second;
  }
  std::unique_ptr<Source> source = MakeSource(*from2, from, labels, input.Size());
  if (auto* dataSet = dynamic_cast<DataSetSource*>(source.get())) dataSet->TellLabelBytes(reporter_, inputName_);
  source->Start();
  Schema schema = source->GetSchema();

  LabelNotice notice(reporter_, inputName_);
  return WriteResult([&](std::ostream& out) {
    std::unique_ptr<Sink> sink;
    if (toDataSet) {
      sink = std::make_unique<DataSetSink>(out);
    } else if (to == TFileFormat::kSomPakData) {
      sink = std::make_unique<SomPakSink>(out, notice);
    } else {
      sink = std::make_unique<DelimitedSink>(out, to == TFileFormat::kTsv ? '\t' : ',');
    }
    sink->Start(schema, rows);
    Row row;
    long long written = 0;
    while (source->Next(row)) {
      sink->Write(row);
      if ((++written & 1023) == 0) {
        const double done = source->Done();
        progress.Update(twoPasses ? 0.5 + done / 2 : done, 1.0, std::to_string(written) + " rows");
      }
    }
    progress.Finish();
    if (rows >= 0 && written != rows) {
      throw FileTools::Error("the input changed between the two passes over it");
    }
    sink->Finish();  // a failed write shows in the stream, which the commit checks
  });
}

int Converter::ConvertMap(std::istream& stream, TFileFormat from, TFileFormat to) {
  std::unique_ptr<TKohonenNetwork> map;
  std::optional<TSomPakCodebook> book;
  // The lattice, topology and neighbourhood travel with the map both ways: a network file
  // records them, a codebook's header names the lattice and the neighbourhood.
  TMapRecords records;
  if (from == TFileFormat::kSomPakCodebook) {
    book = TSomPakCodebook::Read(stream);
    if (book->HasLabels() && to == TFileFormat::kNetwork) {
      reporter_.Warning(inputName_, 0, "the nodes' labels are not kept: a network holds none");
    }
    map = book->ToNetwork();
    if (book->topology == "hexa") records.lattice = "hexagonal";
    // Gaussian is what a codebook written from a map names unless told otherwise.
    if (book->neighbourhood != "gaussian") records.neighbourhood = book->neighbourhood;
  } else {
    map = ReadKohonenMap(stream, inputName_, TFileFormat::kNetwork, &records);
  }

  if (IsDelimited(to)) {
    // The codes: each node's weights on a line, in node order, in the data's own units
    // (weight · divisor + offset for a scaled map), under a header line of the columns'
    // names. They are for reading, not a map: the grid is not in them.
    const TMapFile file = TMapFile::FromNetwork(*map);
    const std::size_t inputs = static_cast<std::size_t>(file.inputs);
    return WriteResult([&](std::ostream& out) {
      TDelimitedWriter writer(out, to == TFileFormat::kTsv ? '\t' : ',');
      for (std::size_t j = 0; j < inputs; ++j)
        writer.Text(records.columns.empty() ? "w" + std::to_string(j + 1) : records.columns[j]);
      writer.EndRecord();
      for (std::size_t k = 0; k < file.weights.size(); ++k) {
        writer.Number(records.Unscale(static_cast<int>(k % inputs), file.weights[k]));
        if ((k + 1) % inputs == 0) writer.EndRecord();
      }
      writer.Finish();
    });
  }
  if (to == TFileFormat::kNetwork) {
    FileTools tools;
    return WriteResult([&](std::ostream& out) {
      TExactMapWriter::Write(tools, out, *map);
      records.Write(out);
    });
  }
  // A codebook holds the lattice; what else the map records is told as dropped.
  std::vector<std::string> dropped;
  if (records.topology != "flat") dropped.push_back("the " + records.topology + " topology");
  if (records.scaling != "none") dropped.push_back("the " + records.scaling + " scaling");
  if (!records.columns.empty()) dropped.push_back("the column names");
  if (!records.labels.empty()) dropped.push_back("the label counts");
  if (!dropped.empty()) {
    std::string list;
    for (std::size_t k = 0; k < dropped.size(); ++k) {
      list += (k == 0 ? "" : k + 1 == dropped.size() ? " and " : ", ") + dropped[k];
    }
    reporter_.Warning(inputName_, 0, list + " of the map are not kept: a codebook holds none");
  }
  TSomPakCodebook written;
  if (book) {
    written = std::move(*book);
  } else {
    written = TSomPakCodebook::FromNetwork(
        *map, records.lattice == "hexagonal" ? "hexa" : "rect",
        records.neighbourhood.empty() ? "gaussian" : records.neighbourhood);
  }
  if (!options_.topology.empty()) written.topology = options_.topology;
  if (!options_.neighbourhood.empty()) written.neighbourhood = options_.neighbourhood;
  return WriteResult([&](std::ostream& out) { written.Write(out); });
}

int Converter::Run() {
  inputName_ = options_.input == "-" ? "(standard input)" : options_.input;
  // The output's format: named, or told by the output's extension.
  std::optional<TFileFormat> to;
  if (!options_.to.empty()) {
    to = FormatOfName(options_.to);
  } else if (options_.output != "-") {
    to = FormatOfExtension(options_.output);
  }
  if (!to) {
    reporter_.Error("cannot tell the format to write from the name '" + options_.output +
                    "'; give --to FORMAT");
    return TCommandLine::kUsageError;
  }
  std::optional<TFileFormat> from;
  if (!options_.from.empty()) from = FormatOfName(options_.from);
  // A map converts to a map, or to its codes as delimited text; rows convert to rows.
  const auto converts = [&](TFileFormat f) { return IsMap(f) == IsMap(*to) || (IsMap(f) && IsDelimited(*to)); };
  if (from && !converts(*from)) {
    reporter_.Error("cannot convert " + FormatName(*from) + " to " + FormatName(*to) +
                    ": maps convert to maps and rows of data to rows of data");
    return TCommandLine::kUsageError;
  }
  if (*to != TFileFormat::kSomPakCodebook &&
      (!options_.topology.empty() || !options_.neighbourhood.empty())) {
    reporter_.Error("--topology and --neighbourhood apply to a codebook written, not to " +
                    FormatName(*to));
    return TCommandLine::kUsageError;
  }
  if (from && !IsDelimited(*from) && !RowOptionsApply(*from)) return TCommandLine::kUsageError;

  TInput input(options_.input, in_);
  if (!input.IsOpen()) {
    reporter_.Error(inputName_, 0, "cannot be opened");
    return 1;
  }
  TRecognised opened;
  std::istream* stream = &input.Stream();
  if (!from) {
    from = RecogniseInput(input.Stream(), opened);
    stream = opened.stream.get();
    if (!from) {
      reporter_.Error(inputName_, 0, "cannot tell its format; give --from FORMAT");
      return 1;
    }
    if (!converts(*from)) {
      reporter_.Error(inputName_, 0,
                      "is a " + std::string(IsMap(*from) ? "map" : "file of rows") + " (" +
                          FormatName(*from) + "), which does not convert to " + FormatName(*to));
      return TCommandLine::kUsageError;  // as when --from names the formats
    }
    if (!IsDelimited(*from) && !RowOptionsApply(*from)) return TCommandLine::kUsageError;
  }
  return IsMap(*from) ? ConvertMap(*stream, *from, *to) : ConvertRows(input, *stream, *from, *to);
}

}  // namespace

int RunKartloConvert(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  Options options;
  TCommandLine commandLine(kProgram,
                           "Converts rows of data between data set files, delimited text (CSV, "
                           "TSV) and SOM_PAK data files, and maps between network files and "
                           "SOM_PAK codebooks, keeping every number's value.");
  CLI::App& app = commandLine.App();
  const std::vector<std::string> formats = {"dataset", "network", "csv", "tsv", "sompak-data",
                                            "sompak-codebook"};
  app.add_option("INPUT", options.input, "File to read ('-' for standard input)")->required();
  app.add_option("OUTPUT", options.output, "File to write ('-' for standard output)")->required();
  app.add_option("--from", options.from,
                 "Format of INPUT (default: told by its content)")
      ->check(CLI::IsMember(formats));
  app.add_option("--to", options.to,
                 "Format of OUTPUT (default: told by its extension: .dat, .net, .csv, .tsv, .cod)")
      ->check(CLI::IsMember(formats));
  CLI::Option* header = app.add_flag("--header", options.header,
                                     "Delimited input: the first line names the columns");
  CLI::Option* noHeader = app.add_flag("--no-header", options.noHeader,
                                       "Delimited input: the first line is a row (default: "
                                       "decided from the first two lines)");
  header->excludes(noHeader);
  app.add_option("--label", options.label,
                 "Delimited input: the label column, by name or number (from 1)");
  app.add_option("--drop", options.drop,
                 "Delimited input: columns to leave out, by name or number, separated by commas");
  app.add_option("--delimiter", options.delimiter,
                 "Delimited input: the field delimiter, one character or 'tab' or 'space' "
                 "(default: told by the first line)")
      ->check(CheckDelimiterOption);
  app.add_option("--topology", options.topology,
                 "Codebook output: the lattice written in its header (default: the input "
                 "codebook's, or rect)")
      ->check(CLI::IsMember({"rect", "hexa"}));
  app.add_option("--neighbourhood", options.neighbourhood,
                 "Codebook output: the neighbourhood written in its header (default: the input "
                 "codebook's, or gaussian)")
      ->check(CLI::IsMember({"bubble", "gaussian"}));
  if (const std::optional<int> status = commandLine.Parse(argc, argv, out, err)) return *status;

  TReporter reporter(kProgram, err);
  std::string file = options.input == "-" ? "(standard input)" : options.input;
  try {
    return Converter(options, in, out, err).Run();
  } catch (const Reported&) {
  } catch (const TFormatError& e) {
    reporter.Error(file, e.line, e.message);
  } catch (const FileTools::Error& e) {
    reporter.Error(file, e.line, e.message);
  } catch (const TException& e) {
    reporter.Error(file, 0, e.text.value_or("failed"));
  } catch (const std::bad_alloc&) {
    reporter.Error("out of memory");
  } catch (const std::exception& e) {
    reporter.Error(e.what());
  }
  return 1;
}

}  // namespace kartlo
