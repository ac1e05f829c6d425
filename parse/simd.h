#pragma once
// Small SIMD helpers for the lexers' and minifiers' scans: 16 bytes tested against a byte set
// at once, giving a mask with bit i for byte i, so that the length of a run comes from counting
// trailing zeros instead of a branch per byte whose exit the predictor mostly misses. Each helper
// has a portable fallback; SSE2 (every x86-64) takes the vector path. Scans that read 16 bytes
// at p need them readable; SmallBytes and the Find functions never read outside the range given.

#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "parse/bytes.h"

namespace dazuzed::parse {

#ifdef __SSE2__
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned Mask(__m128i flags) { return static_cast<unsigned>(_mm_movemask_epi8(flags)); }

// The flags of the bytes of v equal to one of bytes.
template <uint8_t... bytes>
inline __m128i EqualAny(__m128i v) {
  __m128i m = _mm_setzero_si128();
  ((m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(bytes))))), ...);
  return m;
}

// The flags of the bytes up to c, unsigned (min(v, c) == v).
inline __m128i UpTo(__m128i v, uint8_t c) {
  return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(c))), v);
}

// The flags of the white space bytes of v, as IsWhitespace.
inline __m128i WhitespaceFlags(__m128i v) { return EqualAny<'\t', '\n', '\f', '\r', ' '>(v); }

// Up to 16 bytes of a span in one vector, loaded without touching a byte outside the span, so
// that a short name, value or text is tested for a class of bytes at once. The low half of v
// holds the first 8 (or 4) bytes, the high half the last 8 (or 4), overlapping when the span is
// shorter; Bits folds the flags of a byte-wise comparison on v back into a mask with bit i for
// byte i.
struct SmallBytes {
  __m128i v;
  unsigned half;   // the bits of one half's bytes in a movemask
  unsigned shift;  // where the high half's first byte lies in the span
  unsigned all;    // the bits of the span's bytes

  // Inline: it stands in the hot paths of the text and attribute helpers, whose gain a call would
  // eat up.
  [[gnu::always_inline]] SmallBytes(const uint8_t* b, size_t n) : all((1u << n) - 1) {  // n <= 16
    __m128i lo, hi;
    if (n >= 8) {
      lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
      hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + n - 8));
      half = 0xFF;
      shift = static_cast<unsigned>(n - 8);
    } else if (n >= 4) {
      uint32_t x, y;
      std::memcpy(&x, b, 4);
      std::memcpy(&y, b + n - 4, 4);
      lo = _mm_cvtsi32_si128(static_cast<int>(x));
      hi = _mm_cvtsi32_si128(static_cast<int>(y));
      half = 0xF;
      shift = static_cast<unsigned>(n - 4);
    } else {
      // The bytes past n read as 0 and fall outside all.
      uint32_t x = 0;
      if (n > 0) x = b[0] | uint32_t{b[n / 2]} << (8 * (n / 2)) | uint32_t{b[n - 1]} << (8 * (n - 1));
      lo = hi = _mm_cvtsi32_si128(static_cast<int>(x));
      half = 0xF;
      shift = 0;
    }
    v = _mm_unpacklo_epi64(lo, hi);
  }

  unsigned Bits(__m128i flags) const {
    const unsigned m = Mask(flags);
    return ((m & half) | ((m >> 8 & half) << shift)) & all;
  }
};
#endif

// Bit i set when p[i] is one of bytes, for the 16 bytes at p.
template <uint8_t... bytes>
inline unsigned AnyOf16(const uint8_t* p) {
#ifdef __SSE2__
  return Mask(EqualAny<bytes...>(Load16(p)));
#else
  unsigned m = 0;
  for (int i = 0; i < 16; i++) m |= static_cast<unsigned>(((p[i] == bytes) || ...)) << i;
  return m;
#endif
}

// Bit i set when p[i] is white space, for the 16 bytes at p.
inline unsigned Whitespace16(const uint8_t* p) {
#ifdef __SSE2__
  return Mask(WhitespaceFlags(Load16(p)));
#else
  unsigned m = 0;
  for (int i = 0; i < 16; i++) m |= static_cast<unsigned>(IsWhitespace(p[i])) << i;
  return m;
#endif
}

// The offset of the first x or NUL in b[0, n), or n when there is none.
[[gnu::always_inline]] inline size_t FindByteOrNul(const uint8_t* b, size_t n, uint8_t x) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i vx = _mm_set1_epi8(static_cast<char>(x)), nul = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = Load16(b + i);
    if (const unsigned mask = Mask(_mm_or_si128(_mm_cmpeq_epi8(v, vx), _mm_cmpeq_epi8(v, nul))))
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; i++)
    if (b[i] == x || b[i] == 0) return i;
  return n;
}

// FindByteOrNul for the closing quote q of a value; controls is set when a byte before it may
// be a tab, line feed or carriage return (a byte up to carriage return): the vector scan sees
// them at no extra load, so a caller that must rewrite them knows when to look.
[[gnu::always_inline]] inline size_t FindQuoteOrNul(const uint8_t* b, size_t n, uint8_t q, bool& controls) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i vq = _mm_set1_epi8(static_cast<char>(q)), nul = _mm_setzero_si128();
  unsigned ctl = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = Load16(b + i);
    const unsigned low = Mask(UpTo(v, '\r'));
    if (const unsigned mask = Mask(_mm_or_si128(_mm_cmpeq_epi8(v, vq), _mm_cmpeq_epi8(v, nul)))) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      controls = (ctl | (low & ((1u << at) - 1))) != 0;
      return i + at;
    }
    ctl |= low;
  }
  controls = ctl != 0;
#endif
  for (; i < n; i++) {
    if (b[i] == q || b[i] == 0) return i;
    if (b[i] <= '\r') controls = true;
  }
  return n;
}

}  // namespace dazuzed::parse
