#include "js/js.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "io.h"
#include "parse/js/lexer.h"
#include "parse/util.h"

namespace dazuzed::js {

using parse::js::TokenType;

namespace {

constexpr uint32_t joinableTypes =
    1u << static_cast<int>(TokenType::Identifier) | 1u << static_cast<int>(TokenType::Punctuator) |
    1u << static_cast<int>(TokenType::Numeric) | 1u << static_cast<int>(TokenType::String) |
    1u << static_cast<int>(TokenType::Regexp);

inline bool isJoinable(TokenType tt) { return joinableTypes >> static_cast<int>(tt) & 1; }

inline bool hasLineTerminator(std::span<const uint8_t> b) {
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (c == '\n' || c == '\r') return true;
    if (c == 0xE2 && i + 2 < b.size() && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9))
      return true;
  }
  return false;
}

inline bool isAllDigits(std::span<const uint8_t> b) {
  for (uint8_t c : b) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The words the look-behind of the ";" and "}" rules needs: a control head, after which a "("
// opens a head (if, while, for, with, catch, switch, await), "else", and the other words a
// block of statements follows (do, try, finally), and the restricted return and yield.
enum class LookBehind : uint8_t { None, Head, Else, BlockWord, Restricted };

// No two of the words share their length and first letter, so those two find the one
// candidate (most names have none), and one 8-byte compare decides.
struct LookBehindTable {
  std::array<std::array<uint64_t, 26>, 6> text{};  // by length 2 to 7 and first letter
  std::array<std::array<LookBehind, 26>, 6> kind{};
};

inline constexpr LookBehindTable lookBehindWords = [] {
  struct Word {
    std::string_view text;
    LookBehind kind;
  };
  constexpr Word words[] = {
      {"if", LookBehind::Head},        {"do", LookBehind::BlockWord},
      {"for", LookBehind::Head},       {"try", LookBehind::BlockWord},
      {"with", LookBehind::Head},      {"else", LookBehind::Else},
      {"while", LookBehind::Head},     {"catch", LookBehind::Head},
      {"await", LookBehind::Head},     {"yield", LookBehind::Restricted},
      {"switch", LookBehind::Head},    {"return", LookBehind::Restricted},
      {"finally", LookBehind::BlockWord}};
  LookBehindTable t{};
  for (const Word& w : words) {
    uint64_t v = 0;  // the bytes in memory order, little-endian as the loads below
    for (size_t i = 0; i < w.text.size(); i++) v |= uint64_t(uint8_t(w.text[i])) << (8 * i);
    t.text[w.text.size() - 2][w.text[0] - 'a'] = v;
    t.kind[w.text.size() - 2][w.text[0] - 'a'] = w.kind;
  }
  return t;
}();

// wide: 8 bytes can be read from b's start.
inline LookBehind lookBehindWord(std::span<const uint8_t> b, bool wide) {
  const size_t len = b.size();
  const unsigned c = b[0] - 'a';
  if (len - 2 > 5 || c >= 26) return LookBehind::None;
  const LookBehind kind = lookBehindWords.kind[len - 2][c];
  if (kind == LookBehind::None) return LookBehind::None;
  uint64_t v = 0;
  if (wide) {
    std::memcpy(&v, b.data(), 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    v &= ~uint64_t(0) >> (64 - 8 * len);
  } else {
    for (size_t i = 0; i < len; i++) v |= uint64_t(b[i]) << (8 * i);
  }
  return v == lookBehindWords.text[len - 2][c] ? kind : LookBehind::None;
}

// "/*!" comments are kept, with their whitespace collapsed and trimmed.
void writeImportantComment(ChunkWriter& out, std::span<uint8_t> c) {
  out.Write(c.first(3));
  std::span<uint8_t> body = parse::TrimWhitespace(c.subspan(3, c.size() - 5));
  out.Write(parse::ReplaceMultipleWhitespace(body));
  out.Write(c.last(2));
}

Error minify(ChunkWriter& out, ByteReader& r) {
  parse::js::Lexer l(r);
  TokenType prev = TokenType::LineTerminator;
  uint8_t prevLast = ' ';
  bool prevPlainNumber = false;  // prev is a number of digits only, to which a "." would stick
  // Which of the few words that matter to the rules below prev is: "return" and "yield"
  // (Restricted), after which a line break ends the statement ("return\n`x`" returns nothing,
  // "return`x`" would return the template); if, while, for, with, switch, catch and await
  // (Head), whose "(" opens a head; else, do, try and finally (Else, BlockWord), before a block.
  LookBehind prevWord = LookBehind::None;
  // What separated the token from prev: parse::js::spaceGap for whitespace (or a dropped
  // comment), parse::js::lineGap for a line terminator.
  unsigned queued = 0;
  // A ";" right before "}" is dropped ("a();}" is "a()}"): automatic semicolon insertion puts
  // it back. An empty statement is no such ";", so it stays: after a control head, "else" or a
  // label it is a body ("if(a);}", "else;}", "x:;}"), and after ";", "{" or "}" it is a
  // statement of its own (";;}", "{;}", and "};}", where "}" may end a block). It is held back
  // until the next token shows whether a "}" follows.
  bool semicolonHeld = false;
  // Per open "(": whether it opened the head of if, while, for or with, so that the ";" after
  // its ")" may be the statement's empty body.
  std::vector<uint8_t> parens;
  bool prevClosedHead = false;  // prev is the ")" of such a head
  // Per open "{": whether it opened a block of statements, as far as one token of look-behind
  // tells (after a control head, else, do, try, finally, or where a statement starts). The
  // "}" of such a block ends a statement, so what follows needs no line break: "if(a){b}c()".
  // Any other "}" may end an expression ("x={}\nc()"), and keeps it.
  std::vector<uint8_t> braces;
  bool prevClosedBlock = false;  // prev is the "}" of a block of statements
  bool stopped = false;  // by a write error
  // Inlined into Each's loop: as a call per token it costs a third more.
  l.Each([&] [[gnu::always_inline]] (parse::js::Token tok, unsigned gap, bool wide) {
    const TokenType tt = tok.TokenType;
    const std::span<uint8_t> data = tok.Data;
    queued |= gap;
    switch (tt) {
      case TokenType::LineTerminator:
        queued |= parse::js::lineGap;
        break;
      case TokenType::Whitespace:
        queued |= parse::js::spaceGap;
        break;
      case TokenType::Comment:
        if (data[1] == '*' && data.size() > 5 && data[2] == '!') {
          if (semicolonHeld) out.WriteByte(';');
          semicolonHeld = false;
          writeImportantComment(out, data);
        } else {
          // A dropped comment separates tokens as whitespace does ("a/**/b" is not "ab").
          queued |= parse::js::spaceGap;
        }
        // A block comment spanning lines stands for a line break in automatic semicolon
        // insertion ("a/*\n*/b" is two statements), so it must not let the tokens join.
        if (data[1] == '*' && hasLineTerminator(data)) queued |= parse::js::lineGap;
        break;
      default: {
        const uint8_t first = data[0];
        const bool punct = tt == TokenType::Punctuator && data.size() == 1;
        if (semicolonHeld) {
          semicolonHeld = false;
          if (!(punct && first == '}')) out.WriteByte(';');
        }
        if (punct && first == ';' && !prevClosedHead && prevWord != LookBehind::Else &&
            !(prev == TokenType::Punctuator &&
              (prevLast == ':' || prevLast == ';' || prevLast == '{' || prevLast == '}'))) {
          // Written (or dropped) with the next token; the separator rules see it as written.
          semicolonHeld = true;
          prev = TokenType::Punctuator;
          prevLast = ';';
          prevPlainNumber = prevClosedHead = prevClosedBlock = false;
          prevWord = LookBehind::None;
          queued = 0;
          break;
        }
        // A "#" starts a private name ("#x"), which can start a class element: it needs the
        // line break an identifier would get ("a = 1\n#b = 2" in a class body). A character
        // above ASCII that the identifier tables do not know may be a letter of a newer
        // Unicode version, so it is kept apart from names as a letter would be.
        const TokenType sep = tt == TokenType::Unknown && (first == '#' || first >= 0x80)
                                  ? TokenType::Identifier
                                  : tt;
        const bool lineTerminatorQueued = queued & parse::js::lineGap;
        if (!queued) {
          // Tokens that touch in the input touch in the output.
        } else if (prevWord == LookBehind::Restricted && lineTerminatorQueued &&
                   tt == TokenType::Template && first == '`') {
          out.WriteByte('\n');
        } else if (isJoinable(prev) && isJoinable(sep)) {
          const bool afterBlock =
              prevClosedBlock && prev == TokenType::Punctuator && prevLast == '}';
          if (lineTerminatorQueued && !afterBlock &&
              (prev != TokenType::Punctuator || prevLast == '}' || prevLast == ']' ||
               prevLast == ')' || prevLast == '+' || prevLast == '-' || prevLast == '"' ||
               prevLast == '\'') &&
              (sep != TokenType::Punctuator || first == '{' || first == '[' || first == '(' ||
               first == '+' || first == '-' || first == '!' || first == '~')) {
            out.WriteByte('\n');
          } else if (((prev != TokenType::String && prev != TokenType::Punctuator &&
                       sep != TokenType::Punctuator) ||
                      ((prevLast == '+' || prevLast == '-') && first == prevLast) ||
                      // "1 .x" must not become the number "1." and "x".
                      (prevPlainNumber && first == '.') ||
                      // "a / /b/", "/a/ * b" and "a < !--b" must not open a comment.
                      (prevLast == '/' && (first == '/' || first == '*')) ||
                      (prevLast == '<' && first == '!'))) {
            out.WriteByte(' ');
          }
        }
        out.Write(data, wide);
        if (out.Failed()) {  // Minify reports it
          stopped = true;
          return false;
        }
        bool closedBlock = false, closedHead = false;
        LookBehind word = LookBehind::None;
        if (punct) {
          switch (first) {
            case '{':
              braces.push_back(prevClosedHead || prevWord == LookBehind::Else ||
                               prevWord == LookBehind::BlockWord ||
                               prev == TokenType::LineTerminator ||
                               (prev == TokenType::Punctuator &&
                                (prevLast == ';' || (prevLast == '}' && prevClosedBlock) ||
                                 (prevLast == '{' && !braces.empty() && braces.back()))));
              break;
            case '}':
              if (!braces.empty()) {
                closedBlock = braces.back();
                braces.pop_back();
              }
              break;
            case '(':
              // "for await (" is taken as a head too; a call "await (x);" merely keeps its ";".
              parens.push_back(prevWord == LookBehind::Head);
              break;
            case ')':
              if (!parens.empty()) {
                closedHead = parens.back();
                parens.pop_back();
              }
              break;
          }
        } else if (tt == TokenType::Identifier) {
          word = lookBehindWord(data, wide);
        }
        prevClosedBlock = closedBlock;
        prevClosedHead = closedHead;
        prevWord = word;
        prevLast = data.back();
        prevPlainNumber = tt == TokenType::Numeric && isAllDigits(data);
        // A template literal's closing part ends an operand as a string does, so the line
        // break after "x = `a`" must stay where a statement may end.
        // An unknown character above ASCII is taken for a letter, as for sep above.
        prev = tt;
        if (tt == TokenType::Template) {
          if (prevLast == '`') prev = TokenType::String;
        } else if (tt == TokenType::Unknown) {
          if (first >= 0x80) prev = TokenType::Identifier;
        }
        queued = 0;
      }
    }
    return true;
  });
  if (stopped) return {};
  if (semicolonHeld) out.WriteByte(';');
  return l.Err() == ErrEOF ? Error() : l.Err().At(l.Here());
}

}  // namespace

Error Minifier::Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const {
  ChunkWriter out(w);
  ReadAhead in(r);
  Error err = minify(out, in);
  Error ferr = out.Flush();
  return err ? err : ferr;
}

}  // namespace dazuzed::js
