#include "parse/xml/lexer.h"

#include "parse/xml/scan.h"

namespace dazuzed::parse::xml {

namespace {

using namespace detail;

// The offset, from n on, of the first byte that ends a name (or unquoted value) under table.
inline ptrdiff_t scanName(buffer::Lexer& r, ptrdiff_t n, const std::array<bool, 256>& table) {
  for (;; n++) {
    n = scan(r, n, InTable{table});
    const uint8_t c = r.Peek(n);
    if ((c == '/' || c == '?') && r.Peek(n + 1) != '>') continue;
    return n;
  }
}

}  // namespace

std::string String(TokenType tt) {
  switch (tt) {
    case TokenType::Error: return "Error";
    case TokenType::Comment: return "Comment";
    case TokenType::DOCTYPE: return "DOCTYPE";
    case TokenType::CDATA: return "CDATA";
    case TokenType::StartTag: return "StartTag";
    case TokenType::StartTagPI: return "StartTagPI";
    case TokenType::StartTagClose: return "StartTagClose";
    case TokenType::StartTagCloseVoid: return "StartTagCloseVoid";
    case TokenType::StartTagClosePI: return "StartTagClosePI";
    case TokenType::EndTag: return "EndTag";
    case TokenType::Attribute: return "Attribute";
    case TokenType::Text: return "Text";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(tt)) + ")";
}

TokenType Lexer::Next(bytes& data, bytes& text, bytes& attrVal) {
  const TokenType tt = NextBuffered(data, text, attrVal);
  if (tt != Unsettled) return tt;
  return nextPeeking(data, text, attrVal);
}

// Next through Peek, for every token that NextBuffered leaves.
TokenType Lexer::nextPeeking(bytes& data, bytes& text, bytes& attrVal) {
  if (inTag_) return nextInTag(data, text, attrVal);
  text = {};
  attrVal = {};

  uint8_t c = r_.Peek(0);
  if (c != '<') {
    ptrdiff_t from = 1;
    if (dropSpace_ && isSpace(c)) [[unlikely]] {
      from = dropSpaceRun();
      if (r_.Peek(from) == '<') {
        r_.Move(from);
        data = r_.Shift();
        return TokenType::Text;
      }
    }
    const ptrdiff_t n = c == 0 ? 0 : scan(r_, from, ByteOrNul{'<'});
    if (n == 0) {
      err_ = ErrBadNull;
      data = {};
      return TokenType::Error;
    }
    r_.Move(n);
    data = r_.Shift();
    return TokenType::Text;
  }

  switch (r_.Peek(1)) {
    case '/': {
      const ptrdiff_t n = scan(r_, 2, ByteOrNul{'>'});
      r_.Move(r_.Peek(n) == '>' ? n + 1 : n);
      data = r_.Shift();
      ptrdiff_t end = n;
      while (end > 2 && isSpace(data[end - 1])) end--;
      text = data.subspan(2, end - 2);
      return TokenType::EndTag;
    }
    case '!':
      if (r_.Peek(2) == '-' && r_.Peek(3) == '-') {
        if (dropComments_) return shiftDroppedComment(data, text);
        return shiftUntil(TokenType::Comment, 4, '-', '-', '>', data, text);
      }
      if (r_.Peek(2) == '[' && r_.Peek(3) == 'C' && r_.Peek(4) == 'D' && r_.Peek(5) == 'A' &&
          r_.Peek(6) == 'T' && r_.Peek(7) == 'A' && r_.Peek(8) == '[')
        return shiftUntil(TokenType::CDATA, 9, ']', ']', '>', data, text);
      if (r_.Peek(2) == 'D' && r_.Peek(3) == 'O' && r_.Peek(4) == 'C' && r_.Peek(5) == 'T' &&
          r_.Peek(6) == 'Y' && r_.Peek(7) == 'P' && r_.Peek(8) == 'E')
        return shiftDOCTYPE(data, text);
      break;  // a start tag whose name begins with "!"
    case '?':
      return shiftStartTag(TokenType::StartTagPI, 2, data, text);
  }
  return shiftStartTag(TokenType::StartTag, 1, data, text);
}

// Shifts the prefix ("<" or "<?") and the name after it, and enters the tag.
[[gnu::always_inline]] inline TokenType Lexer::shiftStartTag(TokenType tt, ptrdiff_t prefix, bytes& data,
                                                             bytes& text) {
  const ptrdiff_t n = scanName(r_, prefix, nameStopTable);
  r_.Move(n);
  data = r_.Shift();
  text = data.subspan(prefix);
  inTag_ = true;
  return tt;
}

// Shifts a construct that opens with prefix bytes and ends with the three bytes a, b, c, setting
// text to what lies between. At the end of the input (or a NUL) the token runs to there; only a
// comment then keeps an empty text.
TokenType Lexer::shiftUntil(TokenType tt, ptrdiff_t prefix, uint8_t a, uint8_t b, uint8_t c, bytes& data,
                            bytes& text) {
  ptrdiff_t n = prefix;
  bool closed = false;
  for (;; n++) {
    n = scan(r_, n, ByteOrNul{a});
    if (r_.Peek(n) == 0) break;
    if (r_.Peek(n + 1) == b && r_.Peek(n + 2) == c) {
      closed = true;
      break;
    }
  }
  r_.Move(closed ? n + 3 : n);
  data = r_.Shift();
  if (closed || tt != TokenType::Comment) text = data.subspan(prefix, n - prefix);
  return tt;
}

// A comment nobody reads: the buffered bytes are searched for "-->" (or a NUL, where the token
// ends as in shiftUntil), and what lies before the last two of them is dropped before each
// refill, so that the end is found across buffers.
TokenType Lexer::shiftDroppedComment(bytes& data, bytes& text) {
  ptrdiff_t n = 4;
  bool closed = false;
  for (;;) {
    const std::span<uint8_t> a = r_.Ahead();
    const ptrdiff_t len = static_cast<ptrdiff_t>(a.size());
    while (n + 2 < len) {
      n += static_cast<ptrdiff_t>(parse::FindByteOrNul(a.data() + n, static_cast<size_t>(len - 2 - n), '-'));
      if (n + 2 >= len) break;
      if (a[n] == 0) goto end;
      if (a[n + 1] == '-' && a[n + 2] == '>') {
        closed = true;
        goto end;
      }
      n++;
    }
    if (n > 2) {
      r_.Move(n - 2);
      r_.Drop();
      n = 2;
    }
    if (r_.Peek(n + 2) == 0) break;  // the end of the input (or a NUL) is near: byte by byte
  }
  for (;; n++) {
    if (r_.Peek(n) == 0) break;
    if (r_.Peek(n) == '-' && r_.Peek(n + 1) == '-' && r_.Peek(n + 2) == '>') {
      closed = true;
      break;
    }
  }
end:
  r_.Move(closed ? n + 3 : n);
  data = r_.Shift();
  text = {};
  return TokenType::Comment;
}

// At white space that starts a text: passes over the run, dropping what the buffered bytes hold
// of it before each refill but the run's last byte (made a line feed when the run held a line
// feed or carriage return). Returns the position after the run (or at its end, where the input
// ends or a NUL stands).
ptrdiff_t Lexer::dropSpaceRun() {
  constexpr ptrdiff_t keep = 1;
  bool lineFeed = false;
  ptrdiff_t n = 0;
  for (;;) {
    const std::span<uint8_t> a = r_.Ahead();
    const ptrdiff_t len = static_cast<ptrdiff_t>(a.size());
    for (; n < len && isSpace(a[n]); n++) lineFeed = lineFeed || a[n] == '\n' || a[n] == '\r';
    if (n < len) return n;
    if (n > keep) {
      r_.Move(n - keep);
      r_.Drop();
      if (lineFeed) r_.Ahead()[0] = '\n';
      n = keep;
    }
    if (!isSpace(r_.Peek(n))) return n;  // refills
  }
}

// "<!DOCTYPE" and one more byte (normally a space), then up to the first ">" that is neither
// inside double quotes nor inside brackets, so an internal subset with a quoted or bracketed ">"
// stays one token.
TokenType Lexer::shiftDOCTYPE(bytes& data, bytes& text) {
  ptrdiff_t n = r_.Peek(9) != 0 ? 10 : 9;
  bool inQuote = false, inBrackets = false;
  uint8_t c;
  for (; (c = r_.Peek(n)) != 0; n++) {
    if (c == '"') {
      inQuote = !inQuote;
    } else if (!inQuote) {
      if (c == '[') inBrackets = true;
      else if (c == ']') inBrackets = false;
      else if (c == '>' && !inBrackets) break;
    }
  }
  r_.Move(c == '>' ? n + 1 : n);
  data = r_.Shift();
  text = data.subspan(9, n - 9);
  return TokenType::DOCTYPE;
}

[[gnu::always_inline]] inline TokenType Lexer::nextInTag(bytes& data, bytes& text, bytes& attrVal) {
  ptrdiff_t n = 0;
  while (isSpace(r_.Peek(n))) {
    n++;
    // The next Peek would refill: a minifier that collapses white space has the run so far
    // dropped first (the test is the one Peek makes), but for its last byte, so that the token
    // still tells that white space came before it ("<a b/ >" is not "<a b/>").
    if (!r_.Buffered(n) && dropSpace_ && n > 1) [[unlikely]] {
      r_.Move(n - 1);
      r_.Drop();
      n = 1;
    }
  }
  const uint8_t c = r_.Peek(n);
  TokenType close = TokenType::Error;
  ptrdiff_t closeLen = 2;
  if (c == 0) {
    r_.Move(n);
    err_ = ErrBadNull;
    data = text = attrVal = {};
    return TokenType::Error;
  } else if (c == '>') {
    close = TokenType::StartTagClose;
    closeLen = 1;
  } else if (c == '/' && r_.Peek(n + 1) == '>') {
    close = TokenType::StartTagCloseVoid;
  } else if (c == '?' && r_.Peek(n + 1) == '>') {
    close = TokenType::StartTagClosePI;
  }
  if (close != TokenType::Error) {
    inTag_ = false;
    r_.Move(n + closeLen);
    data = r_.Shift();
    text = data.subspan(n);
    attrVal = {};
    return close;
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const ptrdiff_t nameStart = n;
  const ptrdiff_t nameEnd = scanName(r_, n, attrNameStopTable);
  ptrdiff_t k = nameEnd;
  while (isSpace(r_.Peek(k))) k++;
  if (r_.Peek(k) != '=') {
    // The white space after the name is left for the next token.
    r_.Move(nameEnd);
    data = r_.Shift();
    text = data.subspan(nameStart, nameEnd - nameStart);
    attrVal = {};
    return TokenType::Attribute;
  }
  k++;
  while (isSpace(r_.Peek(k))) k++;
  const ptrdiff_t valStart = k;
  const uint8_t q = r_.Peek(k);
  const bool quoted = q == '"' || q == '\'';
  if (quoted) {
    k = scan(r_, k + 1, ByteOrNul{q});
    if (r_.Peek(k) == q) k++;
  } else {
    k = scanName(r_, k, nameStopTable);
  }
  r_.Move(k);
  data = r_.Shift();
  text = data.subspan(nameStart, nameEnd - nameStart);
  attrVal = data.subspan(valStart, k - valStart);
  if (quoted) spaceControls(attrVal);
  return TokenType::Attribute;
}

}  // namespace dazuzed::parse::xml
