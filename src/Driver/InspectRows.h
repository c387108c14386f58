#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Formats/TDelimitedTable.h"

namespace kartlo {

/// How the columns of delimited text are taken: as kartlo-map's options of the same names
/// take them. Data set files and SOM_PAK data say themselves which values are inputs.
struct TInspectColumns {
  std::string label;  ///< --label: the column of labels
  std::string drop;   ///< --drop: columns that are neither inputs nor the label
  std::string property;  ///< --property: a column that is not an input, averaged per node
  TDelimitedTable::Header header = TDelimitedTable::Header::kDetect;
  char delimiter = TDelimitedReader::kDetect;
};

/// The rows of a data file as kartlo-inspect reads them, block after block: each row's input
/// values and its first label. OpenInspectRows is the one place that chooses a reader for a
/// file, so a reader of another format is one more implementation of this class there.
class TInspectRows {
 public:
  virtual ~TInspectRows() = default;

  /// Input values per row.
  virtual int Inputs() const = 0;
  /// Whether the rows carry labels.
  virtual bool HasLabels() const = 0;
  /// The number of rows the file announces, or -1 when it does not (for progress only).
  virtual long long AnnouncedRows() const = 0;
  /// Reads up to `most` more rows: their values into `inputs` and their first labels (empty
  /// for a row without one) into `labels`, both replaced. Returns the number of rows read,
  /// 0 once the file has ended, its end checked. Bad content throws FileTools::Error, or
  /// TFormatError where the line is known; so does a value that is missing or not finite.
  virtual std::size_t Read(std::size_t most, std::vector<double>& inputs,
                           std::vector<std::string>& labels) = 0;
  /// With a --property column: its value in each row of the last Read (NaN where it is
  /// missing); else null.
  virtual const std::vector<double>* PropertyValues() const { return nullptr; }
};

/// A reader for the data file `in`, its format told by its content: a data set file, SOM_PAK
/// data, or delimited text whose columns `columns` chooses. Throws as Read does; options for
/// delimited text given with a file of another format are refused (FileTools::Error).
std::unique_ptr<TInspectRows> OpenInspectRows(std::istream& in, const TInspectColumns& columns);

}  // namespace kartlo
