#pragma once
// A streaming CSS tokenizer on bytes. It follows CSS Syntax Level 3 tokenization, but a token's
// text is always the exact input (escapes, quotes and case kept, nothing decoded), so the
// concatenated token texts give the input back and a minifier can write any token unchanged.
// Departures from the standard: comments are tokens; a bad string includes its newline; "--x" is
// a CustomPropertyName and never an identifier; a backslash before a newline is a Delim that
// holds the newline too; there is no input preprocessing (CR, FF and NUL stay as they are; a NUL
// inside the input is a Delim).
//
// Token texts are views into the shifting lexer's buffer (buffer/lexer.h): a token's bytes stay
// valid until the caller has released them with Free and the lexer has refilled after that. With
// in-memory input they live as long as the input array.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "buffer/lexer.h"
#include "io.h"
#include "parse/util.h"

namespace dazuzed::parse::css {

enum class TokenType : uint32_t {
  Error = 0,  // end of input or a read error; see Lexer::Err
  Ident,
  Function,  // an identifier and "("
  AtKeyword,
  Hash,
  String,
  BadString,  // a string cut by a newline, the newline included
  URL,
  BadURL,
  Delim,  // one byte that no other rule takes
  Number,
  Percentage,
  Dimension,
  UnicodeRange,
  IncludeMatch,    // ~=
  DashMatch,       // |=
  PrefixMatch,     // ^=
  SuffixMatch,     // $=
  SubstringMatch,  // *=
  Column,          // ||
  Whitespace,
  CDO,  // <!--
  CDC,  // -->
  Colon,
  Semicolon,
  Comma,
  LeftBracket,
  RightBracket,
  LeftParenthesis,
  RightParenthesis,
  LeftBrace,
  RightBrace,
  Comment,
  Empty,  // never produced
  CustomPropertyName,
  CustomPropertyValue,  // made by the parser only: a custom property's raw value
};

// The kind's name ("Ident", "LeftBrace", ...), or "Invalid(<n>)" for any other value.
std::string String(TokenType tt);

struct Token {
  css::TokenType TokenType;
  std::span<uint8_t> Data;

  std::string String() const { return css::String(TokenType); }
};

// Bit i set when byte i of the 16 at q is a name byte (letter, digit, "-", "_", 0x80 and up):
// the length of a name then comes from counting trailing zeros, without a branch per byte whose
// exit would mispredict.
inline uint32_t nameMask16(const uint8_t* q) {
#ifdef __SSE2__
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  // Each range by one signed compare: shifted so that it starts at -128.
  const __m128i low = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_cmplt_epi8(
      _mm_add_epi8(low, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))), _mm_set1_epi8(-128 + 26));
  const __m128i digit = _mm_cmplt_epi8(
      _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 10));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('-')),
                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  // The sign bit of a byte is set from 0x80 on, and those are name bytes: or-ed into the mask.
  const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(other, x));
  return static_cast<uint32_t>(_mm_movemask_epi8(name));
#else
  uint32_t m = 0;
  for (int i = 0; i < 16; i++) {
    const uint8_t c = q[i];
    const uint8_t l = c | 0x20;
    if ((l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80) {
      m |= 1u << i;
    }
  }
  return m;
#endif
}

class Lexer {
 public:
  explicit Lexer(ByteReader& in) : r(buffer::NewLexer(in)) {}

  // The next token; its Data is a view into the buffer. At the end of the input (and after a
  // read error) it returns (Error, empty), again on every later call.
  [[gnu::always_inline]] Token Next() {
    const uint8_t c = r.Peek(0);
    // Whitespace is about a third of the tokens and its run is the whole token, so it is cut
    // off here too, like punctuation in nextAt.
    if (kinds[c] == kWhitespace) {
      // By pointer over the buffered bytes (c is one of them), by Peek past them.
      const std::span<uint8_t> a = r.Ahead();
      const uint8_t* const p = a.data();
      const uint8_t* const e = p + a.size();
      const uint8_t* q = p + 1;
      while (q < e && IsWhitespace(*q)) q++;
      ptrdiff_t k = q - p;
      if (q == e) {
        while (IsWhitespace(r.Peek(k))) k++;
      }
      r.Move(k);
      return {TokenType::Whitespace, r.Shift()};
    }
    return nextAt(c);
  }
  // For callers that drop whitespace anyway: Next after passing over the whitespace at the
  // position, as if Next had returned it as a Whitespace token (its bytes count as handed out
  // for Free); sets ws when there was any and leaves it as it is otherwise. A run that reaches
  // past the buffered bytes is dropped a buffer's worth at a time instead (not handed out, so
  // nothing is freed for it), so a run of any length costs no memory. The byte after the
  // whitespace is read once for both.
  // ws is a flag (bool, or a byte whose value 1 means whitespace).
  template <typename Flag>
  [[gnu::always_inline]] Token NextAfterWhitespace(Flag& ws) {
    uint8_t c = r.Peek(0);
    if (IsWhitespace(c)) {
      ws = 1;
      ptrdiff_t k = 1;
      for (;;) {
        if (!r.Buffered(k)) [[unlikely]] {
          // Peek would refill: what the run has so far is dropped first.
          r.Move(k);
          r.Drop();
          k = 0;
        }
        if (!IsWhitespace(r.Peek(k))) break;
        k++;
      }
      r.Move(k);
      r.Skip();
      c = r.Peek(0);
    }
    return nextAt(c);
  }
  // The shifting lexer's error: null while input remains, ErrEOF at the end, or the reader's.
  Error Err() const { return r.Err(); }
  Position Here() const { return r.Here(); }
  // Whether a string or url( token ran to the end of the input unclosed.
  bool CutAtEnd() const { return cutAtEnd; }
  // Whether a comment that is handed out whole ran to the end of the input unclosed.
  bool CommentCutAtEnd() const { return commentCutAtEnd; }
  // *flags gets the kinds of escapes names hold (NameEscape, OpenHexEscape), those held so far
  // at once and each later one when it is first seen: only then may a token end in one ("a\\(",
  // "a\\9"), which a writer then has to look for (see GlueLast and EndsInOpenHexEscape). Flags of
  // the writer's own cost it no look at the lexer per token; they must outlive its reading.
  static constexpr uint8_t NameEscape = 1, OpenHexEscape = 2;
  void NotifyEscapes(uint8_t* flags) {
    escapeFlags = flags;
    *flags |= escapes;
  }
  // For a caller that drops every comment but "/*!" ones: the others are then dropped as they
  // are read, in bounded memory, and their Comment token holds at most their last two bytes.
  void DropComments(bool on) { dropComments = on; }
  // Releases the next n bytes of the tokens handed out so far (in order).
  void Free(ptrdiff_t n) { r.Free(n); }
  // The bytes handed out (tokens and skipped whitespace) since the last call: what a caller that
  // releases everything up to a point passes to Free, without adding up token lengths.
  ptrdiff_t HandedOut() { return r.ShiftLen(); }

 private:
  friend bool IsIdent(std::span<const uint8_t> b);
  friend void UseGeneralRulesOnly(Lexer& l);
  friend bool IsURLUnquoted(std::span<const uint8_t> b);

  bool atEnd(ptrdiff_t n);
  bool consumeEscape(bool name = true);  // name: in a name, not a string or url
  void dropComment();
  bool consumeIdentifier();
  bool consumeNumber();
  bool consumeUnquotedURL(bool stopAtWhitespace);
  TokenType consumeString();
  TokenType consumeNumeric();
  TokenType consumeIdentlike();
  TokenType consumeURL();
  TokenType consumeUnicodeRange();
  TokenType consumeCustomProperty();
  void consumeRemnants();
  // Next, where c is the byte at the position.
  [[gnu::always_inline]] Token nextAt(uint8_t c) {
    // Punctuation ("{", ":", ";", ",", ")", ">", ...) makes close to half of the tokens of a
    // style sheet and is always one byte whatever follows, so it is cut off here, inline in the
    // caller's loop, without the window test and the dispatch of the rules.
    const uint8_t k = kinds[c];
    if (k < kWhitespace) {
      if (k != 0) {
        r.Move(1);
        return {static_cast<TokenType>(k), r.Shift()};
      }
    } else if (k > kWhitespace) {
      // Identifiers, functions, custom property names, numbers, "." Delims, hashes and
      // at-keywords are most of the other tokens.
      if (const TokenType nt = nextCommon(k); nt != TokenType::Error) return {nt, r.Shift()};
    }
    // The rules move the position past the token; it is cut off here, so that no token
    // travels back through memory.
    return {nextToken(), r.Shift()};
  }
  // One of the common tokens that start with an ASCII byte, when it lies whole in the buffered
  // bytes and holds no escape: an Ident, a Function ("(" follows; not "url"), a
  // CustomPropertyName, a Number, Percentage or Dimension without exponent, a "." Delim, a Hash
  // or an AtKeyword. k is the first byte's kind (above kWhitespace). Error, with nothing
  // consumed, for everything else ("u+", "url(", escapes, non-ASCII starts, exponents, a token
  // reaching the end of the buffered bytes), which the rules take from the same start.
  [[gnu::always_inline]] TokenType nextCommon(uint8_t k) {
    const std::span<uint8_t> a = r.Ahead();
    // The first bytes are read unchecked, and whole 16-byte blocks while they fit.
    if (a.size() < 20) return TokenType::Error;
    const uint8_t* const p = a.data();
    const uint8_t* const end = p + a.size();
    const uint8_t* q = p + 1;
    TokenType tt = TokenType::Ident;
    if (k >= kDigit) {
      if (k >= kPlus) {
        if (k != kPlus) return nextStringOrComment(p, end);
        if (IsDigit(p[1]) || (p[1] == '.' && IsDigit(p[2]))) return nextNumeric(p, end);
        r.Move(1);
        return TokenType::Delim;
      }
      if (k == kDot && !IsDigit(p[1])) {
        r.Move(1);
        return TokenType::Delim;
      }
      if (k <= kDot) return nextNumeric(p, end);
      // "#" and "@": the name after it.
      if (k == kHash) {
        tt = TokenType::Hash;
      } else {
        tt = TokenType::AtKeyword;
        if (*q == '-') q++;
        if (!IsNameStart(*q)) return TokenType::Error;
        q++;
      }
    } else if (k == kDash) {
      if (IsNameStart(p[1])) {
        q = p + 2;
      } else if (p[1] == '-' && IsNameStart(p[2])) {
        q = p + 3;
        tt = TokenType::CustomPropertyName;
      } else if (IsDigit(p[1]) || (p[1] == '.' && IsDigit(p[2]))) {
        return nextNumeric(p, end);
      } else {
        return TokenType::Error;
      }
    } else if (k == kU && p[1] == '+') {
      return TokenType::Error;
    }
    q = nameRun(q, end);
    if (!q) return TokenType::Error;
    if (tt == TokenType::Hash && q == p + 1) {
      r.Move(1);
      return TokenType::Delim;
    }
    if (*q == '(' && tt == TokenType::Ident) {
      if (q - p == 3 && (p[0] | 0x20) == 'u' && (p[1] | 0x20) == 'r' && (p[2] | 0x20) == 'l') {
        return TokenType::Error;
      }
      q++;
      tt = TokenType::Function;
    }
    r.Move(q - p);
    return tt;
  }
  // The number at p (digits, or "-", "+" or "." and a digit), with its "%" or unit.
  [[gnu::always_inline]] TokenType nextNumeric(const uint8_t* p, const uint8_t* end) {
    // Scans stop a few bytes before the end, so that q[1] and q[2] can be read unchecked.
    const uint8_t* const lim = end - 3;
    const uint8_t* q = p;
    if (*q == '-' || *q == '+') q++;
    while (q < lim && IsDigit(*q)) q++;
    if (*q == '.' && IsDigit(q[1])) {
      q += 2;
      while (q < lim && IsDigit(*q)) q++;
    }
    if (q >= lim) return TokenType::Error;
    const uint8_t c = *q;
    if (c == '%') {
      r.Move(q + 1 - p);
      return TokenType::Percentage;
    }
    const uint8_t* u = q;
    if ((c | 0x20) == 'e') {
      const uint8_t d = q[1];
      if (IsDigit(d) || ((d == '+' || d == '-') && IsDigit(q[2]))) return TokenType::Error;
    } else if (c == '-') {
      u++;
    }
    if (!IsNameStart(*u)) {
      if (*u == '\\') return TokenType::Error;
      r.Move(q - p);
      return TokenType::Number;
    }
    u = nameRun(u + 1, end);
    if (!u) return TokenType::Error;
    r.Move(u - p);
    return TokenType::Dimension;
  }
  // The end of the run of name bytes from q, if it lies in the blocks before end and does not
  // end at a backslash (an escape); null otherwise.
  static const uint8_t* nameRun(const uint8_t* q, const uint8_t* end) {
    for (;;) {
      if (q + 16 > end) return nullptr;
      const uint32_t m = ~nameMask16(q) & 0xFFFF;
      if (m) {
        q += __builtin_ctz(m);
        return *q == '\\' ? nullptr : q;
      }
      q += 16;
    }
  }
  // The general rules, for every token the inline paths leave (the fuzz target checks that
  // both give the same tokens).
  TokenType nextToken();

  // What each byte starts, for the inline paths: below kWhitespace the kind of a token that is
  // this byte alone whatever follows (Error for none), then whitespace, then the kinds of
  // tokens that nextCommon may take: a name (u and U apart, for "u+"), "-x", "--x" or a
  // negative number, a number, a number or a Delim, a Hash or Delim, an AtKeyword or Delim, a
  // signed number or a Delim, a string, a comment or a Delim.
  enum : uint8_t { kWhitespace = 64, kLetter, kU, kDash, kDigit, kDot, kHash, kAt, kPlus, kQuote, kSlash };
  static constexpr auto firstByte = [] {
    std::array<uint8_t, 256> t{};
    auto set = [&t](uint8_t c, TokenType tt) { t[c] = static_cast<uint8_t>(tt); };
    set('(', TokenType::LeftParenthesis);
    set(')', TokenType::RightParenthesis);
    set('[', TokenType::LeftBracket);
    set(']', TokenType::RightBracket);
    set('{', TokenType::LeftBrace);
    set('}', TokenType::RightBrace);
    set(',', TokenType::Comma);
    set(':', TokenType::Colon);
    set(';', TokenType::Semicolon);
    // No rule starts with these: a Delim of one byte whatever follows.
    for (uint8_t c : {'!', '%', '&', '=', '>'}) set(c, TokenType::Delim);
    for (uint8_t c : {' ', '\t', '\n', '\r', '\f'}) t[c] = kWhitespace;
    for (int c = 'a'; c <= 'z'; c++) t[c] = t[c - 'a' + 'A'] = kLetter;
    t['_'] = kLetter;
    t['u'] = t['U'] = kU;
    t['-'] = kDash;
    for (int c = '0'; c <= '9'; c++) t[c] = kDigit;
    t['.'] = kDot;
    t['#'] = kHash;
    t['@'] = kAt;
    t['+'] = kPlus;
    t['"'] = t['\''] = kQuote;
    t['/'] = kSlash;
    return t;
  }();
  static_assert(static_cast<uint8_t>(TokenType::CustomPropertyValue) < kWhitespace);
  // With the general rules only, every byte reads as kind 0, so that the rules take all tokens.
  static constexpr std::array<uint8_t, 256> noKinds{};
  TokenType nextStringOrComment(const uint8_t* p, const uint8_t* end);

  buffer::Lexer r;
  bool dropComments = false;
  bool cutAtEnd = false;
  uint8_t escapes = 0;                // the kinds seen so far (see NotifyEscapes)
  uint8_t* escapeFlags = nullptr;     // see NotifyEscapes
  void sawEscape(uint8_t kind) {
    if ((escapes & kind) == 0) [[unlikely]] {
      escapes |= kind;
      if (escapeFlags != nullptr) *escapeFlags |= kind;
    }
  }
  bool commentCutAtEnd = false;
  const uint8_t* kinds = firstByte.data();
};

inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

// Makes l lex with the general rules alone, never the fast path for common tokens: the oracle
// that tests and fuzzing compare the fast path against.
void UseGeneralRulesOnly(Lexer& l);

// True when b is one whole identifier (empty counts as true): a quoted string with such a text
// may lose its quotes.
bool IsIdent(std::span<const uint8_t> b);
// True when b is one whole unquoted URL body (empty counts as true): no ")", quote, "(",
// whitespace or control byte outside an escape.
bool IsURLUnquoted(std::span<const uint8_t> b);

// Whether b ends in a hex escape not closed by white space ("\\4" of "a\\4+b"): a space or a
// hex digit written after it would be read as part of the escape.
inline bool EndsInOpenHexEscape(std::span<const uint8_t> b) {
  size_t i = b.size(), digits = 0;
  while (i > 0 && digits < 6 && parse::IsHexDigit(b[i - 1])) {
    i--;
    digits++;
  }
  if (digits == 0 || i == 0 || b[i - 1] != '\\') return false;
  // "\\\\4" is a backslash and a 4.
  size_t k = i - 1;
  while (k > 0 && b[k - 1] == '\\') k--;
  return (i - 1 - k) % 2 == 0;
}

// The byte that stands for the end of a token of kind tt with text t where the next token
// could run into it: a name that ends in an escape ("a\\(", "a\\:") goes on with a name byte
// after it, as after a letter.
inline uint8_t GlueLast(TokenType tt, std::span<const uint8_t> t) {
  const size_t n = t.size();
  if (n >= 2 && t[n - 2] == '\\' &&
      (tt == TokenType::Ident || tt == TokenType::Dimension || tt == TokenType::Hash || tt == TokenType::AtKeyword ||
       tt == TokenType::CustomPropertyName))
    return 'a';
  return t.back();
}

// Whether writing cur straight after a token of kind prev ending in prevLast would lex as
// something else ("@keyframes" and "ping" as "@keyframesping", "1" and "px" as "1px"). Two such
// tokens can only have come apart through whitespace or a comment, so a space between them is
// always right.
inline bool TokensGlue(TokenType prev, uint8_t prevLast, TokenType cur, std::span<const uint8_t> text) {
  if (text.empty()) return false;
  const uint8_t c = text[0];
  const uint8_t c2 = text.size() > 1 ? text[1] : 0;
  const bool digitNext = (c >= '0' && c <= '9') || (c == '.' && c2 >= '0' && c2 <= '9');
  if (prev == TokenType::Delim) {
    switch (prevLast) {
      case '-':
        return parse::IsNameByte(c) || c == '\\' || digitNext;
      case '+':
        return digitNext;
      case 'u':  // no delim: a writer's "+" after "u" (see css.cpp), which would begin a unicode range
        return parse::IsHexDigit(c) || c == '?';
      case '.':
        return c >= '0' && c <= '9';
      case '#':
      case '@':
        return parse::IsNameByte(c) || c == '\\';
      case '/':
        return c == '*';
      case '<':
        return c == '!';
      case '$':
      case '*':
      case '^':
      case '~':
        return c == '=';
      case '|':
        return c == '=' || c == '|';
      default:
        return false;
    }
  }
  if (prev == TokenType::String || prev == TokenType::URL || prev == TokenType::BadURL ||
      prev == TokenType::BadString)
    return false;
  if ((prev == TokenType::Number || prev == TokenType::Dimension ||
       prev == TokenType::Percentage) &&
      prevLast >= '0' && prevLast <= '9') {
    // A number (also a zero that lost its unit): a unit, "%" or more digits would join it; "1"
    // and "-5" stay two numbers. A dimension's digit may end its unit instead ("3x2"), which
    // any name byte continues ("3x2-5" is one token).
    if (c == '%' || digitNext || parse::IsNameStart(c) || c == '\\') return true;
    if (prev == TokenType::Dimension && parse::IsNameByte(c)) return true;
    return c == '-' && (parse::IsNameStart(c2) || c2 == '-' || c2 == '\\');
  }
  if (parse::IsNameByte(c) || c == '\\') {
    if (parse::IsNameByte(prevLast)) return true;
    // White space that ends a name is the end of an escape ("a\\4 "): the name goes on after it.
    if (parse::IsWhitespace(prevLast) && (prev == TokenType::Ident || prev == TokenType::Dimension ||
                                          prev == TokenType::Hash || prev == TokenType::AtKeyword ||
                                          prev == TokenType::CustomPropertyName))
      return true;
  }
  return prev == TokenType::Ident && cur == TokenType::LeftParenthesis;
}

}  // namespace dazuzed::parse::css
