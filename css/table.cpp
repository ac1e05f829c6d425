#include "css/table.h"

#include <utility>

#include "io.h"

namespace dazuzed::css {

namespace {

struct nameHex {
  std::string_view name, hex;
};

// Each replacement is the keyword's standard value, in the three-digit form where one exists.
constexpr nameHex colorNames[] = {
    {"aliceblue", "#f0f8ff"},
    {"antiquewhite", "#faebd7"},
    {"aquamarine", "#7fffd4"},
    {"black", "#000"},
    {"blanchedalmond", "#ffebcd"},
    {"blueviolet", "#8a2be2"},
    {"burlywood", "#deb887"},
    {"cadetblue", "#5f9ea0"},
    {"chartreuse", "#7fff00"},
    {"chocolate", "#d2691e"},
    {"cornflowerblue", "#6495ed"},
    {"cornsilk", "#fff8dc"},
    {"darkblue", "#00008b"},
    {"darkcyan", "#008b8b"},
    {"darkgoldenrod", "#b8860b"},
    {"darkgray", "#a9a9a9"},
    {"darkgreen", "#006400"},
    {"darkkhaki", "#bdb76b"},
    {"darkmagenta", "#8b008b"},
    {"darkolivegreen", "#556b2f"},
    {"darkorange", "#ff8c00"},
    {"darkorchid", "#9932cc"},
    {"darksalmon", "#e9967a"},
    {"darkseagreen", "#8fbc8f"},
    {"darkslateblue", "#483d8b"},
    {"darkslategray", "#2f4f4f"},
    {"darkturquoise", "#00ced1"},
    {"darkviolet", "#9400d3"},
    {"deeppink", "#ff1493"},
    {"deepskyblue", "#00bfff"},
    {"dodgerblue", "#1e90ff"},
    {"firebrick", "#b22222"},
    {"floralwhite", "#fffaf0"},
    {"forestgreen", "#228b22"},
    {"fuchsia", "#f0f"},
    {"gainsboro", "#dcdcdc"},
    {"ghostwhite", "#f8f8ff"},
    {"goldenrod", "#daa520"},
    {"greenyellow", "#adff2f"},
    {"honeydew", "#f0fff0"},
    {"indianred", "#cd5c5c"},
    {"lavender", "#e6e6fa"},
    {"lavenderblush", "#fff0f5"},
    {"lawngreen", "#7cfc00"},
    {"lemonchiffon", "#fffacd"},
    {"lightblue", "#add8e6"},
    {"lightcoral", "#f08080"},
    {"lightcyan", "#e0ffff"},
    {"lightgoldenrodyellow", "#fafad2"},
    {"lightgray", "#d3d3d3"},
    {"lightgreen", "#90ee90"},
    {"lightpink", "#ffb6c1"},
    {"lightsalmon", "#ffa07a"},
    {"lightseagreen", "#20b2aa"},
    {"lightskyblue", "#87cefa"},
    {"lightsteelblue", "#b0c4de"},
    {"lightyellow", "#ffffe0"},
    {"limegreen", "#32cd32"},
    {"magenta", "#f0f"},
    {"mediumaquamarine", "#66cdaa"},
    {"mediumblue", "#0000cd"},
    {"mediumorchid", "#ba55d3"},
    {"mediumpurple", "#9370db"},
    {"mediumseagreen", "#3cb371"},
    {"mediumslateblue", "#7b68ee"},
    {"mediumspringgreen", "#00fa9a"},
    {"mediumturquoise", "#48d1cc"},
    {"mediumvioletred", "#c71585"},
    {"midnightblue", "#191970"},
    {"mintcream", "#f5fffa"},
    {"mistyrose", "#ffe4e1"},
    {"moccasin", "#ffe4b5"},
    {"navajowhite", "#ffdead"},
    {"olivedrab", "#6b8e23"},
    {"orangered", "#ff4500"},
    {"palegoldenrod", "#eee8aa"},
    {"palegreen", "#98fb98"},
    {"paleturquoise", "#afeeee"},
    {"palevioletred", "#db7093"},
    {"papayawhip", "#ffefd5"},
    {"peachpuff", "#ffdab9"},
    {"powderblue", "#b0e0e6"},
    {"rosybrown", "#bc8f8f"},
    {"royalblue", "#4169e1"},
    {"saddlebrown", "#8b4513"},
    {"sandybrown", "#f4a460"},
    {"seagreen", "#2e8b57"},
    {"seashell", "#fff5ee"},
    {"slateblue", "#6a5acd"},
    {"slategray", "#708090"},
    {"springgreen", "#00ff7f"},
    {"steelblue", "#4682b4"},
    {"turquoise", "#40e0d0"},
    {"white", "#fff"},
    {"whitesmoke", "#f5f5f5"},
    {"yellow", "#ff0"},
    {"yellowgreen", "#9acd32"},
};

// Keys are looked up as written, so "#f00" needs its own entry besides "#ff0000"; no other
// three-digit colour has a shorter name.
constexpr std::pair<std::string_view, std::string_view> hexNames[] = {
    {"#000080", "navy"},   {"#008000", "green"},  {"#008080", "teal"},   {"#4b0082", "indigo"},
    {"#800000", "maroon"}, {"#800080", "purple"}, {"#ff0000", "red"},    {"#f00", "red"},
    {"#808000", "olive"},  {"#808080", "gray"},   {"#a0522d", "sienna"}, {"#a52a2a", "brown"},
    {"#c0c0c0", "silver"}, {"#cd853f", "peru"},   {"#d2b48c", "tan"},    {"#fa8072", "salmon"},
    {"#da70d6", "orchid"}, {"#dda0dd", "plum"},   {"#ee82ee", "violet"}, {"#f0e68c", "khaki"},
    {"#f0ffff", "azure"},  {"#f5deb3", "wheat"},  {"#f5f5dc", "beige"},  {"#fffafa", "snow"},
    {"#faf0e6", "linen"},  {"#ff6347", "tomato"}, {"#ff7f50", "coral"},  {"#ffa500", "orange"},
    {"#ffc0cb", "pink"},   {"#ffd700", "gold"},   {"#ffe4c4", "bisque"}, {"#fffff0", "ivory"},
};

}  // namespace

const std::unordered_map<parse::css::Hash, std::string_view> ShortenColorName = [] {
  std::unordered_map<parse::css::Hash, std::string_view> m;
  for (const nameHex& e : colorNames) m.emplace(parse::css::ToHash(AsBytes(e.name)), e.hex);
  return m;
}();

const std::unordered_map<std::string_view, std::string_view> ShortenColorHex = [] {
  std::unordered_map<std::string_view, std::string_view> m;
  for (const auto& [hex, name] : hexNames) m.emplace(hex, name);
  return m;
}();

std::string_view ShortestColor(uint8_t r, uint8_t g, uint8_t b, std::array<char, 7>& buf) {
  static constexpr char digits[] = "0123456789abcdef";
  buf[0] = '#';
  const uint8_t c[3] = {r, g, b};
  bool repeats = true;
  for (int i = 0; i < 3; i++) {
    buf[1 + 2 * i] = digits[c[i] >> 4];
    buf[2 + 2 * i] = digits[c[i] & 15];
    repeats = repeats && (c[i] >> 4) == (c[i] & 15);
  }
  const std::string_view hex(buf.data(), 7);
  if (auto it = ShortenColorHex.find(hex); it != ShortenColorHex.end()) return it->second;
  if (!repeats) return hex;
  buf[2] = buf[3];
  buf[3] = buf[5];
  return {buf.data(), 4};
}

}  // namespace dazuzed::css
