#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "TInspection.h"

namespace kartlo {

/// The summary figures, each a name and its value in words, in the order reports give them.
std::vector<std::pair<std::string, std::string>> SummaryFigures(const TInspection& inspection);

/// The summary for a terminal: the figures, then for a grid of one or two dimensions tables of
/// the hits, the U-matrix and the label map, laid out as the grid (rows coordinate 0, columns
/// coordinate 1), each when it fits in 160 columns.
void WriteTextReport(std::ostream& out, const TInspection& inspection);

/// The figures alone, one "name: value" line each.
void WriteSummaryFigures(std::ostream& out, const TInspection& inspection);

}  // namespace kartlo
