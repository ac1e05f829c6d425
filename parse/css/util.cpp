/*
 * Gets red, green and blue by sampling one piecewise linear hue ramp three times, a third of a
 * turn apart.
 */
#include "parse/css/util.h"

namespace dazuzed::parse::css {

namespace {

double hueToRGB(double m1, double m2, double h) {
  // One wrap is enough: a hue in [0, 1] arrives here between -1/3 and 4/3.
  if (h < 0.0) h += 1.0;
  if (h > 1.0) h -= 1.0;
  if (h * 6.0 < 1.0) return m1 + (m2 - m1) * h * 6.0;
  if (h * 2.0 < 1.0) return m2;
  if (h * 3.0 < 2.0) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
  return m1;
}

}  // namespace

RGB HSL2RGB(double h, double s, double l) {
  const double m2 = l <= 0.5 ? l * (s + 1.0) : l + s - l * s;
  const double m1 = l * 2.0 - m2;
  return {hueToRGB(m1, m2, h + 1.0 / 3.0), hueToRGB(m1, m2, h), hueToRGB(m1, m2, h - 1.0 / 3.0)};
}

}  // namespace dazuzed::parse::css
