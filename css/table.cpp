/*
 * Turns colours into their shortest CSS text, through two constant maps that run in opposite
 * directions: keyword to hexadecimal, and hexadecimal to name. The literal arrays only feed the
 * ConstMap constructors at compile time; lookups go to the maps. ShortestColor starts from numeric
 * components instead, spells them as six digits and consults the hexadecimal map before trying the
 * three-digit form. The maps are never written after that, so the caller's buffer is the only
 * memory that changes.
 */
#include "css/table.h"

#include <utility>

namespace dazuzed::css {

namespace {

using parse::css::Hash;

// Each replacement is the keyword's standard value, in the three-digit form where one exists.
constexpr ColorNameMap::value_type colorNames[] = {
    {Hash::Aliceblue, "#f0f8ff"},
    {Hash::Antiquewhite, "#faebd7"},
    {Hash::Aquamarine, "#7fffd4"},
    {Hash::Black, "#000"},
    {Hash::Blanchedalmond, "#ffebcd"},
    {Hash::Blueviolet, "#8a2be2"},
    {Hash::Burlywood, "#deb887"},
    {Hash::Cadetblue, "#5f9ea0"},
    {Hash::Chartreuse, "#7fff00"},
    {Hash::Chocolate, "#d2691e"},
    {Hash::Cornflowerblue, "#6495ed"},
    {Hash::Cornsilk, "#fff8dc"},
    {Hash::Darkblue, "#00008b"},
    {Hash::Darkcyan, "#008b8b"},
    {Hash::Darkgoldenrod, "#b8860b"},
    {Hash::Darkgray, "#a9a9a9"},
    {Hash::Darkgreen, "#006400"},
    {Hash::Darkkhaki, "#bdb76b"},
    {Hash::Darkmagenta, "#8b008b"},
    {Hash::Darkolivegreen, "#556b2f"},
    {Hash::Darkorange, "#ff8c00"},
    {Hash::Darkorchid, "#9932cc"},
    {Hash::Darksalmon, "#e9967a"},
    {Hash::Darkseagreen, "#8fbc8f"},
    {Hash::Darkslateblue, "#483d8b"},
    {Hash::Darkslategray, "#2f4f4f"},
    {Hash::Darkturquoise, "#00ced1"},
    {Hash::Darkviolet, "#9400d3"},
    {Hash::Deeppink, "#ff1493"},
    {Hash::Deepskyblue, "#00bfff"},
    {Hash::Dodgerblue, "#1e90ff"},
    {Hash::Firebrick, "#b22222"},
    {Hash::Floralwhite, "#fffaf0"},
    {Hash::Forestgreen, "#228b22"},
    {Hash::Fuchsia, "#f0f"},
    {Hash::Gainsboro, "#dcdcdc"},
    {Hash::Ghostwhite, "#f8f8ff"},
    {Hash::Goldenrod, "#daa520"},
    {Hash::Greenyellow, "#adff2f"},
    {Hash::Honeydew, "#f0fff0"},
    {Hash::Indianred, "#cd5c5c"},
    {Hash::Lavender, "#e6e6fa"},
    {Hash::Lavenderblush, "#fff0f5"},
    {Hash::Lawngreen, "#7cfc00"},
    {Hash::Lemonchiffon, "#fffacd"},
    {Hash::Lightblue, "#add8e6"},
    {Hash::Lightcoral, "#f08080"},
    {Hash::Lightcyan, "#e0ffff"},
    {Hash::Lightgoldenrodyellow, "#fafad2"},
    {Hash::Lightgray, "#d3d3d3"},
    {Hash::Lightgreen, "#90ee90"},
    {Hash::Lightpink, "#ffb6c1"},
    {Hash::Lightsalmon, "#ffa07a"},
    {Hash::Lightseagreen, "#20b2aa"},
    {Hash::Lightskyblue, "#87cefa"},
    {Hash::Lightsteelblue, "#b0c4de"},
    {Hash::Lightyellow, "#ffffe0"},
    {Hash::Limegreen, "#32cd32"},
    {Hash::Magenta, "#f0f"},
    {Hash::Mediumaquamarine, "#66cdaa"},
    {Hash::Mediumblue, "#0000cd"},
    {Hash::Mediumorchid, "#ba55d3"},
    {Hash::Mediumpurple, "#9370db"},
    {Hash::Mediumseagreen, "#3cb371"},
    {Hash::Mediumslateblue, "#7b68ee"},
    {Hash::Mediumspringgreen, "#00fa9a"},
    {Hash::Mediumturquoise, "#48d1cc"},
    {Hash::Mediumvioletred, "#c71585"},
    {Hash::Midnightblue, "#191970"},
    {Hash::Mintcream, "#f5fffa"},
    {Hash::Mistyrose, "#ffe4e1"},
    {Hash::Moccasin, "#ffe4b5"},
    {Hash::Navajowhite, "#ffdead"},
    {Hash::Olivedrab, "#6b8e23"},
    {Hash::Orangered, "#ff4500"},
    {Hash::Palegoldenrod, "#eee8aa"},
    {Hash::Palegreen, "#98fb98"},
    {Hash::Paleturquoise, "#afeeee"},
    {Hash::Palevioletred, "#db7093"},
    {Hash::Papayawhip, "#ffefd5"},
    {Hash::Peachpuff, "#ffdab9"},
    {Hash::Powderblue, "#b0e0e6"},
    {Hash::Rosybrown, "#bc8f8f"},
    {Hash::Royalblue, "#4169e1"},
    {Hash::Saddlebrown, "#8b4513"},
    {Hash::Sandybrown, "#f4a460"},
    {Hash::Seagreen, "#2e8b57"},
    {Hash::Seashell, "#fff5ee"},
    {Hash::Slateblue, "#6a5acd"},
    {Hash::Slategray, "#708090"},
    {Hash::Springgreen, "#00ff7f"},
    {Hash::Steelblue, "#4682b4"},
    {Hash::Turquoise, "#40e0d0"},
    {Hash::White, "#fff"},
    {Hash::Whitesmoke, "#f5f5f5"},
    {Hash::Yellow, "#ff0"},
    {Hash::Yellowgreen, "#9acd32"},
};

// Keys are looked up as written, so "#f00" needs its own entry besides "#ff0000"; no other
// three-digit colour has a shorter name.
constexpr ColorHexMap::value_type hexNames[] = {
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

constinit const ColorNameMap ShortenColorName(colorNames);
constinit const ColorHexMap ShortenColorHex(hexNames);

// Builds the text in buf even when a name is returned in the end. A later call with the same buf
// overwrites an earlier result that points into it.
std::string_view ShortestColor(uint8_t r, uint8_t g, uint8_t b, std::array<char, 7>& buf) {
  // Lower case is required: the keys of ShortenColorHex are spelled that way and are matched
  // exactly.
  static constexpr char digits[] = "0123456789abcdef";
  buf[0] = '#';
  const uint8_t c[3] = {r, g, b};
  bool repeats = true;
  for (int i = 0; i < 3; i++) {
    // The high four bits give the first digit and the low four the second, so 0xa5 becomes 'a'
    // then '5'.
    buf[1 + 2 * i] = digits[c[i] >> 4];
    buf[2 + 2 * i] = digits[c[i] & 15];
    // Stays true only while both digits of each component so far are equal, as in 0x33; one
    // component such as 0x34 rules out the three-digit form.
    repeats = repeats && (c[i] >> 4) == (c[i] & 15);
  }
  const std::string_view hex(buf.data(), 7);
  // Looked up in the six-digit form, before buf is shortened: 255, 0, 0 gives "#ff0000" and so
  // "red", one character less than "#f00". The name lies in static storage and does not depend on
  // buf.
  if (auto it = ShortenColorHex.find(hex); it != ShortenColorHex.end()) return it->second;
  if (!repeats) return hex;
  // Keeps one digit of each pair; buf[1] is already in place. The order matters, as buf[3] must be
  // read before it is overwritten: "#336699" takes '6' from buf[3], then '9' from buf[5], and
  // becomes "#369".
  buf[2] = buf[3];
  buf[3] = buf[5];
  // Only the first four characters count now; the rest of buf still holds old digits, and there is
  // no terminating null.
  return {buf.data(), 4};
}

}  // namespace dazuzed::css
