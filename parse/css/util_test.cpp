#include "parse/css/util.h"

#include <gtest/gtest.h>

namespace dazuzed::parse::css {
namespace {

TEST(CSSHSL2RGB, PrimaryAndGreyColours) {
  struct Case {
    double h, s, l;
    double r, g, b;
  };
  const Case cases[] = {
      {0, 1, 0.5, 1, 0, 0},             // red
      {1.0 / 3, 1, 0.5, 0, 1, 0},       // green
      {2.0 / 3, 1, 0.5, 0, 0, 1},       // blue
      {1.0 / 6, 1, 0.5, 1, 1, 0},       // yellow: both ramps meet
      {0.5, 1, 0.25, 0, 0.5, 0.5},      // teal-ish, dark branch
      {0, 0, 0.5, 0.5, 0.5, 0.5},       // no saturation gives grey whatever the hue
      {0.7, 0, 1, 1, 1, 1},             // white
      {0.2, 1, 0, 0, 0, 0},             // black
      {1.0 / 3, 1, 0.75, 0.5, 1, 0.5},  // light branch: m2 = l + s - l*s
  };
  for (const Case& c : cases) {
    RGB got = HSL2RGB(c.h, c.s, c.l);
    EXPECT_NEAR(got.r, c.r, 1e-9) << c.h << "," << c.s << "," << c.l;
    EXPECT_NEAR(got.g, c.g, 1e-9) << c.h << "," << c.s << "," << c.l;
    EXPECT_NEAR(got.b, c.b, 1e-9) << c.h << "," << c.s << "," << c.l;
  }
}

// The hue ramp wraps: h + 1/3 past 1 and h - 1/3 below 0 land back in [0, 1].
TEST(CSSHSL2RGB, HueWraps) {
  RGB a = HSL2RGB(0.9, 1, 0.5);  // a magenta-red: red full, blue partial
  EXPECT_NEAR(a.r, 1, 1e-9);
  EXPECT_NEAR(a.g, 0, 1e-9);
  EXPECT_NEAR(a.b, 0.6, 1e-9);
  RGB b = HSL2RGB(0.1, 1, 0.5);  // orange: green partial
  EXPECT_NEAR(b.r, 1, 1e-9);
  EXPECT_NEAR(b.g, 0.6, 1e-9);
  EXPECT_NEAR(b.b, 0, 1e-9);
}

}  // namespace
}  // namespace dazuzed::parse::css
