#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace kartlo {

/// Writes a SOM_PAK data file: the header line (the dimension), then a vector per line, its
/// components in their shortest round-trip form ("x" for NaN, a missing component) and its
/// labels, separated by blanks, so that TSomPakDataReader reads back the same values and
/// labels.
class TSomPakDataWriter {
 public:
  explicit TSomPakDataWriter(std::ostream& out);

  void Header(int dimension);
  void Values(const double* values, int count);
  /// Writes a label. One that would not read back as written (holding white space, or
  /// starting with "weight=" or "fixed=", which are qualifiers) gets "_" in place of each
  /// white space character and before such a start, and the call returns false. An empty
  /// label is left out.
  bool Label(std::string_view label);
  /// Ends the vector; false once a write has failed.
  bool EndRow();
  /// Writes out what is left and flushes; false when any write failed.
  bool Finish();

 private:
  void Pass();

  std::ostream& out_;
  std::string buffer_;
  bool first_ = true;  ///< nothing written on this line yet
};

}  // namespace kartlo
