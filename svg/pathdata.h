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
#include <cstring>
#include <span>
#include <vector>

#include "io.h"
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
  explicit PathData(const Minifier& minifier) : o(minifier) {}

  // Shortens the path data in b and returns the result, a prefix of b: never longer than b, and
  // b itself, unchanged, in the rare case where the rewritten text would not be shorter.
  std::span<uint8_t> ShortenPathData(std::span<uint8_t> b);

 private:
  struct Point {
    double x = 0, y = 0;
  };
  // An exact decimal, m × 10^e, with m free of trailing zeros (0 has e = 0). With all decimals
  // kept, paths are computed in these: a relative value is then the exact difference of two
  // input numbers ("0.2", not the double subtraction's "0.19999999999999998"), and no number
  // needs converting to binary and back.
  struct Dec {
    int64_t m;
    int32_t e;
    bool operator==(const Dec&) const = default;
  };
  // The exponent of a coordinate not known exactly: one reached from a sum that does not fit.
  static constexpr int32_t inexact = INT32_MIN;
  // One number of a form: its text, and what rendering needs to know of it without reading it.
  // A number measured but not yet formatted has no text (p is null).
  struct Num {
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    uint8_t first = 0;     // its first byte
    bool isInt = false;    // neither "." nor an exponent
    bool zeros2 = false;   // an integer of more than two bytes ending in "00"
  };
  // One candidate rendering of a segment: its letter and its numbers. Texts that the form
  // formats itself live in store; the others point into the input.
  struct Form {
    uint8_t cmd = 0;
    Num nums[7];
    size_t n = 0;
    std::vector<uint8_t> store;  // room for the texts; len of it used
    size_t len = 0;
    void clear(uint8_t c) {
      cmd = c;
      len = 0;
      n = 0;
    }
    // Room for k more bytes at the end of store; texts already in it move along when it grows.
    uint8_t* room(size_t k) {
      if (len + k > store.size()) {
        const uint8_t* old = store.data();
        store.resize(2 * (len + k));
        for (size_t i = 0; i < n; i++)
          if (nums[i].p >= old && nums[i].p < old + len) nums[i].p = store.data() + (nums[i].p - old);
      }
      return store.data() + len;
    }
    // Sets number k to the text [t, t + l), which may lie in store or elsewhere.
    static Num describe(const uint8_t* t, size_t l, bool integer) {
      return {t, static_cast<uint32_t>(l), t[0], integer, integer && l > 2 && t[l - 1] == '0' && t[l - 2] == '0'};
    }
    // Ends the number written into store at e.
    void commit(const uint8_t* e, bool integer) {
      const uint8_t* t = store.data() + len;
      nums[n++] = describe(t, static_cast<size_t>(e - t), integer);
      len = static_cast<size_t>(e - store.data());
    }
    void add(uint8_t c) {
      *room(1) = c;
      commit(store.data() + len + 1, true);
    }
    // A text that outlives the form (the input's), referred to, not copied.
    void refer(std::span<const uint8_t> t, bool integer) { nums[n++] = describe(t.data(), t.size(), integer); }
    void copyLast(const Form& f) {
      const Num& x = f.nums[f.n - 1];
      uint8_t* d = room(x.len);
      std::memcpy(d, x.p, x.len);
      commit(d + x.len, x.isInt);
    }
    // The most bytes rendering it can take: its letter, and each number with a separator.
    size_t maxRender() const {
      size_t r = 1 + 2 * n;
      for (size_t i = 0; i < n; i++) r += nums[i].len;
      return r;
    }
  };

  void shortenExact(const uint8_t* p, size_t n);
  std::span<uint8_t> finish(std::span<uint8_t> b);
  void writeSegment(uint8_t cmd);
  void choose(bool alt);
  void closePath();
  void addShortened(Form& f, std::span<const uint8_t> text);
  bool addFormatted(Form& f, double v);
  struct SegNum;
  static bool roundTrip(const uint8_t* t, size_t len, SegNum& v);
  // The other form of a segment, as segmentExact measures it: its letter, its numbers
  // [first, n) where they are coordinates (an arc's others are those of the current form), and
  // the bytes it takes.
  struct Other {
    uint8_t cmd;
    size_t first, n, len;
    Dec nums[7];
  };
  static uint8_t* writeOther(uint8_t* dst, PathDataState& st, const Other& a, const SegNum* nums, bool packed,
                             const uint8_t* inEnd);
  static uint8_t* putDec(uint8_t* dst, PathDataState& st, Dec d, bool noSep);
  static bool segmentExact(const SegNum* nums, size_t n, uint8_t cmd, bool packed, Dec& x, Dec& y, uint8_t*& c,
                           PathDataState& cs, Other& a, PathDataState& as, const uint8_t* inEnd);
  template <bool Write>
  uint8_t* render(uint8_t* dst, PathDataState& st, const Form& f) const;
  template <bool Write, bool Arc>
  uint8_t* renderNumbers(uint8_t* dst, PathDataState& st, const Form& f) const;
  uint8_t* resultRoom(size_t k) {
    if (rlen + k > result.size()) result.resize(2 * (rlen + k));
    return result.data() + rlen;
  }

  const Minifier& o;
  // With decimals rounded, paths are computed in doubles; the points of that way:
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
  const Form* chosen = nullptr;  // the form choose wrote
  bool chosenRel = false;
  // The output so far (rlen bytes of result).
  std::vector<uint8_t> result;
  size_t rlen = 0;
};

}  // namespace dazuzed::svg
