/*
 * Splits the decimal number at the front of a byte span into an integer mantissa and a power of
 * ten, then joins them as doubles. Fraction digits lower the power and ParseInt reads the
 * exponent. Small powers come from the table, the remaining cases from strtod.
 */
#include "strconv/float.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "strconv/int.h"

namespace dazuzed::strconv {

const double float64pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace {
// The double nearest to 10^e, 0 below -323 and infinity above 308.
double pow10(int64_t e) {
  if (e < -323) return 0;
  if (e > 308) return HUGE_VAL;
  return std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
}
}  // namespace

FloatResult ParseFloat(std::span<const uint8_t> b) {
  size_t i = 0;
  const size_t n = b.size();
  bool neg = false;
  if (i < n && (b[i] == '+' || b[i] == '-')) {
    neg = b[i] == '-';
    i++;
  }
  uint64_t mantissa = 0;
  int64_t mantExp = 0;
  bool dot = false, truncated = false;
  for (; i < n; i++) {
    const uint8_t c = b[i];
    if (c == '.') {
      if (dot) break;
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    const uint64_t d = c - '0';
    // Tests that mantissa * 10 + d still fits in 64 bits. After one dropped digit the later ones
    // are dropped too, as they would otherwise close up over the gap.
    if (!truncated && mantissa <= (UINT64_MAX - d) / 10) {
      mantissa = mantissa * 10 + d;
      if (dot) mantExp++;
    } else {
      truncated = true;
      if (!dot) mantExp--;
    }
  }
  int64_t expExp = 0;
  if (i < n && (b[i] == 'e' || b[i] == 'E')) {
    // With nothing readable after it, the "e" is left out: "5e" gives 5 and length 1.
    IntResult e = ParseInt(b.subspan(i + 1));
    if (e.n > 0) {
      expExp = e.value;
      i += 1 + e.n;
    }
  }
  double f = static_cast<double>(mantissa);
  if (neg) f = -f;
  // Saturate: an exponent this far out gives zero or infinity either way.
  const __int128 wide = static_cast<__int128>(expExp) - mantExp;
  const int64_t exp = wide > INT64_MAX ? INT64_MAX : wide < INT64_MIN ? INT64_MIN : static_cast<int64_t>(wide);
  if (exp == 0) return {f, i};
  if (exp >= 1 && exp <= 37) {
    double g = f;
    int64_t e = exp;
    // Moves the excess power into the mantissa: 3e25 becomes 3000 * 1e22. Up to 1e15, g is an
    // exact integer and only the last product rounds.
    if (e > 22) {
      g = f * float64pow10[e - 22];
      e = 22;
    }
    if (g >= -1e15 && g <= 1e15) return {g * float64pow10[e], i};
  } else if (exp >= -22 && exp <= -1) {
    // Divides because 100 is an exact double and 0.01 is not: "-0.25" is -25 / 100.
    return {f / float64pow10[-exp], i};
  }
  return {(pow10(-mantExp) * f) * pow10(expExp), i};
}

}  // namespace dazuzed::strconv
