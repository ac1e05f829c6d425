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
inline bool isPathSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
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

// scanNumber for the common number: up to 7 digits before the dot, up to 15 after it and 17 in
// all, no exponent, read in steps of eight bytes where that many follow. Anything else goes the
// byte-wise way.
Scanned scanNumber(const uint8_t* p, size_t n) {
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
    if (fracDigits == 0 || p[i - 1] == '0') shortest = false;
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

// What d's text, as formatDec writes it, looks like to rendering.
[[gnu::always_inline]] inline PathData::Num PathData::measureDec(Dec d) {
  if (d.m == 0) return {nullptr, 1, '0', true, false};
  const uint64_t u = d.m < 0 ? 0 - static_cast<uint64_t>(d.m) : static_cast<uint64_t>(d.m);
  const unsigned n = countDigits(u);
  const unsigned sign = d.m < 0;
  // A digit other than 0 stands for any: rendering only asks whether the text is "0".
  const uint8_t digit = sign ? '-' : '1';
  const int e = d.e;
  if (e >= 0) {
    const unsigned len = sign + n + (e <= 2 ? static_cast<unsigned>(e) : 1 + static_cast<unsigned>(lenExponent(e)));
    return {nullptr, len, digit, e <= 2, e == 2};
  }
  const int normExp = static_cast<int>(n) + e;
  const int lenExp = lenExponent(-e);
  if (normExp >= -lenExp - 1) {
    if (normExp <= 0) return {nullptr, sign + n + 1 + static_cast<unsigned>(-normExp), sign ? digit : uint8_t('.'), false, false};
    return {nullptr, sign + n + 1, digit, false, false};
  }
  return {nullptr, sign + n + 2 + static_cast<unsigned>(lenExp), digit, false, false};
}

// Writes d into f's store in the shortest form, the one Number gives for its plain decimal
// text, and returns where; measureDec tells its length.
[[gnu::always_inline]] inline const uint8_t* PathData::formatDec(Form& f, Dec d) {
  // Sign, 17 digits, a dot or "e-" and up to 3 exponent digits, or up to 3 zeros; the digits are
  // moved 24 at a time.
  uint8_t* const start = f.room(64);
  uint8_t* o = start;
  if (d.m == 0) {
    *o = '0';
    f.len++;
    return start;
  }
  uint64_t u = d.m < 0 ? 0 - static_cast<uint64_t>(d.m) : static_cast<uint64_t>(d.m);
  const unsigned n = countDigits(u);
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
  if (d.m < 0) *o++ = '-';
  const auto appendInt = [&o](int v) {
    if (v >= 100) *o++ = static_cast<uint8_t>('0' + v / 100);
    if (v >= 10) *o++ = static_cast<uint8_t>('0' + v / 10 % 10);
    *o++ = static_cast<uint8_t>('0' + v % 10);
  };
  const int e = d.e;
  if (e >= 0) {
    std::memcpy(o, digits, 24);
    o += n;
    if (e <= 2) {
      o[0] = o[1] = '0';
      o += e;
    } else {
      *o++ = 'e';
      appendInt(e);
    }
  } else {
    const int normExp = static_cast<int>(n) + e;
    const int lenExp = lenExponent(-e);
    if (normExp >= -lenExp - 1) {
      if (normExp <= 0) {
        std::memcpy(o, ".0000", 5);
        o += 1 - normExp;
        std::memcpy(o, digits, 24);
        o += n;
      } else {
        std::memcpy(o, digits, 24);
        o[normExp] = '.';
        std::memcpy(o + normExp + 1, digits + normExp, 24);
        o += n + 1;
      }
    } else {
      std::memcpy(o, digits, 24);
      o += n;
      *o++ = 'e';
      *o++ = '-';
      appendInt(-e);
    }
  }
  f.len += static_cast<size_t>(o - start);
  return start;
}

void PathData::addDec(Form& f, Dec d) {
  const uint8_t* const t = formatDec(f, d);
  f.nums[f.n] = measureDec(d);
  f.nums[f.n++].p = t;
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
  dcur = dstart;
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

static double toDouble(int64_t m, int32_t e) {
  if (e >= 0) return static_cast<double>(m) * std::pow(10.0, e);
  return static_cast<double>(m) / std::pow(10.0, -e);
}

// A number or sum that does not fit a Dec: the rest of the path is computed in doubles.
void PathData::leaveExact() {
  exact = false;
  cur = {toDouble(dcur.x.m, dcur.x.e), toDouble(dcur.y.m, dcur.y.e)};
  start = {toDouble(dstart.x.m, dstart.x.e), toDouble(dstart.y.m, dstart.y.e)};
  out = cur;
  outStart = start;
  for (size_t k = 0; k < nCoords; k++)
    if (!coordFlags[k]) coordFloats[k] = strconv::ParseFloat(coords[k]).value;
}

// writeSegment in Dec; false, with nothing written, when a sum does not fit.
[[gnu::always_inline]] inline bool PathData::writeSegmentExact(uint8_t cmd) {
  const bool rel = isRelative(cmd);
  size_t n = nCoords;
  size_t first = 0;
  if (cmd == 'L') {
    if (coordDecs[0] == dcur.x) cmd = 'V', first = 1;
    else if (coordDecs[1] == dcur.y) cmd = 'H', n = 1;
  } else if (cmd == 'l') {
    if (coordDecs[0].m == 0) cmd = 'v', first = 1;
    else if (coordDecs[1].m == 0) cmd = 'h', n = 1;
  }
  curForm.clear(cmd);
  const uint8_t altCmd = otherCase(cmd);
  altForm.clear(altCmd);
  int axes[7];
  Dec others[7];      // the other form's coordinates
  size_t altMin = 0;  // the other form's numbers' length: its rendering is no shorter
  const size_t written = n - first;
  for (size_t k = first; k < n; k++) {
    const size_t j = k - first;
    const int axis = axisOf(cmd, j);
    axes[j] = axis;
    if (coordFlags[k]) {
      curForm.refer(coords[k], true);
      altMin++;
      continue;
    }
    const Dec d = coordDecs[k];
    if (coordShortest[k]) curForm.refer(coords[k], coordInt[k]);
    else addDec(curForm, d);
    if (axis < 0) {
      altMin += curForm.nums[j].len;
      continue;
    }
    const Dec base = axis == 0 ? dcur.x : dcur.y;
    Dec t = d, other;
    if (rel) {
      if (!sum(base.m, base.e, d.m, d.e, t.m, t.e)) return false;
      other = t;
    } else if (!sum(d.m, d.e, -base.m, base.e, other.m, other.e)) {
      return false;
    }
    dtarget[j] = t;
    others[j] = other;
    altForm.nums[j] = measureDec(other);
    altMin += altForm.nums[j].len;
  }
  altForm.n = written;
  // The current form is written; the other is measured, and formatted and written over it only
  // when shorter.
  PathDataState st = state;
  const size_t at = rlen;
  rlen = static_cast<size_t>(render<true>(resultRoom(curForm.maxRender()), st, curForm) - result.data());
  chosen = &curForm;
  const bool letter = !(altCmd == state.cmd || (state.cmd == 'M' && altCmd == 'L') || (state.cmd == 'm' && altCmd == 'l'));
  const size_t curLen = rlen - at;
  if (altMin + letter < curLen) {
    for (size_t j = 0; j < written; j++)
      if (axes[j] < 0) altForm.nums[j] = curForm.nums[j];
    PathDataState altSt = state;
    rlen = at;
    uint8_t* const to = resultRoom(std::max(curLen, altForm.maxRender()));
    if (static_cast<size_t>(render<false>(to, altSt, altForm) - to) >= curLen) {
      rlen = at + curLen;
    } else {
      for (size_t j = 0; j < written; j++)
        if (axes[j] >= 0) altForm.nums[j].p = formatDec(altForm, others[j]);
      altSt = state;
      rlen = static_cast<size_t>(render<true>(to, altSt, altForm) - result.data());
      st = altSt;
      chosen = &altForm;
    }
  }
  chosenRel = isRelative(chosen->cmd);
  state = st;
  for (size_t j = 0; j < written; j++) {
    // Only the end point moves the current point: the last pair, or the one number of H and V.
    if (axes[j] < 0 || !(written <= 2 || j + 2 >= written)) continue;
    (axes[j] == 0 ? dcur.x : dcur.y) = dtarget[j];
  }
  return true;
}

// Writes the segment held in coords with the command cmd (a moveto's further pairs already
// turned lineto), in its shorter form, and moves the current point.
void PathData::writeSegment(uint8_t cmd) {
  if (exact) {
    if (writeSegmentExact(cmd)) return;
    leaveExact();
  }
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
    // Relative numbers are taken from where the output stands, which rounding may have moved.
    if (!rel || base[axis] == outBase[axis] || !addFormatted(curForm, t - outBase[axis]))
      addShortened(curForm, text);
    if (alt) alt = addFormatted(altForm, rel ? t : t - outBase[axis]);
  }

  choose(alt);

  // The new current point, exact and as the output's reader reaches it.
  const size_t written = n - first;
  const bool all = o.Decimals < 0;
  for (size_t j = 0; j < written; j++) {
    const int axis = axes[j];
    if (axis < 0 || !(written <= 2 || j + 2 >= written)) continue;
    double& c = axis == 0 ? cur.x : cur.y;
    double& w = axis == 0 ? out.x : out.y;
    c = target[j];
    if (all) {
      w = c;
    } else {
      const double v = strconv::ParseFloat({chosen->nums[j].p, chosen->nums[j].len}).value;
      w = chosenRel ? w + v : v;
    }
  }
}

std::span<uint8_t> PathData::ShortenPathData(std::span<uint8_t> b) {
  cur = out = start = outStart = Point{};
  dcur = dstart = DecPoint{};
  exact = o.Decimals < 0;
  state = PathDataState{};
  nCoords = 0;
  rlen = 0;

  const size_t n = b.size();
  const uint8_t* const p = b.data();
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
      if (exact) {
        if (s.fits) {
          coordDecs[nCoords] = {s.mant, s.exp};
          coordShortest[nCoords] = s.shortest;
          coordInt[nCoords] = s.isInt;
        } else {
          leaveExact();
        }
      }
      if (!exact) {
        const double v = strconv::ParseFloat(text).value;
        if (!std::isfinite(v)) break;
        coordFloats[nCoords] = v;
      }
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
      dstart = dcur;
      cmd = cmd == 'M' ? 'L' : 'l';  // further pairs are linetos
    }
  }
  if (rlen > n) return b;
  if (rlen > 0) std::memcpy(b.data(), result.data(), rlen);
  return b.first(rlen);
}

}  // namespace dazuzed::svg
