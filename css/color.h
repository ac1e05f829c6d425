#pragma once
// Shorter forms of CSS colours, written over the token's own bytes where they fit: colour
// names, hexadecimal colours and the colour functions rgb(), rgba(), hsl() and hsla(). The
// tables behind them are css/table.h's.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "css/table.h"
#include "css/value.h"
#include "parse/css/hash.h"
#include "parse/css/lexer.h"

namespace dazuzed::css {

// An identifier that names a colour becomes its shorter hexadecimal form ("white" to "#fff").
// Inline: it runs on every identifier of a value, and most are skipped by their length.
inline void ShortenColorKeyword(parse::css::Token& t) {
  // Colour names run from "black" to "lightgoldenrodyellow".
  if (t.Data.size() < 5 || t.Data.size() > 20) return;
  const parse::css::Hash h = parse::css::ToHash(t.Data);
  if (h == parse::css::Hash{}) return;
  if (auto it = ShortenColorName.find(h); it != ShortenColorName.end()) {
    t.Data = Overwrite(t.Data, it->second);
    t.TokenType = parse::css::TokenType::Hash;
  }
}

// A Hash token read as a colour: lower case, then a shorter name ("#f00" to "red") or the
// three-digit form ("#aabbcc" to "#abc").
void ShortenHexColor(parse::css::Token& t);

// What a colour function comes to. With text, the call is written as that one token (a Hash
// when it starts with "#", else an Ident); without, its first end tokens are written, which may
// have been shortened in place ("rgba(1,2,3,1)" to "rgb(1,2,3)").
struct ColorFunction {
  std::string_view text;  // in buf or in the colour tables
  size_t end;
};

namespace detail {
// ShortenColorFunction for a call whose arguments are plain numbers and percentages.
ColorFunction shortenColorCall(std::span<parse::css::Token> vals, size_t n, std::array<char, 7>& buf);
}  // namespace detail

// The function call vals[0, n) (its name, arguments and ")") as a shorter colour, where it is
// rgb(), rgba(), hsl() or hsla() of plain numbers and percentages. The test for such arguments
// is inline: most calls are of other functions, or take other arguments.
inline ColorFunction ShortenColorFunction(std::span<parse::css::Token> vals, size_t n,
                                          std::array<char, 7>& buf) {
  using parse::css::TokenType;
  bool plain = n >= 3 && n % 2 == 1 && vals[n - 1].TokenType == TokenType::RightParenthesis;
  for (size_t i = 1; plain && i + 1 < n; i++) {
    const TokenType k = vals[i].TokenType;
    plain =
        i % 2 == 1 ? k == TokenType::Number || k == TokenType::Percentage : k == TokenType::Comma;
  }
  if (!plain) return {{}, n};
  return detail::shortenColorCall(vals, n, buf);
}

}  // namespace dazuzed::css
