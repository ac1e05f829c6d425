#include "xml/buffer.h"

#include <algorithm>

namespace dazuzed::xml {

using parse::xml::TokenType;

TokenBuffer::TokenBuffer(parse::xml::Lexer& l) : l(l), buf(new Token[initialCap]) {}

// Fills buf from index from on with buffered tokens; returns the new length.
size_t TokenBuffer::fill(size_t from) { return from + l.NextBufferedInto(buf.get() + from, cap - from); }

// The queue is empty: at least one token is read, into the front.
void TokenBuffer::refill() {
  pos = 0;
  len = fill(0);
  if (len == 0) {
    Token& t = buf[0];
    t.TokenType = l.Next(t.Data, t.Text, t.AttrVal);
    len = 1;
  }
}

Token& TokenBuffer::peekRead(size_t i) {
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
    len = fill(len);
    if (len >= need) break;
    Token& t = buf[len++];
    t.TokenType = l.Next(t.Data, t.Text, t.AttrVal);
    if (t.TokenType == TokenType::Error) return t;
  }
  return buf[i];
}

}  // namespace dazuzed::xml
