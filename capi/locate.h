#pragma once
// Finding where an input error arises when the minifier did not say (an error without a
// Position). Lexers record an error and report it when their input ends, so where the reading
// stopped says nothing; instead prefixes of the input are minified again: the shortest one that
// fails with the same message ends just after the byte that causes it (for input cut off inside
// an item, the byte that opened the item). Binary search takes about log2(n) runs, and only on
// the error path.

#include <cstddef>
#include <cstdint>
#include <span>

#include "error.h"
#include "io.h"

namespace dazuzed::capi {

class discardWriter : public ByteWriter {
 public:
  WriteResult Write(std::span<const uint8_t> p) override { return {p.size(), {}}; }
};

// Errors made at run time are equal by message: a second run makes a new record.
inline bool sameError(const Error& a, const Error& b) {
  return a == b || a.Message() == b.Message();
}

// The 1-based line and byte column just after the bytes it was fed.
struct lineCounter {
  long long line = 1;
  long long column = 1;
  void operator()(std::span<const uint8_t> b) {
    for (uint8_t c : b) {
      if (c == '\n') {
        line++;
        column = 1;
      } else {
        column++;
      }
    }
  }
};

struct Place {
  long long offset = -1;
  long long line = 0;
  long long column = 0;
};

// n is the input's length; minifyPrefix(k) minifies its first k bytes and returns the error;
// scan(k, counter) feeds those bytes to counter. False (p untouched) when the whole input does
// not fail the same way again (a file that changed meanwhile).
template <class MinifyPrefix, class Scan>
bool Locate(size_t n, const Error& original, MinifyPrefix minifyPrefix, Scan scan, Place& p) {
  auto fails = [&](size_t k) {
    Error err = minifyPrefix(k);
    return err && sameError(err, original);
  };
  if (!fails(n)) return false;
  size_t lo = 0, hi = n;  // fails(hi); the answer lies in (lo, hi]
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (fails(mid))
      hi = mid;
    else
      lo = mid;
  }
  if (hi == 1 && fails(0)) hi = 0;
  size_t offset = hi == 0 ? 0 : hi - 1;
  lineCounter lc;
  scan(offset, lc);
  p.offset = static_cast<long long>(offset);
  p.line = lc.line;
  p.column = lc.column;
  return true;
}

}  // namespace dazuzed::capi
