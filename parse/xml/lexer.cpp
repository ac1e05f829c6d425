#include "parse/xml/lexer.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dazuzed::parse::xml {

namespace {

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
}(), "inTable's vector scan assumes the name tables stop only at these bytes");

inline bool isSpace(uint8_t c) { return spaceTable[c]; }

// Overwrites every tab, line feed and carriage return in b with a space.
inline void spaceControls(std::span<uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    // Bytes up to carriage return: min(v, CR) == v.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, cr), v)) == 0) continue;
    for (size_t j = i; j < i + 16; j++)
      if (b[j] == '\t' || b[j] == '\n' || b[j] == '\r') b[j] = ' ';
  }
#endif
  // Values are mostly shorter than 16 bytes; one comparison per byte finds the candidates.
  for (; i < n; i++)
    if (b[i] <= '\r' && (b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) b[i] = ' ';
}

// How many bytes the scans below read straight from the buffer at a time.
constexpr ptrdiff_t chunk = 64;

// The offset of the first x or NUL in b[0, n), or n when there is none.
[[gnu::always_inline]] inline size_t findByteOrNul(const uint8_t* b, size_t n, uint8_t x) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i vx = _mm_set1_epi8(static_cast<char>(x)), nul = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, vx), _mm_cmpeq_epi8(v, nul));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; i++)
    if (b[i] == x || b[i] == 0) return i;
  return n;
}

struct byteOrNul {
  uint8_t x;
  size_t operator()(const uint8_t* b, size_t n) const { return findByteOrNul(b, n, x); }
};

// For the name tables above: every byte they stop at is a control byte, a space or one of
// ">/?=", so 16 bytes at a time are narrowed to those candidates first and only they are looked
// up in the table.
struct inTable {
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

// The offset, from n on, of the first byte that find stops at (find must stop at NUL). While a
// whole chunk ahead is buffered, the scan reads the buffer directly: once Peek has shown a
// non-zero byte at the end of the chunk, every byte before it is there, and the current token's
// view reaches over them. Near the end of the data (or a NUL) it goes byte by byte. Expects the
// position at the token start, as it is at the start of every Next.
template <class Find>
[[gnu::always_inline]] inline ptrdiff_t scan(buffer::Lexer& r, ptrdiff_t n, Find find) {
  for (;;) {
    if (r.Peek(n + chunk - 1) != 0) {
      r.Move(n + chunk);
      const uint8_t* b = r.Lexeme().data();
      r.Rewind(0);
      const size_t i = find(b + n, chunk);
      n += static_cast<ptrdiff_t>(i);
      if (i < static_cast<size_t>(chunk)) return n;
      continue;
    }
    const uint8_t c = r.Peek(n);
    if (find(&c, 1) == 0) return n;
    n++;
  }
}

// The offset, from n on, of the first byte that ends a name (or unquoted value) under table.
inline ptrdiff_t scanName(buffer::Lexer& r, ptrdiff_t n, const std::array<bool, 256>& table) {
  for (;; n++) {
    n = scan(r, n, inTable{table});
    const uint8_t c = r.Peek(n);
    if ((c == '/' || c == '?') && r.Peek(n + 1) != '>') continue;
    return n;
  }
}

// What nextBuffered returns when the buffered bytes do not settle the token.
constexpr TokenType unsettled = static_cast<TokenType>(~0u);

// Shift for a token within the buffered bytes, which needs no refill.
inline std::span<uint8_t> take(buffer::Lexer& r) {
  const std::span<uint8_t> b = r.Lexeme();
  r.Skip();
  return b;
}

// The first index from i on that is not white space, or n.
inline size_t skipSpace(const uint8_t* b, size_t i, size_t n) {
  while (i < n && isSpace(b[i])) i++;
  return i;
}

// Where a name (or unquoted value) from i on ends under table within b[0, n): n when the bytes
// there do not settle it, or when it runs into a NUL byte.
inline size_t bufferedNameEnd(const uint8_t* b, size_t i, size_t n, const std::array<bool, 256>& table) {
  for (;; i++) {
    i += inTable{table}(b + i, n - i);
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

}  // namespace

std::string String(TokenType tt) {
  switch (tt) {
    case TokenType::Error: return "Error";
    case TokenType::Comment: return "Comment";
    case TokenType::DOCTYPE: return "DOCTYPE";
    case TokenType::CDATA: return "CDATA";
    case TokenType::StartTag: return "StartTag";
    case TokenType::StartTagPI: return "StartTagPI";
    case TokenType::StartTagClose: return "StartTagClose";
    case TokenType::StartTagCloseVoid: return "StartTagCloseVoid";
    case TokenType::StartTagClosePI: return "StartTagClosePI";
    case TokenType::EndTag: return "EndTag";
    case TokenType::Attribute: return "Attribute";
    case TokenType::Text: return "Text";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(tt)) + ")";
}

TokenType Lexer::Next(bytes& data, bytes& text, bytes& attrVal) {
  const TokenType tt = nextBuffered(data, text, attrVal);
  if (tt != unsettled) return tt;
  return nextPeeking(data, text, attrVal);
}

// Next for the common token that lies whole in the bytes already buffered, read through a plain
// pointer: no bounds check and possible refill per byte as with Peek, and no call, so the common
// path saves no registers. It gives up (unsettled, with nothing moved) wherever the buffered bytes do not settle the token (its end, or the byte after
// a "/" or "?", lies beyond them), at a NUL byte, and for comments, CDATA sections and the
// DOCTYPE; nextPeeking then reads the token from the start.
[[gnu::always_inline]] inline TokenType Lexer::nextBuffered(bytes& data, bytes& text, bytes& attrVal) {
  const std::span<const uint8_t> ahead = r_.Ahead();
  const uint8_t* const b = ahead.data();
  const size_t avail = ahead.size();

  if (!inTag_) {
    if (avail < 2) return unsettled;
    const uint8_t c = b[0];
    if (c != '<') {
      if (c == 0) return unsettled;
      const size_t n = 1 + findByteOrNul(b + 1, avail - 1, '<');
      if (n == avail || b[n] != '<') return unsettled;
      r_.Move(static_cast<ptrdiff_t>(n));
      data = take(r_);
      text = attrVal = {};
      return TokenType::Text;
    }
    size_t prefix = 1;
    TokenType tt = TokenType::StartTag;
    switch (b[1]) {
      case '/': {
        const size_t n = 2 + findByteOrNul(b + 2, avail - 2, '>');
        if (n == avail || b[n] != '>') return unsettled;
        r_.Move(static_cast<ptrdiff_t>(n + 1));
        data = take(r_);
        size_t end = n;
        while (end > 2 && isSpace(b[end - 1])) end--;
        text = data.subspan(2, end - 2);
        attrVal = {};
        return TokenType::EndTag;
      }
      case '!':
        return unsettled;
      case '?':
        prefix = 2;
        tt = TokenType::StartTagPI;
        break;
    }
    const size_t n = bufferedNameEnd(b, prefix, avail, nameStopTable);
    if (n == avail) return unsettled;
    r_.Move(static_cast<ptrdiff_t>(n));
    data = take(r_);
    text = data.subspan(prefix);
    attrVal = {};
    inTag_ = true;
    return tt;
  }

  size_t n = skipSpace(b, 0, avail);
  if (n + 1 >= avail) return unsettled;  // the byte after a "/" or "?" is wanted below
  const uint8_t c = b[n];
  size_t closeLen = 0;
  TokenType tt = TokenType::Error;
  if (c == '>') {
    tt = TokenType::StartTagClose;
    closeLen = 1;
  } else if (c == '/' && b[n + 1] == '>') {
    tt = TokenType::StartTagCloseVoid;
    closeLen = 2;
  } else if (c == '?' && b[n + 1] == '>') {
    tt = TokenType::StartTagClosePI;
    closeLen = 2;
  } else if (c == 0) {
    return unsettled;
  }
  if (closeLen != 0) {
    inTag_ = false;
    r_.Move(static_cast<ptrdiff_t>(n + closeLen));
    data = take(r_);
    text = data.subspan(n);
    attrVal = {};
    return tt;
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const size_t nameStart = n;
  const size_t nameEnd = bufferedNameEnd(b, n, avail, attrNameStopTable);
  size_t k = skipSpace(b, nameEnd, avail);
  if (k == avail) return unsettled;
  if (b[k] != '=') {
    // The white space after the name is left for the next token.
    r_.Move(static_cast<ptrdiff_t>(nameEnd));
    data = take(r_);
    text = data.subspan(nameStart, nameEnd - nameStart);
    attrVal = {};
    return TokenType::Attribute;
  }
  k = skipSpace(b, k + 1, avail);
  if (k == avail) return unsettled;
  const size_t valStart = k;
  const uint8_t q = b[k];
  const bool quoted = q == '"' || q == '\'';
  if (quoted) {
    k = k + 1 + findByteOrNul(b + k + 1, avail - k - 1, q);
    if (k == avail || b[k] != q) return unsettled;
    k++;
  } else {
    k = bufferedNameEnd(b, k, avail, nameStopTable);
    if (k == avail) return unsettled;
  }
  r_.Move(static_cast<ptrdiff_t>(k));
  data = take(r_);
  text = data.subspan(nameStart, nameEnd - nameStart);
  attrVal = data.subspan(valStart, k - valStart);
  if (quoted) spaceControls(attrVal);
  return TokenType::Attribute;
}

// Next through Peek, for every token that nextBuffered leaves.
[[gnu::noinline]] TokenType Lexer::nextPeeking(bytes& data, bytes& text, bytes& attrVal) {
  if (inTag_) return nextInTag(data, text, attrVal);
  text = {};
  attrVal = {};

  uint8_t c = r_.Peek(0);
  if (c != '<') {
    const ptrdiff_t n = c == 0 ? 0 : scan(r_, 1, byteOrNul{'<'});
    if (n == 0) {
      err_ = ErrBadNull;
      data = {};
      return TokenType::Error;
    }
    r_.Move(n);
    data = r_.Shift();
    return TokenType::Text;
  }

  switch (r_.Peek(1)) {
    case '/': {
      const ptrdiff_t n = scan(r_, 2, byteOrNul{'>'});
      r_.Move(r_.Peek(n) == '>' ? n + 1 : n);
      data = r_.Shift();
      ptrdiff_t end = n;
      while (end > 2 && isSpace(data[end - 1])) end--;
      text = data.subspan(2, end - 2);
      return TokenType::EndTag;
    }
    case '!':
      if (r_.Peek(2) == '-' && r_.Peek(3) == '-')
        return shiftUntil(TokenType::Comment, 4, '-', '-', '>', data, text);
      if (r_.Peek(2) == '[' && r_.Peek(3) == 'C' && r_.Peek(4) == 'D' && r_.Peek(5) == 'A' &&
          r_.Peek(6) == 'T' && r_.Peek(7) == 'A' && r_.Peek(8) == '[')
        return shiftUntil(TokenType::CDATA, 9, ']', ']', '>', data, text);
      if (r_.Peek(2) == 'D' && r_.Peek(3) == 'O' && r_.Peek(4) == 'C' && r_.Peek(5) == 'T' &&
          r_.Peek(6) == 'Y' && r_.Peek(7) == 'P' && r_.Peek(8) == 'E')
        return shiftDOCTYPE(data, text);
      break;  // a start tag whose name begins with "!"
    case '?':
      return shiftStartTag(TokenType::StartTagPI, 2, data, text);
  }
  return shiftStartTag(TokenType::StartTag, 1, data, text);
}

// Shifts the prefix ("<" or "<?") and the name after it, and enters the tag.
[[gnu::always_inline]] inline TokenType Lexer::shiftStartTag(TokenType tt, ptrdiff_t prefix, bytes& data,
                                                             bytes& text) {
  const ptrdiff_t n = scanName(r_, prefix, nameStopTable);
  r_.Move(n);
  data = r_.Shift();
  text = data.subspan(prefix);
  inTag_ = true;
  return tt;
}

// Shifts a construct that opens with prefix bytes and ends with the three bytes a, b, c, setting
// text to what lies between. At the end of the input (or a NUL) the token runs to there; only a
// comment then keeps an empty text.
TokenType Lexer::shiftUntil(TokenType tt, ptrdiff_t prefix, uint8_t a, uint8_t b, uint8_t c, bytes& data,
                            bytes& text) {
  ptrdiff_t n = prefix;
  bool closed = false;
  for (;; n++) {
    n = scan(r_, n, byteOrNul{a});
    if (r_.Peek(n) == 0) break;
    if (r_.Peek(n + 1) == b && r_.Peek(n + 2) == c) {
      closed = true;
      break;
    }
  }
  r_.Move(closed ? n + 3 : n);
  data = r_.Shift();
  if (closed || tt != TokenType::Comment) text = data.subspan(prefix, n - prefix);
  return tt;
}

// "<!DOCTYPE" and one more byte (normally a space), then up to the first ">" that is neither
// inside double quotes nor inside brackets, so an internal subset with a quoted or bracketed ">"
// stays one token.
TokenType Lexer::shiftDOCTYPE(bytes& data, bytes& text) {
  ptrdiff_t n = r_.Peek(9) != 0 ? 10 : 9;
  bool inQuote = false, inBrackets = false;
  uint8_t c;
  for (; (c = r_.Peek(n)) != 0; n++) {
    if (c == '"') {
      inQuote = !inQuote;
    } else if (!inQuote) {
      if (c == '[') inBrackets = true;
      else if (c == ']') inBrackets = false;
      else if (c == '>' && !inBrackets) break;
    }
  }
  r_.Move(c == '>' ? n + 1 : n);
  data = r_.Shift();
  text = data.subspan(9, n - 9);
  return TokenType::DOCTYPE;
}

[[gnu::always_inline]] inline TokenType Lexer::nextInTag(bytes& data, bytes& text, bytes& attrVal) {
  ptrdiff_t n = 0;
  while (isSpace(r_.Peek(n))) n++;
  const uint8_t c = r_.Peek(n);
  TokenType close = TokenType::Error;
  ptrdiff_t closeLen = 2;
  if (c == 0) {
    r_.Move(n);
    err_ = ErrBadNull;
    data = text = attrVal = {};
    return TokenType::Error;
  } else if (c == '>') {
    close = TokenType::StartTagClose;
    closeLen = 1;
  } else if (c == '/' && r_.Peek(n + 1) == '>') {
    close = TokenType::StartTagCloseVoid;
  } else if (c == '?' && r_.Peek(n + 1) == '>') {
    close = TokenType::StartTagClosePI;
  }
  if (close != TokenType::Error) {
    inTag_ = false;
    r_.Move(n + closeLen);
    data = r_.Shift();
    text = data.subspan(n);
    attrVal = {};
    return close;
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const ptrdiff_t nameStart = n;
  const ptrdiff_t nameEnd = scanName(r_, n, attrNameStopTable);
  ptrdiff_t k = nameEnd;
  while (isSpace(r_.Peek(k))) k++;
  if (r_.Peek(k) != '=') {
    // The white space after the name is left for the next token.
    r_.Move(nameEnd);
    data = r_.Shift();
    text = data.subspan(nameStart, nameEnd - nameStart);
    attrVal = {};
    return TokenType::Attribute;
  }
  k++;
  while (isSpace(r_.Peek(k))) k++;
  const ptrdiff_t valStart = k;
  const uint8_t q = r_.Peek(k);
  const bool quoted = q == '"' || q == '\'';
  if (quoted) {
    k = scan(r_, k + 1, byteOrNul{q});
    if (r_.Peek(k) == q) k++;
  } else {
    k = scanName(r_, k, nameStopTable);
  }
  r_.Move(k);
  data = r_.Shift();
  text = data.subspan(nameStart, nameEnd - nameStart);
  attrVal = data.subspan(valStart, k - valStart);
  if (quoted) spaceControls(attrVal);
  return TokenType::Attribute;
}

}  // namespace dazuzed::parse::xml
