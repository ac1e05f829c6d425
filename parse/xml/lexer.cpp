#include "parse/xml/lexer.h"

#include <array>

namespace dazuzed::parse::xml {

namespace {

// XML's white space: space, tab, line feed, carriage return (no form feed).
inline constexpr std::array<bool, 256> spaceTable = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = true;
  return t;
}();

// Bytes that may end a name or an unquoted value: white space, ">", NUL (also the end of input),
// and "/" or "?", which end it only when a ">" follows. "=" ends attribute names only.
inline constexpr std::array<bool, 256> nameStopTable = [] {
  std::array<bool, 256> t = spaceTable;
  t['>'] = t[0] = t['/'] = t['?'] = true;
  return t;
}();

inline constexpr std::array<bool, 256> attrNameStopTable = [] {
  std::array<bool, 256> t = nameStopTable;
  t['='] = true;
  return t;
}();

inline bool isSpace(uint8_t c) { return spaceTable[c]; }

// The offset, from n on, of the first byte that ends a name (or unquoted value) under table.
inline ptrdiff_t scanName(buffer::Lexer& r, ptrdiff_t n, const std::array<bool, 256>& table) {
  for (;; n++) {
    const uint8_t c = r.Peek(n);
    if (!table[c]) continue;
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

Lexed Lexer::Next() {
  text_ = {};
  if (inTag_) return nextInTag();

  uint8_t c = r_.Peek(0);
  if (c != '<') {
    ptrdiff_t n = 0;
    while (c != '<' && c != 0) c = r_.Peek(++n);
    if (n == 0) {
      err_ = ErrBadNull;
      return {TokenType::Error, {}};
    }
    r_.Move(n);
    return {TokenType::Text, r_.Shift()};
  }

  switch (r_.Peek(1)) {
    case '/': {
      ptrdiff_t n = 2;
      while ((c = r_.Peek(n)) != '>' && c != 0) n++;
      r_.Move(c == '>' ? n + 1 : n);
      std::span<uint8_t> data = r_.Shift();
      ptrdiff_t end = n;
      while (end > 2 && isSpace(data[end - 1])) end--;
      text_ = data.subspan(2, end - 2);
      return {TokenType::EndTag, data};
    }
    case '!':
      if (r_.Peek(2) == '-' && r_.Peek(3) == '-') return shiftUntil(TokenType::Comment, 4, '-', '-', '>');
      if (r_.Peek(2) == '[' && r_.Peek(3) == 'C' && r_.Peek(4) == 'D' && r_.Peek(5) == 'A' &&
          r_.Peek(6) == 'T' && r_.Peek(7) == 'A' && r_.Peek(8) == '[')
        return shiftUntil(TokenType::CDATA, 9, ']', ']', '>');
      if (r_.Peek(2) == 'D' && r_.Peek(3) == 'O' && r_.Peek(4) == 'C' && r_.Peek(5) == 'T' &&
          r_.Peek(6) == 'Y' && r_.Peek(7) == 'P' && r_.Peek(8) == 'E')
        return shiftDOCTYPE();
      break;  // a start tag whose name begins with "!"
    case '?':
      return shiftStartTag(TokenType::StartTagPI, 2);
  }
  return shiftStartTag(TokenType::StartTag, 1);
}

// Shifts the prefix ("<" or "<?") and the name after it, and enters the tag.
Lexed Lexer::shiftStartTag(TokenType tt, ptrdiff_t prefix) {
  const ptrdiff_t n = scanName(r_, prefix, nameStopTable);
  r_.Move(n);
  std::span<uint8_t> data = r_.Shift();
  text_ = data.subspan(prefix);
  inTag_ = true;
  return {tt, data};
}

// Shifts a construct that opens with prefix bytes and ends with the three bytes a, b, c, setting
// text to what lies between. At the end of the input (or a NUL) the token runs to there; only a
// comment then keeps an empty text.
Lexed Lexer::shiftUntil(TokenType tt, ptrdiff_t prefix, uint8_t a, uint8_t b, uint8_t c) {
  ptrdiff_t n = prefix;
  bool closed = false;
  for (;; n++) {
    const uint8_t x = r_.Peek(n);
    if (x == 0) break;
    if (x == a && r_.Peek(n + 1) == b && r_.Peek(n + 2) == c) {
      closed = true;
      break;
    }
  }
  r_.Move(closed ? n + 3 : n);
  std::span<uint8_t> data = r_.Shift();
  if (closed || tt != TokenType::Comment) text_ = data.subspan(prefix, n - prefix);
  return {tt, data};
}

// "<!DOCTYPE" and one more byte (normally a space), then up to the first ">" that is neither
// inside double quotes nor inside brackets, so an internal subset with a quoted or bracketed ">"
// stays one token.
Lexed Lexer::shiftDOCTYPE() {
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
  std::span<uint8_t> data = r_.Shift();
  text_ = data.subspan(9, n - 9);
  return {TokenType::DOCTYPE, data};
}

Lexed Lexer::nextInTag() {
  attrVal_ = {};
  ptrdiff_t n = 0;
  while (isSpace(r_.Peek(n))) n++;
  const uint8_t c = r_.Peek(n);
  TokenType close = TokenType::Error;
  ptrdiff_t closeLen = 2;
  if (c == 0) {
    r_.Move(n);
    err_ = ErrBadNull;
    return {TokenType::Error, {}};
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
    std::span<uint8_t> data = r_.Shift();
    text_ = data.subspan(n);
    return {close, data};
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const ptrdiff_t nameStart = n;
  const ptrdiff_t nameEnd = scanName(r_, n, attrNameStopTable);
  ptrdiff_t k = nameEnd;
  while (isSpace(r_.Peek(k))) k++;
  if (r_.Peek(k) != '=') {
    // The white space after the name is left for the next token.
    r_.Move(nameEnd);
    std::span<uint8_t> data = r_.Shift();
    text_ = data.subspan(nameStart, nameEnd - nameStart);
    return {TokenType::Attribute, data};
  }
  k++;
  while (isSpace(r_.Peek(k))) k++;
  const ptrdiff_t valStart = k;
  const uint8_t q = r_.Peek(k);
  bool control = false;  // a tab, line feed or carriage return inside the quotes
  if (q == '"' || q == '\'') {
    for (k++;; k++) {
      const uint8_t x = r_.Peek(k);
      if (x == q) {
        k++;
        break;
      }
      if (x <= '\r') {
        if (x == 0) break;
        control = true;
      }
    }
  } else {
    k = scanName(r_, k, nameStopTable);
  }
  r_.Move(k);
  std::span<uint8_t> data = r_.Shift();
  text_ = data.subspan(nameStart, nameEnd - nameStart);
  attrVal_ = data.subspan(valStart, k - valStart);
  if (control)
    for (uint8_t& x : attrVal_)
      if (x == '\t' || x == '\n' || x == '\r') x = ' ';
  return {TokenType::Attribute, data};
}

}  // namespace dazuzed::parse::xml
