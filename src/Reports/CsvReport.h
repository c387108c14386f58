#pragma once

#include <iosfwd>

#include "TInspection.h"

namespace kartlo {

/// One line per node in node order under a header line: "node", the coordinates "c0,c1,…",
/// then "hits" (with data), "umatrix", then "label,label_share" (with labelled data). Numbers
/// are written so that they read back exactly; a value that does not exist (the U-matrix of
/// a node without neighbours, the label of a node without labelled rows) is an empty field.
void WriteCsvReport(std::ostream& out, const TInspection& inspection);

}  // namespace kartlo
