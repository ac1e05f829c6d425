#pragma once
// A streaming JavaScript tokenizer (ECMAScript 2015 lexical grammar with the HTML-like comments
// of Annex B). It builds no tree and reports no syntax errors: a byte it cannot place becomes an
// Unknown token, and whitespace, line terminators and comments are tokens too, so a minifier can
// decide what to keep. Concatenating the texts of all tokens gives the input back.
//
// The one context-dependent choice, whether a "/" starts a regular expression or a division, is
// made from the previous token alone (regexpState). Template substitutions are tracked with a
// stack of brace counts, one per open "${": the "}" that matches a "${" continues its template,
// so object literals, blocks and whole template literals nest inside substitutions.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"

namespace dazuzed::parse::js {

enum class TokenType : uint32_t {
  Error = 0,
  Unknown,
  Whitespace,
  LineTerminator,
  Comment,
  Identifier,
  Punctuator,
  Numeric,
  String,
  Regexp,
  Template,
};

std::string String(TokenType tt);

// A token's bytes are a view into the shifting lexer's buffer: valid until the caller has
// released them with Free and a refill has run (with in-memory input, as long as the input).
struct Token {
  TokenType type;
  std::span<uint8_t> data;
};

class Lexer {
 public:
  explicit Lexer(ByteReader& r) : r_(buffer::NewLexer(r)) {}

  // The next token; TokenType::Error with no bytes at the end of input or after a read error.
  Token Next();
  // Null while input remains, ErrEOF at the end, or the reader's error.
  Error Err() const { return r_.Err(); }
  // Releases n bytes of tokens handed out earlier, in order.
  void Free(ptrdiff_t n) { r_.Free(n); }

 private:
  struct Rune {
    char32_t r;
    int width;  // 0 when nothing (end of input or a NUL) is there
  };
  Rune peekRune(ptrdiff_t n);
  bool isLineTerminatorAt(ptrdiff_t n);  // a multi-byte one (U+2028, U+2029) at n

  void consumeWhitespace();
  void consumeLineTerminators();
  void consumeToLineTerminator();
  bool consumeCommentToken();
  bool consumeHTMLLikeComment();
  void consumeLongPunctuatorToken();
  bool consumeNumericToken();
  bool consumeStringToken();
  bool consumeRegexpToken();
  enum class TemplateEnd { None, Backtick, Substitution };
  TemplateEnd consumeTemplateToken();
  bool consumeIdentifierToken();
  bool consumeUnicodeEscape();
  void consumeIdentifierParts();

  buffer::Lexer r_;
  bool regexpState_ = true;
  // For each open substitution, innermost last: the "{" opened in it and not yet closed. Empty
  // when no substitution is open; allocated only once one opens.
  std::vector<uint32_t> templateState_;
  bool emptyLine_ = true;
};

inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

}  // namespace dazuzed::parse::js
