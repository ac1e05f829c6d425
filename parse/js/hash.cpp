/*
 * Numbers JavaScript keywords by their place in one sorted table, counted from 1, so that 0 is
 * left for text that is none of them.
 */
#include "parse/js/hash.h"

#include <algorithm>
#include <iterator>

namespace dazuzed::parse::js {

namespace {
// Must stay in byte order for the binary search; an inserted word renumbers those after it.
constexpr std::string_view words[] = {
    "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do",
    "else", "enum", "export", "extends", "false", "finally", "for", "function", "if",
    "implements", "import", "in", "instanceof", "interface", "let", "new", "null", "package",
    "private", "protected", "public", "return", "static", "super", "switch", "this", "throw",
    "true", "try", "typeof", "var", "void", "while", "with", "yield"};
}

Hash ToHash(std::span<const uint8_t> s) {
  std::string_view v(reinterpret_cast<const char*>(s.data()), s.size());
  auto it = std::lower_bound(std::begin(words), std::end(words), v);
  // The search gives the first word not below v: "cat" lands on "catch", hence the comparison.
  if (it == std::end(words) || *it != v) return 0;
  return static_cast<Hash>(it - std::begin(words) + 1);
}

std::string_view String(Hash h) {
  // Numbers start at 1, so one equal to the table's size is still valid.
  if (h == 0 || h > std::size(words)) return {};
  return words[h - 1];
}

}  // namespace dazuzed::parse::js
