#pragma once

#include <string>

#include "Measures/TMapMeasures.h"

namespace kartlo {

/// What a report tells about: a map's measures and the files they come from.
struct TInspection {
  const TMapMeasures* measures = nullptr;
  std::string mapFile;
  /// Empty when no data was measured.
  std::string dataFile;
  /// The data carries labels: the report has a label map.
  bool labelled = false;

  bool HasData() const { return !dataFile.empty(); }
};

}  // namespace kartlo
