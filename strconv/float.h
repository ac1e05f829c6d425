#pragma once
// Decimal floating-point numbers from bytes, by the fast exact paths where the mantissa and the
// power of ten are both exact doubles, and a general product otherwise.

#include <cstddef>
#include <cstdint>
#include <span>

namespace dazuzed::strconv {

// 1e0 ... 1e22, each exact.
extern const double float64pow10[23];

struct FloatResult {
  double value;
  size_t n;  // bytes that make up the number, sign and exponent included
};
FloatResult ParseFloat(std::span<const uint8_t> b);

}  // namespace dazuzed::strconv
