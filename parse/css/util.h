#pragma once
// Colour-space helpers for CSS values, on plain doubles: no tokens, no allocation.

namespace dazuzed::parse::css {

struct RGB {
  double r, g, b;
};

// Converts hue, saturation and lightness, each in [0, 1], to red, green and blue in [0, 1], by
// the algorithm of CSS Color Level 3 (section 4.2.4).
RGB HSL2RGB(double h, double s, double l);

}  // namespace dazuzed::parse::css
