#include "parse/css/lexer.h"

#include <array>

#include "buffer/reader.h"
#include "parse/simd.h"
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
bool Lexer::consumeEscape() {
  const uint8_t c = r.Peek(1);
  if (isNewline(c)) return false;
  r.Move(1);
  if (IsHexDigit(c)) {
    r.Move(1);
    for (int k = 1; k < 6 && IsHexDigit(r.Peek(0)); k++) r.Move(1);
    // Of a CR LF pair only the CR belongs to the escape.
    if (IsWhitespace(r.Peek(0))) r.Move(1);
  } else if (c >= 0xC0) {
    // A whole UTF-8 sequence, unvalidated; a cut-off sequence at the end of the input stops there.
    const int width = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    r.Move(1);
    for (int k = 1; k < width && !atEnd(0); k++) r.Move(1);
  } else if (c != 0 || !atEnd(0)) {
    r.Move(1);  // any other byte, a NUL inside the input included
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
        if (atEnd(0)) return TokenType::String;  // unclosed at the end of the input
        break;
      case '\n':
      case '\f':
      case '\r':
        r.Move(1);
        return TokenType::BadString;
      case '\\':
        if (consumeEscape()) continue;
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
      if (!consumeEscape()) return false;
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
    if (c == 0 && atEnd(0)) return;
    if (c == '\\' && consumeEscape()) continue;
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
  if (atEnd(0)) return TokenType::URL;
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

namespace {

// The fast path reads raw bytes from a window of fastWindow buffered bytes at the token start;
// scans stop fastMargin bytes before its end so that a few bytes of look-ahead stay inside it.
constexpr ptrdiff_t fastWindow = 64;
constexpr ptrdiff_t fastMargin = 4;

#ifdef __SSE2__
// The end of the run of bytes in mask's class from q, 16 bytes at a time while they lie in
// the window (which ends fastMargin bytes after e), then byte by byte up to e.
template <uint32_t (*mask16)(const uint8_t*), bool (*in)(uint8_t)>
inline const uint8_t* runEnd(const uint8_t* q, const uint8_t* e) {
  while (q + 16 <= e + fastMargin) {
    const uint32_t m = ~mask16(q) & 0xFFFF;
    if (m) return q + __builtin_ctz(m);
    q += 16;
  }
  while (q < e && in(*q)) q++;
  return q;
}
#else
template <bool (*in)(uint8_t)>
inline const uint8_t* runEnd(const uint8_t* q, const uint8_t* e) {
  while (q < e && in(*q)) q++;
  return q;
}
#endif

inline const uint8_t* nameEnd(const uint8_t* q, const uint8_t* e) {
#ifdef __SSE2__
  return runEnd<nameMask16, IsNameByte>(q, e);
#else
  return runEnd<IsNameByte>(q, e);
#endif
}

inline const uint8_t* whitespaceEnd(const uint8_t* q, const uint8_t* e) {
#ifdef __SSE2__
  return runEnd<Whitespace16, IsWhitespace>(q, e);
#else
  return runEnd<IsWhitespace>(q, e);
#endif
}

// The rest of a name (name bytes) from q; null when it reaches the scan end e or an escape,
// which the general rules handle.
inline const uint8_t* fastName(const uint8_t* q, const uint8_t* e) {
  q = nameEnd(q, e);
  return q < e && *q != '\\' ? q : nullptr;
}

}  // namespace

// Lexes the common tokens straight from the buffer: whitespace, punctuation, identifiers and
// functions, numbers, strings, hashes, comments and at-keywords without escapes that fit the
// window. It gives the same tokens as the general rules (the fuzz target checks this) and
// returns Error, having consumed nothing, for anything else.
[[gnu::always_inline]] inline TokenType Lexer::fastNext() {
  const uint8_t* const p = r.Lexeme().data();  // the token start: nothing is consumed yet
  const uint8_t* const e = p + fastWindow - fastMargin;
  const uint8_t c = p[0];
  const uint8_t* q = nullptr;
  TokenType tt = TokenType::Error;
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
      q = p + 1;
      q = whitespaceEnd(q, e);
      if (q >= e) return TokenType::Error;
      tt = TokenType::Whitespace;
      break;
    case '(':
      r.Move(1);
      return TokenType::LeftParenthesis;
    case ')':
      r.Move(1);
      return TokenType::RightParenthesis;
    case '[':
      r.Move(1);
      return TokenType::LeftBracket;
    case ']':
      r.Move(1);
      return TokenType::RightBracket;
    case '{':
      r.Move(1);
      return TokenType::LeftBrace;
    case '}':
      r.Move(1);
      return TokenType::RightBrace;
    case ',':
      r.Move(1);
      return TokenType::Comma;
    case ':':
      r.Move(1);
      return TokenType::Colon;
    case ';':
      r.Move(1);
      return TokenType::Semicolon;
    case '!':
    case '>':
    case '=':
    case '%':
    case '&':
      r.Move(1);
      return TokenType::Delim;
    case '"':
    case '\'':
      q = p + 1;
      while (q < e && *q != c && !stringStop[*q]) q++;
      if (q == e || *q != c) return TokenType::Error;
      q++;
      tt = TokenType::String;
      break;
    case '#':
      q = fastName(p + 1, e);
      if (!q) return TokenType::Error;
      tt = q > p + 1 ? TokenType::Hash : TokenType::Delim;
      break;
    case '/':
      if (p[1] != '*') {
        r.Move(1);
        return TokenType::Delim;
      }
      q = p + 2;
      while (q < e && !(q[0] == '*' && q[1] == '/')) q++;
      if (q == e) return TokenType::Error;
      q += 2;
      tt = TokenType::Comment;
      break;
    case '@':
      q = p + 1;
      if (*q == '-') q++;
      if (!IsNameStart(*q)) return TokenType::Error;
      q = fastName(q + 1, e);
      if (!q) return TokenType::Error;
      tt = TokenType::AtKeyword;
      break;
    case '-': {
      const uint8_t d = p[1];
      if (IsDigit(d) || (d == '.' && IsDigit(p[2]))) return fastNumeric(p, e);
      if (IsNameStart(d)) return fastIdentlike(p, p + 2, e);
      if (d == '-' && IsNameStart(p[2])) {
        q = fastName(p + 3, e);
        if (!q) return TokenType::Error;
        tt = TokenType::CustomPropertyName;
        break;
      }
      return TokenType::Error;
    }
    case '+':
    case '.':
      if (IsDigit(p[1]) || (c == '+' && p[1] == '.' && IsDigit(p[2]))) return fastNumeric(p, e);
      r.Move(1);
      return TokenType::Delim;
    case 'U':
    case 'u':
      if (p[1] == '+') return TokenType::Error;
      return fastIdentlike(p, p + 1, e);
    default:
      if (IsDigit(c)) return fastNumeric(p, e);
      if (IsNameStart(c)) return fastIdentlike(p, p + 1, e);
      return TokenType::Error;
  }
  r.Move(q - p);
  return tt;
}

// An identifier whose name start is right before q, then "(" for a function; "url(" is left to
// the general rules.
[[gnu::always_inline]] inline TokenType Lexer::fastIdentlike(const uint8_t* p, const uint8_t* q, const uint8_t* e) {
  q = fastName(q, e);
  if (!q) return TokenType::Error;
  if (*q != '(') {
    r.Move(q - p);
    return TokenType::Ident;
  }
  if (q - p == 3 && (p[0] | 0x20) == 'u' && (p[1] | 0x20) == 'r' && (p[2] | 0x20) == 'l') {
    return TokenType::Error;
  }
  r.Move(q + 1 - p);
  return TokenType::Function;
}

// A number that starts at p (the caller has seen its digits), with its "%" or unit.
TokenType Lexer::fastNumeric(const uint8_t* p, const uint8_t* e) {
  const uint8_t* q = p;
  if (*q == '+' || *q == '-') q++;
  while (q < e && IsDigit(*q)) q++;
  if (q < e && q[0] == '.' && IsDigit(q[1])) {
    q += 2;
    while (q < e && IsDigit(*q)) q++;
  }
  if (q < e && (*q == 'e' || *q == 'E')) {
    const ptrdiff_t n = (q[1] == '+' || q[1] == '-') ? 2 : 1;
    if (IsDigit(q[n])) {
      q += n + 1;
      while (q < e && IsDigit(*q)) q++;
    }
  }
  if (q >= e) return TokenType::Error;
  if (*q == '%') {
    r.Move(q + 1 - p);
    return TokenType::Percentage;
  }
  const uint8_t* u = q;
  if (*u == '-') u++;
  if (*u == '\\') return TokenType::Error;
  if (!IsNameStart(*u)) {
    r.Move(q - p);
    return TokenType::Number;
  }
  u = fastName(u + 1, e);
  if (!u) return TokenType::Error;
  r.Move(u - p);
  return TokenType::Dimension;
}

TokenType Lexer::nextToken() {
  // The window is there unless the input ends within it or holds a NUL there; then, and for
  // whatever the fast path leaves, the general rules run. They are a separate function so that
  // this one stays small.
  if (fast && r.Peek(fastWindow - 1) != 0) {
    if (const TokenType tt = fastNext(); tt != TokenType::Error) return tt;
  }
  return nextGeneral();
}

[[gnu::noinline]] TokenType Lexer::nextGeneral() {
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
          if (d == 0 && atEnd(0)) break;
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

void UseGeneralRulesOnly(Lexer& l) {
  l.fast = false;
  l.kinds = Lexer::noKinds.data();
}

bool IsIdent(std::span<const uint8_t> b) {
  if (b.empty()) return true;
  buffer::Reader rd = readerOver(b);
  Lexer l(rd);
  return l.consumeIdentifier() && l.r.Pos() == static_cast<ptrdiff_t>(b.size());
}

bool IsURLUnquoted(std::span<const uint8_t> b) {
  if (b.empty()) return true;
  buffer::Reader rd = readerOver(b);
  Lexer l(rd);
  // Whitespace ends the body without belonging to it: "a " unquoted would read as "a".
  return l.consumeUnquotedURL(true) && l.r.Pos() == static_cast<ptrdiff_t>(b.size());
}

}  // namespace dazuzed::parse::css
