#pragma once
// What the CSS minifier does for particular properties, a function per group of properties:
// the keywords of font and font-weight, quoted family names, a lone "none" of background and
// border, repeated box sides, and the old IE alpha filters. Each works on a declaration's value
// tokens (whitespace and comments already dropped by the parser) over their own bytes.

#include <cstddef>
#include <span>

#include "parse/css/hash.h"
#include "parse/css/lexer.h"

namespace dazuzed::css {

// font-weight, font and font-family, for one value token: "normal" (font-weight) and "bold" as
// numbers, family names without their quotes where they read the same bare.
void ShortenFontToken(parse::css::Hash prop, parse::css::Token& t);

inline bool IsFontProperty(parse::css::Hash prop) {
  return prop == parse::css::Hash::FontWeight || prop == parse::css::Hash::Font ||
         prop == parse::css::Hash::FontFamily;
}

// A value of one token: "none" as "0 0" for background and "0" for border and outline, and the
// "-ms-filter" alpha filter in its short spelling.
void ShortenLoneValue(parse::css::Hash prop, std::span<const uint8_t> name, parse::css::Token& t);

// margin, padding and border-width: the number of tokens of vals[0, n) that say the same
// ("1px 2px 1px 2px" is "1px 2px").
size_t ShortenBoxSides(std::span<const parse::css::Token> vals, size_t n);

inline bool IsBoxSidesProperty(parse::css::Hash prop) {
  return prop == parse::css::Hash::Margin || prop == parse::css::Hash::Padding ||
         prop == parse::css::Hash::BorderWidth;
}

// filter: "progid:DXImageTransform.Microsoft.Alpha(Opacity=x)" as "alpha(opacity=x)"; vals and
// n are narrowed to the tokens to write.
void ShortenAlphaFilter(std::span<parse::css::Token>& vals, size_t& n);

}  // namespace dazuzed::css
