#pragma once

#include <iosfwd>

namespace kartlo {

class FileTools;
class TKohonenNetwork;

/// Writes a Kohonen map as a network file that keeps every weight: the text FileTools
/// writes for a map of the same inputs, grid and weights (made by the map's full
/// constructor), except that each weight of the matrix is written in its shortest
/// round-trip form rather than in fifteen significant digits. The map's own layers and
/// matrix only supply the counts and the weights.
class TExactMapWriter {
 public:
  /// Throws FileTools::Error (before writing) for a map without weights joining its inputs
  /// to its nodes, or without a grid of at least one dimension, each of one position at
  /// least.
  static void Write(FileTools& tools, std::ostream& out, TKohonenNetwork& map);
};

}  // namespace kartlo
