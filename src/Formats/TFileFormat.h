#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kartlo {

/// The file formats the conversion tools read and write.
enum class TFileFormat {
  kDataSet,         ///< a data set file (bracket tags)
  kNetwork,         ///< a network file (bracket tags)
  kCsv,             ///< comma-separated text
  kTsv,             ///< tab-separated text
  kDelimited,       ///< delimited text whose delimiter the first line tells
  kSomPakData,      ///< a SOM_PAK data file
  kSomPakCodebook,  ///< a SOM_PAK codebook
};

/// The name used on command lines: "dataset", "network", "csv", "tsv", "sompak-data",
/// "sompak-codebook" ("delimited" for kDelimited).
std::string FormatName(TFileFormat format);
/// The format of a command-line name; nothing for an unknown one.
std::optional<TFileFormat> FormatOfName(std::string_view name);
/// The format a file name's extension stands for: ".dat" a data set, ".net" a network,
/// ".csv", ".tsv", ".cod" a codebook; nothing for any other.
std::optional<TFileFormat> FormatOfExtension(std::string_view path);
/// Whether the format is delimited text.
bool IsDelimited(TFileFormat format);
/// Whether the format holds a map (a network or a codebook) rather than rows of data.
bool IsMap(TFileFormat format);

/// What the start of a file says it is, once it says enough: a file in bracket tags is a
/// data set or a network by its first start tag; else its first line that is not a comment
/// ("#...") tells: a whole number alone begins SOM_PAK data when the next such line holds
/// more than one field (else the text is one column of numbers: delimited text, as it is
/// when nothing follows), "dim rect|hexa xdim ydim ..." a codebook, and anything else is
/// delimited text. Nothing while `start` does not tell yet
/// and `complete` (it is the whole file) is false. Throws FileTools::Error for a tag file
/// that is neither a data set nor a network file (or whose first tag is broken).
std::optional<TFileFormat> RecogniseFormat(std::string_view start, bool complete);

/// Reads the start of `in` until RecogniseFormat tells the format, 1 MiB at most, and returns
/// the text read, for the caller to serve again before the rest; `format` is set, or left
/// empty when the start does not tell. Throws as RecogniseFormat does.
std::string TakeRecognisedStart(std::streambuf* in, std::optional<TFileFormat>& format);

}  // namespace kartlo
