#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TInputOptions.h"

namespace kartlo {

/// The rows of a data file, block after block, whatever its format: each row's input values
/// and its first label. OpenDataRows is the one place that chooses a reader for a data file,
/// so that every program reads the same formats alike and a reader of another format is one
/// more implementation of this class there.
class TDataRows {
 public:
  virtual ~TDataRows() = default;

  /// Input values per row.
  virtual int Inputs() const = 0;
  /// Whether the rows carry labels.
  virtual bool HasLabels() const = 0;
  /// The number of rows the file announces, or -1 when it does not (for progress only).
  virtual long long AnnouncedRows() const = 0;
  /// Why the rows' Inputs() values would not be the `inputs` a map takes, for a message that
  /// says what to do about it: the columns that look like labels or names, and the options
  /// that leave columns out. Empty when there is nothing to say.
  virtual std::string WidthAdvice(int inputs) const;
  /// The line of the first label list read so far that holds bytes outside printable ASCII,
  /// which a data set file's syntax reads as separators (so that such a label is read cut or
  /// split), given out once; nothing for other formats.
  virtual std::optional<long> TakeLabelBytesLine() { return std::nullopt; }
  /// Reads up to `most` more rows: their values into `inputs` and their first labels (empty
  /// for a row without one) into `labels`, all replaced. With `present`, a missing value
  /// is NaN and 0 in `present` (1 for a value); without, it is refused. Returns the number
  /// of rows read, 0 once the file has ended, its end checked. Bad content throws
  /// FileTools::Error with the line where it is known; so does a value that is not finite.
  /// After a throw, `inputs` and `present` hold the values taken before the refused one.
  virtual std::size_t Read(std::size_t most, std::vector<double>& inputs,
                           std::vector<std::string>& labels,
                           std::vector<unsigned char>* present = nullptr) = 0;
  /// Takes the value columns in the order of a map's columns `names`, matched by name, when
  /// the rows name theirs (delimited text with a header line; nothing for other rows).
  /// Throws TFormatError naming the columns missing and those beyond the map's.
  virtual void MatchNames(const std::vector<std::string>& /*names*/) {}
  /// Throws the refusal of the missing value of input `input` in row `row` of the last Read
  /// (which was given `present`, and may have thrown after that row), as Read without
  /// `present` would have refused it.
  virtual void RefuseMissing(std::size_t row, std::size_t input) const = 0;
  /// What kartlo-train, kartlo-map and kartlo-inspect say of input `input` when no row has
  /// a value in it (DeadColumnMessage), the column named as the file names it.
  virtual std::string DeadColumn(std::size_t input) const;
  /// With a --property column: its value in each row of the last Read (NaN where it is
  /// missing); else null.
  virtual const std::vector<double>* PropertyValues() const { return nullptr; }
};

/// A reader for the data file `in`, which messages call `name`: a data set file, SOM_PAK
/// data, or delimited text whose columns `options.delimited` chooses, as the content tells
/// (RecogniseFormat) or --from forces. Throws as Read does; options for delimited text given
/// with a file of another format are refused (FileTools::Error), and so is a map.
/// With `inputs` (above 0, the inputs of a map), delimited text whose first line has more
/// fields than can be those inputs and the columns the options name is refused as soon as
/// that is seen, before the line is taken apart further.
std::unique_ptr<TDataRows> OpenDataRows(std::istream& in, const std::string& name,
                                        const TInputOptions& options, int inputs = 0);

}  // namespace kartlo
