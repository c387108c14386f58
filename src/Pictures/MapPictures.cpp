/*
 * Fills the title and settings of a map's value and label pictures from TMapMeasures and hands
 * each to WriteValuePicture or WriteCategoryPicture. Every title has three lines from Title. OfMap
 * and OnMap choose what the first line names, with the data file added for pictures of rows
 * measured against the map.
 */
#include "Pictures/MapPictures.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "KQmessage/Assert.h"

namespace kartlo {

namespace {

// A negative count becomes 0, so a reserve never sees a wrapped size.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// The title's lines after the first: the grid, the slice, and what the picture shows.
std::vector<std::string> Title(std::string first, const TMapMeasures& m, const TMapPlane& plane,
                               std::string what) {
  std::vector<std::string> title{std::move(first)};
  const TMapGrid& shape = m.Grid();
  // kind names the grid's shape; a 6 x 6 hexagonal grid of 36 nodes with 3 inputs reads "6 x 6
  // hexagonal grid, 36 nodes, 3 inputs".
  const std::string kind = std::string(shape.Hexagonal() ? " hexagonal" : "") +
                           (shape.Toroidal() ? " toroidal" : "");
  std::string grid = (shape.Dimensions() == 1 ? "one dimension" + kind
                                              : GridSizeText(shape) + kind + " grid") +
                     ", " + std::to_string(m.Nodes()) + (m.Nodes() == 1 ? " node, " : " nodes, ") +
                     std::to_string(m.Inputs()) + (m.Inputs() == 1 ? " input" : " inputs");
  // plane.slice is set only for a plane cut from a grid of more than two dimensions.
  if (!plane.slice.empty()) grid += "; slice " + plane.slice;
  title.push_back(grid);
  title.push_back(std::move(what));
  return title;
}

/// What the picture is of: the title given, else the map's file.
std::string OfMap(const TPictureFiles& files) { return files.title.empty() ? files.map : files.title; }

/// What the picture is of: the title given, else the data's and the map's files.
std::string OnMap(const TPictureFiles& files) {
  if (!files.title.empty()) return files.title;
  // An empty data name leaves the map's name alone, never a bare " on " before it.
  return files.data.empty() ? files.map : files.data + " on " + files.map;
}

}  // namespace

std::vector<std::string> PictureTitle(std::string first, const TMapMeasures& measures,
                                      const TMapPlane& plane, std::string what) {
  return Title(std::move(first), measures, plane, std::move(what));
}

std::string GridSizeText(const TMapGrid& grid) {
  std::string text;
  // " x " goes between sizes only: sizes {6, 4} give "6 x 4", and no sizes give an empty text.
  for (int size : grid.Sizes()) text += (text.empty() ? "" : " x ") + std::to_string(size);
  return text;
}

void WriteUMatrixPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                         const TPictureFiles& files, const std::string& id) {
  TValuePicture p;
  // The third line tells how neighbours are found: six around a hexagonal cell, those 1 apart
  // along one dimension otherwise, and toroidal grids reach across the edges.
  p.title = Title("U-matrix of " + OfMap(files), m, plane,
                  m.Grid().Hexagonal()
                      ? std::string("each node's mean distance to its grid neighbours (the six "
                                    "around it") +
                            (m.Grid().Toroidal() ? ", across the edges" : "") + ")"
                      : std::string("each node's mean distance to its grid neighbours (1 apart "
                                    "along one dimension") +
                            (m.Grid().Toroidal() ? ", across the edges" : "") + ")");
  p.scaleName = "mean distance to neighbours";
  p.values = m.UMatrix();
  // A value that is not finite takes the special colour, listed under this name.
  p.specialName = "no neighbours";
  p.id = id;
  WriteValuePicture(out, plane, p);
}

void WriteHitsPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                      const TPictureFiles& files, const std::string& id) {
  TValuePicture p;
  p.title = Title("Hits of " + OnMap(files), m, plane,
                  std::to_string(m.Rows()) + " rows; a node's hits are the rows it is the best "
                  "node of; " + std::to_string(m.NodesNeverHit()) + " nodes never hit");
  p.scaleName = "rows";
  p.values.reserve(Size(m.Nodes()));
  // With integers set, scale labels and tooltips show hit counts in full rather than rounded to
  // four digits.
  for (long long hits : m.Hits()) p.values.push_back(static_cast<double>(hits));
  p.integers = true;
  // Zero hits take the special colour and stay out of the scale's range, yet the cell still shows
  // 0.
  p.zeroIsSpecial = true;
  p.specialName = "never hit";
  p.unit = "rows";
  p.id = id;
  WriteValuePicture(out, plane, p);
}

void WriteLabelPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                       const TPictureFiles& files, const std::string& id) {
  TCategoryPicture p;
  p.title = Title("Label map of " + OnMap(files), m, plane,
                  "each node's most frequent label among its rows (their first labels)");
  p.legendName = "label (nodes where most frequent)";
  p.names = m.LabelNames();
  p.noneName = "no labelled rows";
  p.otherName = "labels";
  // WriteCategoryPicture shows shareKey where cells are large enough for mixed nodes' bars,
  // paleKey otherwise.
  p.shareKey = {"share of the node's rows with its label", "(paler: smaller; the bar at a mixed node's",
                "foot: its rows, dark for other labels)"};
  p.paleKey = {"share of the node's rows with its label", "(paler: smaller)"};
  p.id = id;
  p.category.reserve(Size(m.Nodes()));
  for (int node = 0; node < m.Nodes(); ++node) {
    const TMapMeasures::TNodeLabel label = m.NodeLabel(node);
    p.category.push_back(label.label);
    p.share.push_back(label.Share());
    std::string detail;
    if (label.total > 0) {
      // A node of 4 rows, 3 of them with label a, gets "of 4 rows: a 3, b 1"; a node whose rows
      // all carry its label gets just "of 4 rows".
      detail = "of " + std::to_string(label.total) + (label.total == 1 ? " row" : " rows");
      // A mixed node's tooltip counts the rows of every label.
      if (label.count < label.total) {
        const char* separator = ": ";
        for (const auto& [number, count] : m.NodeLabelCounts(node)) {
          detail += separator + m.LabelNames()[Size(number)] + " " + std::to_string(count);
          separator = ", ";
        }
      }
    }
    p.detail.push_back(std::move(detail));
  }
  WriteCategoryPicture(out, plane, p);
}

void WriteComponentPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                           const TPictureFiles& files, int component, const std::string& id,
                           const std::string& name, const TDataUnits* units) {
  // The title counts from 1, so component 0 is titled "Component 1".
  KARTLO_ASSERT(component >= 0 && component < m.Inputs());
  const std::string number = std::to_string(component + 1);
  TValuePicture p;
  const std::string inUnits = units != nullptr ? ", in the data's own units" : "";
  if (name.empty()) {
    p.title = Title("Component " + number + " of " + OfMap(files), m, plane,
                    "weight " + number + " of every node (input column " + number + ")" + inUnits);
    p.scaleName = "weight " + number;
  } else {
    p.title = Title(name + " (component " + number + ") of " + OfMap(files), m, plane,
                    "weight " + number + " of every node (input column " + number + ", " + name + ")" +
                        inUnits);
    p.scaleName = name;
  }
  p.values = m.ComponentPlane(component);
  if (units != nullptr) {
    // With divisor 2 and offset 10, a weight of 0.5 shows as 11.
    for (double& v : p.values) v = v * units->divisor + units->offset;
  }
  p.id = id;
  WriteValuePicture(out, plane, p);
}

}  // namespace kartlo
