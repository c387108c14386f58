#include "Pictures/Viridis.h"

#include <gtest/gtest.h>

#include <limits>

namespace kartlo {
namespace {

TEST(Viridis, RunsFromDarkPurpleThroughTealToYellow) {
  struct Case {
    double t;
    const char* colour;
  };
  const Case cases[] = {
      {0.0, "#440154"},  {1.0, "#fde725"},  {0.5, "#21918c"},
      {-3.0, "#440154"}, {7.0, "#fde725"},  {std::numeric_limits<double>::quiet_NaN(), "#440154"},
      {0.999, "#fde725"}, {0.25, "#3b528b"}, {0.75, "#5ec962"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(HexColour(Viridis(c.t)), c.colour);
  }
}

TEST(Viridis, GetsLighterAllTheWay) {
  // What makes the scale readable: a larger value is a lighter colour. (Its 8-bit colours
  // dip by a few thousandths of luminance here and there, which no eye sees.)
  double previous = -1;
  for (int k = 0; k < 256; ++k) {
    const double luminance = Luminance(Viridis((k + 0.5) / 256));
    EXPECT_GT(luminance, previous - 0.001) << k;
    if (k % 8 == 7) {
      EXPECT_GT(luminance, Luminance(Viridis((k - 7 + 0.5) / 256))) << k;
    }
    previous = luminance;
  }
}

TEST(Viridis, MixesChannelByChannel) {
  const TRgb white{255, 255, 255};
  const TRgb orange{0xe6, 0x9f, 0x00};
  EXPECT_EQ(Mix(white, orange, 1.0), orange);
  EXPECT_EQ(Mix(white, orange, 0.0), white);
  EXPECT_EQ(HexColour(Mix(white, orange, 0.5)), "#f3cf80");
  EXPECT_EQ(Mix(white, orange, 2.0), orange);
}

}  // namespace
}  // namespace kartlo
