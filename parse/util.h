#pragma once
// Byte-level helpers shared by every lexer and minifier: case folding, comparison, whitespace
// tests, trimming and collapsing, and Mediatype. All are total on arbitrary bytes, allocate
// nothing (but Mediatype's map) and never read outside the range given. The byte classes live
// in parse/bytes.h, the vector scans in parse/simd.h; the whitespace helpers that run on every
// text of a document are inline here, built on both.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "io.h"
#include "params.h"
#include "parse/bytes.h"
#include "parse/simd.h"

namespace dazuzed::parse {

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

[[gnu::always_inline]] inline bool IsAllWhitespace(std::span<const uint8_t> b) {
  for (const uint8_t c : b)
    if (!IsWhitespace(c)) return false;
  return true;
}

std::span<uint8_t> TrimWhitespace(std::span<uint8_t> b);
std::span<const uint8_t> TrimWhitespace(std::span<const uint8_t> b);

namespace detail {

// ReplaceMultipleWhitespace's general pass.
std::span<uint8_t> replaceWhitespaceRuns(std::span<uint8_t> b);

// The length of the prefix of b that ReplaceMultipleWhitespace leaves as it is: up to the first
// white space that is not a single space.
[[gnu::always_inline]] inline size_t plainPrefix(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  // White space is a byte up to ' ': where no such byte but single spaces occurs (the common
  // case), the exact test is skipped.
  const __m128i sp = _mm_set1_epi8(' ');
  for (; i + 17 <= n; i += 16) {
    const __m128i v = Load16(b.data() + i);
    const __m128i next = Load16(b.data() + i + 1);
    const __m128i isSpace = _mm_cmpeq_epi8(v, sp);
    if (Mask(_mm_or_si128(_mm_andnot_si128(isSpace, UpTo(v, ' ')),
                          _mm_and_si128(isSpace, UpTo(next, ' ')))) == 0)
      continue;
    // Other white space than a space, or a space with white space after it.
    const __m128i stop = _mm_or_si128(_mm_andnot_si128(isSpace, WhitespaceFlags(v)),
                                      _mm_and_si128(isSpace, WhitespaceFlags(next)));
    if (const unsigned mask = Mask(stop)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  // The rest, at most 16 bytes; its last byte is followed by the end.
  const SmallBytes s(b.data() + i, n - i);
  const unsigned space = s.Bits(_mm_cmpeq_epi8(s.v, sp));
  unsigned ws = s.Bits(UpTo(s.v, ' '));
  if (ws == space && (space & space >> 1) == 0) return n;
  ws = s.Bits(WhitespaceFlags(s.v));
  if (const unsigned stop = (ws & ~space) | (space & ws >> 1)) return i + static_cast<size_t>(__builtin_ctz(stop));
  return n;
#else
  for (; i < n; i++) {
    const uint8_t c = b[i];
    if (!IsWhitespace(c)) continue;
    if (c != ' ' || (i + 1 < n && IsWhitespace(b[i + 1]))) return i;
  }
  return n;
#endif
}

}  // namespace detail

// Each run of whitespace becomes one byte: a line feed when the run holds a line feed or a
// carriage return, else a space. Rewrites b in place and returns it shortened (a text all of
// white space as one of its bytes, which may stand anywhere in b).
//
// b stays with as many line feeds as it had (the bytes after the result included), unless runs
// of carriage returns alone became line feeds: the lexer counts the lines of bytes it has
// handed out from what its buffer holds, for error positions.
//
// Inline, as it runs on every text of a document: most texts are words with single spaces,
// which a read-only vector scan passes over, and most of the rest are indentation, all white
// space, which becomes its one byte without the general pass.
[[gnu::always_inline]] inline std::span<uint8_t> ReplaceMultipleWhitespace(std::span<uint8_t> b) {
  if (!b.empty() && IsWhitespace(b[0])) {
    int newline = -1;  // whether the text is all white space with a newline (1) or without (0)
    size_t lastLF = b.size();  // of an all-white-space text: its last line feed, if any
#ifdef __SSE2__
    if (b.size() <= 16) {
      const SmallBytes s(b.data(), b.size());
      // Mostly a line feed and spaces.
      const __m128i lf = _mm_cmpeq_epi8(s.v, _mm_set1_epi8('\n'));
      const unsigned lfs = s.Bits(lf);
      if (s.Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(s.v, _mm_set1_epi8(' ')))) == s.all) {
        newline = lfs != 0;
      } else if (s.Bits(WhitespaceFlags(s.v)) == s.all) {
        newline = s.Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(s.v, _mm_set1_epi8('\r')))) != 0;
      }
      if (lfs != 0) lastLF = static_cast<size_t>(31 - __builtin_clz(lfs));
    } else
#endif
    {
      bool nl = false;
      size_t k = 0;
      for (; k < b.size() && IsWhitespace(b[k]); k++) {
        if (IsNewline(b[k])) nl = true;
        if (b[k] == '\n') lastLF = k;
      }
      if (k == b.size()) newline = nl;
    }
    if (newline > 0 && lastLF < b.size()) return b.subspan(lastLF, 1);  // nothing rewritten
    if (newline >= 0) {
      b[0] = newline ? '\n' : ' ';
      return b.first(1);
    }
  }
  const size_t i = detail::plainPrefix(b);
  if (i == b.size()) return b;
  return b.first(i + detail::replaceWhitespaceRuns(b.subspan(i)).size());
}

struct MediatypeResult {
  std::span<const uint8_t> mimetype;  // a sub-range of the argument
  std::optional<Params> params;       // copies, so the map outlives the argument
};

// Splits "text/css; charset=utf-8" into the mimetype and its parameters. Only the space byte is
// a space here, and nothing is lower-cased.
MediatypeResult Mediatype(std::span<const uint8_t> b);

}  // namespace dazuzed::parse
