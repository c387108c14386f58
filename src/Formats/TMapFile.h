#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "../Grid/TMapGrid.h"
#include "TFileFormat.h"
#include "TMapRecords.h"

namespace kartlo {

class TKohonenNetwork;

/// A map as the searches, the measures and training take it: grid sizes, the number of
/// inputs and the weights, node after node (node i's `inputs` components at
/// weights[i · inputs]; nodes numbered row-major, the last grid dimension varying fastest, as
/// TKohonenNetwork and TMapGrid number them). Read from and written to network files and
/// SOM_PAK codebooks.
struct TMapFile {
  std::vector<int> grid;
  int inputs = 0;
  std::vector<double> weights;
  /// What it was read from (a network file unless Read found a codebook).
  TFileFormat format = TFileFormat::kNetwork;
  /// A codebook's lattice as its header names it ("rect" or "hexa"); "" for a network file.
  std::string topology;
  /// What the map remembers of its data (a network file's records block; a codebook's
  /// lattice); a map without records has the defaults.
  TMapRecords records;

  int Nodes() const;
  /// The grid of `grid` on the records' lattice and topology; Problem() must be "".
  TMapGrid Grid() const;

  /// Reads a network file or a SOM_PAK codebook, told by its content. Throws
  /// FileTools::Error (a TFormatError, with the line, for a bad codebook) for anything else:
  /// a data file, a network that is not a Kohonen map, a map that Checked refuses.
  static TMapFile Read(std::istream& in);
  /// The grid and weights of a Kohonen map, checked as Read checks them.
  static TMapFile FromNetwork(TKohonenNetwork& map);
  /// Why `grid`, `inputs`, `weights` and `records` make no map ("" when they do): no inputs,
  /// sizes that make no grid or a map too large for a network file (TMapGrid::MapProblem), a
  /// weight count other than nodes × inputs, records that do not fit (TMapRecords::Problem).
  std::string Problem() const;

  /// The Kohonen network holding these weights, as training builds it. Throws
  /// FileTools::Error for what Problem refuses.
  std::unique_ptr<TKohonenNetwork> ToNetwork() const;
  /// Writes a network file: every weight in its shortest round-trip form (TExactMapWriter)
  /// when `exact`, else in the fifteen significant digits FileTools writes (the text
  /// kartlo-train writes for the same weights); the records block follows when there are
  /// records.
  void WriteNetwork(std::ostream& out, bool exact) const;
  /// Writes a SOM_PAK codebook of a grid of one or two dimensions, its header naming the
  /// lattice and neighbourhood given; throws FileTools::Error, before writing, for another
  /// grid.
  void WriteCodebook(std::ostream& out, const std::string& topology,
                     const std::string& neighbourhood) const;
};

}  // namespace kartlo
