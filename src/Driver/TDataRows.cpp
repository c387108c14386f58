/*
 * Turns data in three formats (the data set format, SOM_PAK data and delimited text) into blocks
 * of input rows, with one label per row, behind the TDataRows interface. OpenDataRows tells the
 * format from the start of the input, or takes the forced one, and builds the matching reader. It
 * wraps that reader in TRecognisedRows, which keeps the recognised start alive and forwards every
 * call. Each Read clears the caller's vectors, refills them with at most `most` rows and returns
 * how many it took, 0 at the end. A value that is not finite is either refused at once, or stored
 * as NaN with a 0 flag when a presence vector is passed; RefuseMissing can refuse such a value
 * later by its place in the last Read.
 */
#include "Driver/TDataRows.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <optional>
#include <stdexcept>

#include "Driver/ColumnNames.h"
#include "Driver/CompanionIo.h"
#include "FileHandler/FileTools.h"
#include "Text/Quoted.h"
#include "Formats/TColumnSelection.h"
#include "FileHandler/TDataSetReader.h"
#include "Formats/TFormatError.h"
#include "Text/TLineCountingBuffer.h"
#include "Formats/TSomPakDataReader.h"

namespace kartlo {

namespace {

/// The refusal of a row's value that the measures cannot take.
[[noreturn]] void RefuseValue(const std::string& where, std::string_view text, double value, long line) {
  // NaN reads as "has no value"; any other non-finite value, such as an infinity, is quoted from
  // its text.
  throw TFormatError(where + (std::isnan(value) ? " has no value" : " holds " + Quoted(text) + ", which is not finite") +
                         "; give --missing=skip to use the values a row has",
                     line);
}

/// Takes one row's values: a value that is not finite is missing, refused without `present`.
template <class Where>
void TakeValues(const double* values, std::size_t count, std::vector<double>& inputs,
                std::vector<unsigned char>* present, Where where) {
  // Each value appends one input, with NaN in place of any non-finite value, and, when `present`
  // is given, one flag. Without `present`, the first non-finite value goes to `where`, which
  // throws through RefuseValue in every use here.
  for (std::size_t k = 0; k < count; ++k) {
    const bool has = std::isfinite(values[k]);
    if (!has && present == nullptr) where(k, values[k]);
    inputs.push_back(has ? values[k] : std::nan(""));
    if (present != nullptr) present->push_back(has ? 1 : 0);
  }
}

/// A data set file: part 1's inputs and labels; expected outputs and a part 2 are read and
/// passed over. It is read through a line counter, so that an error says where it lies.
class TDataSetRows : public TDataRows {
 public:
  // The members are declared in the order built here: lines_ counts lines over in's buffer,
  // stream_ reads through lines_, and reader_ uses tools_ and stream_. The header is read at once,
  // so layout and row count are known from construction on.
  TDataSetRows(std::istream& in, const std::string& name)
      : lines_(*in.rdbuf(), name), stream_(&lines_), reader_(tools_, stream_) {
    tools_.SetEchoStream(nullptr);
    reader_.WatchLabelBytes(true);
    reader_.ReadHeader();
    // A negative announced row count is taken as no rows, so Read returns 0 at once.
    remaining_ = std::max(reader_.Header().rows, 0);
    if (!reader_.Layout().part1) FileTools::Fail(stream_, "the data set has no columns");
  }

  int Inputs() const override { return reader_.Layout().in1; }
  bool HasLabels() const override { return reader_.Layout().labels1; }
  long long AnnouncedRows() const override { return reader_.Header().rows; }
  std::optional<long> TakeLabelBytesLine() override { return reader_.TakeLabelBytesLine(); }

  std::size_t Read(std::size_t most, std::vector<double>& inputs, std::vector<std::string>& labels,
                   std::vector<unsigned char>* present) override {
    // For example, with 1000 rows left and most 256, three calls take 256 each, the fourth takes
    // 232, and the next returns 0.
    const int count = static_cast<int>(std::min<std::size_t>(most, static_cast<std::size_t>(remaining_)));
    inputs.clear();
    labels.clear();
    if (present != nullptr) present->clear();
    if (count == 0) {
      // The end of the file is read once; later calls past the end return 0 without reading.
      if (!ended_) {
        reader_.ReadEnd();
        ended_ = true;
      }
      return 0;
    }
    // first_ keeps this block's first row for RefuseMissing.
    first_ = done_;
    block_.Clear();
    reader_.ReadRows(count, block_);
    const std::size_t width = static_cast<std::size_t>(std::max(Inputs(), 0));
    for (int r = 0; r < count; ++r) {
      TakeValues(block_.in1.data() + static_cast<std::size_t>(r) * width, width, inputs, present,
                 [&](std::size_t k, double value) {
                   // Rows are numbered from 1 across calls: with 256 rows done, the block's first
                   // row is row 257. The line given is where the counter stands after the whole
                   // block has been read.
                   RefuseValue("row " + std::to_string(done_ + r + 1) + ", input " + std::to_string(k + 1),
                               "", value, lines_.Line());
                 });
    }
    done_ += count;
    remaining_ -= count;
    // There is one label per row. A row without a list, or with an empty list, keeps an empty
    // label; otherwise only the first label of its list is kept.
    labels.resize(static_cast<std::size_t>(count));
    if (HasLabels()) {
      for (std::size_t k = 0; k < labels.size() && k < block_.lists1; ++k) {
        const TLabelList& list = block_.labels1[k];
        labels[k] = list.labels.empty() ? std::string() : list.labels.front().text;
      }
    }
    return static_cast<std::size_t>(count);
  }

  void RefuseMissing(std::size_t row, std::size_t input) const override {
    // `row` counts within the last Read, so first_ turns it into the row's number in the file.
    RefuseValue("row " + std::to_string(first_ + static_cast<int>(row) + 1) + ", input " + std::to_string(input + 1),
                "", std::nan(""), lines_.Line());
  }

 private:
  TLineCountingBuffer lines_;
  std::istream stream_;
  FileTools tools_;
  TDataSetReader reader_;
  TRowBlock block_;
  int remaining_ = 0;
  int done_ = 0;
  int first_ = 0;  ///< the first row of the last Read
  bool ended_ = false;
};

/// SOM_PAK data: each vector's components, its first label.
class TSomPakRows : public TDataRows {
 public:
  explicit TSomPakRows(std::istream& in) : reader_(in) {
    reader_.ReadHeader();
    // The header is read at construction; data without components is refused at the reader's
    // current line.
    if (reader_.Dimension() < 1) throw TFormatError("the data has no components", reader_.Line());
  }

  int Inputs() const override { return reader_.Dimension(); }
  /// Whether a label may come is known only by reading; a map of labels with none is empty.
  bool HasLabels() const override { return true; }
  long long AnnouncedRows() const override { return -1; }

  std::size_t Read(std::size_t most, std::vector<double>& inputs, std::vector<std::string>& labels,
                   std::vector<unsigned char>* present) override {
    inputs.clear();
    labels.clear();
    if (present != nullptr) present->clear();
    lines_.clear();
    // Each row's line is kept so that RefuseMissing can point at it after the Read has returned.
    while (labels.size() < most && reader_.Next()) {
      lines_.push_back(reader_.Line());
      const std::vector<double>& values = reader_.Values();
      TakeValues(values.data(), values.size(), inputs, present, [&](std::size_t k, double value) {
        RefuseValue("component " + std::to_string(k + 1), "", value, reader_.Line());
      });
      // A row's first label, or an empty one when it has none.
      labels.emplace_back(reader_.Labels().empty() ? std::string_view() : reader_.Labels().front());
    }
    return labels.size();
  }

  void RefuseMissing(std::size_t row, std::size_t input) const override {
    RefuseValue("component " + std::to_string(input + 1), "", std::nan(""), lines_[row]);
  }

 private:
  TSomPakDataReader reader_;
  std::vector<long> lines_;  ///< of the rows of the last Read
};

/// Delimited text: the value columns are the inputs, the label column gives each row's label.
class TDelimitedRows : public TDataRows {
 public:
  TDelimitedRows(std::istream& in, const TDelimitedOptions& options, std::optional<TFileFormat> format,
                 int inputs)
      : table_(in, options.Delimiter(format), options.Header()) {
    // While the table starts, a field limit that depends on the map's input count applies, with a
    // note naming that count. It is set back to 0 once the start has been read.
    if (inputs > 0) {
      table_.SetMostFields(options.MostFields(inputs, options.property),
                           " where the map takes " + std::to_string(inputs) + " inputs");
    }
    if (!table_.Start()) throw TFormatError("the data holds no rows", 0);
    table_.SetMostFields(0, "");
    TColumnSelection selection(table_.Columns(), table_.Names());
    selection.Assign(TColumnSelection::Role::kLabel, "--label", options.label, table_.FirstLine());
    selection.Assign(TColumnSelection::Role::kDrop, "--drop", options.drop, table_.FirstLine());
    if (!options.property.empty()) {
      selection.Assign(TColumnSelection::Role::kKeep, "--property", options.property, table_.FirstLine());
      // property_ ends on the last kept column, but any number of kept columns other than one is
      // refused.
      std::size_t kept = 0;
      for (std::size_t c = 0; c < table_.Columns(); ++c) {
        if (selection.RoleOf(c) == TColumnSelection::Role::kKeep) {
          property_ = c;
          ++kept;
        }
      }
      if (kept != 1) throw TFormatError("--property takes one column", table_.FirstLine());
      hasProperty_ = true;
    }
    values_ = selection.Values();
    label_ = selection.Label();
    if (values_.empty()) throw TFormatError("the data has no value columns", table_.FirstLine());
    // The first record is looked at now, for the advice on a column count that does not fit.
    pending_ = table_.Next();
    if (pending_) {
      double value = 0;
      // A value column whose first field parses as text is remembered, with at most 2 *
      // kQuotedBytes bytes of that field, for WidthAdvice.
      for (const std::size_t column : values_) {
        if (TDelimitedReader::ParseValue(table_.Field(column), value) == TDelimitedReader::Value::kText)
          text_.push_back({column, std::string(table_.Field(column).substr(0, 2 * kQuotedBytes))});
      }
    }
  }

  int Inputs() const override { return static_cast<int>(values_.size()); }
  // The label column counts only when the selection's index falls inside the table.
  bool HasLabels() const override { return label_ < table_.Columns(); }
  long long AnnouncedRows() const override { return -1; }

  std::string WidthAdvice(int inputs) const override {
    // Advice is given only when there are more value columns than the map's inputs. It names the
    // first text column from the first record if there is one, else it gives a general hint.
    if (Inputs() <= inputs) return {};
    if (!text_.empty()) {
      const auto& [column, field] = text_.front();
      // The header's name, else the column number from 1.
      const std::string name = table_.HasHeader() ? table_.Names()[column] : std::to_string(column + 1);
      return Where(column) + " holds " + Quoted(field) + ", not a number: name it with --label " +
             Quoted(name) + " (or leave it out with --drop)";
    }
    return "leave the columns that are not inputs out with --drop (and name a label column with "
           "--label)";
  }

  std::size_t Read(std::size_t most, std::vector<double>& inputs, std::vector<std::string>& labels,
                   std::vector<unsigned char>* present) override {
    inputs.clear();
    labels.clear();
    if (present != nullptr) present->clear();
    propertyValues_.clear();
    lines_.clear();
    // pending_ makes the first record, already read in the constructor, the first row served, so
    // it is not lost.
    while (labels.size() < most && (pending_ || table_.Next())) {
      pending_ = false;
      lines_.push_back(table_.Line());
      for (const std::size_t column : values_) {
        const std::string_view field = table_.Field(column);
        double value = 0;
        const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, value);
        // Text in a value column is refused even when a presence vector is given.
        if (kind == TDelimitedReader::Value::kText) {
          throw TFormatError(Where(column) + " holds " + Quoted(field) + ", not a number", table_.Line());
        }
        if (kind == TDelimitedReader::Value::kMissing) value = std::nan("");
        const bool has = std::isfinite(value);
        // An empty field becomes NaN and passes when `present` is given. A field that parses as a
        // number but is not finite, such as an infinity, is refused either way.
        if (!has && (present == nullptr || kind == TDelimitedReader::Value::kNumber))
          RefuseValue(Where(column), field, value, table_.Line());
        inputs.push_back(value);
        if (present != nullptr) present->push_back(has ? 1 : 0);
      }
      labels.emplace_back(HasLabels() ? table_.Field(label_) : std::string_view());
      // propertyValues_ runs parallel to the rows of this Read.
      if (hasProperty_) propertyValues_.push_back(Property());
    }
    return labels.size();
  }

  const std::vector<double>* PropertyValues() const override {
    return hasProperty_ ? &propertyValues_ : nullptr;
  }

  void MatchNames(const std::vector<std::string>& names) override {
    // Columns can be matched by name only when the table has a header and names are given.
    if (!table_.HasHeader() || names.empty()) return;
    std::vector<std::string> own;
    for (const std::size_t column : values_) own.push_back(table_.Names()[column]);
    std::vector<int> order;
    try {
      order = MatchColumns(names, own);
    } catch (const std::runtime_error& e) {
      // A failed match is reported at the table's first line, where the names are.
      throw TFormatError(e.what(), table_.FirstLine());
    }
    std::vector<std::size_t> values;
    // Input k becomes the value column at order[k] of the previous order, so the inputs follow
    // `names`.
    for (const int k : order) values.push_back(values_[static_cast<std::size_t>(k)]);
    values_ = std::move(values);
  }

  void RefuseMissing(std::size_t row, std::size_t input) const override {
    // values_ maps the input back to its column; lines_ gives the row's line from the last Read.
    RefuseValue(Where(values_[input]), "", std::nan(""), lines_[row]);
  }

  std::string DeadColumn(std::size_t input) const override {
    const std::size_t column = values_[input];
    // The message names the column by its index in the table, plus its header name when there is a
    // header.
    return DeadColumnMessage(static_cast<int>(column), table_.HasHeader() ? table_.Names()[column] : "");
  }

 private:
  /// The row's --property value: NaN where it is missing; text or an infinity is refused.
  double Property() const {
    const std::string_view field = table_.Field(property_);
    double value = 0;
    const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, value);
    const std::string where = "--property " + Where(property_);
    if (kind == TDelimitedReader::Value::kText) {
      throw TFormatError(where + " holds " + Quoted(field) + ", not a number", table_.Line());
    }
    // An empty property field is a row without a property, not an error.
    if (kind == TDelimitedReader::Value::kMissing) return std::nan("");
    if (!std::isfinite(value)) RefuseValue(where, field, value, table_.Line());
    return value;
  }

  std::string Where(std::size_t column) const {
    // For example "column 3", followed by the quoted header name when the table has one.
    return "column " + std::to_string(column + 1) +
           (table_.HasHeader() ? " (" + Quoted(table_.Names()[column]) + ")" : std::string());
  }

  TDelimitedTable table_;
  std::vector<std::size_t> values_;
  std::size_t label_ = 0;
  bool hasProperty_ = false;
  std::size_t property_ = 0;
  std::vector<double> propertyValues_;
  bool pending_ = false;  ///< the first record is read and not yet taken
  std::vector<long> lines_;  ///< of the rows of the last Read
  std::vector<std::pair<std::size_t, std::string>> text_;  ///< value columns of text there
};

/// A reader that serves the start of its input again, which the format was told from.
class TRecognisedRows : public TDataRows {
 public:
  // Every call is forwarded to rows_; recognised_ is only held so that the stream rows_ reads
  // stays alive.
  TRecognisedRows(TRecognised recognised, std::unique_ptr<TDataRows> rows)
      : recognised_(std::move(recognised)), rows_(std::move(rows)) {}

  int Inputs() const override { return rows_->Inputs(); }
  bool HasLabels() const override { return rows_->HasLabels(); }
  long long AnnouncedRows() const override { return rows_->AnnouncedRows(); }
  std::string WidthAdvice(int inputs) const override { return rows_->WidthAdvice(inputs); }
  std::optional<long> TakeLabelBytesLine() override { return rows_->TakeLabelBytesLine(); }
  std::size_t Read(std::size_t most, std::vector<double>& inputs, std::vector<std::string>& labels,
                   std::vector<unsigned char>* present) override {
    return rows_->Read(most, inputs, labels, present);
  }
  const std::vector<double>* PropertyValues() const override { return rows_->PropertyValues(); }
  void MatchNames(const std::vector<std::string>& names) override { rows_->MatchNames(names); }
  void RefuseMissing(std::size_t row, std::size_t input) const override {
    rows_->RefuseMissing(row, input);
  }
  std::string DeadColumn(std::size_t input) const override { return rows_->DeadColumn(input); }

 private:
  TRecognised recognised_;  ///< must outlive rows_, which reads from it
  std::unique_ptr<TDataRows> rows_;
};

}  // namespace

// Formats without anything to suggest give no advice.
std::string TDataRows::WidthAdvice(int) const { return {}; }

std::string TDataRows::DeadColumn(std::size_t input) const {
  // Without column names, the dead column is told by its input index alone.
  return DeadColumnMessage(static_cast<int>(input), "");
}

std::unique_ptr<TDataRows> OpenDataRows(std::istream& in, const std::string& name,
                                        const TInputOptions& options, int inputs) {
  TRecognised recognised;
  std::optional<TFileFormat> format = RecogniseInput(in, recognised);
  const std::optional<TFileFormat> forced = options.DataFormat();
  // A format given by --from replaces the recognised one.
  if (forced) format = forced;
  if (!format) throw FileTools::Error("the first mebibyte of the data does not tell its format; give --from FORMAT");
  const bool delimited = IsDelimited(*format);
  // The delimited-text options are refused as soon as the format is known not to be delimited.
  if (!delimited && options.delimited.Any()) {
    throw FileTools::Error("--label, --drop, --property, --header, --no-header and --delimiter are for delimited "
                           "text, and the data is a " + FormatName(*format) + " file");
  }
  // The recognised stream serves the bytes read while telling the format again, so each reader
  // starts at the beginning.
  std::istream& stream = *recognised.stream;
  std::unique_ptr<TDataRows> rows;
  if (*format == TFileFormat::kDataSet) {
    rows = std::make_unique<TDataSetRows>(stream, name);
  } else if (*format == TFileFormat::kSomPakData) {
    rows = std::make_unique<TSomPakRows>(stream);
  } else if (delimited) {
    // Only a forced format reaches the delimited reader, which takes its delimiter from it.
    rows = std::make_unique<TDelimitedRows>(stream, options.delimited, forced, inputs);
  } else {
    // A format that was recognised but holds no rows, such as a map, is refused with its name.
    throw FileTools::Error("not data: a " + FormatName(*format) + " file");
  }
  // The recognised start moves into the wrapper together with the reader that reads from it.
  return std::make_unique<TRecognisedRows>(std::move(recognised), std::move(rows));
}

}  // namespace kartlo
