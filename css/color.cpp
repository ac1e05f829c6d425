/*
 * Rewrites colour tokens in place and computes the colour that a plain rgb() or hsl() call stands
 * for. A call passes through two stages: a fourth argument is first resolved to opaque,
 * transparent or neither, then three components become bytes for ShortestColor. Whatever cannot be
 * converted is left for the caller to write from its tokens.
 */
#include "css/color.h"

#include <climits>
#include <cmath>

#include "css/value.h"
#include "parse/css/util.h"
#include "parse/util.h"
#include "strconv/int.h"

namespace dazuzed::css {

using parse::css::Hash;
using parse::css::Token;
using parse::css::TokenType;

void ShortenHexColor(Token& t) {
  std::span<uint8_t>& data = t.Data;
  // Comes first because the pair test below compares bytes: "#FfAa00" shortens to "#fa0" only once
  // the case agrees.
  parse::ToLower(data);
  if (auto it = ShortenColorHex.find(AsString(data)); it != ShortenColorHex.end()) {
    data = Overwrite(data, it->second);
    t.TokenType = TokenType::Ident;
    return;
  }
  if (data.size() == 7 && data[1] == data[2] && data[3] == data[4] && data[5] == data[6] &&
      parse::IsHexDigit(data[1]) && parse::IsHexDigit(data[3]) && parse::IsHexDigit(data[5])) {
    // Moves left to right, so data[3] is read before it is overwritten; data[1] already holds its
    // digit.
    data[2] = data[3];
    data[3] = data[5];
    data = data.first(4);
  }
}

// Relies on the caller's check that arguments sit at odd indexes with commas between them, so n is
// twice the argument count plus one.
ColorFunction detail::shortenColorCall(std::span<Token> vals, size_t n, std::array<char, 7>& buf) {
  size_t end = n;  // tokens written when the function is not converted
  {
    std::span<uint8_t> fn = vals[0].Data.first(vals[0].Data.size() - 1);
    Hash h = parse::css::ToHash(fn);
    size_t args = n / 2;
    bool convert = true;
    if ((h == Hash::Rgba || h == Hash::Hsla) && args == 4) {
      float alpha;
      convert = vals[7].TokenType == TokenType::Number && ReadFloat(vals[7].Data, alpha);
      if (convert && alpha - 1 > -Epsilon) {
        // An opaque call loses its alpha even if conversion fails later: the third comma becomes
        // the closing parenthesis, leaving 7 of the 9 tokens.
        vals[0].Data[3] = '(';
        vals[0].Data = vals[0].Data.first(4);
        vals[6].Data[0] = ')';
        end = 7;
        args = 3;
        h = h == Hash::Rgba ? Hash::Rgb : Hash::Hsl;
      } else if (convert && alpha < Epsilon) {
        return {"transparent", n};
      } else {
        convert = false;
      }
    }
    uint8_t c[3];
    if (convert && h == Hash::Rgb && args == 3) {
      for (int j = 0; j < 3 && convert; j++) {
        const Token& a = vals[1 + 2 * j];
        if (a.TokenType == TokenType::Number) {
          strconv::IntResult v = strconv::ParseInt(a.Data);
          // The whole token must be an integer: "1.5" stops the conversion, while 300 is clamped
          // to 255.
          convert = v.n == a.Data.size() && v.value >= INT32_MIN && v.value <= INT32_MAX;
          c[j] = static_cast<uint8_t>(v.value < 0 ? 0 : v.value > 255 ? 255 : v.value);
        } else {
          float x = 0;
          convert = ReadFloat(a.Data.first(a.Data.size() - 1), x);
          x = x < 0 ? 0 : x > 100 ? 100 : x;
          // Adding 0.5 rounds to nearest: 50% gives 127.5, then 128.
          c[j] = static_cast<uint8_t>(x / 100 * 255 + 0.5);
        }
      }
    } else if (convert && h == Hash::Hsl && args == 3 && vals[1].TokenType == TokenType::Number &&
               vals[3].TokenType == TokenType::Percentage &&
               vals[5].TokenType == TokenType::Percentage) {
      float hue, s, l;
      convert = ReadFloat(vals[1].Data, hue) &&
                ReadFloat(vals[3].Data.first(vals[3].Data.size() - 1), s) &&
                ReadFloat(vals[5].Data.first(vals[5].Data.size() - 1), l);
      if (convert) {
        s = s < 0 ? 0 : s > 100 ? 100 : s;
        l = l < 0 ? 0 : l > 100 ? 100 : l;
        double hh = std::fmod(static_cast<double>(hue), 360.0);
        // fmod keeps the sign of the hue, so -120 becomes 240.
        if (hh < 0) hh += 360.0;
        const parse::css::RGB rgb = parse::css::HSL2RGB(hh / 360.0, s / 100.0, l / 100.0);
        const double x[3] = {rgb.r, rgb.g, rgb.b};
        for (int j = 0; j < 3; j++) {
          const double v = 255.0 * x[j] + 0.5;
          c[j] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    } else {
      convert = false;
    }
    if (convert) {
      return {ShortestColor(c[0], c[1], c[2], buf), n};
    }
  }
  return {{}, end};
}

}  // namespace dazuzed::css
