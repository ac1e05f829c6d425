#pragma once
// Path data shortening: the value of a "d" attribute rewritten into a shorter text that draws
// the same path. Every segment is written absolute or relative, whichever is shorter; straight
// lines along an axis become H or V; command letters that a reader infers are left out, and so
// are separators where a sign or a dot already separates two numbers.
//
// A renderer draws a path up to its first error and nothing after it, so the output stops there
// too: an unknown letter, a missing or malformed number, a stray comma or numbers after "z" end
// it. Arc flags are single characters, so "a9 9 0 11-18 0" holds the flags 1 and 1.
//
// With Decimals, numbers are rounded. Relative values are taken from the position the output
// has reached, not the exact one, so rounding errors do not add up along a path.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "svg/svg.h"

namespace dazuzed::svg {

// The writing state after the output so far.
struct PathDataState {
  uint8_t cmd = 0;              // the letter that implicitly continues; 0: the next is written
  bool prevDigit = false;       // the output ends with a number
  bool prevDigitIsInt = false;  // that number has neither "." nor an exponent
};

class PathData {
 public:
  explicit PathData(const Minifier& o) : o(o) {}

  // Shortens the path data in b and returns the result, a prefix of b: never longer than b, and
  // b itself, unchanged, in the rare case where the rewritten text would not be shorter.
  std::span<uint8_t> ShortenPathData(std::span<uint8_t> b);

 private:
  struct Point {
    double x = 0, y = 0;
  };
  // One candidate rendering of a segment: its letter and its numbers' texts, stored one after
  // the other in bytes, number k at [off[k], off[k+1]).
  struct Form {
    uint8_t cmd = 0;
    std::vector<uint8_t> bytes;
    size_t off[8] = {};
    size_t n = 0;
    std::span<const uint8_t> num(size_t k) const { return {bytes.data() + off[k], off[k + 1] - off[k]}; }
  };

  void writeSegment(uint8_t cmd);
  void closePath();
  void addShortened(Form& f, std::span<const uint8_t> text);
  bool addFormatted(Form& f, double v);
  void render(std::vector<uint8_t>& dst, PathDataState& st, const Form& f) const;

  const Minifier& o;
  Point cur;       // the current point, exact, as the input reaches it
  Point out;       // the current point as a reader of the output reaches it
  Point start;     // the subpath start, exact
  Point outStart;  // the subpath start as a reader of the output reaches it
  // The numbers of the segment being collected: their input texts, values and which are flags.
  std::span<const uint8_t> coords[7];
  double coordFloats[7] = {};
  bool coordFlags[7] = {};
  size_t nCoords = 0;
  bool packedFlags = false;  // this arc's input has its flags without separators
  PathDataState state;
  Form curForm, altForm;
  // The two renderings of a segment, and the output so far.
  std::vector<uint8_t> curBuffer, altBuffer, result;
};

}  // namespace dazuzed::svg
