#pragma once
// Shorter forms of single CSS values, written over the token's own bytes: numbers, lengths and
// other dimensions, percentages, strings with line continuations. Used by the CSS minifier for
// every value token (and open to other minifiers that write CSS values).

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "common.h"
#include "parse/bytes.h"
#include "parse/css/lexer.h"

namespace dazuzed::css {

// Copies a shorter replacement over the start of a token's own bytes.
inline std::span<uint8_t> Overwrite(std::span<uint8_t> data, std::string_view with) {
  std::memcpy(data.data(), with.data(), with.size());
  return data.first(with.size());
}

// Number of the core, with a fast path for the commonest case: an integer of at most three
// digits without leading zeros ("0", "12", "100") is already in its shortest form.
inline std::span<uint8_t> ShortNumber(std::span<uint8_t> num, int prec) {
  using parse::IsDigit;
  const size_t n = num.size();
  if (n >= 1 && n <= 3 && num[0] != '0' && IsDigit(num[0]) && (n < 2 || IsDigit(num[1])) &&
      (n < 3 || IsDigit(num[2])))
    return num;
  if (n == 1 && num[0] == '0') return num;
  return Number(num, prec);
}

// Reads the whole of b as a 32-bit float; false when b is not one number or not finite.
bool ReadFloat(std::span<const uint8_t> b, float& out);

// Math functions take their arguments as typed values: "calc(0px + 1em)" is valid, "calc(0 +
// 1em)" is not, so zero lengths inside them keep their unit. fn is a Function token's text.
inline bool IsMathFunction(std::span<const uint8_t> fn) {
  std::string_view s = AsString(fn);
  if (!s.empty() && s.back() == '(') s.remove_suffix(1);
  if (s.size() > 1 && s[0] == '-') {  // vendor prefix, "-webkit-calc("
    size_t dash = s.find('-', 1);
    if (dash != std::string_view::npos) s.remove_prefix(dash + 1);
  }
  if (s.size() < 3 || s.size() > 5) return false;
  char buf[5];
  for (size_t i = 0; i < s.size(); i++)
    buf[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
  std::string_view l(buf, s.size());
  return l == "calc" || l == "min" || l == "max" || l == "clamp";
}


// A Percentage token's shortest form; "0%" becomes "0" only where zeroUnitless says a unitless
// zero means the same.
void ShortenPercentage(parse::css::Token& t, int prec, bool zeroUnitless);

// A Dimension token's shortest form, its unit in lower case; a zero loses its unit where that
// keeps its meaning (not inside a math function, and not for times, frequencies, resolutions,
// flexible lengths or units with other bytes than letters).
void ShortenDimension(parse::css::Token& t, int prec, bool inMath);

// Drops the line continuations ("\" and a newline) of a String token, which stand for nothing.
void DropLineContinuations(parse::css::Token& t);

}  // namespace dazuzed::css
