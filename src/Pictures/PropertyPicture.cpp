/*
 * Draws each node's mean of a column not trained on as a value picture; a NaN mean is not finite,
 * so that node takes the special colour, listed as having no rows with a value.
 */
#include "Pictures/PropertyPicture.h"

namespace kartlo {

void WritePropertyPicture(std::ostream& out, const TMapMeasures& m, const TMapPlane& plane,
                          const TPictureFiles& files, const std::string& name,
                          const std::vector<double>& means, const std::string& id) {
  TValuePicture p;
  p.title = PictureTitle(name + " on " + (files.title.empty() ? files.data + " on " + files.map : files.title), m,
                         plane, "each node's mean " + name + " over its rows (a column not trained on)");
  p.scaleName = "mean " + name;
  p.values = means;
  p.specialName = "no rows with a value";
  p.id = id;
  WriteValuePicture(out, plane, p);
}

}  // namespace kartlo
