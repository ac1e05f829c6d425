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
constexpr int32_t maxExp = 300;

constexpr char digitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

struct Scanned {
  size_t len;  // 0: no number
  bool fits;   // the value fits mant and exp
  bool shortest;  // the text is the shortest form of its value
  bool isInt;     // the text has neither "." nor an exponent
  int64_t mant;
  int32_t exp;
};

// The number at the start of p[0, n) by the path grammar (a sign, digits with at most one dot,
// "1." and ".5" both counting, and an exponent when digits follow its "e"), with its exact
// decimal value m × 10^e, m without trailing zeros, when that fits.
Scanned scanNumber(const uint8_t* p, size_t n) {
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
  size_t digits = 0;
  for (; i < n && isDigit(p[i]); i++, digits++) {
    const unsigned d = p[i] - '0';
    if (m < maxMant / 10) m = m * 10 + d;
    else if (d == 0) e++;  // a zero beyond the digits kept scales the value
    else fits = false;
  }
  const size_t intDigits = digits;
  // A leading zero ("0.5", "07") is not shortest, except a lone "0"; nor are three trailing
  // zeros of an integer ("1000" is "1e3").
  if (intDigits > 0 && p[intStart] == '0' && (intDigits > 1 || neg || (i < n && p[i] == '.'))) shortest = false;
  bool isInt = true;
  if (i < n && p[i] == '.') {
    isInt = false;
    const size_t fracStart = i + 1;
    for (i++; i < n && isDigit(p[i]); i++, digits++) {
      const unsigned d = p[i] - '0';
      if (m < maxMant / 10) {
        m = m * 10 + d;
        e--;
      } else if (d != 0) {
        fits = false;  // a trailing zero beyond the digits kept changes nothing
      }
    }
    if (i == fracStart || p[i - 1] == '0') shortest = false;  // "1." or "1.50"
  } else if (intDigits >= 3 && p[i - 1] == '0' && p[i - 2] == '0' && p[i - 3] == '0') {
    shortest = false;
  }
  if (digits == 0) return {0, false, false, false, 0, 0};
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
  while (m % 10 == 0) m /= 10, e++;
  if (e > maxExp || e < -maxExp) fits = false;
  return {i, fits, shortest, isInt, neg ? -static_cast<int64_t>(m) : static_cast<int64_t>(m),
          static_cast<int32_t>(e)};
}

// m × 10^d without overflow, into r.
inline bool scale(int64_t m, int32_t d, int64_t& r) {
  if (d > 18) return false;
  return !__builtin_mul_overflow(m, pow10i[d], &r);
}

}  // namespace

// r = a + b exactly; false when the result does not fit a Dec.
static bool sum(int64_t am, int32_t ae, int64_t bm, int32_t be, int64_t& rm, int32_t& re) {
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
  while (x % 10 == 0) x /= 10, e++;
  const uint64_t ux = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  if (ux >= maxMant || e > maxExp || e < -maxExp) return false;
  rm = x;
  re = e;
  return true;
}

// The length of d's text as addDec writes it.
static size_t decLength(int64_t m, int32_t e) {
  if (m == 0) return 1;
  uint64_t u = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
  size_t n = 1;
  while (n < 19 && u >= static_cast<uint64_t>(pow10i[n])) n++;
  const size_t sign = m < 0;
  const auto lenInt = [](int v) -> size_t { return v >= 100 ? 3 : v >= 10 ? 2 : 1; };
  if (e >= 0) return sign + n + (e <= 2 ? static_cast<size_t>(e) : 1 + lenInt(e));
  const int normExp = static_cast<int>(n) + e;
  const int lenExp = static_cast<int>(lenInt(-e));
  if (normExp >= -lenExp - 1) return sign + n + 1 + (normExp <= 0 ? static_cast<size_t>(-normExp) : 0);
  return sign + n + 2 + static_cast<size_t>(lenExp);
}

// Appends d in the shortest form, the one Number gives for its plain decimal text.
void PathData::addDec(Form& f, Dec d) {
  // Sign, 17 digits, a dot or "e-" and up to 3 exponent digits, or up to 3 zeros.
  uint8_t* o = f.room(32);
  if (d.m == 0) {
    *o++ = '0';
    f.commit(o, true);
    return;
  }
  uint8_t buf[20];
  int n = 0;
  uint64_t u = d.m < 0 ? 0 - static_cast<uint64_t>(d.m) : static_cast<uint64_t>(d.m);
  // Two digits a step: fonts and exports write numbers of 16 digits.
  for (; u >= 10; u /= 100, n += 2) std::memcpy(buf + 18 - n, digitPairs + 2 * (u % 100), 2);
  if (u != 0) buf[19 - n++] = static_cast<uint8_t>('0' + u);
  const uint8_t* digits = buf + 20 - n;
  if (d.m < 0) *o++ = '-';
  const auto appendInt = [&o](int v) {
    if (v >= 100) *o++ = static_cast<uint8_t>('0' + v / 100);
    if (v >= 10) *o++ = static_cast<uint8_t>('0' + v / 10 % 10);
    *o++ = static_cast<uint8_t>('0' + v % 10);
  };
  const int e = d.e;
  if (e >= 0) {
    o = std::copy(digits, digits + n, o);
    if (e <= 2) {
      for (int z = 0; z < e; z++) *o++ = '0';
    } else {
      *o++ = 'e';
      appendInt(e);
    }
  } else {
    const int normExp = n + e;
    const int lenExp = e > -10 ? 1 : e > -100 ? 2 : 3;
    if (normExp >= -lenExp - 1) {
      if (normExp <= 0) {
        *o++ = '.';
        for (int z = 0; z < -normExp; z++) *o++ = '0';
        o = std::copy(digits, digits + n, o);
      } else {
        o = std::copy(digits, digits + normExp, o);
        *o++ = '.';
        o = std::copy(digits + normExp, digits + n, o);
      }
    } else {
      o = std::copy(digits, digits + n, o);
      *o++ = 'e';
      *o++ = '-';
      appendInt(-e);
    }
  }
  f.commit(o, e >= 0 && e <= 2);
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

// Writes the form's letter (unless the state continues it) and its numbers at dst, with a
// separator only where a number would otherwise run into the one before; returns the end.
// dst has room for f.maxRender() bytes. Without Write nothing is written: the end tells the
// length.
template <bool Write>
uint8_t* PathData::render(uint8_t* dst, PathDataState& st, const Form& f) const {
  const uint8_t c = f.cmd;
  if (!(c == st.cmd || (st.cmd == 'M' && c == 'L') || (st.cmd == 'm' && c == 'l'))) {
    if constexpr (Write) *dst = c;
    dst++;
    st.cmd = c;
    st.prevDigit = st.prevDigitIsInt = false;
  }
  const bool arc = lower(c) == 'a';
  for (size_t k = 0; k < f.n; k++) {
    const uint8_t* t = f.store.data() + f.off[k];
    const size_t len = f.off[k + 1] - f.off[k];
    const bool flag = arc && (k == 3 || k == 4);
    bool sep = st.prevDigit && (isDigit(t[0]) || (t[0] == '.' && st.prevDigitIsInt));
    // Flags are one character each: after the first flag nothing is ambiguous. Written so only
    // where the input did the same.
    if (arc && packedFlags && (k == 4 || k == 5)) sep = false;
    if (sep && len == 1 && t[0] == '0' && !st.prevDigitIsInt) {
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
    if (sep) {
      if constexpr (Write) *dst = ' ';
      dst++;
    }
    st.prevDigit = true;
    const bool isInt = f.isInt[k];
    if (!flag && isInt && len > 2 && t[len - 1] == '0' && t[len - 2] == '0') {
      // "100" as "1e2": as long, but a following ".5" needs no separator.
      if constexpr (Write) {
        CopySmall(dst, t, len - 2);
        dst[len - 2] = 'e';
        dst[len - 1] = '2';
      }
      dst += len;
      st.prevDigitIsInt = false;
      continue;
    }
    st.prevDigitIsInt = isInt;
    if constexpr (Write) CopySmall(dst, t, len);
    dst += len;
  }
  return dst;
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
bool PathData::writeSegmentExact(uint8_t cmd) {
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
  int axes[7];
  Dec others[7];     // the other form's coordinates
  size_t altMin = 0;  // the other form's numbers' length: its rendering is no shorter
  for (size_t k = first; k < n; k++) {
    const size_t j = k - first;
    const int axis = axisOf(cmd, j);
    axes[j] = axis;
    if (coordFlags[k]) {
      curForm.add(coords[k][0]);
      altMin++;
      continue;
    }
    const Dec d = coordDecs[k];
    if (coordShortest[k]) curForm.copy(coords[k], coordInt[k]);
    else addDec(curForm, d);
    if (axis < 0) {
      altMin += curForm.off[curForm.n] - curForm.off[curForm.n - 1];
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
    altMin += decLength(other.m, other.e);
  }
  // The current form is written; the other is built only when it could be shorter.
  PathDataState st = state;
  const size_t at = rlen;
  rlen = static_cast<size_t>(render<true>(resultRoom(curForm.maxRender()), st, curForm) - result.data());
  chosen = &curForm;
  const bool letter = !(altCmd == state.cmd || (state.cmd == 'M' && altCmd == 'L') || (state.cmd == 'm' && altCmd == 'l'));
  if (altMin + letter < rlen - at) {
    altForm.clear(altCmd);
    for (size_t k = first; k < n; k++) {
      const size_t j = k - first;
      if (coordFlags[k]) altForm.add(coords[k][0]);
      else if (axes[j] < 0) altForm.copy(curForm.num(j), curForm.isInt[j]);
      else addDec(altForm, others[j]);
    }
    PathDataState altSt = state;
    const size_t curLen = rlen - at;
    rlen = at;
    uint8_t* const to = resultRoom(std::max(curLen, altForm.maxRender()));
    if (static_cast<size_t>(render<false>(to, altSt, altForm) - to) < curLen) {
      altSt = state;
      rlen = static_cast<size_t>(render<true>(to, altSt, altForm) - result.data());
      st = altSt;
      chosen = &altForm;
    } else {
      rlen = at + curLen;
    }
  }
  chosenRel = isRelative(chosen->cmd);
  state = st;
  const size_t written = n - first;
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
      const double v = strconv::ParseFloat(chosen->num(j)).value;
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
