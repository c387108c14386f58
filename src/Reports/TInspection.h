#pragma once

#include <string>

#include "../Measures/TMapMeasures.h"

namespace kartlo {

/// What a report tells about: a map's measures and the files they come from.
struct TInspection {
  const TMapMeasures* measures = nullptr;
  std::string mapFile;
  /// Empty when no data was measured.
  std::string dataFile;
  /// What the page and its pictures are of, in place of the files' names; empty: the files.
  std::string title;
  /// The data carries labels: the report has a label map.
  bool labelled = false;

  bool HasData() const { return !dataFile.empty(); }
};

}  // namespace kartlo
