/*
 * Rewrites a declaration's value tokens to shorter text, working in the bytes they already view,
 * so each replacement has to fit in the text it replaces. ShortenFontToken and ShortenLoneValue
 * edit one token, changing TokenType when the kind of value changes. ShortenBoxSides edits nothing
 * and returns a shorter length, while ShortenAlphaFilter narrows the caller's span and count
 * through its references.
 */
#include "css/property.h"

#include <cstring>
#include <string_view>

#include "css/value.h"
#include "parse/css/lexer.h"
#include "parse/util.h"

namespace dazuzed::css {

using parse::css::Hash;
using parse::css::Token;
using parse::css::TokenType;

namespace {

// Generic font families and CSS-wide keywords: quoted, they name a font; bare, they mean the
// keyword, so such a family name keeps its quotes.
bool isFontKeyword(std::span<const uint8_t> part) {
  switch (parse::css::ToHash(part)) {
    case Hash::Cursive:
    case Hash::Default:
    case Hash::Fantasy:
    case Hash::Inherit:
    case Hash::Initial:
    case Hash::Monospace:
    case Hash::SansSerif:
    case Hash::Serif:
      return true;
    default:
      break;
  }
  // Compared as text once the hash switch has found nothing; the caller has already lowered the
  // part to match these spellings.
  for (std::string_view k : {"unset", "revert", "revert-layer", "system-ui", "emoji", "math",
                             "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"})
    if (parse::Equal(part, k)) return true;
  return false;
}

}  // namespace

void ShortenFontToken(Hash prop, Token& t) {
  switch (prop) {
    case Hash::FontWeight:
      if (t.TokenType == TokenType::Ident && parse::Equal(t.Data, "normal")) {
        t.Data = Overwrite(t.Data, "400");
        t.TokenType = TokenType::Number;
        break;
      }
      // font-weight shares the "bold" case below. Under font, "normal" stays, since there it can
      // also mean the style or the variant.
      [[fallthrough]];
    case Hash::Font:
      if (t.TokenType == TokenType::Ident && parse::Equal(t.Data, "bold")) {
        t.Data = Overwrite(t.Data, "700");
        t.TokenType = TokenType::Number;
        break;
      }
      if (prop == Hash::FontWeight) break;
      [[fallthrough]];
    case Hash::FontFamily:
      if (t.TokenType == TokenType::String && t.Data.size() > 2) {
        // Family names match case-insensitively; unquoted they must be identifiers.
        parse::ToLower(t.Data);
        std::span<uint8_t> content = t.Data.subspan(1, t.Data.size() - 2);
        bool bare = true;
        size_t start = 0;
        // Runs one step past the end so the last word is tested too: "open sans" yields "open" at
        // j = 4 and "sans" at j = 9. One failing word keeps the whole name quoted, as does a
        // doubled space, which gives an empty part.
        for (size_t j = 0; j <= content.size() && bare; j++) {
          if (j == content.size() || content[j] == ' ') {
            std::span<uint8_t> part = content.subspan(start, j - start);
            bare = !part.empty() && !isFontKeyword(part) && parse::css::IsIdent(part);
            start = j + 1;
          }
        }
        if (bare) {
          t.Data = content;
          t.TokenType = TokenType::Ident;  // so that what follows keeps apart from it
        }
      }
      break;
    default:
      break;
  }
}

void ShortenLoneValue(Hash prop, std::span<const uint8_t> name, Token& t) {
  switch (prop) {
    case Hash::Background:
      if (parse::Equal(t.Data, "none")) t.Data = Overwrite(t.Data, "0 0");
      break;
    case Hash::Border:
    case Hash::BorderBottom:
    case Hash::BorderLeft:
    case Hash::BorderRight:
    case Hash::BorderTop:
    case Hash::Outline:
      // Only a lone "none": next to a width, "0" would be a second width ("1px none").
      if (parse::Equal(t.Data, "none")) {
        t.Data = Overwrite(t.Data, "0");
        t.TokenType = TokenType::Number;
      }
      break;
    default:
      break;
  }
  static constexpr std::string_view alphaPrefix =
      "progid:DXImageTransform.Microsoft.Alpha(Opacity=";
  if (t.TokenType == TokenType::String && parse::Equal(name, "-ms-filter") &&
      t.Data.size() >= 1 + alphaPrefix.size() &&
      parse::Equal(t.Data.subspan(1, alphaPrefix.size()), alphaPrefix)) {
    static constexpr std::string_view alpha = "alpha(opacity=";
    // Counts what follows the prefix, closing quote included. With Opacity=50 the string has 53
    // bytes and the prefix 48, so rest is 4 and the new size 1 + 14 + 4 = 19. A long rest can
    // overlap its target, hence memmove.
    const size_t rest = t.Data.size() - 1 - alphaPrefix.size();
    std::memcpy(t.Data.data() + 1, alpha.data(), alpha.size());
    std::memmove(t.Data.data() + 1 + alpha.size(), t.Data.data() + 1 + alphaPrefix.size(), rest);
    t.Data = t.Data.first(1 + alpha.size() + rest);
  }
}

size_t ShortenBoxSides(std::span<const Token> vals, size_t n) {
  // Four values with single spaces between them make at most seven tokens.
  if (n > 7) return n;
  // Where the values are, with a space between them or none ("0p.0p" is two values, written
  // "0 0"): up to four numbers, percentages or dimensions and nothing else.
  size_t at[4];
  size_t count = 0;
  for (size_t j = 0; j < n; j++) {
    const TokenType k = vals[j].TokenType;
    if (k == TokenType::Whitespace) continue;
    if (count == 4 ||
        (k != TokenType::Number && k != TokenType::Percentage && k != TokenType::Dimension))
      return n;
    at[count++] = j;
  }
  if (count < 2) return n;
  // Compares spelling, not amount: "0" and "0px" differ.
  auto eq = [&](size_t a, size_t b) { return parse::Equal(vals[at[a]].Data, vals[at[b]].Data); };
  size_t keep = count;
  if (count == 2) {
    if (eq(0, 1)) keep = 1;
  } else if (count == 3) {
    if (eq(0, 1) && eq(1, 2))
      keep = 1;
    else if (eq(0, 2))
      keep = 2;
  } else if (count == 4) {
    // Sides run top, right, bottom, left. Left may go if it equals right, and bottom only if left
    // goes too and it equals top.
    if (eq(0, 1) && eq(1, 2) && eq(2, 3))
      keep = 1;
    else if (eq(0, 2) && eq(1, 3))
      keep = 2;
    else if (eq(1, 3))
      keep = 3;
  }
  // Cuts right after the last kept value. For "1px 2px 1px 2px", at holds 0, 2, 4, 6 and keep is
  // 2, so 3 tokens remain.
  return keep == count ? n : at[keep - 1] + 1;
}

void ShortenAlphaFilter(std::span<Token>& vals, size_t& n) {
  if (n != 11) return;
  auto is = [&](size_t j, std::string_view s) { return parse::Equal(vals[j].Data, s); };
  auto starts = [&](size_t j, uint8_t c) {
    return !vals[j].Data.empty() && vals[j].Data[0] == c;
  };
  // Token 9, the opacity value, is the only one left unchecked.
  if (vals[0].TokenType == TokenType::Ident && is(0, "progid") &&
      vals[1].TokenType == TokenType::Colon && is(2, "DXImageTransform") && starts(3, '.') &&
      is(4, "Microsoft") && starts(5, '.') && is(6, "Alpha(") &&
      parse::EqualFold(vals[7].Data, "opacity") && starts(8, '=') && starts(10, ')')) {
    parse::ToLower(vals[7].Data);  // only once it is taken: a filter that is not stays as written
    // Skips the six tokens before "Alpha(", leaving five: the function, opacity, "=", the value
    // and ")".
    vals = vals.subspan(6);
    n -= 6;
    vals[0].Data[0] = 'a';
    vals[0].TokenType = TokenType::Function;
  }
}

}  // namespace dazuzed::css
