#pragma once
// The colour tables of the CSS minifier (the SVG minifier reads them too), and the shortest text
// of a computed colour. The tables are built once before main and only read afterwards, so any
// number of concurrent minifications may share them.

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "parse/css/hash.h"

namespace dazuzed {

// The tolerance for alpha values: an alpha this close to 1 is opaque, this close to 0 is clear.
inline constexpr double Epsilon = 0.00001;

}  // namespace dazuzed

namespace dazuzed::css {

// Colour keyword (its keyword identifier) to the hexadecimal text that is strictly shorter than
// the keyword ("white" to "#fff"). Keywords whose hexadecimal form is not shorter are absent.
extern const std::unordered_map<parse::css::Hash, std::string_view> ShortenColorName;

// Lower-case hexadecimal colour text to a colour name shorter than it ("#ff0000" to "red").
extern const std::unordered_map<std::string_view, std::string_view> ShortenColorHex;

// The shortest text for the colour r, g, b: a name from ShortenColorHex, else "#abc" when each
// component's two hex digits repeat, else "#aabbcd". The result points into buf or into the
// static table, so it lives as long as buf does.
std::string_view ShortestColor(uint8_t r, uint8_t g, uint8_t b, std::array<char, 7>& buf);

}  // namespace dazuzed::css
