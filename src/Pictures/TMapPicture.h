#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "../Grid/TMapGrid.h"
#include "Viridis.h"

namespace kartlo {

/// The nodes one picture shows, as a plane of rows × cols cells, cell (r, c) showing node
/// nodes[r * cols + c]. Rows are coordinate 0 and columns coordinate 1, the order in which
/// Kartlo writes coordinates, row 0 at the top; a one-dimensional grid is one column. A
/// hexagonal grid is drawn as SOM_PAK and its peers draw it: rows are y (coordinate 1) and
/// columns x (coordinate 0), hexagonal cells, odd rows half a cell to the right.
struct TMapPlane {
  int rows = 0;
  int cols = 0;
  std::vector<int> nodes;
  /// What the picture says about the slice ("coordinates 2, 3 = 0, 1"), empty for a grid
  /// of one or two dimensions.
  std::string slice;
  /// False for a one-dimensional grid, whose only coordinate is the row.
  bool columnCoordinate = true;
  /// Hexagonal cells, rows y and columns x.
  bool hexagonal = false;

  /// The plane of `grid` at `slice`, the coordinates along dimensions 2, 3, … (empty for a
  /// grid of one or two dimensions). Throws TException(text, "Bad Parameter", "TMapPlane")
  /// when the slice does not fit the grid.
  static TMapPlane Of(const TMapGrid& grid, const std::vector<int>& slice);
};

/// A picture of one value per node on the viridis scale, with a labelled scale bar whose ends
/// are the smallest and the largest value shown. Cells whose value is not a finite number, or
/// is 0 when `zeroIsSpecial`, are grey and named in the legend by `specialName`.
struct TValuePicture {
  /// Lines of the title, the first in bold.
  std::vector<std::string> title;
  /// What the scale measures, written above the bar.
  std::string scaleName;
  /// One value per node of the map (not per cell of the plane).
  std::vector<double> values;
  /// Whole numbers: ticks and cell texts without decimals.
  bool integers = false;
  bool zeroIsSpecial = false;
  std::string specialName = "not a number";
  /// What a cell's tooltip says after its value ("rows").
  std::string unit;
  /// Prefix of the picture's element ids, unique among pictures shown on one page.
  std::string id = "p";
};

/// A picture of one category per node (a label), a colour per category and a legend.
/// A cell's colour is paler the smaller `share` is, and a mixed node (share below 1) carries a
/// bar at its foot: its share in its category's colour, the rest dark. The legend keys both
/// and lists only the categories that win a node; past kDistinctColours of them, those that
/// win the fewest nodes share one colour as "other". Cells of category -1 are grey and named
/// by `noneName`.
struct TCategoryPicture {
  std::vector<std::string> title;
  std::string legendName;
  std::vector<std::string> names;
  /// One category (an index into names, or -1) and one share 0 … 1 per node of the map.
  std::vector<int> category;
  std::vector<double> share;
  /// What a cell's tooltip says about its node after the category and share ("of 5 rows").
  std::vector<std::string> detail;
  std::string noneName = "none";
  /// What the categories grouped as "other" are ("labels").
  std::string otherName = "categories";
  /// Lines above the key of shares: what a share is and how it is drawn; the latter where
  /// cells are large enough for bars, else `paleKey`.
  std::vector<std::string> shareKey = {"share of the node's rows in its category",
                                      "(paler: smaller; bar: its rows, dark for others)"};
  std::vector<std::string> paleKey = {"share of the node's rows in its category",
                                     "(paler: smaller)"};
  /// False: shares are not drawn, every cell is in its category's full colour, no key of shares.
  bool shares = true;
  /// Empty, or one region per node: a line parts cells side by side in the plane whose nodes
  /// lie in different regions.
  std::vector<int> regions = {};
  /// Empty, or per node its (category, count) parts: a cell with parts is a stacked bar, each
  /// part as wide as its share of the count, in its category's colour.
  std::vector<std::vector<std::pair<int, long long>>> parts = {};
  std::string id = "p";
};

/// The colours a category picture tells apart (CategoryColour(0) to (kDistinctColours - 1)).
constexpr int kDistinctColours = 12;

/// Writes the picture as a standalone SVG document.
void WriteValuePicture(std::ostream& out, const TMapPlane& plane, const TValuePicture& picture);
void WriteCategoryPicture(std::ostream& out, const TMapPlane& plane,
                          const TCategoryPicture& picture);

/// The colour of category `index`: eight colours that colour-blind eyes
/// tell apart, then four more, then further hues.
TRgb CategoryColour(int index);

/// `value` with `digits` significant digits at most, in general notation ("0.1235", "1.5e+08").
std::string FormatValue(double value, int digits);

}  // namespace kartlo
