/*
 * Draws which labels each node's rows carry. The node's most frequent label sets its category, and
 * its label counts become parts that WriteCategoryPicture lays side by side across the cell, each
 * as wide as its count's share of the node's labelled rows.
 */
#include "Pictures/CompositionPicture.h"

#include <cstddef>
#include <string>

namespace kartlo {

void WriteCompositionPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                             const TPictureFiles& files, const std::string& id) {
  TCategoryPicture p;
  p.title = PictureTitle("Label composition of " +
                             (files.title.empty() ? (files.data.empty() ? files.map : files.data + " on " + files.map)
                                                  : files.title),
                         m, plane, "each node's labelled rows, a bar part per label as wide as its share");
  p.legendName = "label (nodes where most frequent)";
  p.names = m.LabelNames();
  p.noneName = "no labelled rows";
  p.otherName = "labels";
  p.shares = false;
  p.id = id;
  for (int node = 0; node < m.Nodes(); ++node) {
    // The node's most frequent label decides the colours, as in the label map.
    const TMapMeasures::TNodeLabel label = m.NodeLabel(node);
    p.category.push_back(label.label);
    p.share.push_back(1.0);
    std::string detail;
    const auto counts = m.NodeLabelCounts(node);
    // A node without labelled rows gets no detail; otherwise every label is counted, as in "of 5
    // rows: a 3, b 2".
    if (label.total > 0) {
      detail = "of " + std::to_string(label.total) + (label.total == 1 ? " row" : " rows");
      const char* separator = ": ";
      for (const auto& [number, count] : counts) {
        detail += separator + m.LabelNames()[static_cast<std::size_t>(number)] + " " + std::to_string(count);
        separator = ", ";
      }
    }
    p.detail.push_back(std::move(detail));
    // Parts are kept for every node, but a node whose category is below 0 is drawn without them.
    p.parts.push_back(counts);
  }
  WriteCategoryPicture(out, plane, p);
}

}  // namespace kartlo
