#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "TInspection.h"

namespace kartlo {

/// A picture for the report: a heading and a standalone SVG document.
struct THtmlPicture {
  std::string heading;
  std::string svg;
};

/// One self-contained HTML page: the summary figures and the pictures, drawn inline (no
/// scripts, styles or images from elsewhere), so that it shows without network access.
/// Element ids of the pictures must differ from one picture to the next.
void WriteHtmlReport(std::ostream& out, const TInspection& inspection,
                     const std::vector<THtmlPicture>& pictures, const std::string& note = "");

}  // namespace kartlo
