#include "svg/pathdata.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common.h"
#include "strconv/float.h"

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

// The length of the number at the start of b by the path grammar: a sign, digits with at most
// one dot ("1." and ".5" both count) and an exponent when digits follow its "e". 0 for none.
size_t pathNumber(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
  if (i < n && (b[i] == '+' || b[i] == '-')) i++;
  size_t digits = 0;
  while (i < n && isDigit(b[i])) i++, digits++;
  if (i < n && b[i] == '.') {
    i++;
    while (i < n && isDigit(b[i])) i++, digits++;
  }
  if (digits == 0) return 0;
  if (i < n && (b[i] == 'e' || b[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (b[j] == '+' || b[j] == '-')) j++;
    if (j < n && isDigit(b[j])) {
      while (j < n && isDigit(b[j])) j++;
      i = j;
    }
  }
  return i;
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

}  // namespace

void PathData::addShortened(Form& f, std::span<const uint8_t> text) {
  const size_t at = f.bytes.size();
  f.bytes.insert(f.bytes.end(), text.begin(), text.end());
  const std::span<uint8_t> num = Number(std::span<uint8_t>(f.bytes.data() + at, text.size()), o.Decimals);
  size_t len = num.size();
  // Rounding a small negative number leaves "-0".
  if (len == 2 && num[0] == '-' && num[1] == '0') f.bytes[at] = '0', len = 1;
  f.bytes.resize(at + len);
  f.off[++f.n] = f.bytes.size();
}

// Adds the shortest text that reads back as v, shortened; false when v is not finite.
bool PathData::addFormatted(Form& f, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  addShortened(f, {reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(r.ptr - buf)});
  return true;
}

// Appends the form's letter (unless the state continues it) and its numbers, with a separator
// only where the number would otherwise run into the one before.
void PathData::render(std::vector<uint8_t>& dst, PathDataState& st, const Form& f) const {
  const uint8_t c = f.cmd;
  if (!(c == st.cmd || (st.cmd == 'M' && c == 'L') || (st.cmd == 'm' && c == 'l'))) {
    dst.push_back(c);
    st.cmd = c;
    st.prevDigit = st.prevDigitIsInt = false;
  }
  const bool arc = lower(c) == 'a';
  for (size_t k = 0; k < f.n; k++) {
    const std::span<const uint8_t> t = f.num(k);
    const bool flag = arc && (k == 3 || k == 4);
    bool sep = st.prevDigit && (isDigit(t[0]) || (t[0] == '.' && st.prevDigitIsInt));
    // Flags are one character each: after the first flag nothing is ambiguous. Written so only
    // where the input did the same.
    if (arc && packedFlags && (k == 4 || k == 5)) sep = false;
    if (sep && t.size() == 1 && t[0] == '0' && !st.prevDigitIsInt) {
      // After a number with a dot or exponent, ".0" is as short as " 0"; a flag cannot be ".0".
      if (flag) {
        dst.push_back(' ');
        dst.push_back('0');
        st.prevDigitIsInt = true;
      } else {
        dst.push_back('.');
        dst.push_back('0');
      }
      st.prevDigit = true;
      continue;
    }
    if (sep) dst.push_back(' ');
    st.prevDigit = true;
    bool isInt = true;
    for (const uint8_t b : t)
      if (b == '.' || b == 'e' || b == 'E') isInt = false;
    if (!flag && isInt && t.size() > 2 && t[t.size() - 1] == '0' && t[t.size() - 2] == '0') {
      // "100" as "1e2": as long, but a following ".5" needs no separator.
      dst.insert(dst.end(), t.begin(), t.end() - 2);
      dst.push_back('e');
      dst.push_back('2');
      st.prevDigitIsInt = false;
      continue;
    }
    st.prevDigitIsInt = isInt;
    dst.insert(dst.end(), t.begin(), t.end());
  }
}

void PathData::closePath() {
  result.push_back('z');
  state.cmd = 'z';
  state.prevDigit = state.prevDigitIsInt = false;
  cur = start;
  out = outStart;
}

// Writes the segment held in coords, with the (moveto already turned lineto) command cmd.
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
  const double base[2] = {cur.x, cur.y};
  const double outBase[2] = {out.x, out.y};
  curForm.cmd = cmd;
  altForm.cmd = otherCase(cmd);
  curForm.bytes.clear();
  altForm.bytes.clear();
  curForm.n = altForm.n = 0;
  bool alt = true;  // the other form can be written
  double target[7];
  int axes[7];
  for (size_t k = first; k < n; k++) {
    const size_t j = k - first;  // the position in the written segment
    const int axis = axisOf(cmd, j);
    axes[j] = axis;
    const std::span<const uint8_t> text = coords[k];
    if (coordFlags[k]) {
      curForm.bytes.push_back(text[0]);
      curForm.off[++curForm.n] = curForm.bytes.size();
      altForm.bytes.push_back(text[0]);
      altForm.off[++altForm.n] = altForm.bytes.size();
      continue;
    }
    if (axis < 0) {
      addShortened(curForm, text);
      altForm.bytes.insert(altForm.bytes.end(), curForm.bytes.begin() + curForm.off[curForm.n - 1],
                           curForm.bytes.end());
      altForm.off[++altForm.n] = altForm.bytes.size();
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

  PathDataState st = state;
  curBuffer.clear();
  render(curBuffer, st, curForm);
  const Form* chosen = &curForm;
  if (alt) {
    PathDataState altSt = state;
    altBuffer.clear();
    render(altBuffer, altSt, altForm);
    if (altBuffer.size() < curBuffer.size()) {
      chosen = &altForm;
      st = altSt;
      curBuffer.swap(altBuffer);
    }
  }
  state = st;
  result.insert(result.end(), curBuffer.begin(), curBuffer.end());

  // The new current point, exact and as the output's reader reaches it.
  const size_t written = n - first;
  const bool chosenRel = isRelative(chosen->cmd);
  const bool exact = o.Decimals < 0;
  for (size_t j = 0; j < written; j++) {
    const int axis = axes[j];
    if (axis < 0) continue;
    // Only the end point moves the current point: the last pair, or the one number of H and V.
    const bool end = written <= 2 || j + 2 >= written;
    if (!end) continue;
    double& c = axis == 0 ? cur.x : cur.y;
    double& w = axis == 0 ? out.x : out.y;
    c = target[j];
    if (exact) {
      w = c;
    } else {
      const double v = strconv::ParseFloat(chosen->num(j)).value;
      w = chosenRel ? w + v : v;
    }
  }
}

std::span<uint8_t> PathData::ShortenPathData(std::span<uint8_t> b) {
  cur = out = start = outStart = Point{};
  state = PathDataState{};
  nCoords = 0;
  result.clear();

  const size_t n = b.size();
  size_t i = 0;
  uint8_t cmd = 0;      // the command whose numbers are being read; 0 before the first
  int ar = -1;          // its arity
  bool comma = false;   // a comma since the last number: a number must follow
  bool number = false;  // the last thing read was a number of this command
  bool empty = false;   // no segment read yet for a command that takes numbers
  for (;;) {
    while (i < n && isPathSpace(b[i])) i++;
    if (i == n) break;
    const uint8_t c = b[i];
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
      if (cmd == 0 && c != 'M' && c != 'm') break;  // a path starts with a moveto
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
      if (i < n && (isDigit(b[i]) || b[i] == '.')) packedFlags = true;
    } else {
      const size_t len = pathNumber(b.subspan(i));
      if (len == 0) break;
      const double v = strconv::ParseFloat(b.subspan(i, len)).value;
      if (!std::isfinite(v)) break;
      coords[nCoords] = b.subspan(i, len);
      coordFloats[nCoords] = v;
      coordFlags[nCoords] = false;
      i += len;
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
  if (result.size() > n) return b;
  std::memcpy(b.data(), result.data(), result.size());
  return b.first(result.size());
}

}  // namespace dazuzed::svg
