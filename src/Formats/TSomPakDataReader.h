#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "../Text/TLineReader.h"

namespace kartlo {

/// Reads a SOM_PAK data file vector by vector. The first line that is not a comment is the
/// header: the dimension, then optionally topology, x and y size and neighbourhood, which a
/// data file does not use. Each further line holds one vector: `dimension` components, each
/// a number or "x" for a missing component, then, in any order, labels and the qualifiers
/// "weight=..." and "fixed=..." (passed over). Lines that start with "#" are comments;
/// blank lines are passed over. Bad text throws TFormatError with its line number.
class TSomPakDataReader {
 public:
  explicit TSomPakDataReader(std::istream& in);

  /// Reads the header line.
  void ReadHeader();
  int Dimension() const { return dimension_; }

  /// Reads the next vector; false at the end of the input.
  bool Next();
  /// The vector's components; NaN for a missing one.
  const std::vector<double>& Values() const { return values_; }
  /// The vector's labels, valid until the next call.
  const std::vector<std::string_view>& Labels() const { return labels_; }
  long Line() const { return lines_.Line(); }
  std::uint64_t Consumed() const { return lines_.Consumed(); }

  /// The string SOM_PAK writes for a missing component.
  static constexpr std::string_view kMissing = "x";

  /// Splits a line at white space (blanks, tabs, "\r", "\v", "\f").
  static void Tokens(std::string_view line, std::vector<std::string_view>& tokens);
  /// The next line that is neither blank nor a comment; false at the end of the input.
  static bool NextContentLine(TLineReader& lines, std::string_view& line);
  /// A component: a number, or "x" (and "NA", "NaN") for a missing one (NaN). Throws
  /// TFormatError naming component `index` (from 0) when it is neither.
  static double Component(std::string_view token, int index, long line);

 private:
  TLineReader lines_;
  int dimension_ = 0;
  std::vector<std::string_view> tokens_;  ///< the header line's
  std::vector<double> values_;
  std::vector<std::string_view> labels_;
};

}  // namespace kartlo
