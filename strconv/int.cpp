/*
 * Reads a signed decimal prefix and counts an integer's digits, both on unsigned magnitudes, since
 * the 2^63 of INT64_MIN does not fit in int64_t.
 */
#include "strconv/int.h"

namespace dazuzed::strconv {

IntResult ParseInt(std::span<const uint8_t> b) {
  size_t i = 0;
  bool neg = false;
  if (i < b.size() && (b[i] == '+' || b[i] == '-')) {
    neg = b[i] == '-';
    i++;
  }
  uint64_t n = 0;
  for (; i < b.size() && b[i] >= '0' && b[i] <= '9'; i++) {
    const uint64_t d = b[i] - '0';
    if (n > (UINT64_MAX - d) / 10) return {0, 0};
    n = n * 10 + d;
  }
  if (neg) {
    if (n > uint64_t{1} << 63) return {0, 0};
    return {static_cast<int64_t>(0 - n), i};
  }
  if (n > static_cast<uint64_t>(INT64_MAX)) return {0, 0};
  return {static_cast<int64_t>(n), i};
}

int LenInt(int64_t i) {
  uint64_t u = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  int n = 1;
  // p is 10^n and reaches 10^19 at most, which still fits in 64 bits.
  for (uint64_t p = 10; n < 19 && u >= p; p *= 10) n++;
  return n;
}

}  // namespace dazuzed::strconv
