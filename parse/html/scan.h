#pragma once
// Byte classes and scans of the HTML lexer, shared by its out-of-line part (lexer.cpp) and the
// fast path inline in lexer.h, which token queues compile into their loops. The vector scans
// themselves are the XML lexer's (parse/xml/scan.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "parse/html/hash.h"
#include "parse/xml/scan.h"

namespace dazuzed::parse::html::detail {

// White space in tags: space, tab, line feed, form feed, carriage return.
inline constexpr std::array<bool, 256> spaceTable = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\f'] = t['\r'] = true;
  return t;
}();

// Bytes that end a tag name: white space, ">", NUL (also the end of input), and "/", which ends
// it only when a ">" follows.
inline constexpr std::array<bool, 256> tagNameStop = [] {
  std::array<bool, 256> t = spaceTable;
  t['>'] = t['/'] = t[0] = true;
  return t;
}();

// An attribute name also ends at "=".
inline constexpr std::array<bool, 256> attrNameStop = [] {
  std::array<bool, 256> t = tagNameStop;
  t['='] = true;
  return t;
}();

// An unquoted value ends at white space, ">" or NUL; a "/" belongs to it.
inline constexpr std::array<bool, 256> unquotedStop = [] {
  std::array<bool, 256> t = spaceTable;
  t['>'] = t[0] = true;
  return t;
}();

static_assert([] {
  for (int c = 0; c < 256; c++)
    if ((tagNameStop[c] || attrNameStop[c] || unquotedStop[c]) && c > ' ' && c != '>' && c != '/' && c != '=')
      return false;
  return true;
}(), "inTable's vector scan narrows to control bytes, space and \">/?=\" first");

inline bool isSpace(uint8_t c) { return spaceTable[c]; }
inline bool isLetter(uint8_t c) { return static_cast<uint8_t>((c | 0x20) - 'a') < 26; }
inline uint8_t lower(uint8_t c) { return static_cast<uint8_t>(c - 'A') < 26 ? static_cast<uint8_t>(c + 32) : c; }

#ifdef __SSE2__
// The flags of the capital letters among the bytes of v.
inline __m128i capitals(__m128i v) {
  // Shifted so that "A" is the lowest signed byte: the capitals are then the 26 lowest.
  const __m128i x = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - 'A')));
  return _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(-128 + 26)));
}
#endif

// Names are mostly lower-case already: 16 bytes at a time are tested for capitals first.
inline void lowerInPlace(std::span<uint8_t> b) {
  size_t i = 0;
  const size_t n = b.size();
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(b.data() + i);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i caps = capitals(v);
    if (_mm_movemask_epi8(caps) != 0) _mm_storeu_si128(p, _mm_add_epi8(v, _mm_and_si128(caps, _mm_set1_epi8(0x20))));
  }
  if (const xml::detail::SmallBytes s(b.data() + i, n - i); s.Bits(capitals(s.v)) == 0) return;
#endif
  for (; i < n; i++) b[i] = lower(b[i]);
}

// For names of 3 to 9 bytes, by length: the letters that one of the names below of that length
// begins with.
inline constexpr uint32_t specialFirst[7] = {
    1u << ('s' - 'a') | 1u << ('p' - 'a') | 1u << ('x' - 'a'),  // svg pre xmp
    1u << ('m' - 'a'),                                          // math
    1u << ('s' - 'a') | 1u << ('t' - 'a'),                      // style title
    1u << ('s' - 'a') | 1u << ('i' - 'a'),                      // script iframe
    1u << ('l' - 'a'),                                          // listing
    1u << ('t' - 'a'),                                          // textarea
    1u << ('p' - 'a'),                                          // plaintext
};

[[gnu::noinline]] inline Hash specialTagBytes(std::span<const uint8_t> name) {
  const auto is = [&](const char* s) { return std::memcmp(name.data(), s, name.size()) == 0; };
  switch (name.size()) {
    case 3:
      if (is("svg")) return Hash::Svg;
      if (is("pre")) return Hash::Pre;
      if (is("xmp")) return Hash::Xmp;
      break;
    case 4:
      if (is("math")) return Hash::Math;
      break;
    case 5:
      if (is("style")) return Hash::Style;
      if (is("title")) return Hash::Title;
      break;
    case 6:
      if (is("script")) return Hash::Script;
      if (is("iframe")) return Hash::Iframe;
      break;
    case 7:
      if (is("listing")) return Hash::Listing;
      break;
    case 8:
      if (is("textarea")) return Hash::Textarea;
      break;
    case 9:
      if (is("plaintext")) return Hash::Plaintext;
      break;
  }
  return Hash{};
}

// The keyword of a lower-cased start tag name when the lexer treats the element apart (its
// content is raw text, it is read whole as svg or math, or its text keeps its white space),
// else Hash{}: cheaper than a lookup for the names that are none of these, nearly all, which
// the length and the first letter tell apart inline (div, span, a, li, p, img).
[[gnu::always_inline]] inline Hash specialTag(std::span<const uint8_t> name) {
  const size_t n = name.size();
  if (n - 3 > 9 - 3) return Hash{};
  const unsigned c = static_cast<uint8_t>(name[0] - 'a');
  if (c >= 26 || ((specialFirst[n - 3] >> c) & 1) == 0) return Hash{};
  return specialTagBytes(name);
}

// Elements whose text is shown with its white space as written.
inline bool isPreformatted(Hash h) {
  return h == Hash::Pre || h == Hash::Listing || h == Hash::Xmp || h == Hash::Plaintext;
}

// Whether the text of an end tag (lower-cased, what lies between "</" and ">") names one of
// those: its name is what comes before white space or "/" ("pre foo", "pre/").
inline bool endsPreformatted(std::span<const uint8_t> text) {
  // Most end tags are none of them by their first letter, or too short ("</p>").
  if (text.size() < 3 || (text[0] != 'p' && text[0] != 'l' && text[0] != 'x')) return false;
  size_t n = 0;
  while (n < text.size() && !spaceTable[text[n]] && text[n] != '/') n++;
  const auto is = [&](std::string_view s) { return n == s.size() && std::memcmp(text.data(), s.data(), n) == 0; };
  return is("pre") || is("listing") || is("xmp") || is("plaintext");
}

inline bool isRawText(Hash h) {
  switch (h) {
    case Hash::Title:
    case Hash::Xmp:
    case Hash::Plaintext:
    case Hash::Script:
    case Hash::Iframe:
    case Hash::Textarea:
    case Hash::Style:
      return true;
    default:
      return false;
  }
}

// What the lexer counts of the elements open before the next token.
struct OpenElements {
  // A rough count by name (openSlot): names that share a slot are counted together.
  uint32_t count[256] = {};
  // Open elements whose text keeps its white space (isPreformatted): every start tag of one
  // counts, and an end tag of any of them takes one off, as a minifier counts them to know
  // where text is copied as written.
  uint32_t preformatted = 0;

  void started(Hash h) {
    if (isPreformatted(h)) preformatted++;
  }
  // Out of line: asked only while one is open, which it mostly is not (but then for every end
  // tag, so not cold, which would leave endsPreformatted a call of its own).
  [[gnu::noinline]] void ended(std::span<const uint8_t> text) {
    if (preformatted > 0 && endsPreformatted(text)) preformatted--;
  }
};

// The slot of a lower-cased element name in a count of open elements: names that share one are
// counted together.
inline uint8_t openSlotNonEmpty(std::span<const uint8_t> name) {
  return static_cast<uint8_t>(name[0] + (name.back() << 2) + (name.size() << 5));
}
inline uint8_t openSlot(std::span<const uint8_t> name) { return name.empty() ? 0 : openSlotNonEmpty(name); }
// A minifier drops some tags, and what the count says of a name must not change with that,
// or an end tag would end an svg or math element in its output where it did not in its input:
// - html, head and body are not counted at all: their end tags close no svg or math element
//   (see embeddedEnd), and their tags go; so is colgroup, whose start tag goes before a col;
// - the elements whose end tag may go (li, p, td, ...) stay counted once started: their end
//   tags take nothing off. (An end tag of one of them in an unclosed svg then ends it, if one
//   was ever open: the svg ends early, which is safe, where it might not have in a browser.)
inline constexpr std::string_view uncountedNames[] = {"html", "head", "body", "colgroup"};
inline constexpr std::string_view keptOpenNames[] = {"li", "dt", "dd", "rt", "rp", "optgroup", "option",
                                                     "thead", "tbody", "tfoot", "tr", "td", "th", "p"};
constexpr uint8_t slotOf(std::string_view name) {
  return static_cast<uint8_t>(name[0] + (name.back() << 2) + (name.size() << 5));
}
// The slots that one of those names falls in: only there are names compared.
inline constexpr std::array<bool, 256> specialSlots = [] {
  std::array<bool, 256> t{};
  for (std::string_view n : uncountedNames) t[slotOf(n)] = true;
  for (std::string_view n : keptOpenNames) t[slotOf(n)] = true;
  return t;
}();
template <size_t N>
bool isOneOf(std::span<const uint8_t> name, const std::string_view (&names)[N]) {
  for (std::string_view n : names)
    if (n.size() == name.size() && std::memcmp(n.data(), name.data(), n.size()) == 0) return true;
  return false;
}
// The counting, for a name whose slot is s.
inline void countOpenAt(uint32_t* count, uint8_t s, std::span<const uint8_t> name) {
  if (specialSlots[s] && isOneOf(name, uncountedNames)) [[unlikely]]
    return;
  count[s]++;
}
inline void countClosedAt(uint32_t* count, uint8_t s, std::span<const uint8_t> name) {
  uint32_t& c = count[s];
  if (c == 0) return;
  if (specialSlots[s] && (isOneOf(name, uncountedNames) || isOneOf(name, keptOpenNames))) return;
  c--;
}
inline void countOpen(uint32_t* count, std::span<const uint8_t> name) { countOpenAt(count, openSlot(name), name); }
inline void countClosed(uint32_t* count, std::span<const uint8_t> name) { countClosedAt(count, openSlot(name), name); }
// The same for a name known not to be empty (the inline fast path's, which begin with a letter).
inline void countOpenNonEmpty(uint32_t* count, std::span<const uint8_t> name) {
  countOpenAt(count, openSlotNonEmpty(name), name);
}
inline void countClosedNonEmpty(uint32_t* count, std::span<const uint8_t> name) {
  countClosedAt(count, openSlotNonEmpty(name), name);
}

// The first index from i on that is not white space, or n.
inline size_t skipSpace(const uint8_t* b, size_t i, size_t n) {
  // Mostly none or one: the first two tests apart, so that their branches predict on their own.
  if (i == n || !isSpace(b[i])) return i;
  if (++i == n || !isSpace(b[i])) return i;
  while (++i < n && isSpace(b[i])) {
  }
  return i;
}

// The offset of the first byte in b[0, n) that table stops at (table stops only at control
// bytes, space, ">", "/" and "="), or n; caps is set when a capital letter comes before it. The
// vector scan sees the capitals at no extra load, so lower-casing is skipped for the names that
// are lower-case already, nearly all of them.
inline size_t findStopCaps(const uint8_t* b, size_t n, const std::array<bool, 256>& table, bool& caps) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i sp = _mm_set1_epi8(' '), gt = _mm_set1_epi8('>'), sl = _mm_set1_epi8('/'), eq = _mm_set1_epi8('=');
  unsigned seen = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, sp), v);  // v <= ' '
    const __m128i punct = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, sl)), _mm_cmpeq_epi8(v, eq));
    const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(capitals(v)));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, punct))); mask; mask &= mask - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
      if (table[b[i + j]]) {
        caps |= (seen | (c & ((1u << j) - 1))) != 0;
        return i + j;
      }
    }
    seen |= c;
  }
  caps |= seen != 0;
#endif
  for (; i < n; i++) {
    if (table[b[i]]) return i;
    if (static_cast<uint8_t>(b[i] - 'A') < 26) caps = true;
  }
  return n;
}

// Where a tag's name from i on ends within b[0, n): at white space, "/" or ">" (a browser
// reads "<a/b>" as a with the attribute b), or n at a NUL byte or the end of what is buffered.
inline size_t bufferedTagNameEnd(const uint8_t* b, size_t i, size_t n, bool& caps) {
  i += findStopCaps(b + i, n - i, tagNameStop, caps);
  return i == n || b[i] == 0 ? n : i;
}

// Where an attribute's name from i on ends under table within b[0, n): n when the bytes there do not settle
// it, or when it runs into a NUL byte. A "/" ends it only before ">". caps as for findStopCaps.
inline size_t bufferedNameEnd(const uint8_t* b, size_t i, size_t n, const std::array<bool, 256>& table, bool& caps) {
  for (;; i++) {
    i += findStopCaps(b + i, n - i, table, caps);
    if (i == n) return n;
    const uint8_t c = b[i];
    if (c == '/') {
      if (i + 1 == n) return n;
      if (b[i + 1] != '>') continue;
    } else if (c == 0) {
      return n;
    }
    return i;
  }
}

// The offset of the first ">" or NUL in b[0, n), or n; caps as for findStopCaps, and quote set
// when a quote comes before it.
inline size_t findGtCaps(const uint8_t* b, size_t n, bool& caps, bool& quote) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i gt = _mm_set1_epi8('>'), nul = _mm_setzero_si128();
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  unsigned seen = 0, quotes = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(capitals(v)));
    const unsigned q = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq))));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, nul))))) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
      const unsigned before = (1u << j) - 1;
      caps |= (seen | (c & before)) != 0;
      quote |= (quotes | (q & before)) != 0;
      return i + j;
    }
    seen |= c;
    quotes |= q;
  }
  caps |= seen != 0;
  quote |= quotes != 0;
#endif
  for (; i < n; i++) {
    if (b[i] == '>' || b[i] == 0) return i;
    if (static_cast<uint8_t>(b[i] - 'A') < 26) caps = true;
    if (b[i] == '"' || b[i] == '\'') quote = true;
  }
  return n;
}

}  // namespace dazuzed::parse::html::detail
