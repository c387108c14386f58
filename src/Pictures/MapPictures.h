#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "../Measures/TMapMeasures.h"
#include "TMapPicture.h"

namespace kartlo {

/// The files a picture's title names: the map's, and the data's (empty without data); or,
/// when `title` is not empty, what the title names in their place.
struct TPictureFiles {
  std::string map;
  std::string data;
  std::string title = {};
};

/// How a scaled map's weight of one column turns into the data's own units: weight · divisor
/// + offset, one multiplication and then one addition.
struct TDataUnits {
  double divisor = 1;
  double offset = 0;
};

/// The pictures of a map and of the rows measured against it, one plane of its grid each, as
/// standalone SVG documents. `id` prefixes the element ids, so that pictures shown on one page
/// keep theirs apart.
void WriteUMatrixPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                         const TPictureFiles& files, const std::string& id = "umatrix");
void WriteHitsPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                      const TPictureFiles& files, const std::string& id = "hits");
void WriteLabelPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                       const TPictureFiles& files, const std::string& id = "labels");
/// Component `component` (from 0) of every node's weights; the title counts from 1, as
/// input columns are counted, and names the column when `name` is not empty. With `units`
/// (a scaled map's column), the values are in the data's own units.
void WriteComponentPicture(std::ostream& out, const TMapMeasures& measures,
                           const TMapPlane& plane, const TPictureFiles& files, int component,
                           const std::string& id = "component", const std::string& name = "",
                           const TDataUnits* units = nullptr);

/// A picture's title: `first` in bold, then the grid and the slice, then `what` it shows.
std::vector<std::string> PictureTitle(std::string first, const TMapMeasures& measures,
                                      const TMapPlane& plane, std::string what);

/// "6 x 6" for the grid's sizes.
std::string GridSizeText(const TMapGrid& grid);

}  // namespace kartlo
