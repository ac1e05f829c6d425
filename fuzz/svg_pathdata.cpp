// ShortenPathData over arbitrary bytes at several precisions: the result is a prefix of the
// buffer and never longer than the input, and shortening it again reads it the same way (it is
// not cut short: the output holds no error of its own) and is no longer.

#include <vector>

#include "fuzz/fuzz.h"
#include "svg/pathdata.h"

namespace dazuzed::fuzz {

int FuzzSVGPathData(const uint8_t* data, size_t size) {
  for (int decimals : {-1, 0, 2}) {
    svg::Minifier o;
    o.Decimals = decimals;
    svg::PathData p(o);
    std::vector<uint8_t> b(data, data + size);
    const std::span<uint8_t> got = p.ShortenPathData(b);
    FUZZ_CHECK(got.data() == b.data());
    FUZZ_CHECK(got.size() <= size);
    std::vector<uint8_t> again(got.begin(), got.end());
    const std::span<uint8_t> twice = p.ShortenPathData(again);
    FUZZ_CHECK(twice.size() <= again.size());
    // A path that stopped at an error in the input stops nowhere in the output: every segment
    // written reads back, so nothing of it is dropped the second time (with all decimals kept,
    // where rounding cannot turn a line into another kind of segment).
    if (decimals < 0 && !got.empty()) FUZZ_CHECK(!twice.empty());
  }
  return 0;
}

}  // namespace dazuzed::fuzz
