#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "../Measures/TMapMeasures.h"
#include "MapPictures.h"
#include "TMapPicture.h"

namespace kartlo {

/// A value the rows carry besides their inputs, per node the mean over its rows (`means`, NaN
/// for a node without one), drawn as a component plane is.
void WritePropertyPicture(std::ostream& out, const TMapMeasures& measures, const TMapPlane& plane,
                          const TPictureFiles& files, const std::string& name,
                          const std::vector<double>& means, const std::string& id = "property");

}  // namespace kartlo
