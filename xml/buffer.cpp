#include "xml/buffer.h"

#include <algorithm>

namespace dazuzed::xml {

using parse::xml::TokenType;

TokenBuffer::TokenBuffer(parse::xml::Lexer& l) : l(l), buf(new Token[8]) {}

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
    read(buf[len++]);
    if (buf[len - 1].TokenType == TokenType::Error) return buf[len - 1];
  }
  return buf[i];
}

}  // namespace dazuzed::xml
