#include "parse/util.h"

#include <cstdint>
#include <cstring>

namespace dazuzed::parse {

std::span<uint8_t> ToLower(std::span<uint8_t> src) {
  // Eight bytes at a time: names and keywords are ten bytes or so and mostly in lower case
  // already, and a test per byte costs more than a few additions per word. Words without an
  // upper-case letter are not written back.
  constexpr uint64_t ones = 0x0101010101010101ull;
  uint8_t* p = src.data();
  size_t n = src.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    // Per byte, on its low seven bits (no carry reaches the next byte): the top bit of geA is
    // set from 'A' up, that of gtZ above 'Z'; a byte with its own top bit set is no ASCII letter.
    const uint64_t low = x & (0x7F * ones);
    const uint64_t geA = low + (0x80 - 'A') * ones;
    const uint64_t gtZ = low + (0x7F - 'Z') * ones;
    const uint64_t upper = geA & ~gtZ & ~x & (0x80 * ones);
    if (upper) {
      x |= upper >> 2;  // 0x80 >> 2 is the case bit 0x20 of the same byte
      std::memcpy(p, &x, 8);
    }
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

std::span<uint8_t> detail::replaceWhitespaceRuns(std::span<uint8_t> b) {
  size_t j = 0, lfs = 0, written = 0, lastLF = 0;
  for (size_t i = 0; i < b.size();) {
    if (!IsWhitespace(b[i])) {
      b[j++] = b[i++];
      continue;
    }
    bool newline = false;
    for (; i < b.size() && IsWhitespace(b[i]); i++) {
      if (IsNewline(b[i])) newline = true;
      if (b[i] == '\n') {
        lfs++;
        lastLF = i;
      }
    }
    written += newline;
    b[j++] = newline ? '\n' : ' ';
  }
  // The bytes after the result get the line feeds that the runs lost, the last where it stood
  // when it can, so that b holds as many as before.
  const std::span<uint8_t> tail = b.subspan(j);
  std::memset(tail.data(), ' ', tail.size());
  if (lfs > written) {
    const size_t need = lfs - written;
    size_t end = lastLF + 1;  // past where the last of them goes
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
