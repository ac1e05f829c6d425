#include "xml/buffer.h"

#include <algorithm>

namespace dazuzed::xml {

using parse::xml::TokenType;

TokenBuffer::TokenBuffer(parse::xml::Lexer& l) : l(l), buf(new Token[8]) {}

void TokenBuffer::read(Token& t) {
  const parse::xml::Lexed lx = l.Next();
  t.TokenType = lx.tt;
  t.Data = lx.data;
  t.Text = l.Text();
  t.AttrVal = lx.tt == TokenType::Attribute ? l.AttrVal() : std::span<uint8_t>();
}

Token& TokenBuffer::Peek(size_t i) {
  if (pos + i < len) return buf[pos + i];
  if (pos < len && buf[len - 1].TokenType == TokenType::Error) return buf[len - 1];

  const size_t d = len - pos;
  const size_t need = i + 1;
  if (2 * need > cap) {
    const size_t c = 2 * cap + need;
    std::unique_ptr<Token[]> next(new Token[c]);
    std::copy(buf.get() + pos, buf.get() + len, next.get());
    buf = std::move(next);
    cap = c;
  } else if (pos > 0) {
    std::copy(buf.get() + pos, buf.get() + len, buf.get());
  }
  pos = 0;
  len = d;
  while (len < need) {
    read(buf[len++]);
    if (buf[len - 1].TokenType == TokenType::Error) return buf[len - 1];
  }
  return buf[i];
}

Token TokenBuffer::Shift() {
  if (prevN > 0) l.Free(prevN);
  Token t;
  if (pos < len) {
    t = buf[pos++];
  } else {
    pos = len = 0;
    read(buf[0]);
    t = buf[0];
  }
  prevN = static_cast<ptrdiff_t>(t.Data.size());
  return t;
}

}  // namespace dazuzed::xml
