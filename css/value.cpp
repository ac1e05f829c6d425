#include "css/value.h"

#include <cmath>

#include "parse/common.h"
#include "parse/util.h"
#include "strconv/float.h"

namespace dazuzed::css {

using parse::css::Token;
using parse::css::TokenType;

namespace {

// Units whose zero keeps its unit: a unitless 0 is not a valid time, resolution or frequency.
constexpr std::string_view requiredDimension[] = {"s", "ms", "dpi", "dpcm", "dppx", "hz", "khz"};

bool isRequiredDimension(std::span<const uint8_t> unit) {
  for (std::string_view u : requiredDimension)
    if (parse::Equal(unit, u)) return true;
  return false;
}

// Whether "0" may stand for a zero of this unit. Besides the units above, "0fr" is a flexible
// grid track and "0" a fixed one, and a unit with an escape or other bytes is no real unit but
// usually a browser hack ("0\9"), which must stay as written.
bool zeroDropsUnit(std::span<const uint8_t> unit) {
  for (uint8_t c : unit)
    if (c < 'a' || c > 'z') return false;
  return !isRequiredDimension(unit) && !parse::Equal(unit, "fr");
}

}  // namespace

bool ReadFloat(std::span<const uint8_t> b, float& out) {
  if (b.empty()) return false;
  strconv::FloatResult f = strconv::ParseFloat(b);
  if (f.n != b.size()) return false;
  out = static_cast<float>(f.value);
  return std::isfinite(out);
}

void ShortenPercentage(Token& t, int prec, bool zeroUnitless) {
  std::span<uint8_t>& data = t.Data;
  std::span<uint8_t> num = ShortNumber(data.first(data.size() - 1), prec);
  if (zeroUnitless && parse::Equal(num, "0")) {
    data = num;
    t.TokenType = TokenType::Number;  // what it reads as now, as when it is minified again
  } else {
    num.data()[num.size()] = '%';
    data = std::span<uint8_t>(num.data(), num.size() + 1);
  }
}

void ShortenDimension(Token& t, int prec, bool inMath) {
  std::span<uint8_t>& data = t.Data;
  const size_t n = parse::Number(data);
  if (n == 0 || n == data.size()) return;
  // A unit that reads as an exponent after a number without one ("0e55E5" is 0e55 of the unit
  // E5, but "0e5" a number): the token stays as written.
  const std::span<const uint8_t> u = data.subspan(n);
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if ((u[0] | 0x20) == 'e' && u.size() > 1 &&
      (digit(u[1]) || ((u[1] == '+' || u[1] == '-') && u.size() > 2 && digit(u[2])))) [[unlikely]]
    return;
  std::span<uint8_t> unit = parse::ToLower(data.subspan(n));
  std::span<uint8_t> num = ShortNumber(data.first(n), prec);
  if (parse::Equal(num, "0") && !inMath && zeroDropsUnit(unit)) {
    data = num;
    t.TokenType = TokenType::Number;  // "hsl(0px,0%,50%)" is then taken as "hsl(0,0%,50%)"
  } else {
    // Most numbers are already as short as they get, and the unit is then where it stays.
    if (num.data() + num.size() != unit.data())
      std::memmove(num.data() + num.size(), unit.data(), unit.size());
    data = std::span<uint8_t>(num.data(), num.size() + unit.size());
  }
}

void DropLineContinuations(Token& t) {
  // The escape of any other byte is kept as it is.
  std::span<uint8_t>& data = t.Data;
  if (data.size() < 4) return;
  size_t w = 1, r = 1;
  const size_t end = data.size() - 1;  // the closing quote (or the last byte) is never read
  bool found = false;
  while (r < end) {
    if (data[r] == '\\' && r + 1 < end && (data[r + 1] == '\n' || data[r + 1] == '\r')) {
      r += data[r + 1] == '\r' && r + 2 < end && data[r + 2] == '\n' ? 3 : 2;
      found = true;
      continue;
    }
    if (data[r] == '\\' && r + 1 < end) {
      if (found) {
        data[w] = data[r];
        data[w + 1] = data[r + 1];
      }
      w += 2;
      r += 2;
      continue;
    }
    if (found) data[w] = data[r];
    w++;
    r++;
  }
  if (found) {
    data[w] = data[end];
    data = data.first(w + 1);
  }
}

}  // namespace dazuzed::css
