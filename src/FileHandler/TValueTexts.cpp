/*
 * Turns kept texts back into values, stepping through the packed texts by each length, whose
 * trailing blank is dropped.
 */
#include "FileHandler/TValueTexts.h"

#include "Text/ShortDecimal.h"

namespace kartlo {

void TValueTexts::Convert(double* values) const {
  const char* text = text_.get();
  for (std::size_t k = 0; k < count_; ++k) {
    const std::size_t n = lengths_[k];
    if (n == 0) continue;
    values[k] = ConvertShortDecimal(text, n - 1, points_[k]);
    text += n;
  }
}

}  // namespace kartlo
