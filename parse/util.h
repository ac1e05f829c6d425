#pragma once
// Byte-level helpers shared by every lexer and minifier: the whitespace class, case folding,
// comparison, whitespace trimming and collapsing, and Mediatype. All are total on arbitrary
// bytes, allocate nothing (but Mediatype's map) and never read outside the range given.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "io.h"
#include "params.h"

namespace dazuzed::parse {

// Tab, line feed, form feed, carriage return and space; not vertical tab, not NUL.
inline constexpr std::array<bool, 256> whitespaceTable = [] {
  std::array<bool, 256> t{};
  t['\t'] = t['\n'] = t['\f'] = t['\r'] = t[' '] = true;
  return t;
}();

inline bool IsWhitespace(uint8_t c) { return whitespaceTable[c]; }
inline bool IsNewline(uint8_t c) { return c == '\n' || c == '\r'; }

// Lower-cases ASCII letters in place and returns src.
std::span<uint8_t> ToLower(std::span<uint8_t> src);

inline bool Equal(std::span<const uint8_t> s, std::span<const uint8_t> target) {
  return s.size() == target.size() &&
         (s.empty() || std::char_traits<char>::compare(reinterpret_cast<const char*>(s.data()),
                                                       reinterpret_cast<const char*>(target.data()),
                                                       s.size()) == 0);
}
inline bool Equal(std::span<const uint8_t> s, std::string_view target) {
  return Equal(s, AsBytes(target));
}

// A case-insensitive match against a target written in lower case.
bool EqualFold(std::span<const uint8_t> s, std::span<const uint8_t> targetLower);
inline bool EqualFold(std::span<const uint8_t> s, std::string_view targetLower) {
  return EqualFold(s, AsBytes(targetLower));
}

bool IsAllWhitespace(std::span<const uint8_t> b);

std::span<uint8_t> TrimWhitespace(std::span<uint8_t> b);
std::span<const uint8_t> TrimWhitespace(std::span<const uint8_t> b);

// Each run of whitespace becomes one byte: a line feed when the run holds a line feed or a
// carriage return, else a space. Rewrites b in place and returns it shortened.
std::span<uint8_t> ReplaceMultipleWhitespace(std::span<uint8_t> b);

struct MediatypeResult {
  std::span<const uint8_t> mimetype;  // a sub-range of the argument
  std::optional<Params> params;       // copies, so the map outlives the argument
};

// Splits "text/css; charset=utf-8" into the mimetype and its parameters. Only the space byte is
// a space here, and nothing is lower-cased.
MediatypeResult Mediatype(std::span<const uint8_t> b);

}  // namespace dazuzed::parse
