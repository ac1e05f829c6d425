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

// What the rules need to know of the token before, as bits of one byte (one store a token, and
// one test for any of them). The words: a control head, after which a "(" opens a head (if,
// while, for, with, catch, switch, await), "else", and the other words a block of statements
// follows (do, try, finally), and the restricted return and yield.
enum : uint8_t {
  headWord = 1,        // if, while, for, with, catch, switch, await
  elseWord = 2,        // else
  blockWord = 4,       // do, try, finally
  restrictedWord = 8,  // return, yield
  closedHead = 16,     // the ")" of a head that a "(" in parens opened
  closedBlock = 32,    // the "}" of a block of statements
  plainNumber = 64,    // a number of digits only, to which a "." would stick
};

// The lexer has told which keyword a name is; this sorts its words for these rules.
inline constexpr std::array<uint8_t, 13> lookBehindOf = [] {
  using parse::js::Word;
  std::array<uint8_t, 13> t{};
  t[static_cast<size_t>(Word::Else)] = elseWord;
  t[static_cast<size_t>(Word::Stmt)] = blockWord;
  t[static_cast<size_t>(Word::HeadWord)] = headWord;
  t[static_cast<size_t>(Word::HeadExpr)] = headWord;
  t[static_cast<size_t>(Word::Await)] = headWord;
  t[static_cast<size_t>(Word::Return)] = restrictedWord;
  return t;
}();
static_assert(static_cast<size_t>(parse::js::Word::Await) + 1 == lookBehindOf.size());

// "/*!" comments are kept, with their whitespace collapsed and trimmed. One cut off by the end
// of the input is written as it stands, as cut-off strings are, so that the output minifies to
// itself. Returns whether what was written holds a line terminator.
[[gnu::noinline]] bool writeImportantComment(ChunkWriter& out, std::span<uint8_t> c) {
  if (!(c.size() >= 5 && c[c.size() - 2] == '*' && c.back() == '/')) {
    out.Write(c);
    return hasLineTerminator(c);
  }
  out.Write(c.first(3));
  std::span<uint8_t> body = parse::ReplaceMultipleWhitespace(parse::TrimWhitespace(c.subspan(3, c.size() - 5)));
  out.Write(body);
  out.Write(c.last(2));
  return hasLineTerminator(body);
}

// A closed "/*!" comment with nothing but white space inside: it would be written "/*!*/", too
// short to be kept, so that its output would not minify to itself. It is dropped instead.
inline bool blankImportantComment(std::span<const uint8_t> c) {
  return c.size() >= 5 && c[c.size() - 2] == '*' && c.back() == '/' &&
         parse::IsAllWhitespace(c.subspan(3, c.size() - 5));
}

// Per open bracket, what it opened, for the look-behind below.
struct Brackets {
  // Per open "(": whether it opened the head of if, while, for or with, so that the ";" after
  // its ")" may be the statement's empty body.
  std::vector<uint8_t> parens;
  // Per open "{": whether it opened a block of statements, as far as one token of look-behind
  // tells (after a control head, else, do, try, finally, or where a statement starts). The
  // "}" of such a block ends a statement, so what follows needs no line break: "if(a){b}c()".
  // Any other "}" may end an expression ("x={}\nc()"), and keeps it.
  std::vector<uint8_t> braces;
};

// One minification: the look-behind that the separator rules need, fed one token at a time
// by the lexer's Each. Its steps are inlined into Each's loop: as a call per token they cost a
// third more. The bracket stacks are the caller's and passed in: as members they make the
// object costly to destroy, and its scalars then stay in memory (3% more instructions).
class Minification {
 public:
  explicit Minification(ChunkWriter& out) : out_(out) {}

  // Takes one token and the gap before it; false once a write has failed (Minify reports it).
  [[gnu::always_inline]] bool token(const parse::js::Token& tok, unsigned gap, bool wide, Brackets& brackets) {
    const TokenType tt = tok.TokenType;
    const std::span<uint8_t> data = tok.Data;
    queued_ |= gap;
    switch (tt) {
      case TokenType::LineTerminator:
        queued_ |= parse::js::lineGap;
        return true;
      case TokenType::Whitespace:
        queued_ |= parse::js::spaceGap;
        return true;
      case TokenType::Comment:
        comment(data);
        return true;
      default:
        break;
    }
    const uint8_t first = data[0];
    const bool punct = tt == TokenType::Punctuator && data.size() == 1;
    if (semicolonHeld_) {
      semicolonHeld_ = false;
      if (!(punct && first == '}')) out_.WriteByte(';');
    }
    if (punct && first == ';' && holdSemicolon()) return true;
    separate(tt, first);
    out_.Write(data, wide);
    if (out_.Failed()) return false;
    remember(tt, data, tok.Word, tok.ClosesBlock, punct, brackets);
    return true;
  }

  // After the last token: a held ";" is written after all.
  void finish() {
    if (semicolonHeld_) out_.WriteByte(';');
  }

 private:
  // A comment is dropped, but for "/*!" ones, and separates tokens as whitespace does ("a/**/b"
  // is not "ab"). A block comment spanning lines stands for a line break in automatic semicolon
  // insertion ("a/*\n*/b" is two statements), so it must not let the tokens join either.
  [[gnu::always_inline]] void comment(std::span<uint8_t> data) {
    bool brokenInside = false;  // a kept comment still holds a line break: none is added after it
    if (data[1] == '*' && data.size() > 5 && data[2] == '!' && !blankImportantComment(data)) {
      if (semicolonHeld_) out_.WriteByte(';');
      semicolonHeld_ = false;
      if (queued_ & parse::js::keptLineGap) {  // it goes before the comment, and only there
        keptBreak();
        queued_ &= ~(parse::js::keptLineGap | parse::js::lineGap);
      } else if (prevLast_ == '/' && prev_ == TokenType::Punctuator) {
        out_.WriteByte(' ');  // "a / /*!x*/" must not become a line comment
      }
      brokenInside = writeImportantComment(out_, data);
    } else {
      queued_ |= parse::js::spaceGap;
    }
    if (data[1] == '*' && !brokenInside && hasLineTerminator(data)) queued_ |= parse::js::lineGap;
  }

  // The line break of keptLineGap (before a token, a held ";" or a kept comment), right after
  // the token of a quote or "/" that starts no literal, which ends where that line break stood.
  [[gnu::noinline]] void keptBreak() {
    // After a string's line continuation of a backslash and a carriage return, a line feed
    // would join that line continuation.
    out_.WriteByte(prevLast_ == '\r' ? '\r' : '\n');
  }

  // At a ";": holds it back (to be written, or dropped before a "}", with the next token) unless
  // it is an empty statement; the separator rules then see it as written.
  [[gnu::always_inline]] bool holdSemicolon() {
    if ((prevFlags_ & (closedHead | elseWord)) ||
        (prev_ == TokenType::Punctuator &&
         (prevLast_ == ':' || prevLast_ == ';' || prevLast_ == '{' || prevLast_ == '}')))
      return false;
    if (queued_ & parse::js::keptLineGap) [[unlikely]] keptBreak();
    semicolonHeld_ = true;
    prev_ = TokenType::Punctuator;
    prevLast_ = ';';
    prevFlags_ = 0;
    queued_ = 0;
    return true;
  }

  // Writes what must stand between the previous token and this one, of type tt and first byte
  // first: nothing where they touched in the input or nothing can join them, else a line break
  // where automatic semicolon insertion needs it, else a space where they would join.
  [[gnu::always_inline]] void separate(TokenType tt, uint8_t first) {
    if (!queued_) return;  // tokens that touch in the input touch in the output
    // A quote or "/" that starts no literal stays so only while the line break that stops it
    // does: joined to the next line, it could find its end there.
    if (queued_ & parse::js::keptLineGap) [[unlikely]] {
      keptBreak();
      dashLine_ = first == '-';
      return;
    }
    // A "#" starts a private name ("#x"), which can start a class element: it needs the line
    // break an identifier would get ("a = 1\n#b = 2" in a class body). A character above ASCII
    // that the identifier tables do not know may be a letter of a newer Unicode version, so it
    // is kept apart from names as a letter would be. A "/" that starts no regular expression
    // is kept apart as a "/" that divides is ("a / /b" is no comment).
    TokenType sep = tt;
    if (tt == TokenType::Unknown) [[unlikely]] {
      if (first == '#' || first >= 0x80) {
        sep = TokenType::Identifier;
      } else if (first == '/') {
        sep = TokenType::Punctuator;
      }
    }
    const bool lineTerminatorQueued = queued_ & parse::js::lineGap;
    if ((prevFlags_ & restrictedWord) && lineTerminatorQueued && tt == TokenType::Template &&
        first == '`') {
      out_.WriteByte('\n');
    } else if (isJoinable(prev_) && isJoinable(sep)) {
      const bool afterBlock =
          (prevFlags_ & closedBlock) && prev_ == TokenType::Punctuator && prevLast_ == '}';
      if (lineTerminatorQueued && !afterBlock &&
          (prev_ != TokenType::Punctuator || prevLast_ == '}' || prevLast_ == ']' ||
           prevLast_ == ')' || prevLast_ == '+' || prevLast_ == '-' || prevLast_ == '"' ||
           prevLast_ == '\'') &&
          (sep != TokenType::Punctuator || first == '{' || first == '[' || first == '(' ||
           first == '+' || first == '-' || first == '!' || first == '~')) {
        out_.WriteByte('\n');
        dashLine_ = first == '-';
      } else if (((prev_ != TokenType::String && prev_ != TokenType::Punctuator &&
                   sep != TokenType::Punctuator) ||
                  ((prevLast_ == '+' || prevLast_ == '-') && first == prevLast_) ||
                  // "1 .x" must not become the number "1." and "x".
                  ((prevFlags_ & plainNumber) && first == '.') ||
                  // "." and "1" must not become the number ".1".
                  (prevLast_ == '.' && prev_ == TokenType::Punctuator && tt == TokenType::Numeric) ||
                  // "a / /b/", "/a/ * b" and "a < !--b" must not open a comment.
                  (prevLast_ == '/' && (first == '/' || first == '*')) ||
                  (prevLast_ == '<' && first == '!') || (prevLast_ == '!' && first == '-') ||
                  // nor "--" at the start of a line and ">" an HTML-like comment ("-->").
                  (prevLast_ == '-' && first == '>' && dashLine_))) {
        out_.WriteByte(' ');
      }
    } else if (prev_ == TokenType::Unknown) {
      if (lineTerminatorQueued && tt == TokenType::Punctuator && (first == '+' || first == '-')) {
        // After a character that starts no token, as after a name, a line break makes a "++"
        // or "--" apply to what follows.
        out_.WriteByte('\n');
        dashLine_ = first == '-';
      } else if (prevLast_ == '\\') {
        // A backslash must not join what follows it (see the lexer's backslash token):
        // something stays between them, as in the input (white space the lexer keeps with the
        // backslash; a dropped comment or other white space becomes a space).
        out_.WriteByte(' ');
      }
    }
  }

  // The look-behind after a written token: the brackets it opens or closes and what they
  // opened, the word it is, its last byte.
  [[gnu::always_inline]] void remember(TokenType tt, std::span<const uint8_t> data,
                                       parse::js::Word w, bool closesBlock, bool punct,
                                       Brackets& brackets) {
    std::vector<uint8_t>& braces = brackets.braces;
    std::vector<uint8_t>& parens = brackets.parens;
    uint8_t flags = 0;
    if (punct) {
      switch (data[0]) {
        case '{':
          braces.push_back((prevFlags_ & (closedHead | elseWord | blockWord)) ||
                            prev_ == TokenType::LineTerminator ||
                            (prev_ == TokenType::Punctuator &&
                             (prevLast_ == ';' || (prevLast_ == '}' && (prevFlags_ & closedBlock)) ||
                              (prevLast_ == '{' && !braces.empty() && braces.back()))));
          break;
        case '}':
          if (!braces.empty()) {
            // Where the lexer took it for the end of an expression (on broken input the two
            // may disagree about what a brace opened), the line break after it stays: it tells
            // the lexer what a "++" on the next line applies to, and so whether a "/" after
            // that starts a regular expression.
            if (braces.back() && closesBlock) flags = closedBlock;
            braces.pop_back();
          }
          break;
        case '(':
          // "for await (" is taken as a head too; a call "await (x);" merely keeps its ";".
          parens.push_back((prevFlags_ & headWord) != 0);
          break;
        case ')':
          if (!parens.empty()) {
            if (parens.back()) flags = closedHead;
            parens.pop_back();
          }
          break;
      }
    } else {
      flags = lookBehindOf[static_cast<size_t>(w)];  // Word::None but for names
      if (tt == TokenType::Numeric && isAllDigits(data)) flags = plainNumber;
    }
    prevFlags_ = flags;
    prevLast_ = data.back();
    // A template literal's closing part ends an operand as a string does, so the line break
    // after "x = `a`" must stay where a statement may end.
    // An unknown character above ASCII is taken for a letter, as in separate.
    prev_ = tt;
    if (tt == TokenType::Template) {
      if (prevLast_ == '`') prev_ = TokenType::String;
    } else if (tt == TokenType::Unknown) {
      if (data[0] >= 0x80) prev_ = TokenType::Identifier;
      // A backslash and a line terminator: what follows starts a line.
      if (data.back() == '\n' || data.back() == '\r') dashLine_ = true;
    }
    queued_ = 0;
  }

  ChunkWriter& out_;
  TokenType prev_ = TokenType::LineTerminator;
  uint8_t prevLast_ = ' ';
  // What prev is of the flags above. Of the words: after return and yield a line break ends the
  // statement ("return\n`x`" returns nothing, "return`x`" would return the template); the "("
  // after if, while, for, with, switch, catch and await opens a head; a block follows else, do,
  // try and finally.
  uint8_t prevFlags_ = 0;
  // What separated the token from prev: parse::js::spaceGap for whitespace (or a dropped
  // comment), parse::js::lineGap for a line terminator.
  unsigned queued_ = 0;
  // A ";" right before "}" is dropped ("a();}" is "a()}"): automatic semicolon insertion puts
  // it back. An empty statement is no such ";", so it stays: after a control head, "else" or a
  // label it is a body ("if(a);}", "else;}", "x:;}"), and after ";", "{" or "}" it is a
  // statement of its own (";;}", "{;}", and "};}", where "}" may end a block). It is held back
  // until the next token shows whether a "}" follows.
  bool semicolonHeld_ = false;
  // A token starting with "-" was written at the start of a line (as the first one, or after a
  // line break written before it) and no line break was written since.
  bool dashLine_ = true;
};

Error minify(ChunkWriter& out, ByteReader& r) {
  parse::js::Lexer l(r);
  l.DropComments();  // they come as gaps, but for the "/*!" ones
  Brackets brackets;
  Minification min(out);
  bool stopped = false;  // by a write error
  l.Each([&] [[gnu::always_inline]] (const parse::js::Token& tok, unsigned gap, bool wide) {
    if (min.token(tok, gap, wide, brackets)) return true;
    stopped = true;
    return false;
  });
  if (stopped) return {};
  min.finish();
  return l.Err() == ErrEOF ? Error() : l.Err();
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
