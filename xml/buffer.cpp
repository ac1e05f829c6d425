#include "xml/buffer.h"

#include <algorithm>

namespace dazuzed::xml {

using parse::xml::TokenType;

TokenBuffer::TokenBuffer(parse::xml::Lexer& l) : l(l), buf(new Token[initialCap]) { next = end = buf.get(); }

// Fills buf from index from on with buffered tokens; returns the new length.
size_t TokenBuffer::fill(size_t from) { return from + l.NextBufferedInto(buf.get() + from, cap - from); }

// The queue is empty: at least one token is read, into the front.
void TokenBuffer::refill() {
  size_t len = fill(0);
  if (len == 0) {
    Token& t = buf[0];
    t.TokenType = l.Next(t.Data, t.Text, t.AttrVal);
    len = 1;
  }
  next = buf.get();
  end = next + len;
}

Token& TokenBuffer::peekRead(size_t i) {
  if (next < end && end[-1].TokenType == TokenType::Error) return end[-1];

  const size_t pos = static_cast<size_t>(next - buf.get());
  const size_t d = static_cast<size_t>(end - next);
  const size_t need = i + 1;
  if (2 * need > cap) {
    const size_t c = 2 * cap + need;
    std::unique_ptr<Token[]> grown(new Token[c]);
    std::copy(next, end, grown.get());
    buf = std::move(grown);
    cap = c;
  } else if (pos > 0) {
    std::copy(next, end, buf.get());
  }
  size_t len = d;
  Token* found = nullptr;
  while (len < need) {
    len = fill(len);
    if (len >= need) break;
    Token& t = buf[len++];
    t.TokenType = l.Next(t.Data, t.Text, t.AttrVal);
    if (t.TokenType == TokenType::Error) {
      found = &t;
      break;
    }
  }
  next = buf.get();
  end = next + len;
  return found ? *found : buf[i];
}

}  // namespace dazuzed::xml
