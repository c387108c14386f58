/*
 * Provides kartlo-inspect's row readers for data set files, SOM_PAK data and delimited text.
 * OpenInspectRows tells the format from the start of the input and refuses delimited-only options
 * for other formats. It builds the matching reader over the replaying stream and wraps it, so that
 * the replay buffer lives as long as the reader. Each Read replaces its outputs with up to `most`
 * rows and their first labels. The SOM_PAK and delimited readers refuse missing or non-finite
 * inputs.
 */
#include "Driver/InspectRows.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Driver/CompanionIo.h"
#include "FileHandler/FileTools.h"
#include "Formats/TColumnSelection.h"
#include "FileHandler/TDataSetReader.h"
#include "Formats/TFormatError.h"
#include "Formats/TSomPakDataReader.h"

namespace kartlo {

namespace {

/// A data set file: part 1's inputs and labels; expected outputs and a part 2 are read and
/// passed over.
class TDataSetRows : public TInspectRows {
 public:
  // `tools_` is declared before `reader_`, so it is constructed before the reader that is handed
  // it.
  explicit TDataSetRows(std::istream& in) : reader_(tools_, in) {
    reader_.ReadHeader();
    // A negative announced row count is read as no rows.
    remaining_ = std::max(reader_.Header().rows, 0);
    if (!reader_.Layout().part1) FileTools::Fail(in, "the data set has no columns");
  }

  int Inputs() const override { return reader_.Layout().in1; }
  bool HasLabels() const override { return reader_.Layout().labels1; }
  long long AnnouncedRows() const override { return reader_.Header().rows; }

  std::size_t Read(std::size_t most, std::vector<double>& inputs,
                   std::vector<std::string>& labels) override {
    // Limited by the rows still announced: with `most` 1000 and 250 remaining, 250 are read, and
    // the next call gets 0.
    const int count = static_cast<int>(std::min<std::size_t>(most, static_cast<std::size_t>(remaining_)));
    inputs.clear();
    labels.clear();
    if (count == 0) {
      // ReadEnd runs at the first empty Read only; later calls return 0 without touching the
      // reader.
      if (!ended_) {
        reader_.ReadEnd();
        ended_ = true;
      }
      return 0;
    }
    block_.Clear();
    reader_.ReadRows(count, block_);
    remaining_ -= count;
    // The swap hands the block's inputs over without copying, and `block_` gets back the caller's
    // emptied vector.
    inputs.swap(block_.in1);
    labels.resize(static_cast<std::size_t>(count));
    if (HasLabels()) {
      // Only the first label of each list is kept; rows beyond `lists1` keep an empty label.
      for (std::size_t k = 0; k < labels.size() && k < block_.lists1; ++k) {
        const TLabelList& list = block_.labels1[k];
        labels[k] = list.labels.empty() ? std::string() : list.labels.front().text;
      }
    }
    return static_cast<std::size_t>(count);
  }

 private:
  FileTools tools_;
  TDataSetReader reader_;
  TRowBlock block_;
  int remaining_ = 0;
  bool ended_ = false;
};

/// The refusal of a row's value that the measures cannot take.
[[noreturn]] void RefuseValue(const std::string& where, const std::string& text, double value, long line) {
  // A NaN reads "has no value"; any other value is quoted from its text as not finite.
  throw TFormatError(where + (std::isnan(value) ? " has no value" : " holds '" + text + "', which is not finite") +
                         "; every input of every row is needed to measure the map",
                     line);
}

/// SOM_PAK data: each vector's components, its first label.
class TSomPakRows : public TInspectRows {
 public:
  explicit TSomPakRows(std::istream& in) : reader_(in) {
    reader_.ReadHeader();
    // Data without components is refused, with the line where the header ended.
    if (reader_.Dimension() < 1) throw TFormatError("the data has no components", reader_.Line());
  }

  int Inputs() const override { return reader_.Dimension(); }
  /// Whether a label may come is known only by reading; a map of labels with none is empty.
  bool HasLabels() const override { return true; }
  long long AnnouncedRows() const override { return -1; }

  std::size_t Read(std::size_t most, std::vector<double>& inputs,
                   std::vector<std::string>& labels) override {
    inputs.clear();
    labels.clear();
    // Reads until `most` rows are gathered or Next reports the end.
    while (labels.size() < most && reader_.Next()) {
      const std::vector<double>& values = reader_.Values();
      for (std::size_t k = 0; k < values.size(); ++k) {
        // Any non-finite component, missing ones included, stops reading with the current line.
        if (!std::isfinite(values[k])) {
          RefuseValue("component " + std::to_string(k + 1), "", values[k], reader_.Line());
        }
      }
      inputs.insert(inputs.end(), values.begin(), values.end());
      // A vector without labels gets an empty label.
      labels.emplace_back(reader_.Labels().empty() ? std::string_view() : reader_.Labels().front());
    }
    return labels.size();
  }

 private:
  TSomPakDataReader reader_;
};

/// Delimited text: the value columns are the inputs, the label column gives each row's label.
class TDelimitedRows : public TInspectRows {
 public:
  TDelimitedRows(std::istream& in, const TInspectColumns& columns)
      : table_(in, columns.delimiter, columns.header) {
    if (!table_.Start()) throw TFormatError("the data holds no rows", 0);
    TColumnSelection selection(table_.Columns(), table_.Names());
    // Roles are assigned in this order: label, then dropped columns, then the --property column.
    selection.Assign(TColumnSelection::Role::kLabel, "--label", columns.label, table_.FirstLine());
    selection.Assign(TColumnSelection::Role::kDrop, "--drop", columns.drop, table_.FirstLine());
    if (!columns.property.empty()) {
      selection.Assign(TColumnSelection::Role::kKeep, "--property", columns.property, table_.FirstLine());
      std::size_t kept = 0;
      // `kept` counts every column given the keep role: a --property naming two columns gives 2
      // and is refused. `property_` ends on the last one.
      for (std::size_t c = 0; c < table_.Columns(); ++c) {
        if (selection.RoleOf(c) == TColumnSelection::Role::kKeep) {
          property_ = c;
          ++kept;
        }
      }
      if (kept != 1) throw TFormatError("--property takes one column", table_.FirstLine());
      hasProperty_ = true;
    }
    // The value columns and the label column are read only after every role is assigned.
    values_ = selection.Values();
    label_ = selection.Label();
    if (values_.empty()) throw TFormatError("the data has no value columns", table_.FirstLine());
  }

  int Inputs() const override { return static_cast<int>(values_.size()); }
  // A `label_` at or beyond the column count means there is no label column.
  bool HasLabels() const override { return label_ < table_.Columns(); }
  long long AnnouncedRows() const override { return -1; }

  std::size_t Read(std::size_t most, std::vector<double>& inputs,
                   std::vector<std::string>& labels) override {
    inputs.clear();
    labels.clear();
    // Property values are per Read and run parallel to `labels`.
    propertyValues_.clear();
    while (labels.size() < most && table_.Next()) {
      for (const std::size_t column : values_) {
        const std::string_view field = table_.Field(column);
        double value = 0;
        const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, value);
        const auto where = [&] {
          return "column " + std::to_string(column + 1) +
                 (table_.HasHeader() ? " ('" + table_.Names()[column] + "')" : std::string());
        };
        if (kind == TDelimitedReader::Value::kText) {
          throw TFormatError(where() + " holds '" + std::string(field) + "', not a number", table_.Line());
        }
        // A missing field becomes NaN, so RefuseValue reports "has no value".
        if (kind == TDelimitedReader::Value::kMissing) value = std::nan("");
        if (!std::isfinite(value)) RefuseValue(where(), std::string(field), value, table_.Line());
        inputs.push_back(value);
      }
      // Without a label column each row gets an empty label.
      labels.emplace_back(HasLabels() ? table_.Field(label_) : std::string_view());
      if (hasProperty_) propertyValues_.push_back(Property());
    }
    return labels.size();
  }

  const std::vector<double>* PropertyValues() const override { return hasProperty_ ? &propertyValues_ : nullptr; }

 private:
  /// The row's --property value: NaN where it is missing; text or an infinity is refused.
  double Property() const {
    // Unlike an input, a missing property field is allowed and yields NaN.
    const std::string_view field = table_.Field(property_);
    double value = 0;
    const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, value);
    const std::string where = "--property column " + std::to_string(property_ + 1) +
                              (table_.HasHeader() ? " ('" + table_.Names()[property_] + "')" : std::string());
    if (kind == TDelimitedReader::Value::kText) {
      throw TFormatError(where + " holds '" + std::string(field) + "', not a number", table_.Line());
    }
    if (kind == TDelimitedReader::Value::kMissing) return std::nan("");
    if (!std::isfinite(value)) RefuseValue(where, std::string(field), value, table_.Line());
    return value;
  }

  TDelimitedTable table_;
  bool hasProperty_ = false;
  std::size_t property_ = 0;
  std::vector<double> propertyValues_;
  std::vector<std::size_t> values_;
  std::size_t label_ = 0;
};

/// A reader that serves the start of its input again, which the format was told from.
class TRecognisedRows : public TInspectRows {
 public:
  // Takes ownership of both the replay buffer and the reader that reads from it.
  TRecognisedRows(TRecognised recognised, std::unique_ptr<TInspectRows> rows)
      : recognised_(std::move(recognised)), rows_(std::move(rows)) {}

  int Inputs() const override { return rows_->Inputs(); }
  bool HasLabels() const override { return rows_->HasLabels(); }
  long long AnnouncedRows() const override { return rows_->AnnouncedRows(); }
  std::size_t Read(std::size_t most, std::vector<double>& inputs,
                   std::vector<std::string>& labels) override {
    return rows_->Read(most, inputs, labels);
  }
  const std::vector<double>* PropertyValues() const override { return rows_->PropertyValues(); }

 private:
  TRecognised recognised_;  ///< must outlive rows_, which reads from it
  std::unique_ptr<TInspectRows> rows_;
};

}  // namespace

std::unique_ptr<TInspectRows> OpenInspectRows(std::istream& in, const TInspectColumns& columns) {
  TRecognised recognised;
  const std::optional<TFileFormat> format = RecogniseInput(in, recognised);
  // An input whose start does not tell its format is refused before any reader is built.
  if (!format) throw FileTools::Error("the first mebibyte of the data does not tell its format");
  const bool delimited = IsDelimited(*format);
  // Any delimited-only option set, including a header or delimiter choice other than detection,
  // counts.
  const bool delimitedOptions = !columns.label.empty() || !columns.drop.empty() || !columns.property.empty() ||
                                columns.header != TDelimitedTable::Header::kDetect ||
                                columns.delimiter != TDelimitedReader::kDetect;
  if (!delimited && delimitedOptions) {
    throw FileTools::Error("--label, --drop, --property, --header, --no-header and --delimiter are for delimited "
                           "text, and the data is a " + FormatName(*format) + " file");
  }
  // Every reader reads the replaying stream, so the bytes used to recognise the format are read
  // again.
  std::istream& stream = *recognised.stream;
  std::unique_ptr<TInspectRows> rows;
  if (*format == TFileFormat::kDataSet) {
    rows = std::make_unique<TDataSetRows>(stream);
  } else if (*format == TFileFormat::kSomPakData) {
    rows = std::make_unique<TSomPakRows>(stream);
  } else if (delimited) {
    rows = std::make_unique<TDelimitedRows>(stream, columns);
  } else {
    throw FileTools::Error("not data: a " + FormatName(*format) + " file");
  }
  // The wrapper keeps `recognised` alive for as long as the reader it feeds.
  return std::make_unique<TRecognisedRows>(std::move(recognised), std::move(rows));
}

}  // namespace kartlo
