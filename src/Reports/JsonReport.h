#pragma once

#include <iosfwd>

#include "TInspection.h"

namespace kartlo {

/// The summary and the per-node table as one JSON object:
///   {"map": {"file", "grid" (sizes), "nodes", "inputs"},
///    "umatrix": {"min", "max"},
///    "data": null, or {"file", "rows", "labelled_rows"},
///    "quantisation_error", "topographic_error", "topographic_errors", "nodes_never_hit",
///    "labels" (names in order of first appearance), "label_agreement",
///    "nodes": [{"node", "coordinates", "hits", "umatrix", "label", "label_share"}, …]}
/// Figures that need data are null without it, "labels" and "label_agreement" null without
/// labels; per node, "hits" appears with data and "label", "label_share" with labels. Numbers
/// read back exactly; a number that does not exist (NaN) is null.
void WriteJsonReport(std::ostream& out, const TInspection& inspection);

}  // namespace kartlo
