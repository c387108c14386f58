#pragma once

#include <iosfwd>
#include <string>

#include "../Measures/TMapMeasures.h"
#include "MapPictures.h"
#include "TMapPicture.h"

namespace kartlo {

/// What each node holds: a stacked bar per cell, a part per label of the node's labelled rows
/// (in label order) as wide as its share, in the label map's colours.
void WriteCompositionPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                             const TPictureFiles& files, const std::string& id = "composition");

}  // namespace kartlo
