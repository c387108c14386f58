/*
 * Writes the inspection as one JSON object by hand, key after key in a fixed order, then a nodes
 * array with one object per node. Optional sections write null when absent, so the keys above the
 * node list stay the same whatever the inspection holds; per node, keys are added only when they
 * apply. Every number goes through the local Number, every text through JsonString.
 */
#include "Reports/JsonReport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Reports/ReportFormat.h"

namespace kartlo {

namespace {

// ExactNumber gives an empty string for NaN or an infinity, which becomes the JSON literal null.
std::string Number(double value) {
  const std::string text = ExactNumber(value);
  return text.empty() ? "null" : text;
}

}  // namespace

void WriteJsonReport(std::ostream& out, const TInspection& in) {
  const TMapMeasures& m = *in.measures;
  const TMapGrid& grid = m.Grid();
  out << "{\n  \"map\": {\"file\": " << JsonString(in.mapFile) << ", \"grid\": [";
  for (int k = 0; k < grid.Dimensions(); ++k) out << (k ? ", " : "") << grid.Sizes()[static_cast<std::size_t>(k)];
  out << "], \"lattice\": \"" << LatticeName(grid.Lattice()) << "\", \"topology\": \""
      << TopologyName(grid.Topology()) << "\"";
  // columns is null for a map whose columns have no names.
  out << ", \"nodes\": " << m.Nodes() << ", \"inputs\": " << m.Inputs() << ", \"columns\": ";
  if (in.columns.empty()) {
    out << "null";
  } else {
    out << '[';
    for (std::size_t k = 0; k < in.columns.size(); ++k) out << (k ? ", " : "") << JsonString(in.columns[k]);
    out << ']';
  }
  out << ", \"scaling\": " << JsonString(in.scaling) << "},\n";

  // The range is taken over finite U-matrix values only; with none, min stays +infinity and both
  // come out null.
  double min = std::numeric_limits<double>::infinity();
  double max = -min;
  for (double u : m.UMatrix()) {
    if (!std::isfinite(u)) continue;
    min = std::min(min, u);
    max = std::max(max, u);
  }
  out << "  \"umatrix\": {\"min\": " << Number(min) << ", \"max\": " << Number(max) << "},\n";

  if (in.HasData()) {
    out << "  \"data\": {\"file\": " << JsonString(in.dataFile) << ", \"rows\": " << m.Rows()
        << ", \"labelled_rows\": " << in.DataLabelledRows() << "},\n";
    out << "  \"quantisation_error\": " << Number(m.QuantisationError()) << ",\n";
    out << "  \"topographic_error\": " << Number(m.TopographicError()) << ",\n";
    out << "  \"topographic_errors\": " << m.TopographicErrors() << ",\n";
    out << "  \"nodes_never_hit\": " << m.NodesNeverHit() << ",\n";
  } else {
    // Placeholder nulls keep the same keys as a report with data.
    out << "  \"data\": null,\n  \"quantisation_error\": null,\n  \"topographic_error\": null,\n"
           "  \"topographic_errors\": null,\n  \"nodes_never_hit\": null,\n";
  }
  if (in.labelled) {
    out << "  \"labels\": [";
    for (std::size_t k = 0; k < m.LabelNames().size(); ++k)
      out << (k ? ", " : "") << JsonString(m.LabelNames()[k]);
    // Sums NodeLabel's count over all nodes and divides by the labelled rows, for example 90 of
    // 120 gives 0.75; with no labelled rows the NaN becomes null.
    long long agreeing = 0;
    for (int node = 0; node < m.Nodes(); ++node) agreeing += m.NodeLabel(node).count;
    out << "],\n  \"label_agreement\": "
        << Number(m.LabelledRows() > 0 ? static_cast<double>(agreeing) / static_cast<double>(m.LabelledRows())
                                       : std::numeric_limits<double>::quiet_NaN())
        << ",\n";
  } else {
    out << "  \"labels\": null,\n  \"label_agreement\": null,\n";
  }
  // Whose labels the label map shows: the data's, or those the map records of its training.
  out << "  \"label_map\": "
      << (!in.labelled ? "null" : in.labelsFromRecords ? "\"training\"" : "\"data\"") << ",\n";
  out << "  \"training_labels\": ";
  if (in.HasTrainingLabels()) {
    out << '[';
    for (std::size_t k = 0; k < in.trainingLabels.size(); ++k) out << (k ? ", " : "") << JsonString(in.trainingLabels[k]);
    out << ']';
  } else {
    out << "null";
  }
  out << ",\n";

  if (in.HasClusters()) {
    // The count is the highest cluster number plus one, from ClusterCount; davies_bouldin is null
    // unless cluster counts were tried.
    out << "  \"clusters\": {\"count\": " << in.ClusterCount() << ", \"davies_bouldin\": ";
    if (in.clusterIndices.empty()) {
      out << "null";
    } else {
      out << '[';
      for (std::size_t k = 0; k < in.clusterIndices.size(); ++k) {
        out << (k ? ", " : "") << "{\"clusters\": " << in.clusterIndices[k].first
            << ", \"index\": " << Number(in.clusterIndices[k].second) << '}';
      }
      out << ']';
    }
    out << "},\n";
  } else {
    out << "  \"clusters\": null,\n";
  }
  out << "  \"nodes\": [";
  std::vector<int> coords(static_cast<std::size_t>(grid.Dimensions()));
  for (int node = 0; node < m.Nodes(); ++node) {
    grid.Coordinates(node, coords.data());
    // The separator goes before every node but the first, so no trailing comma is written.
    out << (node ? ",\n" : "\n") << "    {\"node\": " << node << ", \"coordinates\": [";
    for (std::size_t k = 0; k < coords.size(); ++k) out << (k ? ", " : "") << coords[k];
    out << ']';
    if (in.HasData()) out << ", \"hits\": " << m.Hits()[static_cast<std::size_t>(node)];
    out << ", \"umatrix\": " << Number(m.UMatrix()[static_cast<std::size_t>(node)]);
    if (in.labelled) {
      const TMapMeasures::TNodeLabel label = m.NodeLabel(node);
      if (label.label >= 0) {
        out << ", \"label\": " << JsonString(m.LabelNames()[static_cast<std::size_t>(label.label)])
            << ", \"label_share\": " << Number(label.Share());
      } else {
        out << ", \"label\": null, \"label_share\": null";
      }
    }
    if (in.HasClusters()) out << ", \"cluster\": " << in.clusters[static_cast<std::size_t>(node)];
    if (in.HasTrainingLabels()) {
      out << ", \"trained\": {";
      const char* separator = "";
      // Unlike the CSV, only labels the node won training rows of are listed, keyed by name.
      for (const auto& [label, count] : in.trainingCounts[static_cast<std::size_t>(node)]) {
        out << separator << JsonString(in.trainingLabels[static_cast<std::size_t>(label)]) << ": " << count;
        separator = ", ";
      }
      out << '}';
    }
    if (!in.weights.empty()) {
      out << ", \"weights\": [";
      for (int j = 0; j < m.Inputs(); ++j) {
        // Weights are node-major: node n's input j sits at n · Inputs + j.
        out << (j ? ", " : "")
            << Number(in.weights[static_cast<std::size_t>(node) * static_cast<std::size_t>(m.Inputs()) +
                                 static_cast<std::size_t>(j)]);
      }
      out << ']';
    }
    out << '}';
  }
  out << "\n  ]\n}\n";
}

}  // namespace kartlo
