#include "parse/css/lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "buffer/reader.h"
#include "parse/util.h"

namespace dazuzed::parse::css {

namespace {

// CSS's newlines: the form feed is one too.
inline bool isNewline(uint8_t c) { return c == '\n' || c == '\f' || c == '\r'; }

// Bytes at which a string's fast scan stops (besides its quote): newlines, backslash, NUL.
constexpr std::array<bool, 256> stringStop = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\f'] = t['\r'] = t['\\'] = t[0] = true;
  return t;
}();

constexpr const char* tokenNames[] = {
    "Error",          "Ident",          "Function",      "AtKeyword",        "Hash",
    "String",         "BadString",      "URL",           "BadURL",           "Delim",
    "Number",         "Percentage",     "Dimension",     "UnicodeRange",     "IncludeMatch",
    "DashMatch",      "PrefixMatch",    "SuffixMatch",   "SubstringMatch",   "Column",
    "Whitespace",     "CDO",            "CDC",           "Colon",            "Semicolon",
    "Comma",          "LeftBracket",    "RightBracket",  "LeftParenthesis",  "RightParenthesis",
    "LeftBrace",      "RightBrace",     "Comment",       "Empty",            "CustomPropertyName",
    "CustomPropertyValue",
};

}  // namespace

std::string String(TokenType tt) {
  const auto i = static_cast<uint32_t>(tt);
  if (i < std::size(tokenNames)) return tokenNames[i];
  return "Invalid(" + std::to_string(i) + ")";
}

// Whether the input ends at offset n from the position. Peek gives 0 both there and for a NUL in
// the data; only the shifting lexer's Err at that position tells them apart.
bool Lexer::atEnd(ptrdiff_t n) {
  if (r.Peek(n) != 0) return false;
  r.Move(n);
  const bool end = static_cast<bool>(r.Err());
  r.Move(-n);
  return end;
}

// At a backslash. Escapes are consumed as written, never decoded.
bool Lexer::consumeEscape(bool name) {
  const uint8_t c = r.Peek(1);
  if (isNewline(c)) return false;
  if (name) sawEscape(NameEscape);
  r.Move(1);
  if (IsHexDigit(c)) {
    r.Move(1);
    for (int k = 1; k < 6 && IsHexDigit(r.Peek(0)); k++) r.Move(1);
    // Of a CR LF pair only the CR belongs to the escape.
    if (IsWhitespace(r.Peek(0))) r.Move(1);
    else if (name) sawEscape(OpenHexEscape);
  } else if (c >= 0xC0) {
    // A UTF-8 sequence: its lead byte and the continuation bytes after it, as many as the lead
    // byte announces. Anything else ends it, so a cut-off sequence never takes in what follows
    // (a backslash, the byte F6 and "}" are an escape and a "}").
    const int width = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    r.Move(1);
    for (int k = 1; k < width && (r.Peek(0) & 0xC0) == 0x80; k++) r.Move(1);
  } else if (c != 0 || !atEnd(0)) {
    r.Move(1);  // any other byte, a NUL inside the input included
  } else {
    cutAtEnd = true;  // a backslash that ends the input would escape what is written after it
  }
  return true;
}

[[gnu::always_inline]] inline bool Lexer::consumeIdentifier() {
  const ptrdiff_t mark = r.Pos();
  if (r.Peek(0) == '-') r.Move(1);
  const uint8_t c = r.Peek(0);
  if (IsNameStart(c)) {
    r.Move(1);
  } else if (c != '\\' || !consumeEscape()) {
    r.Rewind(mark);
    return false;
  }
  for (;;) {
    // Count the run of name bytes before moving: a local offset keeps the loop in registers.
    ptrdiff_t k = 0;
    while (IsNameByte(r.Peek(k))) k++;
    r.Move(k);
    if (r.Peek(0) != '\\' || !consumeEscape()) return true;
  }
}

[[gnu::always_inline]] inline bool Lexer::consumeNumber() {
  const ptrdiff_t mark = r.Pos();
  uint8_t c = r.Peek(0);
  if (c == '+' || c == '-') r.Move(1);
  ptrdiff_t k = 0;
  while (IsDigit(r.Peek(k))) k++;
  bool digits = k > 0;
  if (r.Peek(k) == '.' && IsDigit(r.Peek(k + 1))) {
    k += 2;
    while (IsDigit(r.Peek(k))) k++;
    digits = true;
  }
  r.Move(k);
  if (!digits) {
    r.Rewind(mark);
    return false;
  }
  c = r.Peek(0);
  if (c == 'e' || c == 'E') {
    ptrdiff_t n = 1;
    const uint8_t s = r.Peek(1);
    if (s == '+' || s == '-') n = 2;
    if (IsDigit(r.Peek(n))) {
      n++;
      while (IsDigit(r.Peek(n))) n++;
      r.Move(n);
    }
  }
  return true;
}

TokenType Lexer::consumeNumeric() {
  if (!consumeNumber()) return TokenType::Error;
  if (r.Peek(0) == '%') {
    r.Move(1);
    return TokenType::Percentage;
  }
  if (consumeIdentifier()) return TokenType::Dimension;
  return TokenType::Number;
}

// At the opening quote; returns String or BadString.
TokenType Lexer::consumeString() {
  const uint8_t quote = r.Peek(0);
  r.Move(1);
  for (;;) {
    ptrdiff_t k = 0;
    for (uint8_t d = r.Peek(0); d != quote && !stringStop[d]; d = r.Peek(++k)) {
    }
    r.Move(k);
    const uint8_t c = r.Peek(0);
    if (c == quote) {
      r.Move(1);
      return TokenType::String;
    }
    switch (c) {
      case 0:
        if (atEnd(0)) {  // unclosed at the end of the input
          cutAtEnd = true;
          return TokenType::String;
        }
        break;
      case '\n':
      case '\f':
      case '\r':
        r.Move(1);
        return TokenType::BadString;
      case '\\':
        if (consumeEscape(false)) continue;
        // An escaped newline continues the string; CR LF counts as one.
        r.Move(r.Peek(1) == '\r' && r.Peek(2) == '\n' ? 3 : 2);
        continue;
    }
    r.Move(1);
  }
}

TokenType Lexer::consumeUnicodeRange() {
  const ptrdiff_t mark = r.Pos();
  r.Move(2);  // "U+"
  int n = 0;
  while (n < 6 && IsHexDigit(r.Peek(0))) {
    r.Move(1);
    n++;
  }
  int q = 0;
  while (n + q < 6 && r.Peek(0) == '?') {
    r.Move(1);
    q++;
  }
  if (n + q == 0) {
    r.Rewind(mark);
    return TokenType::Error;
  }
  if (q == 0 && r.Peek(0) == '-') {
    if (!IsHexDigit(r.Peek(1))) {
      r.Rewind(mark);
      return TokenType::Error;
    }
    r.Move(2);
    for (int k = 1; k < 6 && IsHexDigit(r.Peek(0)); k++) r.Move(1);
  }
  return TokenType::UnicodeRange;
}

TokenType Lexer::consumeCustomProperty() {
  if (r.Peek(1) != '-') return TokenType::Error;
  const uint8_t c = r.Peek(2);
  if (!IsNameStart(c) && c != '\\') return TokenType::Error;
  const ptrdiff_t mark = r.Pos();
  r.Move(2);
  if (!consumeIdentifier()) {
    r.Rewind(mark);
    return TokenType::Error;
  }
  return TokenType::CustomPropertyName;
}

// The bytes of an unquoted url( ) body. Returns false when it ends badly: at a quote, "(", a
// control byte or a backslash before a newline. It ends well before ")", at the end of the input,
// and at whitespace, which it consumes unless stopAtWhitespace.
bool Lexer::consumeUnquotedURL(bool stopAtWhitespace) {
  for (;;) {
    const uint8_t c = r.Peek(0);
    if (c == ')') return true;
    if (IsWhitespace(c)) {
      if (!stopAtWhitespace) r.Move(1);
      return true;
    }
    if (c == '\\') {
      if (!consumeEscape(false)) return false;
      continue;
    }
    if (c <= 0x20 || c == '"' || c == '\'' || c == '(' || c == 0x7F) return c == 0 && atEnd(0);
    r.Move(1);
  }
}

// The rest of a bad URL, up to and including the next ")" that is not escaped.
void Lexer::consumeRemnants() {
  for (;;) {
    const uint8_t c = r.Peek(0);
    if (c == ')') {
      r.Move(1);
      return;
    }
    if (c == 0 && atEnd(0)) {  // cut off: whatever a minifier writes after it would join it
      cutAtEnd = true;
      return;
    }
    if (c == '\\' && consumeEscape(false)) continue;
    r.Move(1);
  }
}

// After "url" and at "(".
TokenType Lexer::consumeURL() {
  r.Move(1);
  while (IsWhitespace(r.Peek(0))) r.Move(1);
  const uint8_t c = r.Peek(0);
  if (c == '"' || c == '\'') {
    if (consumeString() == TokenType::BadString) {
      consumeRemnants();
      return TokenType::BadURL;
    }
  } else if (!consumeUnquotedURL(false)) {
    consumeRemnants();
    return TokenType::BadURL;
  }
  while (IsWhitespace(r.Peek(0))) r.Move(1);
  if (r.Peek(0) == ')') {
    r.Move(1);
    return TokenType::URL;
  }
  if (atEnd(0)) {  // unclosed at the end of the input
    cutAtEnd = true;
    return TokenType::URL;
  }
  consumeRemnants();
  return TokenType::BadURL;
}

[[gnu::always_inline]] inline TokenType Lexer::consumeIdentlike() {
  if (!consumeIdentifier()) return TokenType::Error;
  if (r.Peek(0) != '(') return TokenType::Ident;
  // "url" with backslashes dropped, ignoring case; escapes are not decoded for this test. The
  // lexeme is taken after the last Peek, so a refill cannot have moved it.
  int n = 0;
  bool url = true;
  for (uint8_t b : r.Lexeme()) {
    if (b == '\\') continue;
    if (n >= 3 || (b | 0x20) != "url"[n]) {
      url = false;
      break;
    }
    n++;
  }
  if (url && n == 3) return consumeURL();
  r.Move(1);
  return TokenType::Function;
}

// A string without escapes or newlines, a comment, or the Delim "/", lying whole in the bytes
// [p, end) that are buffered; Error, having consumed nothing, for anything else. Out of line:
// these are a few in a hundred tokens, and long.
[[gnu::noinline]] TokenType Lexer::nextStringOrComment(const uint8_t* p, const uint8_t* end) {
  const uint8_t c = p[0];
  const uint8_t* q = p + 1;
  if (c == '/') {
    if (*q != '*') {
      r.Move(1);
      return TokenType::Delim;
    }
    for (q++;; q++) {
      q = static_cast<const uint8_t*>(std::memchr(q, '*', static_cast<size_t>(end - q)));
      if (!q || q + 1 >= end) return TokenType::Error;
      if (q[1] == '/') break;
    }
    r.Move(q + 2 - p);
    return TokenType::Comment;
  }
  while (q < end && *q != c && !stringStop[*q]) q++;
  if (q == end || *q != c) return TokenType::Error;
  r.Move(q + 1 - p);
  return TokenType::String;
}

[[gnu::noinline]] TokenType Lexer::nextToken() {
  const uint8_t c = r.Peek(0);
  TokenType tt = TokenType::Error;
  switch (c) {
    case 0:
      if (r.Err()) return TokenType::Error;
      break;
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
      {
        ptrdiff_t k = 1;
        while (IsWhitespace(r.Peek(k))) k++;
        r.Move(k);
      }
      tt = TokenType::Whitespace;
      break;
    case '"':
    case '\'':
      tt = consumeString();
      break;
    case '#': {
      r.Move(1);
      const ptrdiff_t mark = r.Pos();
      for (;;) {
        const uint8_t d = r.Peek(0);
        if (IsNameByte(d)) {
          r.Move(1);
        } else if (d != '\\' || !consumeEscape()) {
          break;
        }
      }
      tt = r.Pos() > mark ? TokenType::Hash : TokenType::Delim;
      break;
    }
    case '$':
    case '*':
    case '^':
    case '~':
      if (r.Peek(1) == '=') {
        r.Move(2);
        tt = c == '$'   ? TokenType::SuffixMatch
             : c == '*' ? TokenType::SubstringMatch
             : c == '^' ? TokenType::PrefixMatch
                        : TokenType::IncludeMatch;
      }
      break;
    case '|':
      if (r.Peek(1) == '=') {
        r.Move(2);
        tt = TokenType::DashMatch;
      } else if (r.Peek(1) == '|') {
        r.Move(2);
        tt = TokenType::Column;
      }
      break;
    case '(':
      r.Move(1);
      tt = TokenType::LeftParenthesis;
      break;
    case ')':
      r.Move(1);
      tt = TokenType::RightParenthesis;
      break;
    case '[':
      r.Move(1);
      tt = TokenType::LeftBracket;
      break;
    case ']':
      r.Move(1);
      tt = TokenType::RightBracket;
      break;
    case '{':
      r.Move(1);
      tt = TokenType::LeftBrace;
      break;
    case '}':
      r.Move(1);
      tt = TokenType::RightBrace;
      break;
    case ',':
      r.Move(1);
      tt = TokenType::Comma;
      break;
    case ':':
      r.Move(1);
      tt = TokenType::Colon;
      break;
    case ';':
      r.Move(1);
      tt = TokenType::Semicolon;
      break;
    // The byte after the first decides which rule can succeed, so the others are not tried:
    // ".btn" and "-webkit-x" are no numbers, "--x" no identifier.
    case '+':
    case '.': {
      const uint8_t d = r.Peek(1);
      if (IsDigit(d) || (c == '+' && d == '.' && IsDigit(r.Peek(2)))) tt = consumeNumeric();
      break;
    }
    case '-': {
      const uint8_t d = r.Peek(1);
      if (IsDigit(d) || (d == '.' && IsDigit(r.Peek(2)))) {
        tt = consumeNumeric();
      } else if (d != '-') {
        tt = consumeIdentlike();
      } else if (r.Peek(2) == '>') {
        r.Move(3);
        tt = TokenType::CDC;
      } else {
        tt = consumeCustomProperty();
      }
      break;
    }
    case '/':
      if (r.Peek(1) == '*') {
        r.Move(2);
        if (dropComments && r.Peek(0) != '!') {
          dropComment();
          tt = TokenType::Comment;
          break;
        }
        for (;;) {
          ptrdiff_t k = 0;
          for (uint8_t d = r.Peek(0); d != '*' && d != 0; d = r.Peek(++k)) {
          }
          r.Move(k);
          const uint8_t d = r.Peek(0);
          if (d == '*' && r.Peek(1) == '/') {
            r.Move(2);
            break;
          }
          if (d == 0 && atEnd(0)) {
            commentCutAtEnd = true;
            break;
          }
          r.Move(1);
        }
        tt = TokenType::Comment;
      }
      break;
    case '<':
      if (r.Peek(1) == '!' && r.Peek(2) == '-' && r.Peek(3) == '-') {
        r.Move(4);
        tt = TokenType::CDO;
      }
      break;
    case '@':
      r.Move(1);
      if (consumeIdentifier()) {
        tt = TokenType::AtKeyword;
      } else {
        r.Move(-1);
      }
      break;
    case 'U':
    case 'u':
      if (r.Peek(1) == '+') tt = consumeUnicodeRange();
      if (tt == TokenType::Error) tt = consumeIdentlike();
      break;
    case '\\':
      tt = consumeIdentlike();
      if (tt == TokenType::Error) {
        // A backslash before a newline escapes nothing. The newline belongs to its Delim:
        // whatever else came right after the backslash would make it an escape.
        r.Move(r.Peek(1) == '\r' && r.Peek(2) == '\n' ? 3 : 2);
        tt = TokenType::Delim;
      }
      break;
    default:
      if (IsDigit(c)) {
        tt = consumeNumeric();
      } else if (IsNameStart(c)) {
        tt = consumeIdentlike();
      }
      break;
  }
  if (tt == TokenType::Error) {
    r.Move(1);
    tt = TokenType::Delim;
  }
  return tt;
}

namespace {

// A lexer over caller bytes held in memory: the rules only read, so the const is kept in spirit.
buffer::Reader readerOver(std::span<const uint8_t> b) {
  return buffer::Reader(std::span<uint8_t>(const_cast<uint8_t*>(b.data()), b.size()));
}

}  // namespace

void UseGeneralRulesOnly(Lexer& l) { l.kinds = Lexer::noKinds.data(); }

bool IsIdent(std::span<const uint8_t> b) {
  if (b.empty()) return true;
  buffer::Reader rd = readerOver(b);
  Lexer l(rd);
  return l.consumeIdentifier() && l.r.Pos() == static_cast<ptrdiff_t>(b.size());
}

bool IsURLUnquoted(std::span<const uint8_t> b) {
  if (b.empty()) return true;
  // Without an escape the answer is whether every byte may stand in an unquoted body; a data URI
  // of many kilobytes is asked about several times, so that is a table scan, not the lexer.
  static constexpr auto plain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x21; c < 0x7F; c++) t[c] = true;
    for (uint8_t c : {'"', '\'', '(', ')', '\\'}) t[c] = false;
    for (int c = 0x80; c < 0x100; c++) t[c] = true;
    return t;
  }();
  size_t i = 0;
  while (i < b.size() && plain[b[i]]) i++;
  if (i == b.size()) return true;
  if (std::find(b.begin() + i, b.end(), '\\') == b.end()) return false;
  buffer::Reader rd = readerOver(b);
  Lexer l(rd);
  // Whitespace ends the body without belonging to it: "a " unquoted would read as "a".
  return l.consumeUnquotedURL(true) && l.r.Pos() == static_cast<ptrdiff_t>(b.size());
}

// The rest of a comment that does not start with "/*!", for a caller that drops those: its bytes
// are dropped each time the buffered ones are passed, so a comment of any length costs no
// memory. The token then holds only the comment's last two bytes ("*/"), never something that
// looks like a kept comment.
void Lexer::dropComment() {
  bool dropped = false;
  for (;;) {
    const uint8_t d = r.Peek(0);
    if (d == '*' && r.Peek(1) == '/') {
      r.Move(2);
      break;
    }
    if (d == 0 && atEnd(0)) break;
    r.Move(1);
    if (r.Ahead().empty()) {
      r.Drop();
      dropped = true;
    }
  }
  if (dropped && r.Pos() > 2) {
    r.Rewind(r.Pos() - 2);
    r.Drop();
    r.Move(2);
  }
}

}  // namespace dazuzed::parse::css
