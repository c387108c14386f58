#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "../Measures/TMapMeasures.h"
#include "MapPictures.h"
#include "TMapPicture.h"

namespace kartlo {

/// The clusters of a map's nodes (`clusters`: one per node, from 0): each cell in its
/// cluster's colour, a line between cells of different clusters.
void WriteClusterPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                         const TPictureFiles& files, const std::vector<int>& clusters,
                         const std::string& id = "clusters");

}  // namespace kartlo
