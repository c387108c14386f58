#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kartlo {

/// What a map remembers of the data it was trained on, beyond its weights: the grid's
/// lattice and topology, the scaling of the rows, the names of the input columns and the
/// labels the training rows gave each node. A network file carries them in one comment after
/// its end tag («/* [MapRecords] ... [~MapRecords] */»), where the network reader skips them;
/// a map without records carries no comment at all.
struct TMapRecords {
  /// One node's count of one label.
  struct TLabelCount {
    int node = 0;   ///< from 0, as the weights number the nodes
    int label = 0;  ///< from 0, into `labels`
    long long count = 0;

    bool operator==(const TLabelCount&) const = default;
  };

  /// "rectangular" or "hexagonal".
  std::string lattice = "rectangular";
  /// "flat" or "toroidal".
  std::string topology = "flat";
  /// The neighbourhood a SOM_PAK codebook's header named ("bubble", "gaussian" or another
  /// tool's name), kept so that the codebook converts back unchanged; "" for none.
  std::string neighbourhood;
  /// "none", "zscore" or "range": a row's value x in column j is searched for as
  /// (x - offsets[j]) / divisors[j]; both empty for "none".
  std::string scaling = "none";
  std::vector<double> offsets;
  std::vector<double> divisors;
  /// The input columns' names, one per input; empty for unnamed data.
  std::vector<std::string> columns;
  /// The labels counted (first labels of the training rows), in the order of first sight.
  std::vector<std::string> labels;
  /// The nonzero counts, by node and then by label.
  std::vector<TLabelCount> counts;

  bool operator==(const TMapRecords&) const = default;

  /// Whether there is nothing to record (every field as a plain map has it).
  bool Empty() const;
  /// Why these records do not fit a map of `inputs` inputs and `nodes` nodes ("" when they
  /// do): a column count other than the inputs, a node or label out of range.
  std::string Problem(int inputs, int nodes) const;

  /// Scales one row of `columns` values in place: (x - offset) / divisor, one subtraction
  /// and one division per value, so every program gets the same doubles. NaN stays NaN.
  void Scale(double* row) const;
  /// The value of column `column` in the data's own units: weight · divisor + offset.
  double Unscale(int column, double weight) const;

  /// Writes the comment block (nothing when Empty), to follow a network file's end tag.
  void Write(std::ostream& out) const;
  /// The records of a block's text (from just after its "/*" to just before its "*/",
  /// which lie on line `line` and after; TRecordsCapture finds it). Throws TFormatError
  /// naming the line for a block it cannot read: an unknown keyword (a newer file), a value
  /// out of range, a record out of turn. A count claimed in the block takes memory only as
  /// the records it counts come.
  static TMapRecords Parse(std::string_view block, long line);

  /// A text as a record holds it: every byte other than letters, digits, '-', '_' and '.'
  /// as %XX, so no record holds brackets, comment marks, blanks or line ends.
  static std::string Encode(const std::string& text);
  /// The text Encode wrote; throws std::invalid_argument for a '%' without two hex digits.
  static std::string Decode(const std::string& text);
};

}  // namespace kartlo
