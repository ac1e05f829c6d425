#pragma once
// A streaming JavaScript tokenizer (ECMAScript 2015 lexical grammar with the HTML-like comments
// of Annex B). It builds no tree and reports no syntax errors: a byte it cannot place becomes an
// Unknown token, and whitespace, line terminators and comments are tokens too, so a minifier can
// decide what to keep. Concatenating the texts of all tokens gives the input back.
//
// Broken literals stay whole, so that a minifier that writes them as they stand gets them back
// when it lexes its output again. A quote, or a "/" where a regular expression may start, that a
// line terminator keeps from starting a literal is one Unknown token together with what follows
// it up to that line terminator (as tokens, that line could be lexed otherwise once gaps and
// comments in it were dropped, and a quote found its end). A template literal or a string cut
// off by the end of the input ends there.
//
// The one context-dependent choice, whether a "/" starts a regular expression or divides,
// needs some syntax, which the lexer keeps as a state of what may come next (After) and a
// stack of the open brackets with what each is (Bracket): so a "/" after the ")" of an if,
// while, for or with head starts a regular expression, and one after the "}" of an object
// literal or of a function or class expression divides. The "}" that ends a template
// substitution continues its template, with object literals, blocks and whole template
// literals nested inside.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"
#include "parse/js/unicode.h"
#include "parse/simd.h"

namespace dazuzed::parse::js {

enum class TokenType : uint32_t {
  Error = 0,
  Unknown,
  Whitespace,
  LineTerminator,
  Comment,
  Identifier,
  Punctuator,
  Numeric,
  String,
  Regexp,
  Template,
};

std::string String(TokenType tt);

// What NextAfterGap skipped in front of a token: ASCII whitespace, ASCII line terminators. And
// keptLineGap: the line terminator that ends the Unknown token of a quote or "/" that starts no
// string or regular expression because that line terminator comes before its end (without it,
// it could start one). It marks the gap that holds that line terminator, or the token after it
// when it is a LineTerminator token of its own (U+2028, U+2029).
inline constexpr unsigned spaceGap = 1, lineGap = 2, keptLineGap = 4;
inline constexpr std::array<uint8_t, 256> gapTable = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : std::string_view("\t\v\f ")) t[c] = spaceGap;
  t['\n'] = t['\r'] = lineGap;
  return t;
}();

// What the tokens so far let come next, as far as the lexer needs it: whether a "/" starts a
// regular expression or divides, whether a "{" opens a block or an object literal, and whether
// "function" or "class" starts a declaration or an expression (whose closing "}" ends an
// operand, so that a "/" after it divides). A "/" starts a regular expression after the states
// before Operand.
enum class After : uint8_t {
  Stmt,         // a statement may start: "{" opens a block; function and class are declarations
  Expr,         // an expression may start, no statement: "{" opens an object literal
  Arrow,        // "=>": an expression, or "{" and a body of statements
  Restricted,   // return, yield, break, continue: as Expr, but a line break ends the statement
  Export,       // export, default: "{" opens an object literal (or a name list), while function
                // and class are declarations
  HeadWord,     // if, while, for, with: the "(" that follows opens a head, after whose ")" a
                // statement starts
  Operand,      // an operand ended: "/" divides; "{" opens a block (a class or method body, or
                // a block after a line break)
  OperandLine,  // an operand and a line break: as Operand, but "++" and "--" apply to what
                // follows (a line break before them ends the statement)
  Async,        // "async", which makes a following "function" what it would be without it
  Prop,         // "." or a property name's place in an object literal: a keyword is a name here
  ExprParams,   // the ")" of a function expression's parameters: its body comes next
};

// What an open bracket is: the kinds of "(" and "{" that decide what follows their closing
// byte, and a template substitution, whose "}" continues the template. Not a byte type: the
// stack's stores would then alias the input's bytes for the compiler.
enum class Bracket : uint32_t {
  Paren,          // a call, a group, parameters of a declaration or method
  HeadParen,      // the head of if, while, for or with
  FuncExprParen,  // the parameters of a function expression
  Square,
  Block,          // statements: a block, a body of a declaration, a class declaration's body
  ExprBody,       // the body of a function or class expression
  Object,         // an object literal (or a pattern, or an import or export list)
  Template,       // a "${" substitution
};

// The words that steer the lexer, by what they do. Literals (this, null, true, false) are
// plain operands and not among them. A few words that the lexer treats alike are told apart for
// a minifier's look-behind, which Token hands on so that no name is looked up twice.
enum class Word : uint8_t {
  None,
  Else,
  Stmt,        // do, try, finally: a statement follows, as after else
  HeadWord,    // if, while, for, with
  Return,      // return, yield
  Jump,        // break, continue: restricted as return and yield are
  Export,      // export, default
  HeadExpr,    // catch, switch: an expression follows (a parenthesised head)
  Expr,        // every other keyword but the four below: an expression follows
  // The words whose state depends on what came before them, last.
  Function,
  Class,
  Async,
  Await,       // an expression follows, or "for await ("
};

// A token's bytes are a view into the shifting lexer's buffer: valid until the caller has
// released them with Free and a refill has run (with in-memory input, as long as the input).
// Word is the keyword an Identifier spells, as written (a property name such as the "if" of
// "a.if" too), Word::None for every other token. ClosesBlock tells of a "}" that the lexer takes
// for the end of a block of statements (after which a "/" starts a regular expression), so that
// a minifier's look-behind need not disagree with it.
struct Token {
  js::TokenType TokenType;
  std::span<uint8_t> Data;
  js::Word Word = js::Word::None;
  bool ClosesBlock = false;
};

class Lexer {
 public:
  explicit Lexer(ByteReader& r) : r_(buffer::NewLexer(r)) {}

  // The next token; TokenType::Error with no bytes at the end of input or after a read error.
  // The commonest tokens are lexed here, inline in the caller's loop; the rest in nextSlow.
  [[gnu::always_inline]] Token Next();
  // Next after skipping the ASCII whitespace and line terminators in front of the token, which
  // are a third of all tokens and to a minifier only a gap: gap gets spaceGap and lineGap for
  // what was skipped. The skipped bytes are released (Free) here. Whitespace and line
  // terminators outside ASCII still come as tokens.
  [[gnu::always_inline]] Token NextAfterGap(unsigned& gap);
  // Lexes to the end of input, calling f(token, gap, wide) for each token as NextAfterGap
  // would give it, and releasing the token once f returns; wide tells that 16 bytes from the
  // token's start are buffered (for a caller that copies short tokens with one fixed-size
  // copy). Stops early when f returns false. Returns after the end of input (Err) or f's stop.
  //
  // The commonest tokens (ASCII names, one-byte punctuators, operators, decimal integers,
  // strings without escapes, gaps) are lexed here over the buffered bytes with the position
  // in a register; a token that reaches the end of the buffered bytes, and every other kind,
  // goes through NextAfterGap.
  template <class F>
  [[gnu::always_inline]] void Each(F&& f);
  // Whether the 16 bytes from the start of the token Next returned last are in the buffer
  // (its own and those after it), for a caller that copies short tokens with one fixed-size
  // copy.
  bool Readable16() const { return r_.Ahead().size() >= 16; }
  // For a caller that drops comments: NextAfterGap and Each then take every comment but the
  // "/*!" ones for part of the gap in front of the next token (lineGap where a block comment
  // holds a line terminator, as it counts for one, else spaceGap) instead of handing it out,
  // and pass over its bytes a buffer at a time, so that a comment of any length costs no
  // memory. Next still hands out every comment.
  void DropComments() { dropComments_ = true; }
  // Null while input remains, ErrEOF at the end, or the reader's error.
  Error Err() const { return r_.Err(); }
  // Where the lexer is in its input, for error messages.
  Position Here() const { return r_.Here(); }
  // Releases n bytes of tokens handed out earlier, in order.
  void Free(ptrdiff_t n) { r_.Free(n); }

 private:
  struct Rune {
    char32_t r;
    int width;  // 0 when nothing (end of input or a NUL) is there
  };
  Token nextSlow();
  // The open brackets: top is the innermost (Block at the top level, which holds statements),
  // data the depth ones around it, in cap slots of the lexer's stack_. Each works on a copy in
  // registers and commits it back: as members, they would be read again after every call of
  // its f, whose writes may alias them.
  struct Context {
    Bracket top = Bracket::Block;
    size_t depth = 0, cap = 0;
    Bracket* data = nullptr;
  };
  // Each's bytes up to n from the position are lexed and released.
  void commit(ptrdiff_t n, After st, bool emptyLine, const Context& b) {
    r_.Move(n);
    r_.Free(n);
    r_.Skip();
    after_ = st;
    emptyLine_ = emptyLine;
    ctx_ = b;
  }
  // The state after a token, given the state before it (a) and the context.
  After afterName(Word w, After a, const Context& b);
  After afterDeclaringWord(Word w, After a, const Context& b);
  static After afterOperator(const uint8_t* p, size_t n, After a);
  After afterSingle(uint8_t c, After a, Context& b);  // of the one-byte punctuators "(),:;?[]~"
  static After afterComma(Bracket top);
  static After afterColon(Bracket top);
  void push(Context& b, Bracket k);
  // The kind of a "(" or "{" opened after a (taking a pending function or class keyword), and
  // the state after it.
  void openParen(Context& b, After a);
  After openBrace(Context& b, After a);
  static Bracket pop(Context& b);
  // A stack of twice the capacity (of 64 at first) holding the depth brackets of data. It takes
  // and gives plain values, so that Each's copy of the brackets can stay in registers.
  struct Grown {
    Bracket* data;
    size_t cap;
  };
  [[gnu::noinline, gnu::cold]] Grown grow(const Bracket* data, size_t depth, size_t cap);
  static After closeParen(Context& b);
  static After closeBrace(Context& b);  // of a "}" that continues no template
  // The end of the punctuator at p, whose first byte is one of "!%&*+-/<=>^|"; p[0] to p[3]
  // must be readable.
  static uint8_t* longPunctuatorEnd(uint8_t* p);
  unsigned skipGapSlow();
  // The gap flags g with keptLineGap where it belongs (keeping() is true).
  [[gnu::cold]] unsigned keepLine(unsigned g);
  // g: what the gap so far holds.
  unsigned skipDroppedComments(unsigned g);
  unsigned dropComment(ptrdiff_t prefix, bool block);
  // The offset of the first byte from offset n on for which in is false, given that in(0) is
  // false. Runs over the buffered bytes without a bounds check per byte and uses Peek, which
  // refills, only at their end. With stops16, which gives for the 16 bytes at p a bit mask of
  // those for which in is false (bit i for p[i]), it takes sixteen bytes a step while that many
  // are buffered: for the long runs of comments, strings and names.
  template <class In>
  [[gnu::always_inline]] ptrdiff_t scan(ptrdiff_t n, In in) {
    return scan<false>(n, in, [](const uint8_t*) { return 0u; });
  }
  template <bool wide = true, class In, class Stops16>
  [[gnu::always_inline]] ptrdiff_t scan(ptrdiff_t n, In in, Stops16 stops16);
  Rune peekRune(ptrdiff_t n);
  bool isLineTerminatorAt(ptrdiff_t n);  // a multi-byte one (U+2028, U+2029) at n

  void consumeWhitespace();
  void consumeLineTerminators();
  void consumeToLineTerminator();
  bool consumeCommentToken();
  bool consumeHTMLLikeComment();
  void consumeLongPunctuatorToken();
  bool consumeNumericToken();
  bool consumeStringToken();
  bool consumeRegexpToken();
  enum class TemplateEnd { None, Backtick, Substitution };
  TemplateEnd consumeTemplateToken();
  bool consumeIdentifierToken();
  bool consumeUnicodeEscape();
  void consumeIdentifierParts();

  buffer::Lexer r_;
  After after_ = After::Stmt;
  // The open brackets with what each is; the stack is allocated once a second one opens.
  Context ctx_;
  std::unique_ptr<Bracket[]> stack_;
  // A "function" or "class" keyword whose "(" (of the parameters) or "{" (of the class body)
  // has not come yet: the depth of brackets it stands at plus one (0 for none), and whether it
  // starts an expression. Members, not part of Context: they are read only at "(" and "{",
  // and Each's copy in registers would cost more where it is committed and taken again.
  size_t pendingFunction_ = 0, pendingClass_ = 0;
  bool pendingFunctionExpr_ = false, pendingClassExpr_ = false;
  After beforeAsync_ = After::Stmt;  // the state before an "async" word
  bool emptyLine_ = true;
  bool fast_ = true;  // Each lexes the commonest tokens itself
  bool dropComments_ = false;
  // Of keptLineGap: 1 after the token of a quote or "/" that started no literal, until the
  // line terminator after it; and (keepNext) whether that came as a LineTerminator token, for
  // the gap of the next token. One word, so that one test tells whether keepLine has work.
  static constexpr uint32_t keepNext = uint32_t{1} << 31;
  uint32_t keep_ = 0;
  bool keeping() const { return keep_ != 0; }

  friend void UseGeneralRulesOnly(Lexer& l);
};

inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

// Makes Each hand every token to the general rules (Next), never lexing the commonest ones
// over the buffered bytes itself: the oracle that tests and fuzzing compare its fast path with.
inline void UseGeneralRulesOnly(Lexer& l) { l.fast_ = false; }

}  // namespace dazuzed::parse::js

// The bodies of the inline members and the tables they read.
#include "parse/js/lexer-inl.h"  // IWYU pragma: export
