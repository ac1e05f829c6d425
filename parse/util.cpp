#include "parse/util.h"

namespace dazuzed::parse {

std::span<uint8_t> ToLower(std::span<uint8_t> src) {
  for (uint8_t& c : src)
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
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

bool IsAllWhitespace(std::span<const uint8_t> b) {
  for (uint8_t c : b)
    if (!whitespaceTable[c]) return false;
  return true;
}

std::span<const uint8_t> TrimWhitespace(std::span<const uint8_t> b) {
  size_t i = 0, j = b.size();
  while (i < j && whitespaceTable[b[i]]) i++;
  while (j > i && whitespaceTable[b[j - 1]]) j--;
  return b.subspan(i, j - i);
}

std::span<uint8_t> TrimWhitespace(std::span<uint8_t> b) {
  size_t i = 0, j = b.size();
  while (i < j && whitespaceTable[b[i]]) i++;
  while (j > i && whitespaceTable[b[j - 1]]) j--;
  return b.subspan(i, j - i);
}

std::span<uint8_t> ReplaceMultipleWhitespace(std::span<uint8_t> b) {
  size_t j = 0;
  for (size_t i = 0; i < b.size();) {
    if (!whitespaceTable[b[i]]) {
      b[j++] = b[i++];
      continue;
    }
    bool newline = false;
    for (; i < b.size() && whitespaceTable[b[i]]; i++)
      if (IsNewline(b[i])) newline = true;
    b[j++] = newline ? '\n' : ' ';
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
