#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "../Formats/TDelimitedReader.h"
#include "../Formats/TDelimitedTable.h"
#include "../Formats/TFileFormat.h"

namespace kartlo {

/// How delimited text is read: as kartlo-map reads it (its options of the same names).
struct TDelimitedOptions {
  std::string label;      ///< --label: the label column, not a value
  std::string drop;       ///< --drop: columns that are not values
  bool header = false;    ///< --header: the first line names the columns
  bool noHeader = false;  ///< --no-header: the first line is a row
  std::string delimiter;  ///< --delimiter: as kartlo-map takes it ("" to detect)
  std::string property;   ///< --property: a column that is not a value, averaged per node

  /// Whether any of them was given.
  bool Any() const;
  /// The most fields a record may have when `inputs` of them are values and the others are
  /// named by --label and --drop (and `more`, such as --keep), and kSpareFields more: a line
  /// of a few fields too many is read whole, for a message that says which they are.
  std::size_t MostFields(int inputs, const std::string& more = "") const;
  static constexpr std::size_t kSpareFields = 1024;
  TDelimitedTable::Header Header() const;
  /// The delimiter of --delimiter, else the one `format` stands for (a comma for CSV, a tab
  /// for TSV), else TDelimitedReader::kDetect.
  char Delimiter(std::optional<TFileFormat> format = std::nullopt) const;
};

/// The options that tell every companion program how to read its inputs, declared here once
/// so that an option means the same in every program and its help says so in the same words:
/// --from, the options of delimited text, --missing and --threads.
class TInputOptions {
 public:
  /// The options a program takes.
  enum Part : unsigned {
    kFrom = 1u << 0,      ///< --from FORMAT, once for a map and once for data
    kLabel = 1u << 1,     ///< --label
    kDrop = 1u << 2,      ///< --drop
    kTable = 1u << 3,     ///< --header, --no-header, --delimiter
    kMissing = 1u << 4,   ///< --missing refuse|skip
    kThreads = 1u << 5,   ///< --threads N
  };

  /// Declares the options of `parts` on `app`.
  void Add(CLI::App& app, unsigned parts);
  /// The check of the options once parsed: empty when they are valid, else the complaint.
  std::string Check() const;

  /// The format --from forces on a map (a network file or a codebook), or nothing.
  std::optional<TFileFormat> MapFormat() const;
  /// The format --from forces on data (a data set file, delimited text, SOM_PAK data).
  std::optional<TFileFormat> DataFormat() const;
  bool SkipMissing() const { return missing == "skip"; }
  /// The threads of the searches: --threads, or for 0 (the default) DefaultThreadCount().
  int Threads() const;

  std::vector<std::string> from;
  TDelimitedOptions delimited;
  std::string missing = "refuse";
  int threads = 0;
};

}  // namespace kartlo
