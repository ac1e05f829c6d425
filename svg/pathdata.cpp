#include "svg/pathdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common.h"
#include "strconv/float.h"
#include "strconv/int.h"

namespace dazuzed::svg {

namespace {

inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Space, tab, line feed and carriage return, as one test of a bit.
inline bool isPathSpace(uint8_t c) { return c <= ' ' && ((uint64_t{1} << c) & 0x100002600) != 0; }
inline uint8_t lower(uint8_t c) { return c | 0x20; }

// Numbers per segment, or -1 for a byte that is no command letter.
inline int arity(uint8_t c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'T': case 't':
      return 2;
    case 'H': case 'h': case 'V': case 'v':
      return 1;
    case 'Q': case 'q': case 'S': case 's':
      return 4;
    case 'C': case 'c':
      return 6;
    case 'A': case 'a':
      return 7;
    case 'Z': case 'z':
      return 0;
  }
  return -1;
}

// Which numbers of a segment are coordinates: 0 for an x, 1 for a y, -1 for neither (the radii
// and rotation of an arc, and its flags).
inline int axisOf(uint8_t cmd, size_t k) {
  switch (lower(cmd)) {
    case 'h':
      return 0;
    case 'v':
      return 1;
    case 'a':
      return k == 5 ? 0 : k == 6 ? 1 : -1;
  }
  return static_cast<int>(k & 1);
}

inline uint8_t otherCase(uint8_t c) { return c ^ 0x20; }
inline bool isRelative(uint8_t c) { return c >= 'a'; }

constexpr int64_t pow10i[19] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                1000000000, 10000000000, 100000000000, 1000000000000,
                                10000000000000, 100000000000000, 1000000000000000,
                                10000000000000000, 100000000000000000, 1000000000000000000};
// Mantissas stay below 10^17: a sum of two, or one scaled for the other's exponent, is checked
// for overflow and falls back to doubles when it would not fit.
constexpr uint64_t maxMant = 100000000000000000;
constexpr uint64_t pow10u[18] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                 1000000000, 10000000000, 100000000000, 1000000000000,
                                 10000000000000, 100000000000000, 1000000000000000,
                                 10000000000000000, 100000000000000000};
constexpr int32_t maxExp = 300;

struct Scanned {
  size_t len;  // 0: no number
  bool fits;   // the value fits mant and exp
  bool shortest;  // the text is the shortest form of its value
  bool isInt;     // the text has neither "." nor an exponent
  int64_t mant;
  int32_t exp;
};

// u > 0 without its trailing zeros, each adding one to e. A multiple of 10 times the inverse of 5
// modulo 2^64 is its fifth, even, and rotated by one bit its tenth; any other product, rotated,
// exceeds the largest tenth.
template <class E>
inline uint64_t dropZeros(uint64_t u, E& e) {
  for (;;) {
    const uint64_t q = u * 0xCCCCCCCCCCCCCCCD;
    const uint64_t r = (q >> 1) | (q << 63);
    if (r > UINT64_MAX / 10) return u;
    u = r;
    e++;
  }
}

// The digits at the start of the 8 bytes at p: how many, and their value.
inline unsigned digits8(const uint8_t* p, uint64_t& value) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // A byte is a digit when its high nibble is 3 both as it stands and with 6 added. A carry out
  // of a non-digit byte only reaches bytes after it.
  constexpr uint64_t hi = 0xF0F0F0F0F0F0F0F0, threes = 0x3030303030303030;
  const uint64_t other = ((v & hi) ^ threes) | (((v + 0x0606060606060606) & hi) ^ threes);
  const unsigned d = other == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(other)) / 8;
  if (d == 0) {
    value = 0;
    return 0;
  }
  // The first digit is the lowest byte: shifted up, the bytes after the digits become leading
  // zeros. Then pairs, quadruples and the eight combine by multiplication.
  v <<= 8 * (8 - d);
  v = (v & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  value = (v & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
  return d;
}

// The number at the start of p[0, n) by the path grammar (a sign, digits with at most one dot,
// "1." and ".5" both counting, and an exponent when digits follow its "e"), with its exact
// decimal value m × 10^e, m without trailing zeros, when that fits. The first 17 significant
// digits are kept; a zero beyond them scales the value (before the dot) or changes nothing
// (after it), any other digit makes it not fit.
Scanned scanNumberSlow(const uint8_t* p, size_t n);

// The bytes at p that are not digits, as a mask with bits set in their bytes only (and perhaps
// in bytes after the first of them).
inline uint64_t nonDigits(uint64_t v) {
  constexpr uint64_t hi = 0xF0F0F0F0F0F0F0F0, threes = 0x3030303030303030;
  return ((v & hi) ^ threes) | (((v + 0x0606060606060606) & hi) ^ threes);
}

inline unsigned runLength(uint64_t other) {
  return other == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(other)) / 8;
}

// The value of the first d (1 to 8) digits of v.
inline uint64_t digitsValue(uint64_t v, unsigned d) {
  v <<= 8 * (8 - d);
  v = (v & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
}

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Whether a text of fracDigits digits after a leading dot, from frac on, reads shorter with an
// exponent (".00008" as "8e-5"), as putDec lays such a value out: after more than two zeros, and
// more than the exponent's digits and one.
inline bool exponentShorter(const uint8_t* frac, size_t fracDigits) {
  size_t z = 0;
  while (z < fracDigits && frac[z] == '0') z++;
  if (z <= 2 || z == fracDigits) return false;
  const size_t lenExp = fracDigits >= 100 ? 3 : fracDigits >= 10 ? 2 : 1;
  return z > lenExp + 1;
}

// scanNumber for the common number: up to 7 digits before the dot, up to 15 after it and 17 in
// all, no exponent, read in steps of eight bytes where that many follow. Anything else goes the
// byte-wise way.
[[gnu::always_inline]] inline Scanned scanNumber(const uint8_t* p, size_t n) {
  if (n < 9) return scanNumberSlow(p, n);
  const bool neg = p[0] == '-';
  const size_t i0 = neg || p[0] == '+';
  const uint64_t w0 = load8(p + i0);
  const unsigned d1 = runLength(nonDigits(w0));
  if (d1 == 8) return scanNumberSlow(p, n);
  size_t i = i0 + d1;
  uint64_t m = d1 == 0 ? 0 : digitsValue(w0, d1);
  int64_t e = 0;
  const bool dot = p[i] == '.';
  unsigned fracDigits = 0;
  if (dot) {
    i++;
    if (n - i < 8) return scanNumberSlow(p, n);
    const uint64_t w1 = load8(p + i);
    const unsigned d2 = runLength(nonDigits(w1));
    if (d2 > 0) {
      m = m * pow10u[d2] + digitsValue(w1, d2);
      i += d2;
      if (d2 == 8) {
        if (n - i < 8) return scanNumberSlow(p, n);
        const uint64_t w2 = load8(p + i);
        const unsigned d3 = runLength(nonDigits(w2));
        if (d3 == 8) return scanNumberSlow(p, n);
        if (d3 > 0) {
          m = m * pow10u[d3] + digitsValue(w2, d3);
          i += d3;
        }
        fracDigits = 8 + d3;
      } else {
        fracDigits = d2;
      }
    }
    e = -static_cast<int64_t>(fracDigits);
  }
  // No digits, an exponent, or more digits than a Dec keeps.
  if (d1 + fracDigits - 1 >= 17 || p[i] == 'e' || p[i] == 'E')
    return scanNumberSlow(p, n);
  bool shortest = !(p[0] == '+');
  if (d1 > 0 && p[i0] == '0' && (d1 > 1 || neg || dot)) shortest = false;
  if (dot) {
    if (fracDigits == 0 || p[i - 1] == '0' || (d1 == 0 && exponentShorter(p + i - fracDigits, fracDigits)))
      shortest = false;
  } else if (d1 >= 3 && p[i - 1] == '0' && p[i - 2] == '0' && p[i - 3] == '0') {
    shortest = false;
  }
  if (m == 0) return {i, true, shortest && !neg, !dot, 0, 0};
  if (p[i - 1] == '0' || p[i - 1] == '.') m = dropZeros(m, e);  // "50", "1.50", "50."
  return {i, true, shortest, !dot, neg ? -static_cast<int64_t>(m) : static_cast<int64_t>(m),
          static_cast<int32_t>(e)};
}

Scanned scanNumberSlow(const uint8_t* p, size_t n) {
  size_t i = 0;
  bool neg = false;
  bool shortest = true;
  if (i < n && (p[i] == '+' || p[i] == '-')) {
    neg = p[i] == '-';
    shortest = neg;
    i++;
  }
  const size_t intStart = i;
  uint64_t m = 0;
  int64_t e = 0;
  bool fits = true;
  if (n - i >= 8 && isDigit(p[i + 1])) {
    uint64_t v;
    const unsigned d = digits8(p + i, v);
    m = v;
    i += d;
  }
  for (; i < n && isDigit(p[i]); i++) {
    const unsigned d = p[i] - '0';
    if (m < maxMant / 10) m = m * 10 + d;
    else if (d == 0) e++;
    else fits = false;
  }
  const size_t intDigits = i - intStart;
  // A leading zero ("0.5", "07") is not shortest, except a lone "0"; nor are three trailing
  // zeros of an integer ("1000" is "1e3").
  if (intDigits > 0 && p[intStart] == '0' && (intDigits > 1 || neg || (i < n && p[i] == '.'))) shortest = false;
  bool isInt = true;
  size_t fracDigits = 0;
  if (i < n && p[i] == '.') {
    isInt = false;
    const size_t fracStart = ++i;
    // Fonts and exports write 13 and more decimals: eight digits a step while the result keeps
    // within 17 digits, then one at a time.
    while (n - i >= 8 && isDigit(p[i + 3])) {
      uint64_t v;
      const unsigned d = digits8(p + i, v);
      if (m >= pow10u[17 - d]) break;
      m = m * pow10u[d] + v;
      e -= d;
      i += d;
      if (d < 8) break;
    }
    for (; i < n && isDigit(p[i]); i++) {
      const unsigned d = p[i] - '0';
      if (m < maxMant / 10) {
        m = m * 10 + d;
        e--;
      } else if (d != 0) {
        fits = false;
      }
    }
    fracDigits = i - fracStart;
    if (fracDigits == 0 || p[i - 1] == '0') shortest = false;  // "1." or "1.50"
    if (intDigits == 0 && exponentShorter(p + fracStart, fracDigits)) shortest = false;
  } else if (intDigits >= 3 && p[i - 1] == '0' && p[i - 2] == '0' && p[i - 3] == '0') {
    shortest = false;
  }
  if (intDigits + fracDigits == 0) return {0, false, false, false, 0, 0};
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < n && (p[j] == '+' || p[j] == '-')) eneg = p[j++] == '-';
    if (j < n && isDigit(p[j])) {
      int64_t x = 0;
      for (; j < n && isDigit(p[j]); j++)
        if (x < 1000000) x = x * 10 + (p[j] - '0');
      e += eneg ? -x : x;
      i = j;
      shortest = isInt = false;
    }
  }
  if (m == 0) return {i, true, shortest && !neg, isInt, 0, 0};
  m = dropZeros(m, e);
  if (e > maxExp || e < -maxExp) fits = false;
  return {i, fits, shortest, isInt, neg ? -static_cast<int64_t>(m) : static_cast<int64_t>(m),
          static_cast<int32_t>(e)};
}

// m × 10^d without overflow, into r.
inline bool scale(int64_t m, int32_t d, int64_t& r) {
  if (d > 18) return false;
  return !__builtin_mul_overflow(m, pow10i[d], &r);
}

// Copies a number's text: up to 32 bytes in two overlapping moves, as 16-digit numbers are
// common.
[[gnu::always_inline]] inline void copyNum(uint8_t* d, const uint8_t* s, size_t n) {
  if (n > 32) {
    std::memcpy(d, s, n);
  } else if (n > 16) {
    uint8_t a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + n - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + n - 16, b, 16);
  } else {
    CopySmall(d, s, n);
  }
}

}  // namespace

// r = a + b exactly; false when the result does not fit a Dec.
[[gnu::always_inline]] static inline bool sum(int64_t am, int32_t ae, int64_t bm, int32_t be, int64_t& rm, int32_t& re) {
  if (am == 0 || bm == 0) {
    rm = am == 0 ? bm : am;
    re = am == 0 ? be : ae;
    return true;
  }
  int32_t e = ae;
  if (ae > be) {
    if (!scale(am, ae - be, am)) return false;
    e = be;
  } else if (be > ae) {
    if (!scale(bm, be - ae, bm)) return false;
  }
  int64_t x;
  if (__builtin_add_overflow(am, bm, &x)) return false;
  if (x == 0) {
    rm = 0;
    re = 0;
    return true;
  }
  uint64_t ux = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  ux = dropZeros(ux, e);
  if (ux >= maxMant || e > maxExp || e < -maxExp) return false;
  rm = x < 0 ? -static_cast<int64_t>(ux) : static_cast<int64_t>(ux);
  re = e;
  return true;
}

// Decimal digits of u > 0.
inline unsigned countDigits(uint64_t u) {
  const unsigned t = static_cast<unsigned>(64 - __builtin_clzll(u)) * 1233 >> 12;
  return t + 1 - (u < static_cast<uint64_t>(pow10i[t]));
}

inline int lenExponent(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

// Writes the 8 decimal digits of x < 10^8 at p, leading zeros included: both halves of four
// digits divided by 100, then the four pairs by 10, each lane at once.
inline void put8(uint8_t* p, uint64_t x) {
  const uint64_t hi = x / 10000, lo = x % 10000;
  uint64_t v = hi | (lo << 32);
  const uint64_t h = ((v * 10486) >> 20) & 0x0000007F0000007F;
  v = ((v - h * 100) << 16) | h;
  const uint64_t t = ((v * 103) >> 10) & 0x000F000F000F000F;
  v = (((v - t * 10) << 8) | t) + 0x3030303030303030;
  std::memcpy(p, &v, 8);
}

void PathData::addShortened(Form& f, std::span<const uint8_t> text) {
  uint8_t* d = f.room(text.size());
  std::copy(text.begin(), text.end(), d);
  const std::span<uint8_t> num = Number(std::span<uint8_t>(d, text.size()), o.Decimals);
  size_t len = num.size();
  // Rounding a small negative number leaves "-0".
  if (len == 2 && num[0] == '-' && num[1] == '0') d[0] = '0', len = 1;
  bool isInt = true;
  for (size_t k = 0; k < len; k++)
    if (d[k] == '.' || d[k] == 'e' || d[k] == 'E') isInt = false;
  f.commit(d + len, isInt);
}

// Adds the shortest text that reads back as v, shortened; false when v is not finite.
bool PathData::addFormatted(Form& f, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  addShortened(f, {reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(r.ptr - buf)});
  return true;
}

// The numbers of render; an arc's flags are one character each.
template <bool Write, bool Arc>
[[gnu::always_inline]] inline uint8_t* PathData::renderNumbers(uint8_t* dst, PathDataState& st, const Form& f) const {
  for (size_t k = 0; k < f.n; k++) {
    const Num& x = f.nums[k];
    const size_t len = x.len;
    const bool flag = Arc && (k == 3 || k == 4);
    bool sep = st.prevDigit && (isDigit(x.first) || (x.first == '.' && st.prevDigitIsInt));
    // After the first flag nothing is ambiguous. Written so only where the input did the same.
    if (Arc && packedFlags && (k == 4 || k == 5)) sep = false;
    if (sep && len == 1 && x.first == '0' && !st.prevDigitIsInt) [[unlikely]] {
      // After a number with a dot or exponent, ".0" is as short as " 0"; a flag cannot be ".0".
      if constexpr (Write) {
        dst[0] = flag ? ' ' : '.';
        dst[1] = '0';
      }
      if (flag) st.prevDigitIsInt = true;
      dst += 2;
      st.prevDigit = true;
      continue;
    }
    if constexpr (Write) *dst = ' ';
    dst += sep;
    st.prevDigit = true;
    if (!flag && x.zeros2) [[unlikely]] {
      // "100" as "1e2": as long, but a following ".5" needs no separator.
      if constexpr (Write) {
        copyNum(dst, x.p, len - 2);
        dst[len - 2] = 'e';
        dst[len - 1] = '2';
      }
      dst += len;
      st.prevDigitIsInt = false;
      continue;
    }
    st.prevDigitIsInt = x.isInt;
    if constexpr (Write) copyNum(dst, x.p, len);
    dst += len;
  }
  return dst;
}

// Writes the form's letter (unless the state continues it) and its numbers at dst, with a
// separator only where a number would otherwise run into the one before; returns the end.
// dst has room for f.maxRender() bytes. Without Write nothing is written: the end tells the
// length.
template <bool Write>
[[gnu::always_inline]] inline uint8_t* PathData::render(uint8_t* dst, PathDataState& st, const Form& f) const {
  const uint8_t c = f.cmd;
  if (!(c == st.cmd || (st.cmd == 'M' && c == 'L') || (st.cmd == 'm' && c == 'l'))) {
    if constexpr (Write) *dst = c;
    dst++;
    st.cmd = c;
    st.prevDigit = st.prevDigitIsInt = false;
  }
  if (lower(c) == 'a') return renderNumbers<Write, true>(dst, st, f);
  return renderNumbers<Write, false>(dst, st, f);
}

void PathData::closePath() {
  *resultRoom(1) = 'z';
  rlen++;
  state.cmd = 'z';
  state.prevDigit = state.prevDigitIsInt = false;
  cur = start;
  out = outStart;
}

// Writes the shorter of the two forms (the current one on a tie), its state after it becoming
// the state. The current form is written at once; the other only measured, and written over it
// when shorter.
void PathData::choose(bool alt) {
  PathDataState st = state;
  uint8_t* const at = resultRoom(std::max(curForm.maxRender(), altForm.maxRender()));
  uint8_t* end = render<true>(at, st, curForm);
  chosen = &curForm;
  if (alt) {
    PathDataState altSt = state;
    if (render<false>(at, altSt, altForm) < end) {
      altSt = state;
      end = render<true>(at, altSt, altForm);
      st = altSt;
      chosen = &altForm;
    }
  }
  chosenRel = isRelative(chosen->cmd);
  rlen = static_cast<size_t>(end - result.data());
  state = st;
}



namespace {

// Copies a number's text of len bytes to dst, which has room to spare: where the input goes on
// for 32 bytes, in two fixed moves.
[[gnu::always_inline]] inline void copyText(uint8_t* dst, const uint8_t* t, size_t len, const uint8_t* inEnd) {
  if (len <= 32 && inEnd - t >= 32) {
    uint8_t a[16], b[16];
    std::memcpy(a, t, 16);
    std::memcpy(b, t + 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + 16, b, 16);
  } else {
    copyNum(dst, t, len);
  }
}

// Writes the letter c unless st continues it: a lineto right after a moveto needs none.
[[gnu::always_inline]] inline uint8_t* putLetter(uint8_t* dst, PathDataState& st, uint8_t c) {
  if (c == st.cmd || (st.cmd == 'M' && c == 'L') || (st.cmd == 'm' && c == 'l')) return dst;
  *dst = c;
  st.cmd = c;
  st.prevDigit = st.prevDigitIsInt = false;
  return dst + 1;
}

// Whether a number starting with f needs a separator after the output so far.
[[gnu::always_inline]] inline bool needsSep(const PathDataState& st, uint8_t f) {
  return st.prevDigit && (isDigit(f) || (f == '.' && st.prevDigitIsInt));
}

// The bytes putLetter, putText, putDec and putFlag would write, changing st as they do.
[[gnu::always_inline]] inline size_t measureLetter(PathDataState& st, uint8_t c) {
  if (c == st.cmd || (st.cmd == 'M' && c == 'L') || (st.cmd == 'm' && c == 'l')) return 0;
  st.cmd = c;
  st.prevDigit = st.prevDigitIsInt = false;
  return 1;
}

[[gnu::always_inline]] inline size_t measureFlag(PathDataState& st, bool noSep) {
  const bool sep = !noSep && st.prevDigit;
  st.prevDigit = st.prevDigitIsInt = true;
  return 1 + sep;
}

// Writes an arc flag.
[[gnu::always_inline]] inline uint8_t* putFlag(uint8_t* dst, PathDataState& st, uint8_t c, bool noSep) {
  const bool sep = !noSep && st.prevDigit;
  *dst = ' ';
  dst += sep;
  *dst = c;
  st.prevDigit = st.prevDigitIsInt = true;
  return dst + 1;
}

// Writes the input text t of a number that is already its shortest form, with a separator only
// where it would otherwise run into the number before. An integer ending in "00" is written
// with "e2" instead: as long, but a following ".5" then needs no separator.
[[gnu::always_inline]] inline uint8_t* putText(uint8_t* dst, PathDataState& st, const uint8_t* t, size_t len,
                                               bool isInt, bool noSep, const uint8_t* inEnd) {
  const uint8_t f = t[0];
  const bool sep = !noSep && needsSep(st, f);
  st.prevDigit = true;
  if (sep && len == 1 && f == '0' && !st.prevDigitIsInt) [[unlikely]] {
    // After a number with a dot or exponent, ".0" is as short as " 0".
    dst[0] = '.';
    dst[1] = '0';
    return dst + 2;
  }
  *dst = ' ';
  dst += sep;
  copyText(dst, t, len, inEnd);
  if (isInt && len > 2 && t[len - 1] == '0' && t[len - 2] == '0') [[unlikely]] {
    dst[len - 2] = 'e';
    dst[len - 1] = '2';
    st.prevDigitIsInt = false;
  } else {
    st.prevDigitIsInt = isInt;
  }
  return dst + len;
}

[[gnu::always_inline]] inline size_t measureText(PathDataState& st, const uint8_t* t, size_t len, bool isInt,
                                                 bool noSep) {
  const uint8_t f = t[0];
  const bool sep = !noSep && needsSep(st, f);
  st.prevDigit = true;
  if (sep && len == 1 && f == '0' && !st.prevDigitIsInt) [[unlikely]]
    return 2;
  st.prevDigitIsInt = isInt && !(len > 2 && t[len - 1] == '0' && t[len - 2] == '0');
  return len + sep;
}

// The length of m × 10^e as putDec lays it out.
[[gnu::always_inline]] inline size_t measureDec(PathDataState& st, int64_t m, int32_t e, bool noSep) {
  if (m == 0) {
    const bool sep = !noSep && st.prevDigit;
    st.prevDigit = true;
    if (sep && !st.prevDigitIsInt) return 2;
    st.prevDigitIsInt = true;
    return 1 + sep;
  }
  const bool neg = m < 0;
  const uint64_t u = neg ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  const int n = static_cast<int>(countDigits(u));
  int len;
  bool leading = false;
  bool isInt = false;
  if (e >= 0) {
    if (e <= 2) {
      len = n + e;
      isInt = e < 2;
    } else {
      len = n + 1 + lenExponent(e);
    }
  } else {
    const int normExp = n + e;
    if (normExp >= -2 || normExp >= -lenExponent(-e) - 1) {
      leading = normExp <= 0;
      len = leading ? n + 1 - normExp : n + 1;
    } else {
      len = n + 2 + lenExponent(-e);
    }
  }
  const bool sep = !noSep && needsSep(st, neg ? '-' : leading ? '.' : '1');
  st.prevDigit = true;
  st.prevDigitIsInt = isInt;
  return static_cast<size_t>(len) + neg + sep;
}

}  // namespace

// Writes d in its shortest form (the one Number gives for its plain decimal text) as putText
// writes a number, and returns the end.
[[gnu::always_inline]] inline uint8_t* PathData::putDec(uint8_t* dst, PathDataState& st, Dec d, bool noSep) {
  if (d.m == 0) {
    const bool sep = !noSep && st.prevDigit;
    st.prevDigit = true;
    if (sep && !st.prevDigitIsInt) {
      dst[0] = '.';
      dst[1] = '0';
      return dst + 2;
    }
    *dst = ' ';
    dst += sep;
    *dst = '0';
    st.prevDigitIsInt = true;
    return dst + 1;
  }
  const bool neg = d.m < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(d.m) : static_cast<uint64_t>(d.m);
  const unsigned n = countDigits(u);
  const int e = d.e;
  // The layout: digits and up to two zeros ("e2" for two), digits with a dot inside, a dot and
  // zeros before the digits, or an exponent.
  enum { plain, dotted, leading, exponent } layout;
  int normExp = 0;
  if (e >= 0) {
    layout = e <= 2 ? plain : exponent;
  } else {
    normExp = static_cast<int>(n) + e;
    if (normExp >= -2 || normExp >= -lenExponent(-e) - 1) layout = normExp <= 0 ? leading : dotted;
    else layout = exponent;
  }
  const uint8_t f = neg ? '-' : layout == leading ? '.' : '1';
  const bool sep = !noSep && needsSep(st, f);
  st.prevDigit = true;
  st.prevDigitIsInt = layout == plain && e < 2;
  *dst = ' ';
  dst += sep;
  *dst = '-';
  dst += neg;
  // The digits, right-aligned at buf + 24, then moved 24 at a time.
  uint8_t buf[48];
  if (n <= 8) {
    put8(buf + 16, u);
  } else if (n <= 16) {
    put8(buf + 16, u % 100000000);
    put8(buf + 8, u / 100000000);
  } else {
    put8(buf + 16, u % 100000000);
    u /= 100000000;
    put8(buf + 8, u % 100000000);
    put8(buf, u / 100000000);
  }
  const uint8_t* digits = buf + 24 - n;
  const auto appendInt = [&dst](int v) {
    if (v >= 100) *dst++ = static_cast<uint8_t>('0' + v / 100);
    if (v >= 10) *dst++ = static_cast<uint8_t>('0' + v / 10 % 10);
    *dst++ = static_cast<uint8_t>('0' + v % 10);
  };
  switch (layout) {
    case plain:
      std::memcpy(dst, digits, 24);
      dst += n;
      if (e == 2) {
        dst[0] = 'e';
        dst[1] = '2';
      } else {
        dst[0] = dst[1] = '0';
      }
      return dst + e;
    case dotted:
      std::memcpy(dst, digits, 24);
      dst[normExp] = '.';
      std::memcpy(dst + normExp + 1, digits + normExp, 24);
      return dst + n + 1;
    case leading:
      std::memcpy(dst, ".0000", 5);
      dst += 1 - normExp;
      std::memcpy(dst, digits, 24);
      return dst + n;
    case exponent:
      std::memcpy(dst, digits, 24);
      dst += n;
      *dst++ = 'e';
      if (e < 0) *dst++ = '-';
      appendInt(e < 0 ? -e : e);
      return dst;
  }
  return dst;
}

// The value of v as written rounded (v itself with all decimals kept, or where it is not finite).
double PathData::rounded(double v) const {
  if (o.Decimals < 0 || !std::isfinite(v)) return v;
  uint8_t buf[64];
  const std::to_chars_result r = std::to_chars(reinterpret_cast<char*>(buf), reinterpret_cast<char*>(buf) + sizeof(buf), v);
  return strconv::ParseFloat(Number(std::span<uint8_t>(buf, static_cast<size_t>(reinterpret_cast<uint8_t*>(r.ptr) - buf)), o.Decimals)).value;
}

// Whether a line to the coordinate t, written rounded in either form, leaves the output's reader
// at at on that axis.
bool PathData::readerStays(double t, double at) const {
  if (!std::isfinite(t)) return false;
  const double to = rounded(t);
  return to == at || rounded(to - at) == 0;
}

// Writes the segment held in coords with the command cmd (a moveto's further pairs already
// turned lineto), in its shorter form, and moves the current point.
void PathData::writeSegment(uint8_t cmd) {
  const bool rel = isRelative(cmd);
  size_t n = nCoords;
  size_t first = 0;  // the first number written, after a line conversion drops one
  // Line conversion: a line along an axis needs one number.
  if (cmd == 'L') {
    if (coordFloats[0] == cur.x) cmd = 'V', first = 1;
    else if (coordFloats[1] == cur.y) cmd = 'H', n = 1;
  } else if (cmd == 'l') {
    if (coordFloats[0] == 0) cmd = 'v', first = 1;
    else if (coordFloats[1] == 0) cmd = 'h', n = 1;
  }
  // Rounded, a line is along an axis also where its rounded coordinate leaves the output's
  // reader where it stands: read again, "l0 1" is "v1", so it is written so at once. The exact
  // point moves on as the input has it.
  if ((cmd == 'L' || cmd == 'l') && o.Decimals >= 0) {
    const double tx = rel ? cur.x + coordFloats[0] : coordFloats[0];
    const double ty = rel ? cur.y + coordFloats[1] : coordFloats[1];
    if (readerStays(tx, out.x)) {
      cmd = rel ? 'v' : 'V', first = 1;
      cur.x = tx;
    } else if (readerStays(ty, out.y)) {
      cmd = rel ? 'h' : 'H', n = 1;
      cur.y = ty;
    }
  }
  const double base[2] = {cur.x, cur.y};
  const double outBase[2] = {out.x, out.y};
  curForm.clear(cmd);
  altForm.clear(otherCase(cmd));
  bool alt = true;  // the other form can be written
  double target[7];
  int axes[7];
  for (size_t k = first; k < n; k++) {
    const size_t j = k - first;  // the position in the written segment
    const int axis = axisOf(cmd, j);
    axes[j] = axis;
    const std::span<const uint8_t> text = coords[k];
    if (coordFlags[k]) {
      curForm.add(text[0]);
      altForm.add(text[0]);
      continue;
    }
    if (axis < 0) {
      addShortened(curForm, text);
      altForm.copyLast(curForm);
      continue;
    }
    const double v = coordFloats[k];
    const double t = rel ? base[axis] + v : v;
    target[j] = t;
    // Relative numbers are taken from where the output stands, which rounding may have moved,
    // to where the absolute number, rounded, would lead: both forms reach the same point, the
    // one that a second pass, reading the rounded output, finds.
    const double to = rounded(t);
    if (!rel || !addFormatted(curForm, to - outBase[axis]))
      addShortened(curForm, text);
    if (alt) alt = addFormatted(altForm, rel ? t : to - outBase[axis]);
  }

  choose(alt);

  // The new current point, exact and as the output's reader reaches it.
  const size_t written = n - first;
  for (size_t j = 0; j < written; j++) {
    const int axis = axes[j];
    if (axis < 0 || !(written <= 2 || j + 2 >= written)) continue;
    double& c = axis == 0 ? cur.x : cur.y;
    double& w = axis == 0 ? out.x : out.y;
    c = target[j];
    const double v = strconv::ParseFloat({chosen->nums[j].p, chosen->nums[j].len}).value;
    w = chosenRel ? w + v : v;
  }
}

// One number of a segment read in Dec: its input text and value, whether the text is already
// its shortest form, and whether it is an integer.
struct PathData::SegNum {
  const uint8_t* t;
  size_t len;
  int64_t m;
  int32_t e;
  bool shortest;
  bool isInt;
};

namespace {

// The double nearest to a number text, as the shortest texts written read back: with all
// decimals kept, a number written is read again as the very same double.
double readDouble(std::span<const uint8_t> t) {
  const char* p = reinterpret_cast<const char*>(t.data());
  const char* e = p + t.size();
  if (p != e && *p == '+') p++;
  double v = 0;
  const std::from_chars_result r = std::from_chars(p, e, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the doubles: infinite, which ends the path, or a zero: one with a negative
    // exponent, or without one, a fraction of many leading zeros.
    const char* x = std::find_if(p, e, [](char c) { return c == 'e' || c == 'E'; });
    const bool small = x != e ? x + 1 != e && x[1] == '-'
                              : std::find_if(p, e, [](char c) { return c >= '1' && c <= '9'; }) >
                                    std::find(p, e, '.');
    v = small ? 0.0 : HUGE_VAL;
    if (*reinterpret_cast<const char*>(t.data()) == '-' && !small) v = -v;
  }
  return v;
}

}  // namespace

// The number text [t, t + len), too long or too large for a Dec, as the Dec of its double's
// shortest text, into v; false when the number is beyond the doubles. That text has at most 17
// digits and an exponent from -324 to 308: its value is kept even where the exponent is past
// the range of numbers read.
bool PathData::roundTrip(const uint8_t* t, size_t len, SegNum& v) {
  const double d = readDouble({t, len});
  if (!std::isfinite(d)) return false;
  char buf[40];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), d);
  const Scanned s = scanNumberSlow(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(r.ptr - buf));
  // Not its input text: written from the value.
  v = {t, len, s.mant, s.exp, false, s.isInt};
  return true;
}

// Writes the segment nums[first, n) of the command cmd (a moveto's further pairs already turned
// lineto) in both forms at once: the current one at c and the other at a. The current point
// (x, y) becomes the segment's end. Returns false when the other form cannot be written: a sum
// does not fit a Dec, or the current point is not known exactly. A relative segment from a
// point not known exactly reaches a point not known exactly; an absolute one is exact again.
// As the current form is then written as it stands, shortening the output again meets the same
// sums and makes the same choices.
[[gnu::always_inline]] inline bool PathData::segmentExact(const SegNum* nums, size_t n, uint8_t cmd, bool packed,
                                                          Dec& x, Dec& y, uint8_t*& c, PathDataState& cs,
                                                          Other& a, PathDataState& as, const uint8_t* inEnd) {
  const bool rel = isRelative(cmd);
  size_t first = 0;
  if (cmd == 'L') {
    if (nums[0].m == x.m && nums[0].e == x.e) cmd = 'V', first = 1;
    else if (nums[1].m == y.m && nums[1].e == y.e) cmd = 'H', n = 1;
  } else if (cmd == 'l') {
    if (nums[0].m == 0) cmd = 'v', first = 1;
    else if (nums[1].m == 0) cmd = 'h', n = 1;
  }
  a.cmd = otherCase(cmd);
  a.first = first;
  a.n = n;
  c = putLetter(c, cs, cmd);
  size_t alen = measureLetter(as, a.cmd);
  const Dec bx = x, by = y;
  Dec tx = x, ty = y;  // the end point
  bool alt = true;
  const uint8_t lc = lower(cmd);
  if (lc == 'a') {
    for (size_t k = 0; k < 3; k++) {  // the radii and rotation stay as they are
      const SegNum& v = nums[k];
      if (v.shortest) {
        c = putText(c, cs, v.t, v.len, v.isInt, false, inEnd);
        alen += measureText(as, v.t, v.len, v.isInt, false);
      } else {
        c = putDec(c, cs, {v.m, v.e}, false);
        alen += measureDec(as, v.m, v.e, false);
      }
    }
    // After the first flag nothing is ambiguous: written so only where the input did the same.
    c = putFlag(c, cs, nums[3].t[0], false);
    alen += measureFlag(as, false);
    c = putFlag(c, cs, nums[4].t[0], packed);
    alen += measureFlag(as, packed);
    first = 5;
  }
  // The coordinates: x and y in turn, each from the segment's start, or the one number of H
  // and V.
  const auto coord = [&](size_t k, const Dec& b, Dec& end) __attribute__((always_inline)) {
    const SegNum& v = nums[k];
    const bool noSep = packed && k == 5;
    if (v.shortest) c = putText(c, cs, v.t, v.len, v.isInt, noSep, inEnd);
    else c = putDec(c, cs, {v.m, v.e}, noSep);
    Dec target{v.m, v.e}, other;
    bool known = b.e != inexact;
    if (known) {
      if (rel) {
        known = sum(b.m, b.e, v.m, v.e, target.m, target.e);
        other = target;
      } else {
        known = sum(v.m, v.e, -b.m, b.e, other.m, other.e);
      }
    }
    if (!known) [[unlikely]] {
      alt = false;
      if (rel) target = {0, inexact};
    } else {
      a.nums[k] = other;
      alen += measureDec(as, other.m, other.e, noSep);
    }
    end = target;
  };
  if (lc == 'h') {
    coord(first, bx, tx);
  } else if (lc == 'v') {
    coord(first, by, ty);
  } else {
    for (size_t k = first; k < n; k += 2) {
      coord(k, bx, tx);
      coord(k + 1, by, ty);
    }
  }
  a.len = alen;
  x = tx;
  y = ty;
  return alt;
}

// Writes the other form that segmentExact measured at dst, from the state st, and returns the
// end.
uint8_t* PathData::writeOther(uint8_t* dst, PathDataState& st, const Other& a, const SegNum* nums, bool packed,
                              const uint8_t* inEnd) {
  dst = putLetter(dst, st, a.cmd);
  size_t first = a.first;
  if (lower(a.cmd) == 'a') {
    for (size_t k = 0; k < 3; k++) {
      const SegNum& v = nums[k];
      if (v.shortest) dst = putText(dst, st, v.t, v.len, v.isInt, false, inEnd);
      else dst = putDec(dst, st, {v.m, v.e}, false);
    }
    dst = putFlag(dst, st, nums[3].t[0], false);
    dst = putFlag(dst, st, nums[4].t[0], packed);
    first = 5;
  }
  for (size_t k = first; k < a.n; k++) dst = putDec(dst, st, a.nums[k], packed && k == 5);
  return dst;
}

// Shortens the path with all decimals kept, reading it in Dec and writing each segment as it
// completes, up to its end or an error that ends it.
void PathData::shortenExact(const uint8_t* p, size_t n) {
  size_t i = 0;
  uint8_t cmd = 0;  // the command whose numbers are being read; 0 before the first
  int ar = -1;      // its arity
  bool empty = false;  // no segment read yet for a command that takes numbers
  bool number = false;  // the last thing read was a number
  bool comma = false;   // a comma since then: a number must follow
  // Kept in locals while the path is read, where writing the output cannot touch them.
  PathDataState st{};
  Dec x{0, 0}, y{0, 0}, sx{0, 0}, sy{0, 0};  // the current point and the subpath start
  size_t len = 0;
  const uint8_t* const inEnd = p + n;
  SegNum nums[7];
  for (;;) {
    while (i < n && isPathSpace(p[i])) i++;
    if (i == n) break;
    const uint8_t ch = p[i];
    if (ch == ',') {
      if (!number || comma) break;
      comma = true;
      number = false;
      i++;
      continue;
    }
    if (ch >= 'A' && !(ch == 'e' || ch == 'E')) {
      const int ca = arity(ch);
      if (ca < 0 || comma || empty) break;              // unknown letter, or a command without numbers
      if (cmd == 0 && ch != 'M' && ch != 'm') break;  // a path starts with a moveto
      cmd = ch;
      ar = ca;
      number = false;
      empty = ca > 0;
      i++;
      if (ca == 0) {
        if (len + 1 > result.size()) result.resize(2 * (len + 1));
        result[len++] = 'z';
        st.cmd = 'z';
        st.prevDigit = st.prevDigitIsInt = false;
        x = sx;
        y = sy;
      } else if (cmd == 'M' || cmd == 'm') {
        st.cmd = 0;  // every moveto writes its letter
      }
      continue;
    }
    if (ar <= 0) break;  // a number before any command or after "z"
    // One segment: its numbers, each but the first after optional white space and one comma.
    const size_t segStart = i;
    const bool arc = lower(cmd) == 'a';
    bool packed = false;  // the arc's input has a number right after its first flag
    bool cut = false;     // the segment is cut short, or holds an error
    for (size_t k = 0;; k++) {
      if (arc && (k == 3 || k == 4)) {
        const uint8_t f = p[i];
        if (f != '0' && f != '1') {
          cut = true;
          break;
        }
        nums[k].t = p + i;
        i++;
        if (i < n && (isDigit(p[i]) || p[i] == '.')) packed = true;
      } else {
        const Scanned sc = scanNumber(p + i, n - i);
        if (sc.len == 0) {
          cut = true;
          break;
        }
        if (!sc.fits) [[unlikely]] {
          // More digits than a Dec keeps: the number is taken as its double, written as that
          // double's shortest text. Read again, that text is the same Dec, so a second pass
          // makes the same choices.
          if (!roundTrip(p + i, sc.len, nums[k])) {
            cut = true;  // beyond the doubles: a renderer stops there
            break;
          }
        } else {
          nums[k] = {p + i, sc.len, sc.mant, sc.exp, sc.shortest, sc.isInt};
        }
        i += sc.len;
      }
      if (k + 1 == static_cast<size_t>(ar)) break;
      while (i < n && isPathSpace(p[i])) i++;
      if (i < n && p[i] == ',') {
        i++;
        while (i < n && isPathSpace(p[i])) i++;
      }
      // Cut short by the end, a letter or another comma.
      if (i == n || p[i] == ',' || (p[i] >= 'A' && !(p[i] == 'e' || p[i] == 'E'))) {
        cut = true;
        break;
      }
    }
    if (cut) break;
    {
      // Each number takes its text or at most 24 digits, a sign, a dot or exponent and a
      // separator, and the 32 bytes that copying moves at once.
      const size_t room = (i - segStart) + 8 + 64 * 7;
      if (len + room > result.size()) result.resize(2 * (len + room));
      uint8_t* const at = result.data() + len;
      uint8_t* c = at;
      Other a;
      PathDataState cs = st, as = st;
      Dec nx = x, ny = y;
      // The current form is written, the other only measured, and written over it when shorter.
      const bool other = segmentExact(nums, static_cast<size_t>(ar), cmd, packed, nx, ny, c, cs, a, as, inEnd);
      if (other && a.len < static_cast<size_t>(c - at)) [[unlikely]] {
        len = static_cast<size_t>(writeOther(at, st, a, nums, packed, inEnd) - result.data());
      } else {
        len += static_cast<size_t>(c - at);
        st = cs;
      }
      x = nx;
      y = ny;
    }
    number = true;
    comma = false;
    empty = false;
    if (cmd == 'M' || cmd == 'm') {
      sx = x;
      sy = y;
      cmd = cmd == 'M' ? 'L' : 'l';  // further pairs are linetos
    }
  }
  rlen = len;
}


std::span<uint8_t> PathData::ShortenPathData(std::span<uint8_t> b) {
  cur = out = start = outStart = Point{};
  state = PathDataState{};
  nCoords = 0;
  rlen = 0;

  const size_t n = b.size();
  const uint8_t* const p = b.data();
  if (o.Decimals < 0) {
    shortenExact(p, n);
    return finish(b);
  }
  size_t i = 0;
  uint8_t cmd = 0;      // the command whose numbers are being read; 0 before the first
  int ar = -1;          // its arity
  bool comma = false;   // a comma since the last number: a number must follow
  bool number = false;  // the last thing read was a number of this command
  bool empty = false;   // no segment read yet for a command that takes numbers
  for (;;) {
    while (i < n && isPathSpace(p[i])) i++;
    if (i == n) break;
    const uint8_t c = p[i];
    if (c == ',') {
      if (!number || comma) break;
      comma = true;
      number = false;
      i++;
      continue;
    }
    if (c >= 'A' && !(c == 'e' || c == 'E')) {
      const int a = arity(c);
      if (a < 0 || nCoords != 0 || comma || empty) break;  // unknown letter, or a segment cut short
      if (cmd == 0 && c != 'M' && c != 'm') break;           // a path starts with a moveto
      cmd = c;
      ar = a;
      number = false;
      empty = a > 0;
      i++;
      if (a == 0) closePath();
      else if (cmd == 'M' || cmd == 'm') state.cmd = 0;  // every moveto writes its letter
      continue;
    }
    if (ar <= 0) break;  // a number before any command or after "z"
    if (lower(cmd) == 'a' && (nCoords == 3 || nCoords == 4)) {
      if (c != '0' && c != '1') break;
      coords[nCoords] = b.subspan(i, 1);
      coordFloats[nCoords] = c - '0';
      coordFlags[nCoords] = true;
      i++;
      if (nCoords == 3) packedFlags = false;
      if (i < n && (isDigit(p[i]) || p[i] == '.')) packedFlags = true;
    } else {
      const Scanned s = scanNumber(p + i, n - i);
      if (s.len == 0) break;
      const std::span<const uint8_t> text = b.subspan(i, s.len);
      coords[nCoords] = text;
      coordFlags[nCoords] = false;
      const double v = strconv::ParseFloat(text).value;
      if (!std::isfinite(v)) break;
      coordFloats[nCoords] = v;
      i += s.len;
    }
    number = true;
    comma = false;
    if (++nCoords < static_cast<size_t>(ar)) continue;
    writeSegment(cmd);
    nCoords = 0;
    empty = false;
    if (cmd == 'M' || cmd == 'm') {
      start = cur;
      outStart = out;
      cmd = cmd == 'M' ? 'L' : 'l';  // further pairs are linetos
    }
  }
  return finish(b);
}

std::span<uint8_t> PathData::finish(std::span<uint8_t> b) {
  if (rlen > b.size()) return b;
  if (rlen > 0) std::memcpy(b.data(), result.data(), rlen);
  return b.first(rlen);
}

}  // namespace dazuzed::svg
