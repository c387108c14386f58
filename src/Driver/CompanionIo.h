#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "../Formats/TFileFormat.h"
#include "../Text/TOutputFile.h"
#include "../Text/TReplayStreamBuf.h"

#include "../Formats/TMapRecords.h"

namespace kartlo {

class TKohonenNetwork;

/// What the companion programs share about their files: "-" for standard input and
/// output (the streams the program's function was given), results that appear whole or not
/// at all, and the number of threads of a search.

/// A result: a result file written through TOutputFile, or the program's standard output.
class TResult {
 public:
  bool IsOpen() const { return stream_ != nullptr; }
  std::ostream& Stream() { return *stream_; }
  /// "(standard output)" or the path.
  const std::string& DisplayName() const { return display_; }
  bool IsStandardOutput() const { return !file_.has_value(); }
  /// Completes the result: a file is put in place, standard output flushed; false when a
  /// write failed.
  bool Commit();
  /// ": " and the system's reason for a failure to create or write the result, or "".
  std::string Reason() const;

 private:
  friend std::unique_ptr<TResult> OpenResult(const std::string& path, std::ostream& standardOutput);
  std::optional<TOutputFile> file_;
  std::ostream* stream_ = nullptr;
  std::string display_;
};

/// Opens the result named `path`: "-" is `standardOutput`, anything else a result file.
std::unique_ptr<TResult> OpenResult(const std::string& path, std::ostream& standardOutput);

/// An input named on a command line: "-" is `standardInput`, anything else a file opened
/// for reading (a directory does not open).
class TInput {
 public:
  TInput(const std::string& name, std::istream& standardInput);
  bool IsOpen() const { return stream_ != nullptr; }
  std::istream& Stream() { return *stream_; }
  /// "(standard input)" or the name.
  const std::string& DisplayName() const { return display_; }
  /// Whether the input is a regular file (which can be read again from its start).
  bool IsRegularFile() const { return regular_; }
  /// The size of a regular file, else 0.
  std::uint64_t Size() const { return size_; }

 private:
  std::ifstream file_;
  std::istream* stream_ = nullptr;
  std::string display_;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

/// An input whose start has been looked at, served again from its beginning.
struct TRecognised {
  std::unique_ptr<TReplayStreamBuf> buffer;
  std::unique_ptr<std::istream> stream;
};

/// Tells the format of `in` from its start (RecogniseFormat, looking at 1 MiB at most),
/// which `recognised.stream` then serves again before the rest; nothing when the start does
/// not tell. Throws FileTools::Error as RecogniseFormat does.
std::optional<TFileFormat> RecogniseInput(std::istream& in, TRecognised& recognised);

/// Reads a Kohonen map from `in`, which messages call `name`: a network file or a SOM_PAK
/// codebook, as its content tells or `format` (a map format) forces. Bad content throws
/// FileTools::Error (TFormatError for a codebook) with the line where reading stopped; so does
/// a network that is not a Kohonen map, and records that do not fit it. A network file's
/// records go to `records` when it is given (a codebook's are the defaults).
std::unique_ptr<TKohonenNetwork> ReadKohonenMap(std::istream& in, const std::string& name,
                                                std::optional<TFileFormat> format = std::nullopt,
                                                TMapRecords* records = nullptr);

/// The threads a program's searches use: DefaultThreadCount().
int DefaultThreads();

/// The delimiter a --delimiter option names: one character, "tab", or "space" (and
/// "whitespace") for fields separated by runs of blanks; TDelimitedReader::kDetect when
/// the option is empty.
char DelimiterOfOption(const std::string& option);
/// The check of a --delimiter option: empty when it is valid, else the complaint.
std::string CheckDelimiterOption(const std::string& option);

/// Whether a program's progress bar is shown: `err` is the process's standard error and
/// that is a terminal.
bool ShowProgress(const std::ostream& err);

}  // namespace kartlo
