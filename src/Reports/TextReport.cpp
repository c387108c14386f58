/*
 * Turns a TInspection into report text. SummaryFigures gathers name and value pairs in a fixed
 * order: the map, grid and U-matrix range, then clusters, data and label figures where the
 * inspection has them. WriteSummaryFigures prints those pairs one per line. WriteTextReport aligns
 * them and, for a grid of one or two dimensions, adds tables laid out by node coordinates. Each
 * table is left out whole when it is too wide, with one note for all of them, and the per-node
 * training label counts come last. Every function dereferences in.measures, so it must be set.
 */
#include "Reports/TextReport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>

#include "Pictures/MapPictures.h"
#include "Pictures/TSvgWriter.h"
#include "Reports/ReportFormat.h"

namespace kartlo {

namespace {

// Clamps negative ints to zero, so a negative count never becomes a huge size_t: Size(-3) is 0 and
// Size(5) is 5.
std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// The widest table allowed, in characters, counting the row-number column and the two spaces
// before each cell.
constexpr std::size_t kMaxTableWidth = 160;
// How many names LabelList spells out before ending with "...".
constexpr std::size_t kLabelsListed = 10;

// Plural(1, "node", "nodes") gives "1 node", and 0 or 2 give "0 nodes" and "2 nodes".
std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// The width of `text` in characters (UTF-8 continuation bytes take no room).
std::size_t Width(const std::string& text) {
  std::size_t chars = 0;
  // Counts every byte that is not of the form 10xxxxxx, so a two-byte character counts once.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars;
}

/// Writes `cells` (rows × cols, row-major) as a table with the column numbers above and the
/// row numbers beside it; false, writing nothing, when it would be wider than the limit.
bool WriteTable(std::ostream& out, const std::string& heading, int rows, int cols,
                const std::vector<std::string>& cells) {
  // Cells are at least as wide as the largest column number, so the heading row lines up: 12
  // columns give "11", width 2.
  std::size_t cellWidth = Width(std::to_string(cols - 1));
  for (const std::string& c : cells) cellWidth = std::max(cellWidth, Width(c));
  const std::size_t rowWidth = Width(std::to_string(rows - 1));
  // Each column costs two spaces plus cellWidth. For example, rowWidth 2 with 20 columns of width
  // 6 gives 2 + 20·8 = 162 > 160, so the table is refused before anything is written.
  if (rowWidth + Size(cols) * (cellWidth + 2) > kMaxTableWidth) return false;
  const auto pad = [](const std::string& text, std::size_t width) {
    // Right-aligns by display width; the min keeps the subtraction from wrapping if the text is
    // wider than width.
    return std::string(width - std::min(width, Width(text)), ' ') + text;
  };
  out << '\n' << heading << '\n' << std::string(rowWidth, ' ');
  for (int c = 0; c < cols; ++c) out << "  " << pad(std::to_string(c), cellWidth);
  out << '\n';
  for (int r = 0; r < rows; ++r) {
    out << pad(std::to_string(r), rowWidth);
    // Cell (r, c) is cells[r·cols + c], so node i lands in row i / cols, column i % cols; cells
    // must hold rows·cols entries.
    for (int c = 0; c < cols; ++c) out << "  " << pad(cells[Size(r) * Size(cols) + Size(c)], cellWidth);
    out << '\n';
  }
  return true;
}

/// "3 (a, b, c)": the count of `names` and the first of them.
std::string LabelList(const std::vector<std::string>& names) {
  std::string list;
  // Only the first kLabelsListed names are joined.
  for (std::size_t k = 0; k < names.size() && k < kLabelsListed; ++k) list += (k ? ", " : "") + names[k];
  if (names.size() > kLabelsListed) list += ", ...";
  // No names give just "0"; 12 names give "12 (" and the first ten, then ", ...)".
  return std::to_string(names.size()) + (list.empty() ? "" : " (" + list + ")");
}

/// "3 (a, b, c) on 150 training rows, recorded in the map".
std::string TrainingLabelsText(const TInspection& in) {
  long long rows = 0;  // integers: any order gives the same
  // Adds up every node's count for every label, giving the total number of training rows recorded.
  for (const auto& node : in.trainingCounts) {
    for (const auto& entry : node) rows += entry.second;
  }
  return LabelList(in.trainingLabels) + " on " + Plural(rows, "training row", "training rows") + ", recorded in the map";
}

// Declared ahead because SummaryFigures, outside this unnamed namespace, calls them before they
// are defined below.
void DataFigures(const TInspection& in, std::vector<std::pair<std::string, std::string>>& figures);
void LabelFigures(const TInspection& in, std::vector<std::pair<std::string, std::string>>& figures);

/// The labels the map records of its training rows, node by node: each node that won any
/// with its coordinates and its count of each label.
void WriteTrainingCounts(std::ostream& out, const TInspection& in) {
  // Writes nothing at all, not even the heading, when the map records no training labels.
  if (!in.HasTrainingLabels()) return;
  const TMapGrid& grid = in.measures->Grid();
  // One slot per grid dimension, refilled by Coordinates for each node written.
  std::vector<int> coords(Size(grid.Dimensions()));
  out << "\ntraining labels (the rows of each label a node won in training, as the map records them)\n";
  for (int node = 0; node < in.measures->Nodes(); ++node) {
    // trainingCounts needs one entry per node; a node whose entry is empty won no rows and gets no
    // line.
    const auto& counts = in.trainingCounts[Size(node)];
    if (counts.empty()) continue;
    grid.Coordinates(node, coords.data());
    out << "node " << node << " (";
    for (std::size_t k = 0; k < coords.size(); ++k) out << (k ? ", " : "") << coords[k];
    out << "):";
    // The first label follows the colon after a space, and each later one after ", ".
    const char* separator = " ";
    for (const auto& [label, count] : counts) {
      // label indexes trainingLabels; the name passes through ValidUtf8 before it is written.
      out << separator << TSvgWriter::ValidUtf8(in.trainingLabels[Size(label)]) << ' ' << count;
      separator = ", ";
    }
    out << '\n';
  }
}

/// What a node's grid neighbours are on the map's lattice and topology.
std::string NeighbourText(const TMapGrid& grid) {
  std::string text = grid.Hexagonal()
                         ? "; hexagonal, neighbours are the six nodes around a node"
                         : "; neighbours are nodes 1 apart along one dimension";
  // The toroidal note is appended to either lattice text.
  if (grid.Toroidal()) text += ", across the edges too (toroidal)";
  return text;
}

}  // namespace

// The order of the emplace_back calls is the order every report prints the figures in.
std::vector<std::pair<std::string, std::string>> SummaryFigures(const TInspection& in) {
  const TMapMeasures& m = *in.measures;
  std::vector<std::pair<std::string, std::string>> figures;
  figures.emplace_back("map", in.mapFile);
  figures.emplace_back("grid", GridSizeText(m.Grid()) + " (" + Plural(m.Nodes(), "node", "nodes") +
                                   "), " + Plural(m.Inputs(), "input", "inputs") +
                                   NeighbourText(m.Grid()));
  // min starts at +infinity and max at -infinity, and non-finite entries are skipped. If no finite
  // value remains, min stays above max and the "-" text is chosen.
  double min = std::numeric_limits<double>::infinity();
  double max = -min;
  for (double u : m.UMatrix()) {
    if (!std::isfinite(u)) continue;
    min = std::min(min, u);
    max = std::max(max, u);
  }
  figures.emplace_back("U-matrix", min <= max ? RoundedNumber(min, 4) + " to " + RoundedNumber(max, 4) +
                                                    " (mean distance to grid neighbours)"
                                              : "- (no node has a neighbour)");
  if (in.HasClusters()) {
    // Counts nodes per cluster, so cluster numbers must lie in [0, ClusterCount). For example,
    // clusters {0, 1, 1, 0, 2} give "2, 2, 1".
    std::vector<long long> sizes(Size(in.ClusterCount()), 0);
    for (int c : in.clusters) ++sizes[Size(c)];
    std::string list;
    for (long long n : sizes) list += (list.empty() ? "" : ", ") + std::to_string(n);
    figures.emplace_back("clusters", std::to_string(in.ClusterCount()) + " (" + list +
                                         " nodes; Ward's method on the weights, merging grid neighbours only)");
    // Each entry pairs a cluster count with its index, printed as "count: index".
    if (!in.clusterIndices.empty()) {
      std::string indices;
      for (const auto& [count, index] : in.clusterIndices)
        indices += (indices.empty() ? "" : ", ") + std::to_string(count) + ": " + RoundedNumber(index, 4);
      figures.emplace_back("Davies-Bouldin index", indices + " (least chosen)");
    }
  }
  if (in.HasData()) DataFigures(in, figures);
  if (in.labelled) LabelFigures(in, figures);
  // When labels come from the records, LabelFigures has already added "training labels", so it is
  // added here only otherwise.
  if (in.HasTrainingLabels() && !in.labelsFromRecords) figures.emplace_back("training labels", TrainingLabelsText(in));
  return figures;
}

namespace {

void DataFigures(const TInspection& in, std::vector<std::pair<std::string, std::string>>& figures) {
  const TMapMeasures& m = *in.measures;
  std::string data = in.dataFile + ": " + Plural(m.Rows(), "row", "rows");
  // The labelled-row count is given only for labels read with the data, not for labels from the
  // records.
  if (in.labelled && !in.labelsFromRecords) data += ", " + std::to_string(m.LabelledRows()) + " labelled";
  figures.emplace_back("data", data);
  figures.emplace_back("quantisation error",
                       RoundedNumber(m.QuantisationError(), 6) +
                           " (mean squared distance from a row to its best node)");
  // A NaN error is explained as "one node" when the map has fewer than two nodes, and otherwise as
  // "no rows".
  figures.emplace_back("topographic error",
                       std::isnan(m.TopographicError())
                           ? std::string("- (") + (m.Nodes() < 2 ? "one node" : "no rows") + ")"
                           : RoundedNumber(m.TopographicError(), 6) + " (" +
                                 std::to_string(m.TopographicErrors()) + " of " +
                                 Plural(m.Rows(), "row", "rows") +
                                 " have a second-best node that is not a neighbour of the best)");
  // The fewest and most rows any single node won.
  const auto [fewest, most] = std::minmax_element(m.Hits().begin(), m.Hits().end());
  figures.emplace_back("hits", std::to_string(*fewest) + " to " + std::to_string(*most) +
                                   " rows per node; " + std::to_string(m.NodesNeverHit()) + " of " +
                                   Plural(m.Nodes(), "node", "nodes") + " never hit");
}

void LabelFigures(const TInspection& in, std::vector<std::pair<std::string, std::string>>& figures) {
  const TMapMeasures& m = *in.measures;
  {
    if (in.labelsFromRecords) {
      figures.emplace_back("training labels", TrainingLabelsText(in));
    } else {
      figures.emplace_back("labels", LabelList(m.LabelNames()));
    }
    long long agreeing = 0;
    long long labelledNodes = 0;
    // Each node adds the rows carrying its own label to agreeing; nodes with any labelled rows
    // count as labelled.
    for (int node = 0; node < m.Nodes(); ++node) {  // integers: any order gives the same
      const TMapMeasures::TNodeLabel label = m.NodeLabel(node);
      agreeing += label.count;
      labelledNodes += label.total > 0;
    }
    // For example, 90 agreeing of 120 labelled rows gives 0.75. With no labelled rows the share is
    // NaN rather than a division by zero.
    const double share = m.LabelledRows() > 0 ? static_cast<double>(agreeing) /
                                                    static_cast<double>(m.LabelledRows())
                                              : std::numeric_limits<double>::quiet_NaN();
    figures.emplace_back("label map", Plural(labelledNodes, "node", "nodes") + " labelled; " +
                                          Percent(share) +
                                          (in.labelsFromRecords
                                               ? " of the training rows carry their node's label (the "
                                                 "labels the map records)"
                                               : " of labelled rows carry their node's label"));
  }
}

}  // namespace

// Only the values go through ValidUtf8; the names are written as they are.
void WriteSummaryFigures(std::ostream& out, const TInspection& in) {
  for (const auto& [name, value] : SummaryFigures(in))
    out << name << ": " << TSvgWriter::ValidUtf8(value) << '\n';
}

void WriteTextReport(std::ostream& out, const TInspection& in) {
  const auto figures = SummaryFigures(in);
  std::size_t nameWidth = 0;
  // Values start two columns past the longest name by byte count. With "Davies-Bouldin index"
  // (20), "map" gets 19 spaces.
  for (const auto& f : figures) nameWidth = std::max(nameWidth, f.first.size());
  for (const auto& [name, value] : figures)
    out << name << std::string(nameWidth + 2 - name.size(), ' ') << TSvgWriter::ValidUtf8(value) << '\n';

  const TMapMeasures& m = *in.measures;
  const TMapGrid& grid = m.Grid();
  // Grids of three or more dimensions get no tables, only the note and the training counts.
  if (grid.Dimensions() > 2) {
    out << "\n(a grid of " << grid.Dimensions()
        << " dimensions has no tables here: --format csv lists every node)\n";
    WriteTrainingCounts(out, in);
    return;
  }
  // Coordinate 0 runs down the rows; a one-dimensional grid is a single column.
  const int rows = grid.Sizes()[0];
  const int cols = grid.Dimensions() == 2 ? grid.Sizes()[1] : 1;
  const std::string where = "; rows are coordinate 0" +
                            std::string(grid.Dimensions() == 2 ? ", columns coordinate 1" : "");
  // Collects whether any table was refused, so a single note covers them all.
  bool skipped = false;
  // One buffer serves every table; each loop overwrites all of its cells.
  std::vector<std::string> cells(Size(m.Nodes()));
  if (in.HasData()) {
    for (int i = 0; i < m.Nodes(); ++i) cells[Size(i)] = std::to_string(m.Hits()[Size(i)]);
    skipped |= !WriteTable(out, "hits (rows per node" + where + ")", rows, cols, cells);
  }
  // The U-matrix table is written whether or not there is data.
  for (int i = 0; i < m.Nodes(); ++i) cells[Size(i)] = RoundedNumber(m.UMatrix()[Size(i)], 3);
  skipped |= !WriteTable(out, "U-matrix (mean distance to grid neighbours" + where + ")", rows, cols, cells);
  if (in.HasClusters()) {
    for (int i = 0; i < m.Nodes(); ++i) cells[Size(i)] = std::to_string(in.clusters[Size(i)]);
    skipped |= !WriteTable(out, "clusters (each node's cluster" + where + ")", rows, cols, cells);
  }
  if (in.labelled) {
    for (int i = 0; i < m.Nodes(); ++i) {
      const TMapMeasures::TNodeLabel label = m.NodeLabel(i);
      // A node with no label (label < 0) shows "-"; otherwise it shows its label name and that
      // label's share.
      cells[Size(i)] = label.label < 0 ? "-"
                                       : TSvgWriter::ValidUtf8(m.LabelNames()[Size(label.label)]) +
                                             " " + Percent(label.Share());
    }
    skipped |= !WriteTable(out, "label map (most frequent label and its share of the node's rows" + where + ")",
                           rows, cols, cells);
  }
  if (skipped) out << "\n(tables wider than " << kMaxTableWidth << " columns are left out: --format csv lists every node)\n";
  // The training counts follow the tables, as in the many-dimension case.
  WriteTrainingCounts(out, in);
}

}  // namespace kartlo
