#pragma once
// Value rewriting shared by several minifiers: Content-Type normalisation, the shortest form of
// a number, and the shortest form of a data URI.

#include <cstdint>
#include <span>
#include <vector>

#include "dazuzed.h"

namespace dazuzed {

// Removes whitespace outside double quotes and lower-cases ASCII letters, in place.
std::span<uint8_t> ContentType(std::span<uint8_t> b);

// The shortest text of the number in num, rounded to prec decimals (all kept when prec < 0).
// Rewrites num in place and returns a sub-range of it; never longer than the input.
std::span<uint8_t> Number(std::span<uint8_t> num, int prec);

// The shortest data URI for dataURI, its payload minified through m. Returns a copy of the
// input when it is not a data URI.
std::vector<uint8_t> DataURI(const M& m, std::span<const uint8_t> dataURI);

}  // namespace dazuzed
