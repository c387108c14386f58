#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "TInspection.h"

namespace kartlo {

/// A picture for the report: a heading, a standalone SVG document, the heading of the group
/// it is shown in, and whether its group is drawn narrower, more to a line.
struct THtmlPicture {
  std::string heading;
  std::string svg;
  std::string group = {};
  bool narrow = false;
};

/// One self-contained HTML page: the summary figures and the pictures, drawn inline (no
/// scripts, styles or images from elsewhere), so that it shows without network access.
/// Pictures one after another of the same group stand side by side in a grid under its
/// heading, as many to a line as the page is wide.
/// Element ids of the pictures must differ from one picture to the next.
void WriteHtmlReport(std::ostream& out, const TInspection& inspection,
                     const std::vector<THtmlPicture>& pictures, const std::string& note = "");

}  // namespace kartlo
