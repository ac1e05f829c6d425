#pragma once
// TokenBuffer: the XML minifier's look-ahead queue over the lexer, the shared TokenQueue
// (tokenqueue.h) over XML's lexer and tokens. The lexer's NextBufferedInto lets the queue read
// runs of buffered tokens in one loop.

#include <span>
#include <string>

#include "parse/xml/lexer.h"
#include "tokenqueue.h"

namespace dazuzed::xml {

struct Token {
  parse::xml::TokenType TokenType = parse::xml::TokenType::Error;
  std::span<uint8_t> Data;
  std::span<uint8_t> Text;
  std::span<uint8_t> AttrVal;  // for Attribute only; data() is null when there is no "="

  std::string String() const { return parse::xml::String(TokenType); }
};

using TokenBuffer = TokenQueue<parse::xml::Lexer, Token>;

}  // namespace dazuzed::xml
