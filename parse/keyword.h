#pragma once
// The lookup of the keyword tables that scripts/gen-hash.py generates (parse/css/hash.*,
// parse/js/hash.*, parse/html/hash.*): the generated sources hold only their tables and
// instantiate these two functions over them, so the code exists once.
//
// The table is hash-and-displace: h = KeywordHash(seed, bytes) (words multiplied in, then
// fmix32); bucket = h >> (32 - bucketBits); slot = (h ^ disp[bucket]) & slotMask. A slot holds a
// keyword's identifier, its offset in text shifted left by 8 and its length, or 0. A lookup
// hashes the bytes once, reads one displacement and one slot, and ends with one comparison
// against the stored text: constant time, no allocation.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace dazuzed::parse {

struct KeywordTable {
  uint32_t seed;
  int bucketBits;
  uint32_t slotMask;
  size_t maxLen;         // texts longer than this are no keyword, without hashing
  const char* text;      // every keyword; one inside a longer one shares its bytes
  size_t textLen;
  const uint16_t* disp;  // 1 << bucketBits displacements
  const uint32_t* slots; // slotMask + 1 identifiers
};

namespace detail {
// Little-endian loads, so that every host computes the hash the generator did.
inline uint64_t load64(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;
}
inline uint64_t load32(const uint8_t* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap32(x);
#endif
  return x;
}
// One word into the state: the 128-bit product of the two, its halves folded.
inline uint64_t mix(uint64_t h, uint64_t w) {
  const unsigned __int128 p = static_cast<unsigned __int128>(h ^ w) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}
}  // namespace detail

// The bytes go in eight at a time, the last word overlapping the one before; a text of four to
// seven bytes as its first and last four, a shorter one as its first, middle and last byte. A
// keyword is some twenty bytes at most, so this is two or three multiplications where a hash
// of one byte a step would chain twenty. n >= 1 (an empty text is no keyword, never hashed).
inline uint32_t KeywordHash(uint32_t seed, const uint8_t* s, size_t n) {
  using detail::load32;
  using detail::load64;
  using detail::mix;
  uint64_t h = seed ^ (static_cast<uint64_t>(n) * 0xC2B2AE3D27D4EB4Full);
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) h = mix(h, load64(s + i));
    h = mix(h, load64(s + n - 8));
  } else if (n >= 4) {
    h = mix(h, load32(s) | load32(s + n - 4) << 32);
  } else {
    h = mix(h, uint64_t{s[0]} | uint64_t{s[n / 2]} << 8 | uint64_t{s[n - 1]} << 16);
  }
  uint32_t x = static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

// Whether the n bytes at a and b are equal, for the few bytes of a keyword: up to 16 as two
// overlapping words each side, which reads no byte outside [0, n) and costs no call of memcmp.
inline bool equalShort(const char* a, const uint8_t* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4) {
    uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (size_t i = 0; i < n; i++)
    if (static_cast<uint8_t>(a[i]) != b[i]) return false;
  return true;
}

// The identifier of the keyword whose text is exactly s (case-sensitive), or 0. A template over
// the table, so that its constants fold into the code as they did when each table had its own.
template <const KeywordTable& T>
uint32_t LookupKeyword(std::span<const uint8_t> s) {
  if (s.empty() || s.size() > T.maxLen) return 0;
  const uint32_t h = KeywordHash(T.seed, s.data(), s.size());
  const uint32_t id = T.slots[(h ^ T.disp[h >> (32 - T.bucketBits)]) & T.slotMask];
  // An empty slot has length 0, which never equals a non-empty s.
  if ((id & 0xff) != s.size() || !equalShort(T.text + (id >> 8), s.data(), s.size())) return 0;
  return id;
}

// The text of the keyword with identifier id; empty for 0 and for values that are no keyword's.
template <const KeywordTable& T>
std::string_view KeywordText(uint32_t id) {
  const size_t off = id >> 8, n = id & 0xff;
  if (n == 0 || off + n > T.textLen) return {};
  const std::string_view s(T.text + off, n);
  const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return LookupKeyword<T>(b) == id ? s : std::string_view();
}

}  // namespace dazuzed::parse
