#include "parse/js/lexer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "parse/js/unicode.h"

namespace dazuzed::parse::js {

namespace {

// A code point that is in none of the classes; stands for a malformed UTF-8 sequence.
constexpr char32_t badRune = 0x110000;


// Bytes that stop the scan of a comment that runs to the end of its line: the ASCII line
// terminators, the lead byte of U+2028/U+2029, and 0 (end of input or NUL, checked after).
constexpr std::array<bool, 256> lineStopTable = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t[0xE2] = t[0] = true;
  return t;
}();

// The same, plus "*" for the end of a block comment.
constexpr std::array<bool, 256> blockStopTable = [] {
  std::array<bool, 256> t = lineStopTable;
  t['*'] = true;
  return t;
}();

// Bytes inside a string literal that need a closer look: U+2028 and U+2029 are content there.
constexpr std::array<bool, 256> stringStopTable = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t[0] = t['"'] = t['\''] = t['\\'] = true;
  return t;
}();

}  // namespace

std::string String(TokenType tt) {
  switch (tt) {
    case TokenType::Error: return "Error";
    case TokenType::Unknown: return "Unknown";
    case TokenType::Whitespace: return "Whitespace";
    case TokenType::LineTerminator: return "LineTerminator";
    case TokenType::Comment: return "Comment";
    case TokenType::Identifier: return "Identifier";
    case TokenType::Punctuator: return "Punctuator";
    case TokenType::Numeric: return "Numeric";
    case TokenType::String: return "String";
    case TokenType::Regexp: return "Regexp";
    case TokenType::Template: return "Template";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(tt)) + ")";
}

// Decodes the UTF-8 sequence at n. Unlike the shifting lexer's PeekRune it checks the sequence,
// so one cut off by the end of input (or otherwise malformed) is one byte wide and the lexer
// never moves past the data.
Lexer::Rune Lexer::peekRune(ptrdiff_t n) {
  const uint8_t c = r_.Peek(n);
  if (c < 0x80) return {c, c == 0 ? 0 : 1};
  if (c < 0xC0 || c >= 0xF8) return {badRune, 1};
  const int width = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t r = c & (0x7F >> width);
  for (int i = 1; i < width; i++) {
    const uint8_t b = r_.Peek(n + i);
    if ((b & 0xC0) != 0x80) return {badRune, 1};
    r = r << 6 | (b & 0x3F);
  }
  // An overlong form ("\xF0\x82\x80\xA9" for U+2029) is malformed too: read as the code point
  // it spells, it would make a class test and the byte matching disagree.
  constexpr char32_t minRune[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minRune[width] || r > 0x10FFFF) return {badRune, 1};
  return {r, width};
}

bool Lexer::isLineTerminatorAt(ptrdiff_t n) {
  return r_.Peek(n) == 0xE2 && r_.Peek(n + 1) == 0x80 &&
         (r_.Peek(n + 2) == 0xA8 || r_.Peek(n + 2) == 0xA9);
}

Lexer::Grown Lexer::grow(const Bracket* data, size_t depth, size_t cap) {
  cap = cap ? cap * 2 : 64;
  std::unique_ptr<Bracket[]> s(new Bracket[cap]);
  std::copy(data, data + depth, s.get());
  stack_ = std::move(s);
  return {stack_.get(), cap};
}

// The kinds of token that Next leaves to the rules here: its own cases (names, ASCII
// whitespace and line terminators, operators, one-byte punctuators) never reach this switch.
Token Lexer::nextSlow() {
  const uint8_t c = r_.Peek(0);
  // A token other than whitespace and comments, and what may follow it.
  const auto token = [this](TokenType tt, After next) {
    emptyLine_ = false;
    after_ = next;
    return Token{tt, r_.Shift()};
  };
  switch (firstByteTable[c]) {
    case FirstByte::Minus:
      if (emptyLine_ && consumeHTMLLikeComment()) return {TokenType::Comment, r_.Shift()};
      break;
    case FirstByte::Less:
      if (consumeHTMLLikeComment()) return {TokenType::Comment, r_.Shift()};
      break;
    case FirstByte::Quote:
      if (consumeStringToken()) return token(TokenType::String, After::Operand);
      // A line terminator came before the closing quote: the bytes up to it are one Unknown
      // token (see Unknown), and the line terminator is kept.
      keep_ |= 1;
      return token(TokenType::Unknown, After::Operand);
    case FirstByte::Digit:
    case FirstByte::Dot:
      if (consumeNumericToken()) return token(TokenType::Numeric, After::Operand);
      r_.Move(1);
      return token(TokenType::Punctuator, After::Prop);
    case FirstByte::Slash:
      if (consumeCommentToken()) return {TokenType::Comment, r_.Shift()};
      if (regexpAfter(after_)) {
        if (consumeRegexpToken()) return token(TokenType::Regexp, After::Operand);
        keep_ |= 1;  // a line terminator came before the closing "/": as for a quote
        return token(TokenType::Unknown, After::Operand);
      }
      break;
    case FirstByte::Backtick:
      switch (consumeTemplateToken()) {
        case TemplateEnd::None:  // cut off by the end of the input, as a string can be
          break;
        case TemplateEnd::Substitution:
          push(ctx_, Bracket::Template);
          return token(TokenType::Template, After::Expr);
        case TemplateEnd::Backtick:
          break;
      }
      return token(TokenType::Template, After::Operand);
    case FirstByte::CloseBrace: {
      if (ctx_.top == Bracket::Template) {
        const TemplateEnd end = consumeTemplateToken();
        if (end == TemplateEnd::Substitution) return token(TokenType::Template, After::Expr);
        pop(ctx_);
        return token(TokenType::Template, After::Operand);  // maybe cut off by the end
      }
      r_.Move(1);
      Token brace = token(TokenType::Punctuator, closeBrace(ctx_));
      brace.ClosesBlock = after_ == After::Stmt;
      return brace;
    }
    case FirstByte::OpenBrace: {
      r_.Move(1);
      return token(TokenType::Punctuator, openBrace(ctx_, after_));
    }
    case FirstByte::Other: {
      if (consumeIdentifierToken()) {
        std::span<uint8_t> data = r_.Shift();
        emptyLine_ = false;
        const Word w = wordOf(data.data(), data.size(), data.size() + r_.Ahead().size() >= 8);
        after_ = afterName(w, after_, ctx_);
        return {TokenType::Identifier, data, w};
      }
      if (c == 0 && r_.Err()) return {TokenType::Error, {}};
      if (c < 0xC0) {
        r_.Move(1);
        if (c == '\\') {
          // A backslash and the white space or line terminator after it are one token, so
          // that a minifier keeps them as they stand: joined to what follows, a backslash could
          // spell an escape with it ("\ u0061" is no name).
          const uint8_t e = r_.Peek(0);
          if (e == '\r' || e == '\n' || isLineTerminatorAt(0)) {
            r_.Move(e == '\r' && r_.Peek(1) == '\n' ? 2 : e == 0xE2 ? 3 : 1);
            Token t = token(TokenType::Unknown, After::Operand);
            emptyLine_ = true;
            after_ = afterLineBreak(after_);
            return t;
          }
          if (gapTable[e]) r_.Move(1);
        }
        return token(TokenType::Unknown, After::Operand);
      }
      const Rune r = peekRune(0);
      if (r.r == 0x2028 || r.r == 0x2029) {
        if (keep_ & ~keepNext) keep_ = (keep_ - 1) | keepNext;
        consumeLineTerminators();
        emptyLine_ = true;
        after_ = afterLineBreak(after_);
        return {TokenType::LineTerminator, r_.Shift()};
      }
      if (IsSpaceNonASCII(r.r)) {
        consumeWhitespace();
        return {TokenType::Whitespace, r_.Shift()};
      }
      r_.Move(r.width);
      return token(TokenType::Unknown, After::Operand);
    }
    default:  // Next's own kinds, which never come here; one Unknown byte keeps the lexer total
      r_.Move(1);
      return token(TokenType::Unknown, After::Operand);
  }
  // The punctuators of "-", "<" and "/".
  consumeLongPunctuatorToken();
  std::span<uint8_t> data = r_.Shift();
  emptyLine_ = false;
  after_ = afterOperator(data.data(), data.size(), after_);
  return {TokenType::Punctuator, data};
}

unsigned Lexer::keepLine(unsigned g) {
  if (keep_ & keepNext) {
    keep_ &= ~keepNext;
    g |= keptLineGap;
  }
  if ((g & lineGap) && keep_) {
    keep_--;
    g |= keptLineGap;
  }
  return g;
}

// The rest of a gap from the end of the buffered bytes on, reading more as needed.
unsigned Lexer::skipGapSlow() {
  unsigned g = 0;
  for (;;) {
    r_.Free(r_.Pos());
    r_.Skip();
    const unsigned k = gapTable[r_.Peek(0)];
    if (!k) return g;
    g |= k;
    ptrdiff_t n = 1;
    const std::span<const uint8_t> a = r_.Ahead();
    while (n < static_cast<ptrdiff_t>(a.size()) && gapTable[a[n]]) g |= gapTable[a[n++]];
    r_.Move(n);
  }
}

// In front of a token, for a caller that drops comments: the comments (each but the "/*!" ones)
// and the gaps between them, added to the gap flags g of what came before them.
unsigned Lexer::skipDroppedComments(unsigned g) {
  for (;;) {
    const uint8_t c = r_.Peek(0);
    if (c == '/') {
      const uint8_t c1 = r_.Peek(1);
      if (c1 == '/') {
        g |= dropComment(2, false);
      } else if (c1 == '*' && r_.Peek(2) != '!') {
        g |= dropComment(2, true);
      } else {
        return g;
      }
    } else if (c == '<' && r_.Peek(1) == '!' && r_.Peek(2) == '-' && r_.Peek(3) == '-') {
      g |= dropComment(4, false);
    } else if (c == '-' && (emptyLine_ || (g & lineGap)) && r_.Peek(1) == '-' &&
               r_.Peek(2) == '>') {
      g |= dropComment(3, false);
    } else {
      return g;
    }
    // The gap after it.
    if (gapTable[r_.Peek(0)]) {
      ptrdiff_t n = 0;
      const std::span<const uint8_t> a = r_.Ahead();
      while (n < static_cast<ptrdiff_t>(a.size()) && gapTable[a[n]]) g |= gapTable[a[n++]];
      r_.Move(n);
      g |= skipGapSlow();
    }
  }
}

// At a comment of prefix bytes ("//", "/*", "<!--", "-->"): passes over it, dropping the bytes
// the buffer holds of it before each refill, so that a comment of any length costs no memory.
// A comment that runs to the end of its line stops before its line terminator; one cut off by
// the end of the input ends there. Returns the gap it makes.
unsigned Lexer::dropComment(ptrdiff_t prefix, bool block) {
  unsigned g = spaceGap;
  r_.Move(prefix);
  for (;;) {
    // The end is looked for in the buffered bytes; where they do not hold it, all but their
    // last two (which may begin it: a "*/", a U+2028 or U+2029) are dropped, and Peek reads on.
    const std::span<const uint8_t> a = r_.Ahead();
    if (a.size() >= 3) {
      const uint8_t* const s = a.data();
      const uint8_t* const e =
          block ? blockCommentEnd(s, s + a.size(), g) : lineCommentEnd(s, s + a.size());
      if (e) {
        r_.Move(e - s);
        r_.Drop();
        return g;
      }
      r_.Move(static_cast<ptrdiff_t>(a.size() - 2));
      r_.Drop();
    }
    r_.Peek(2);  // reads more when fewer than three bytes are buffered
    if (r_.Buffered(2)) continue;
    // Near the end of the input: one byte at a time as Peek gives them (0 past the end, which is
    // no part of an end).
    for (;;) {
      const uint8_t c = r_.Peek(0);
      if (c == 0 && r_.Err()) break;
      if (c == '\n' || c == '\r') {
        if (!block) break;
        g |= lineGap;
      } else if (block && c == '*' && r_.Peek(1) == '/') {
        r_.Move(2);
        break;
      }
      r_.Move(1);
    }
    r_.Drop();
    return g;
  }
}

// The hot loops below count ahead with Peek(n) and move once at the end, so the position stays
// in a register while they scan.

void Lexer::consumeWhitespace() {
  for (;;) {
    r_.Move(scan(0, isASCIISpace));
    const uint8_t c = r_.Peek(0);
    if (c >= 0xC2) {
      const Rune r = peekRune(0);
      if (!IsSpaceNonASCII(r.r)) return;
      r_.Move(r.width);
    } else {
      return;
    }
  }
}

void Lexer::consumeLineTerminators() {
  for (;;) {
    const uint8_t c = r_.Peek(0);
    if (c == '\n' || c == '\r') {
      r_.Move(1);
    } else if (c == 0xE2 && isLineTerminatorAt(0)) {
      r_.Move(3);
    } else {
      return;
    }
  }
}

// Moves up to (not over) the next line terminator or the end of input.
void Lexer::consumeToLineTerminator() {
  for (;;) {
    r_.Move(scan(0, [](uint8_t c) { return !lineStopTable[c]; }, AnyOf16<'\n', '\r', 0xE2, 0>));
    const uint8_t c = r_.Peek(0);
    if (c == '\n' || c == '\r' || (c == 0 && r_.Err())) return;
    if (c == 0xE2 && isLineTerminatorAt(0)) return;
    r_.Move(1);
  }
}

// At "/": a "//" or "/*" comment. An unclosed block comment ends at the end of input. A block
// comment that holds a line terminator counts for one, as for automatic semicolon insertion.
bool Lexer::consumeCommentToken() {
  const uint8_t c1 = r_.Peek(1);
  if (c1 == '/') {
    r_.Move(2);
    consumeToLineTerminator();
    return true;
  }
  if (c1 != '*') return false;
  r_.Move(2);
  bool line = false;
  const auto end = [&] {
    if (line) {
      emptyLine_ = true;
      after_ = afterLineBreak(after_);
    }
    return true;
  };
  for (;;) {
    {
      // 16 bytes a step while 17 are buffered, past every "*" but the one of "*/" and past
      // the line breaks (JSDoc comments have both on every line); the loop below takes over
      // at "*/", at 0 or 0xE2, and at the end of the buffered bytes.
      const std::span<const uint8_t> a = r_.Ahead();
      size_t i = 0;
      for (; i + 17 <= a.size(); i += 16) {
        const CommentBytes m = commentBytes16(a.data() + i);
        if (const unsigned stop = m.end | m.other) {
          if (m.line & ((stop & -stop) - 1)) line = true;
          i += static_cast<size_t>(__builtin_ctz(stop));
          break;
        }
        if (m.line) line = true;
      }
      r_.Move(static_cast<ptrdiff_t>(i));
    }
    r_.Move(scan(0, [](uint8_t c) { return !blockStopTable[c]; },
                 AnyOf16<'\n', '\r', 0xE2, 0, '*'>));
    const uint8_t c = r_.Peek(0);
    if (c == '*') {
      if (r_.Peek(1) == '/') {
        r_.Move(2);
        return end();
      }
    } else if (c == '\n' || c == '\r') {
      line = true;
    } else if (c == 0xE2) {
      if (isLineTerminatorAt(0)) line = true;
    } else if (r_.Err()) {  // c == 0
      return end();
    }
    r_.Move(1);
  }
}

// At "<": "<!--"; at "-" (on an otherwise empty line): "-->". Both run to the end of the line.
bool Lexer::consumeHTMLLikeComment() {
  if (r_.Peek(0) == '<') {
    if (r_.Peek(1) != '!' || r_.Peek(2) != '-' || r_.Peek(3) != '-') return false;
    r_.Move(4);
  } else {
    if (r_.Peek(1) != '-' || r_.Peek(2) != '>') return false;
    r_.Move(3);
  }
  consumeToLineTerminator();
  return true;
}

void Lexer::consumeLongPunctuatorToken() {
  const std::span<uint8_t> a = r_.Ahead();
  if (a.size() >= 4) {
    r_.Move(longPunctuatorEnd(a.data()) - a.data());
    return;
  }
  // Near the end of the buffered bytes: the next four as Peek gives them, 0 past the end,
  // which continues no punctuator.
  uint8_t b[4];
  for (int i = 0; i < 4; i++) b[i] = r_.Peek(i);
  r_.Move(longPunctuatorEnd(b) - b);
}

// At "." or a digit. Fails (moving nothing) only for a "." without a digit after it.
bool Lexer::consumeNumericToken() {
  const uint8_t c = r_.Peek(0);
  if (c == '0') {
    const uint8_t letter = r_.Peek(1) | 0x20;
    bool (*digit)(uint8_t) = nullptr;
    if (letter == 'x') {
      digit = IsHexDigit;
    } else if (letter == 'b') {
      digit = [](uint8_t b) { return b == '0' || b == '1'; };
    } else if (letter == 'o') {
      digit = [](uint8_t b) { return b >= '0' && b <= '7'; };
    }
    if (digit && digit(r_.Peek(2))) {
      r_.Move(3);
      while (digit(r_.Peek(0))) r_.Move(1);
    } else {
      r_.Move(1);
    }
    return true;
  }
  if (c == '.') {
    if (!IsDigit(r_.Peek(1))) return false;
    r_.Move(2);
    r_.Move(scan(0, IsDigit));
  } else {
    r_.Move(1);
    r_.Move(scan(0, IsDigit));
    if (r_.Peek(0) == '.' && IsDigit(r_.Peek(1))) {
      r_.Move(2);
      r_.Move(scan(0, IsDigit));
    }
  }
  if ((r_.Peek(0) | 0x20) == 'e') {
    ptrdiff_t n = 1;
    if (r_.Peek(1) == '+' || r_.Peek(1) == '-') n = 2;
    if (IsDigit(r_.Peek(n))) {
      r_.Move(n + 1);
      r_.Move(scan(0, IsDigit));
    }
  }
  return true;
}

// At a quote. A raw line feed or carriage return means there is no string (U+2028 and U+2029
// are content, as NUL bytes are): false, having moved up to it; the end of input ends the
// string where it is.
bool Lexer::consumeStringToken() {
  const uint8_t quote = r_.Peek(0);
  r_.Move(1);
  for (;;) {
    r_.Move(scan(0, [](uint8_t c) { return !stringStopTable[c]; },
                 AnyOf16<'\n', '\r', 0, '"', '\'', '\\'>));
    const uint8_t c = r_.Peek(0);
    if (c == quote) {
      r_.Move(1);
      return true;
    }
    switch (c) {
      case '\\': {
        r_.Move(1);
        const uint8_t e = r_.Peek(0);
        if (e == '\r' && r_.Peek(1) == '\n') {
          r_.Move(2);
        } else if (e == 0xE2 && isLineTerminatorAt(0)) {
          r_.Move(3);
        } else if (e != 0 || !r_.Err()) {
          r_.Move(1);
        }
        break;
      }
      case '\n':
      case '\r':
        return false;
      case 0:
        if (r_.Err()) return true;
        r_.Move(1);
        break;
      default:  // the other quote
        r_.Move(1);
    }
  }
}

// At "/": up to the "/" that is outside a character class and not escaped, then the flags. A
// line terminator means there is no regular expression: false, having moved up to it; a NUL
// byte is content.
bool Lexer::consumeRegexpToken() {
  r_.Move(1);
  bool inClass = false;
  for (;;) {
    uint8_t c = r_.Peek(0);
    if (c == '\\') {
      r_.Move(1);
      c = r_.Peek(0);
      if (c == 0 && r_.Err()) return true;
      if (c == '\n' || c == '\r' || (c == 0xE2 && isLineTerminatorAt(0))) return false;
      r_.Move(1);
      continue;
    }
    if (c == '\n' || c == '\r' || (c == 0xE2 && isLineTerminatorAt(0))) return false;
    if (c == 0 && r_.Err()) return true;
    r_.Move(1);
    if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      break;
    }
  }
  consumeIdentifierParts();
  return true;
}

// At a backtick or "}": up to a closing backtick (ending the literal) or "${" (opening a
// substitution). Without either, the end of input ends the template part (None).
Lexer::TemplateEnd Lexer::consumeTemplateToken() {
  r_.Move(1);
  for (;;) {
    const uint8_t c = r_.Peek(0);
    if (c == '`') {
      r_.Move(1);
      return TemplateEnd::Backtick;
    }
    if (c == '$' && r_.Peek(1) == '{') {
      r_.Move(2);
      return TemplateEnd::Substitution;
    }
    if (c == 0 && r_.Err()) return TemplateEnd::None;
    r_.Move(1);
    if (c == '\\') {
      if (r_.Peek(0) == 0 && r_.Err()) return TemplateEnd::None;
      r_.Move(1);
    }
  }
}

// At "\": "\u" with four hex digits or "\u{" hex digits "}". Moves nothing when incomplete.
bool Lexer::consumeUnicodeEscape() {
  if (r_.Peek(0) != '\\' || r_.Peek(1) != 'u') return false;
  if (r_.Peek(2) == '{') {
    ptrdiff_t n = 3;
    while (IsHexDigit(r_.Peek(n))) n++;
    if (n == 3 || r_.Peek(n) != '}') return false;
    r_.Move(n + 1);
    return true;
  }
  for (ptrdiff_t i = 2; i < 6; i++) {
    if (!IsHexDigit(r_.Peek(i))) return false;
  }
  r_.Move(6);
  return true;
}

void Lexer::consumeIdentifierParts() {
  for (;;) {
    r_.Move(scan(0, [](uint8_t c) { return (asciiIdentTable[c] & 2) != 0; }, notIdentPart16));
    if (r_.Peek(0) < 0x80) {
      return;
    } else {
      const Rune r = peekRune(0);
      if (!IsIDContinueNonASCII(r.r)) return;
      r_.Move(r.width);
    }
  }
}

bool Lexer::consumeIdentifierToken() {
  const uint8_t c = r_.Peek(0);
  if (c < 0x80) {
    if (asciiIdentTable[c] & 1) {
      r_.Move(1);
    } else if (!consumeUnicodeEscape()) {
      return false;
    }
  } else {
    const Rune r = peekRune(0);
    if (!IsIDStartNonASCII(r.r)) return false;
    r_.Move(r.width);
  }
  consumeIdentifierParts();
  return true;
}

}  // namespace dazuzed::parse::js
