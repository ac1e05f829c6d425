#pragma once
// Decimal integers from bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace dazuzed::strconv {

struct IntResult {
  int64_t value;
  size_t n;  // bytes read, sign included; (0, 0) for no number or out of range
};
IntResult ParseInt(std::span<const uint8_t> b);

// Decimal digits of |i|; 1 for 0.
int LenInt(int64_t i);

}  // namespace dazuzed::strconv
