#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataObject/TRowMatrix.h"

namespace kartlo {

/// Why the rows to train on could not be read: the input it concerns (empty when none), the
/// message, and the line (0 when none).
struct TTrainingInputError : std::runtime_error {
  TTrainingInputError(std::string file, const std::string& message, long line = 0)
      : std::runtime_error(message), file(std::move(file)), line(line) {}
  std::string file;
  long line;
};

/// How delimited text is read: as kartlo-map reads it (its options of the same names).
struct TDelimitedOptions {
  std::string label;      ///< --label: the label column, not a value
  std::string drop;       ///< --drop: columns that are not values
  bool header = false;    ///< --header: the first line names the columns
  bool noHeader = false;  ///< --no-header: the first line is a row
  std::string delimiter;  ///< --delimiter: as kartlo-map takes it ("" to detect)

  /// Whether any of them was given.
  bool Any() const;
};

/// The labels of the rows read (a --label column's texts): each row's label as a number
/// into `names` (in the order of first sight), -1 for a row whose label is empty.
struct TRowLabels {
  std::vector<std::string> names;
  std::vector<int> rows;
};

/// One input of training: a file, standard input, or text in memory.
struct TTrainingSource {
  std::string name;    ///< as messages call it
  std::string path;    ///< the file to open when `stream` is null
  std::istream* stream = nullptr;
  std::uint64_t size = 0;  ///< bytes (seekable sources)
  /// Whether it can be read in parts (a regular file, text in memory); otherwise it is read
  /// once, from its start to its end, by a process that reads every input whole.
  bool seekable = true;
};

/// The inputs the DATA arguments name: "-" is `standardInput`; a name that is not a file but
/// holds *, ? or [ is a pattern, standing for the files it matches in byte order of their
/// names (as `LC_ALL=C ls` lists them). Throws TTrainingInputError for a pattern that
/// matches nothing and for a name that cannot be read (its size is taken here; the file is
/// opened when it is read).
std::vector<TTrainingSource> TrainingSources(const std::vector<std::string>& arguments,
                                             std::istream& standardInput);

/// Reads share `rank` of `processes` of the rows of `sources`, one after the other as one
/// whole, into `rows` (unnumbered: FirstRow() 0; see GatherWholeChunks). The shares are
/// consecutive byte ranges of the sources' bytes (process r takes bytes T·r/P up to
/// T·(r+1)/P of the T bytes); a line of delimited text goes to the share holding its first
/// byte, and a data set file's rows in proportion (TRowShare); each process finds its first
/// row itself. With one process every source is read whole; with more, every source must
/// be seekable.
///
/// Each source is a data set file (its first character that is not a blank is '[' or '/')
/// or delimited text, read as kartlo-map reads it: the first source that holds a line tells
/// the delimiter, whether there is a header line and the columns (the options name the
/// label column and the dropped ones; every other column is a value); every later one must
/// have as many fields and, with a header, the same header line. An empty, "NA" or "NaN"
/// field is a missing value (NaN); text, and a number beyond the doubles, is refused. A data
/// set file's values that are not finite are missing. All sources that hold anything must
/// be of one kind. Throws TTrainingInputError. With `names`, the value columns' names from
/// the header line go there (none for data without one); with `labels`, the labels of the
/// rows of this process's share, when delimited text has a --label column (else none).
void ReadTrainingRows(const std::vector<TTrainingSource>& sources,
                      const TDelimitedOptions& options, int rank, int processes,
                      TRowMatrix& rows, std::vector<std::string>* names = nullptr,
                      TRowLabels* labels = nullptr);

}  // namespace kartlo
