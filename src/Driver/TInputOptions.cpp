/*
 * Declares on a CLI11 app the input options each program chooses by bit flags, and turns their
 * parsed values into what the readers take. The delimited-text options become a header mode and a
 * delimiter. --from may be given once for a map format and once for a data format: Check refuses a
 * second of either kind, and MapFormat and DataFormat return the first name of their kind.
 */
#include "Driver/TInputOptions.h"

#include <algorithm>

#include "Driver/CompanionIo.h"
#include "Parallel/ThreadCount.h"

namespace kartlo {

// --property counts too, so CheckDataSetOptions refuses it for a data set file or SOM_PAK data
// just as it refuses the others.
bool TDelimitedOptions::Any() const {
  return !label.empty() || !drop.empty() || header || noHeader || !delimiter.empty() ||
         !property.empty();
}

// An upper bound, not an exact count: inputs 10, --label "name" and --drop "a,b,c" give 10 + 1 + 3
// + 0 + 1024 = 1038.
std::size_t TDelimitedOptions::MostFields(int inputs, const std::string& more) const {
  // Each item of a list names one column at most.
  const auto items = [](const std::string& list) -> std::size_t {
    // An empty list names nothing, and n commas name n + 1 columns, so a trailing comma counts one
    // column more than there is.
    return list.empty() ? 0 : static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
  };
  // Inputs of 0 or below add nothing, so only the named columns and the spare fields bound the
  // line.
  return static_cast<std::size_t>(inputs > 0 ? inputs : 0) + items(label) + items(drop) + items(more) +
         kSpareFields;
}

TDelimitedTable::Header TDelimitedOptions::Header() const {
  // --header is tested first, though Add makes the two flags exclude each other.
  if (header) return TDelimitedTable::Header::kPresent;
  if (noHeader) return TDelimitedTable::Header::kAbsent;
  return TDelimitedTable::Header::kDetect;
}

char TDelimitedOptions::Delimiter(std::optional<TFileFormat> format) const {
  // --delimiter is checked first, then a forced CSV or TSV format; any other format, or none,
  // leaves the delimiter to detection.
  if (!delimiter.empty()) return DelimiterOfOption(delimiter);
  if (format == TFileFormat::kCsv) return ',';
  if (format == TFileFormat::kTsv) return '\t';
  return TDelimitedReader::kDetect;
}

void TInputOptions::Add(CLI::App& app, unsigned parts) {
  if ((parts & kFrom) != 0) {
    app.add_option("--from", from,
                   "Read an input as FORMAT, not as its content tells: dataset, csv, tsv or "
                   "sompak-data for data, network or sompak-codebook for a map (once for each)")
        ->type_name("FORMAT")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
              // An empty string tells CLI11 that the value is accepted.
              return FormatOfName(name) ? "" : "unknown format '" + name + "'";
            },
            "", "format"));
  }
  if ((parts & kLabel) != 0) {
    app.add_option("--label", delimited.label,
                   "Delimited text: the column of labels, by name or number (from 1); not a value")
        ->type_name("COLUMN");
  }
  if ((parts & kDrop) != 0) {
    app.add_option("--drop", delimited.drop,
                   "Delimited text: columns that are not values, by name or number (from 1), "
                   "separated by commas")
        ->type_name("COLUMNS");
  }
  if ((parts & kTable) != 0) {
    CLI::Option* header =
        app.add_flag("--header", delimited.header, "Delimited text: the first line names the columns");
    app.add_flag("--no-header", delimited.noHeader,
                 "Delimited text: the first line is a row (default: decided from the first two "
                 "lines)")
        ->excludes(header);
    app.add_option("--delimiter", delimited.delimiter,
                   "Delimited text: the field delimiter, one character, 'tab' or 'space' "
                   "(default: told by the first line)")
        ->type_name("CHAR")
        ->check(CheckDelimiterOption);
  }
  if ((parts & kMissing) != 0) {
    app.add_option("--missing", missing,
                   "A row with an empty, NA or NaN value (x in SOM_PAK data): refuse it (default), "
                   "or skip the missing values and use the values the row has")
        ->check(CLI::IsMember({"refuse", "skip"}));
  }
  if ((parts & kThreads) != 0) {
    app.add_option("--threads", threads,
                   "Threads, 1 to 1024, or 0 (the default) for KARTLO_THREADS if set, else one "
                   "per core")
        ->type_name("N")
        ->check(CLI::Range(0, 1024).description(""));
  }
}

std::string TInputOptions::Check() const {
  int maps = 0;
  int data = 0;
  // A name FormatOfName does not know counts as data here.
  for (const std::string& name : from) {
    const std::optional<TFileFormat> format = FormatOfName(name);
    if (format && IsMap(*format)) {
      ++maps;
    } else {
      ++data;
    }
  }
  if (maps > 1 || data > 1) return "--from: one format for the map and one for the data, at most";
  return {};
}

std::optional<TFileFormat> TInputOptions::MapFormat() const {
  for (const std::string& name : from) {
    const std::optional<TFileFormat> format = FormatOfName(name);
    if (format && IsMap(*format)) return format;
  }
  return std::nullopt;
}

std::optional<TFileFormat> TInputOptions::DataFormat() const {
  for (const std::string& name : from) {
    const std::optional<TFileFormat> format = FormatOfName(name);
    if (format && !IsMap(*format)) return format;
  }
  return std::nullopt;
}

// A positive --threads is used as given.
int TInputOptions::Threads() const { return threads > 0 ? threads : DefaultThreadCount(); }

}  // namespace kartlo
