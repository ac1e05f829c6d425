#include "parse/util.h"

#include <cstdint>
#include <cstring>

#include "io.h"

namespace dazuzed::parse {

std::span<uint8_t> detail::toLower(std::span<uint8_t> src) {
  // Eight bytes at a time: a test per byte costs more than a few additions per word. Words
  // without an upper-case letter are not written back.
  uint8_t* p = src.data();
  const size_t size = src.size();
  size_t n = size;
  for (; n >= 8; p += 8, n -= 8) lowerWord<uint64_t>(p);
  if (n == 0) return src;
  if (size >= 8) {
    // The last eight bytes once more, overlapping bytes already lowered (which stay as they
    // are): one word instead of a test per byte.
    lowerWord<uint64_t>(p - (8 - n));
    return src;
  }
  if (n >= 4) {
    lowerWord<uint32_t>(p);
    lowerWord<uint32_t>(p + n - 4);
    return src;
  }
  for (; n > 0; p++, n--)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<uint8_t>(*p + 32);
  return src;
}

bool EqualFold(std::span<const uint8_t> s, std::span<const uint8_t> targetLower) {
  if (s.size() != targetLower.size()) return false;
  for (size_t i = 0; i < s.size(); i++) {
    const uint8_t c = s[i], t = targetLower[i];
    if (c != t && c != static_cast<uint8_t>(t - 32)) return false;
  }
  return true;
}

std::span<const uint8_t> TrimWhitespace(std::span<const uint8_t> b) {
  size_t i = 0, j = b.size();
  while (i < j && IsWhitespace(b[i])) i++;
  while (j > i && IsWhitespace(b[j - 1])) j--;
  return b.subspan(i, j - i);
}

std::span<uint8_t> TrimWhitespace(std::span<uint8_t> b) {
  size_t i = 0, j = b.size();
  while (i < j && IsWhitespace(b[i])) i++;
  while (j > i && IsWhitespace(b[j - 1])) j--;
  return b.subspan(i, j - i);
}

namespace {

// Moves n bytes from src down to dst (dst <= src, the ranges may overlap). Most pieces of text
// between two runs of white space are a word or a few: up to 16 bytes go as CopySmall moves them,
// which loads every byte it stores before storing over any it has yet to load when dst <= src.
inline void moveDown(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n > 16) {
    std::memmove(dst, src, n);
  } else {
    CopySmall(dst, src, n);
  }
}

// What a run of white space gives up: how many line feeds it holds, and where the last is.
struct lineFeeds {
  size_t count = 0;
  size_t last = 0;
};

// The end of the run of white space that starts at b[i], and whether it holds a line break;
// its line feeds are counted into lf.
inline size_t runEnd(const uint8_t* b, size_t n, size_t i, bool& newline, lineFeeds& lf) {
  unsigned nl = IsNewline(b[i]);
  if (b[i] == '\n') {
    lf.count++;
    lf.last = i;
  }
  i++;
#ifdef __SSE2__
  // Indentation is a line feed and a few spaces or tabs: mostly one block.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = Load16(b + i);
    const unsigned other = ~Mask(WhitespaceFlags(v)) & 0xFFFF;
    const unsigned in = other ? (other & -other) - 1 : 0xFFFF;  // the run's bytes
    const unsigned lfs = Mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) & in;
    nl |= (lfs | Mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) & in;
    if (lfs) {
      lf.count += static_cast<size_t>(__builtin_popcount(lfs));
      lf.last = i + static_cast<size_t>(31 - __builtin_clz(lfs));
    }
    if (other) {
      newline = nl != 0;
      return i + static_cast<size_t>(__builtin_ctz(other));
    }
  }
#endif
  for (; i < n && IsWhitespace(b[i]); i++) {
    nl |= IsNewline(b[i]);
    if (b[i] == '\n') {
      lf.count++;
      lf.last = i;
    }
  }
  newline = nl != 0;
  return i;
}

}  // namespace

// A stretch that needs no change (plainPrefix) and the run of white space after it, in turn:
// the stretch moves down in one piece over what the runs before it gave up, and the run becomes
// its one byte.
std::span<uint8_t> detail::replaceWhitespaceRuns(std::span<uint8_t> b) {
  uint8_t* const p = b.data();
  const size_t n = b.size();
  size_t i = 0, j = 0, written = 0;
  lineFeeds lf;
  while (i < n) {
    const size_t k = i + plainPrefix(b.subspan(i));
    if (j != i) moveDown(p + j, p + i, k - i);
    j += k - i;
    if (k == n) break;
    bool newline;
    i = runEnd(p, n, k, newline, lf);
    written += newline;
    p[j++] = newline ? '\n' : ' ';
  }
  // The bytes after the result get the line feeds that the runs lost, the last where it stood
  // when it can, so that b holds as many as before.
  const std::span<uint8_t> tail = b.subspan(j);
  std::memset(tail.data(), ' ', tail.size());
  if (lf.count > written) {
    const size_t need = lf.count - written;
    size_t end = lf.last + 1;  // past where the last of them goes
    if (end < j + need) end = j + need;
    std::memset(b.data() + end - need, '\n', need);
  }
  return b.first(j);
}

MediatypeResult Mediatype(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
  while (i < n && b[i] == ' ') i++;
  const size_t t = i;
  size_t end = t + 3;
  while (end < n && b[end] != ';' && b[end] != ' ') end++;
  if (end >= n) return {b.subspan(t), std::nullopt};

  MediatypeResult res{b.subspan(t, end - t), std::nullopt};
  i = end;
  if (b[i] == ' ') {
    while (i < n && b[i] == ' ') i++;
    if (i >= n || b[i] != ';') return res;
  }
  Params params;
  while (i < n && b[i] == ';') {
    i++;
    while (i < n && b[i] == ' ') i++;
    const size_t ns = i;
    while (i < n && b[i] != ' ' && b[i] != ';' && b[i] != '=') i++;
    std::string name(AsString(b.subspan(ns, i - ns)));
    while (i < n && b[i] == ' ') i++;
    std::string value;
    if (i < n && b[i] == '=') {
      i++;
      while (i < n && b[i] == ' ') i++;
      const size_t vs = i;
      while (i < n && b[i] != ';' && b[i] != ' ') i++;
      value.assign(AsString(b.subspan(vs, i - vs)));
    }
    params[std::move(name)] = std::move(value);
    while (i < n && b[i] == ' ') i++;
  }
  res.params = std::move(params);
  return res;
}

}  // namespace dazuzed::parse
