#include "parse/util.h"

#include <cstdint>
#include <cstring>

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
