#pragma once
// Byte classes and scans of the XML lexer, shared by its out-of-line part (lexer.cpp) and the
// fast path inline in lexer.h, which the token queues compile into their loops. The HTML lexer
// scans with them too. The scans that are not XML's own (SmallBytes, FindByteOrNul,
// FindQuoteOrNul) live in parse/simd.h; their old names here forward to them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "buffer/lexer.h"
#include "parse/simd.h"

namespace dazuzed::parse::xml::detail {

// XML's white space: space, tab, line feed, carriage return (no form feed).
inline constexpr std::array<bool, 256> spaceTable = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}();

// Bytes that may end a name or an unquoted value: white space, ">", NUL (also the end of input),
// and "/" or "?", which end it only when a ">" follows. "=" ends attribute names only.
inline constexpr std::array<bool, 256> nameStopTable = [] {
  std::array<bool, 256> t = spaceTable;
  t['>'] = t[0] = t['/'] = t['?'] = true;
  return t;
}();

inline constexpr std::array<bool, 256> attrNameStopTable = [] {
  std::array<bool, 256> t = nameStopTable;
  t['='] = true;
  return t;
}();

static_assert([] {
  for (int c = 0; c < 256; c++)
    if (attrNameStopTable[c] && c > ' ' && c != '>' && c != '/' && c != '?' && c != '=') return false;
  return true;
}(), "InTable's vector scan assumes the name tables stop only at these bytes");

inline bool isSpace(uint8_t c) { return spaceTable[c]; }

#ifdef __SSE2__
using parse::SmallBytes;

// The flags of the bytes up to carriage return: candidates for tab, line feed and carriage
// return.
inline __m128i upToCR(__m128i v) { return parse::UpTo(v, '\r'); }
#endif

// Overwrites every tab, line feed and carriage return in b with a space.
inline void spaceControls(std::span<uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    if (_mm_movemask_epi8(upToCR(v)) == 0) continue;
    for (size_t j = i; j < i + 16; j++)
      if (b[j] == '\t' || b[j] == '\n' || b[j] == '\r') b[j] = ' ';
  }
  // Values are mostly shorter than 16 bytes, and without any of these.
  if (const SmallBytes s(b.data() + i, n - i); s.Bits(upToCR(s.v)) == 0) return;
#endif
  for (; i < n; i++)
    if (b[i] == '\t' || b[i] == '\n' || b[i] == '\r') b[i] = ' ';
}

[[gnu::always_inline]] inline size_t findByteOrNul(const uint8_t* b, size_t n, uint8_t x) {
  return parse::FindByteOrNul(b, n, x);
}
[[gnu::always_inline]] inline size_t findQuoteOrNul(const uint8_t* b, size_t n, uint8_t q, bool& controls) {
  return parse::FindQuoteOrNul(b, n, q, controls);
}

struct ByteOrNul {
  uint8_t x;
  size_t operator()(const uint8_t* b, size_t n) const { return parse::FindByteOrNul(b, n, x); }
};

// For the name tables above: every byte they stop at is a control byte, a space or one of
// ">/?=", so 16 bytes at a time are narrowed to those candidates first and only they are looked
// up in the table.
struct InTable {
  const std::array<bool, 256>& table;
  size_t operator()(const uint8_t* b, size_t n) const {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i sp = _mm_set1_epi8(' '), gt = _mm_set1_epi8('>'), sl = _mm_set1_epi8('/'),
                  qm = _mm_set1_epi8('?'), eq = _mm_set1_epi8('=');
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, sp), v);  // v <= ' '
      const __m128i punct = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, sl)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, qm), _mm_cmpeq_epi8(v, eq)));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, punct))); mask;
           mask &= mask - 1) {
        const size_t j = i + static_cast<size_t>(__builtin_ctz(mask));
        if (table[b[j]]) return j;
      }
    }
#endif
    for (; i < n; i++)
      if (table[b[i]]) return i;
    return n;
  }
};

// The old names, for code written against them.
using byteOrNul = ByteOrNul;
using inTable = InTable;

// The first index from i on that is not white space, or n.
inline size_t skipSpace(const uint8_t* b, size_t i, size_t n) {
  // Mostly none or one: the first two tests apart, so that their branches predict on their own.
  if (i == n || !isSpace(b[i])) return i;
  if (++i == n || !isSpace(b[i])) return i;
  while (++i < n && isSpace(b[i])) {
  }
  return i;
}

// Where a name (or unquoted value) from i on ends under table within b[0, n): n when the bytes
// there do not settle it, or when it runs into a NUL byte.
inline size_t bufferedNameEnd(const uint8_t* b, size_t i, size_t n, const std::array<bool, 256>& table) {
  for (;; i++) {
    i += InTable{table}(b + i, n - i);
    if (i == n) return n;
    const uint8_t c = b[i];
    if (c == '/' || c == '?') {
      if (i + 1 == n) return n;
      if (b[i + 1] != '>') continue;
    } else if (c == 0) {
      return n;
    }
    return i;
  }
}

// How many bytes scan reads straight from the buffer at a time.
inline constexpr ptrdiff_t scanChunk = 64;

// The offset, from n on, of the first byte that find stops at (find must stop at NUL). While a
// whole chunk ahead is buffered, the scan reads the buffer directly: once Peek has shown a
// non-zero byte at the end of the chunk, every byte before it is there, and the current token's
// view reaches over them. Near the end of the data (or a NUL) it goes byte by byte. Expects the
// position at the token start, as it is at the start of every Next (of this lexer and HTML's).
template <class Find>
[[gnu::always_inline]] inline ptrdiff_t scan(buffer::Lexer& r, ptrdiff_t n, Find find) {
  for (;;) {
    if (r.Peek(n + scanChunk - 1) != 0) {
      r.Move(n + scanChunk);
      const uint8_t* b = r.Lexeme().data();
      r.Rewind(0);
      const size_t i = find(b + n, scanChunk);
      n += static_cast<ptrdiff_t>(i);
      if (i < static_cast<size_t>(scanChunk)) return n;
      continue;
    }
    const uint8_t c = r.Peek(n);
    if (find(&c, 1) == 0) return n;
    n++;
  }
}

}  // namespace dazuzed::parse::xml::detail
