#pragma once

#include <string>

namespace kartlo {

/// A colour in 8-bit sRGB.
struct TRgb {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;

  friend bool operator==(const TRgb&, const TRgb&) = default;
};

/// The viridis colour scale, perceptually uniform and readable in grey and by colour-blind
/// eyes: t = 0 is dark purple, 0.5 teal, 1 yellow. t is clamped to 0 … 1 (NaN gives 0) and
/// picks one of the scale's 256 colours.
TRgb Viridis(double t);

/// "#rrggbb".
std::string HexColour(TRgb colour);

/// The colour between `from` (weight 0) and `to` (weight 1), mixed per channel in sRGB.
TRgb Mix(TRgb from, TRgb to, double weight);

/// Relative luminance 0 … 1 (sRGB channels linearised, weighted as for the sRGB primaries).
double Luminance(TRgb colour);

}  // namespace kartlo
