#pragma once
// A streaming CSS tokenizer on bytes. It follows CSS Syntax Level 3 tokenization, but a token's
// text is always the exact input (escapes, quotes and case kept, nothing decoded), so the
// concatenated token texts give the input back and a minifier can write any token unchanged.
// Departures from the standard: comments are tokens; a bad string includes its newline; "--x" is
// a CustomPropertyName and never an identifier; there is no input preprocessing (CR, FF and NUL
// stay as they are; a NUL inside the input is a Delim).
//
// Token texts are views into the shifting lexer's buffer (buffer/lexer.h): a token's bytes stay
// valid until the caller has released them with Free and the lexer has refilled after that. With
// in-memory input they live as long as the input array.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

class Lexer {
 public:
  explicit Lexer(ByteReader& in) : r(buffer::NewLexer(in)) {}

  // The next token; its Data is a view into the buffer. At the end of the input (and after a
  // read error) it returns (Error, empty), again on every later call.
  Token Next() {
    const uint8_t c = r.Peek(0);
    // Whitespace is about a third of the tokens and its run is the whole token, so it is cut
    // off here too, like punctuation in nextAt.
    if (IsWhitespace(c) && fast) {
      ptrdiff_t k = 1;
      while (IsWhitespace(r.Peek(k))) k++;
      r.Move(k);
      return {TokenType::Whitespace, r.Shift()};
    }
    return nextAt(c);
  }
  // For callers that drop whitespace anyway: Next after passing over the whitespace at the
  // position, as if Next had returned it as a Whitespace token (its bytes count as handed out
  // for Free); sets ws when there was any and leaves it as it is otherwise. The byte after the
  // whitespace is read once for both.
  Token NextAfterWhitespace(bool& ws) {
    uint8_t c = r.Peek(0);
    if (IsWhitespace(c)) {
      ptrdiff_t k = 1;
      while (IsWhitespace(r.Peek(k))) k++;
      r.Move(k);
      r.Skip();
      ws = true;
      c = r.Peek(0);
    }
    return nextAt(c);
  }
  // The shifting lexer's error: null while input remains, ErrEOF at the end, or the reader's.
  Error Err() const { return r.Err(); }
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
  bool consumeEscape();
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
  Token nextAt(uint8_t c) {
    // Punctuation ("{", ":", ";", ",", ")", ">", ...) makes close to half of the tokens of a
    // style sheet and is always one byte whatever follows, so it is cut off here, inline in the
    // caller's loop, without the window test and the dispatch of the rules.
    const TokenType tt = punctuation[c];
    if (tt != TokenType::Error && fast) {
      r.Move(1);
      return {tt, r.Shift()};
    }
    // The rules move the position past the token; it is cut off here, so that no token
    // travels back through memory.
    return {nextToken(), r.Shift()};
  }
  TokenType nextToken();
  TokenType nextGeneral();

  // The kind of each byte that is a whole token by itself; Error for the others.
  static constexpr auto punctuation = [] {
    std::array<TokenType, 256> t{};
    t['('] = TokenType::LeftParenthesis;
    t[')'] = TokenType::RightParenthesis;
    t['['] = TokenType::LeftBracket;
    t[']'] = TokenType::RightBracket;
    t['{'] = TokenType::LeftBrace;
    t['}'] = TokenType::RightBrace;
    t[','] = TokenType::Comma;
    t[':'] = TokenType::Colon;
    t[';'] = TokenType::Semicolon;
    // No rule starts with these: a Delim of one byte whatever follows.
    for (uint8_t c : {'!', '%', '&', '=', '>'}) t[c] = TokenType::Delim;
    return t;
  }();
  TokenType fastNext();
  TokenType fastIdentlike(const uint8_t* p, const uint8_t* q, const uint8_t* e);
  TokenType fastNumeric(const uint8_t* p, const uint8_t* e);

  buffer::Lexer r;
  bool fast = true;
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

}  // namespace dazuzed::parse::css
