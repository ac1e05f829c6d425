#pragma once
// TokenBuffer: the XML minifier's look-ahead queue over the lexer. Tokens keep their bytes in
// the lexer's buffer; a token's bytes are released when the token after it is shifted, so the
// lexer holds only the current token and the tokens read ahead of it (those peeked at, and the
// run read in one go, at most the queue's capacity).

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "parse/xml/lexer.h"

namespace dazuzed::xml {

struct Token {
  parse::xml::TokenType TokenType = parse::xml::TokenType::Error;
  std::span<uint8_t> Data;
  std::span<uint8_t> Text;
  std::span<uint8_t> AttrVal;  // for Attribute only; data() is null when there is no "="

  std::string String() const { return parse::xml::String(TokenType); }
};

class TokenBuffer {
 public:
  explicit TokenBuffer(parse::xml::Lexer& l);

  // The token i places after the next one to shift, reading as needed. Past an Error nothing
  // is read: that Error is returned for every i at or beyond it. The reference is valid until
  // the next Peek or Shift.
  // The queued case is inline: the minifier peeks and shifts once or twice per token.
  Token& Peek(size_t i) {
    // In bytes: the count of tokens between the cursors would cost a division by the size.
    if (i * sizeof(Token) < static_cast<size_t>(reinterpret_cast<char*>(end) - reinterpret_cast<char*>(next)))
      return next[i];
    return peekRead(i);
  }
  // Releases the previously shifted token's bytes and returns the next token, whose data stays
  // valid until the following Shift. The reference itself, like Peek's, is valid until the next
  // Peek or Shift: a caller that peeks while handling a token keeps what it still needs of it.
  Token& Shift() {
    l.Free(prevN);
    if (next == end) refill();
    Token& t = *next++;
    prevN = static_cast<ptrdiff_t>(t.Data.size());
    return t;
  }

 private:
  // Reading fills the queue with as many of the following tokens as lie whole in the lexer's
  // buffered bytes (up to the capacity): those cost one loop instead of a call each. Reading
  // ahead of what the minifier asks for changes nothing it sees (tokens keep their bytes until
  // shifted past, and the lexer changes only bytes of the token it reads), and never reads past
  // an Error, which only Next gives.
  size_t fill(size_t from);
  void refill();
  Token& peekRead(size_t i);

  static constexpr size_t initialCap = 8;
  parse::xml::Lexer& l;
  std::unique_ptr<Token[]> buf;
  size_t cap = initialCap;
  Token* next;  // the next token to shift; those up to end are read but not shifted yet
  Token* end;
  ptrdiff_t prevN = 0;
};

}  // namespace dazuzed::xml
