#pragma once
// TokenBuffer: the SVG minifier's look-ahead queue, the shared TokenQueue over the XML lexer with
// tokens that carry the keyword of their name and, for attributes, a cleaned value.

#include <span>
#include <string>

#include "parse/svg/hash.h"
#include "parse/xml/lexer.h"
#include "tokenqueue.h"

namespace dazuzed::svg {

struct Token {
  parse::xml::TokenType TokenType = parse::xml::TokenType::Error;
  parse::svg::Hash Hash{};  // of the name, for StartTag, EndTag and Attribute; else none
  std::span<uint8_t> Data;
  std::span<uint8_t> Text;
  // For Attribute only; data() is null when there is no "=". A quoted value comes without its
  // quotes and trimmed, except for names and references (Verbatim), whose values stay as
  // written.
  std::span<uint8_t> AttrVal;
  bool Verbatim = false;  // an identifier, reference or namespaced attribute: its value is a name
  bool Collapse = false;  // its value's runs of white space are to be collapsed when written

  // Fills Hash, Verbatim and the cleaned AttrVal from what the lexer gave.
  void Complete();

  std::string String() const { return parse::xml::String(TokenType); }
};

using TokenBuffer = TokenQueue<parse::xml::Lexer, Token>;

}  // namespace dazuzed::svg
