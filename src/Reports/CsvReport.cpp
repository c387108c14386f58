/*
 * Writes the inspection as CSV: a header line, then one line per node. Each optional group of
 * columns is written under the same condition in the header and in the rows, so the fields stay
 * aligned.
 */
#include "Reports/CsvReport.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "Reports/ReportFormat.h"

namespace kartlo {

void WriteCsvReport(std::ostream& out, const TInspection& in) {
  const TMapMeasures& m = *in.measures;
  const int d = m.Grid().Dimensions();
  out << "node";
  for (int k = 0; k < d; ++k) out << ",c" << k;
  if (in.HasData()) out << ",hits";
  out << ",umatrix";
  if (in.labelled) out << ",label,label_share";
  if (in.HasClusters()) out << ",cluster";
  for (const std::string& label : in.trainingLabels) out << ',' << CsvField("trained:" + label);
  // Weight columns appear only when weights were supplied; their names come from ColumnName.
  for (int j = 0; j < m.Inputs() && !in.weights.empty(); ++j) out << ',' << CsvField(in.ColumnName(j));
  out << '\n';
  std::vector<int> coords(static_cast<std::size_t>(d));
  for (int node = 0; node < m.Nodes(); ++node) {
    m.Grid().Coordinates(node, coords.data());
    out << node;
    for (int c : coords) out << ',' << c;
    if (in.HasData()) out << ',' << m.Hits()[static_cast<std::size_t>(node)];
    out << ',' << ExactNumber(m.UMatrix()[static_cast<std::size_t>(node)]);
    if (in.labelled) {
      const TMapMeasures::TNodeLabel label = m.NodeLabel(node);
      // A negative label means the node has none; two empty fields keep the column count.
      if (label.label >= 0) {
        out << ',' << CsvField(m.LabelNames()[static_cast<std::size_t>(label.label)]) << ','
            << ExactNumber(label.Share());
      } else {
        out << ",,";
      }
    }
    if (in.HasClusters()) out << ',' << in.clusters[static_cast<std::size_t>(node)];
    if (in.HasTrainingLabels()) {
      // Every label's count, 0 for those the node won no training row of.
      std::vector<long long> counts(in.trainingLabels.size(), 0);
      // Counts are sparse per node, so they are spread into a dense vector: with three labels and
      // a node holding only (2, 5), the fields are 0,0,5.
      for (const auto& [label, count] : in.trainingCounts[static_cast<std::size_t>(node)])
        counts[static_cast<std::size_t>(label)] = count;
      for (long long count : counts) out << ',' << count;
    }
    // Weights are stored node by node: node 3 of a 4-input map starts at index 12.
    const std::size_t first = static_cast<std::size_t>(node) * static_cast<std::size_t>(m.Inputs());
    for (int j = 0; j < m.Inputs() && !in.weights.empty(); ++j)
      out << ',' << ExactNumber(in.weights[first + static_cast<std::size_t>(j)]);
    out << '\n';
  }
}

}  // namespace kartlo
