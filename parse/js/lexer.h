#pragma once
// A streaming JavaScript tokenizer (ECMAScript 2015 lexical grammar with the HTML-like comments
// of Annex B). It builds no tree and reports no syntax errors: a byte it cannot place becomes an
// Unknown token, and whitespace, line terminators and comments are tokens too, so a minifier can
// decide what to keep. Concatenating the texts of all tokens gives the input back.
//
// The one context-dependent choice, whether a "/" starts a regular expression or divides,
// needs some syntax, which the lexer keeps as a state of what may come next (after) and a
// stack of the open brackets with what each is: so a "/" after the ")" of an if, while, for or
// with head starts a regular expression, and one after the "}" of an object literal or of a
// function or class expression divides. The "}" that ends a template substitution continues its
// template, with object literals, blocks and whole template literals nested inside.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Tables of the lexer, here so that Next can be inlined into its callers.

// What the first byte of a token decides. Next switches over these few dense values rather
// than over the bytes themselves, which compiles to one jump table instead of a compare chain.
enum class firstByte : uint8_t {
  Other,       // an identifier start outside ASCII, "\\", NUL, Unicode whitespace, Unknown
  Letter,      // "$", "_", ASCII letters: always an identifier
  Space,       // tab, vertical tab, form feed, space
  Newline,     // line feed, carriage return
  Minus,       // "-", maybe "-->"
  Less,        // "<", maybe "<!--"
  Operator,    // the rest of the punctuators that may be longer than one byte
  Quote,       // a string
  Digit,       // a number
  Dot,         // a number or "."
  Slash,       // a comment, a regular expression or a punctuator
  Backtick,    // a template
  OpenBrace,   // "{", counted inside substitutions
  CloseBrace,  // "}", maybe continuing a template
  Single,      // a one-byte punctuator
};

inline constexpr std::array<firstByte, 256> firstByteTable = [] {
  std::array<firstByte, 256> t{};
  for (int c = 0; c < 128; c++) {
    if (asciiIdentTable[c] & 1) t[c] = firstByte::Letter;
  }
  for (int c = '0'; c <= '9'; c++) t[c] = firstByte::Digit;
  for (uint8_t c : std::string_view("\t\v\f ")) t[c] = firstByte::Space;
  t['\n'] = t['\r'] = firstByte::Newline;
  t['-'] = firstByte::Minus;
  t['<'] = firstByte::Less;
  for (uint8_t c : std::string_view("!%&*+=>^|")) t[c] = firstByte::Operator;
  t['"'] = t['\''] = firstByte::Quote;
  t['.'] = firstByte::Dot;
  t['/'] = firstByte::Slash;
  t['`'] = firstByte::Backtick;
  t['{'] = firstByte::OpenBrace;
  t['}'] = firstByte::CloseBrace;
  for (uint8_t c : std::string_view("(),:;?[]~")) t[c] = firstByte::Single;
  return t;
}();

// What the tokens so far let come next, as far as the lexer needs it: whether a "/" starts a
// regular expression or divides, whether a "{" opens a block or an object literal, and whether
// "function" or "class" starts a declaration or an expression (whose closing "}" ends an
// operand, so that a "/" after it divides). A "/" starts a regular expression after the states
// before Operand.
enum class after : uint8_t {
  Stmt,        // a statement may start: "{" opens a block; function and class are declarations
  Expr,        // an expression may start, no statement: "{" opens an object literal
  Arrow,       // "=>": an expression, or "{" and a body of statements
  Restricted,  // return, yield, break, continue: as Expr, but a line break ends the statement
  Export,      // export, default: "{" opens an object literal (or a name list), while function
               // and class are declarations
  HeadWord,    // if, while, for, with: the "(" that follows opens a head, after whose ")" a
               // statement starts
  Operand,     // an operand ended: "/" divides; "{" opens a block (a class or method body, or
               // a block after a line break)
  OperandLine, // an operand and a line break: as Operand, but "++" and "--" apply to what
               // follows (a line break before them ends the statement)
  Async,       // "async", which makes a following "function" what it would be without it
  Prop,        // "." or a property name's place in an object literal: a keyword is a name here
  ExprParams,  // the ")" of a function expression's parameters: its body comes next
};

inline bool regexpAfter(after a) { return a < after::Operand; }

// A line break ends the statement of a restricted word (return, yield, break, continue), and
// "async" before one is a plain name. After an operand a "/" at the start of the next line
// still divides, as the statement goes on through the line break, but a "++" or "--" there
// starts a new one. Elsewhere a line break changes nothing.
inline constexpr std::array<after, 11> afterLineBreakTable = [] {
  std::array<after, 11> t{};
  for (size_t i = 0; i < t.size(); i++) t[i] = static_cast<after>(i);
  t[static_cast<size_t>(after::Restricted)] = after::Stmt;
  t[static_cast<size_t>(after::Operand)] = t[static_cast<size_t>(after::Async)] =
      after::OperandLine;
  return t;
}();
inline after afterLineBreak(after a) { return afterLineBreakTable[static_cast<size_t>(a)]; }

// What an open bracket is: the kinds of "(" and "{" that decide what follows their closing
// byte, and a template substitution, whose "}" continues the template.
enum class bracket : uint32_t {  // not a byte type, whose stores would alias the input bytes
  Paren,          // a call, a group, parameters of a declaration or method
  HeadParen,      // the head of if, while, for or with
  FuncExprParen,  // the parameters of a function expression
  Square,
  Block,          // statements: a block, a body of a declaration, a class declaration's body
  ExprBody,       // the body of a function or class expression
  Object,         // an object literal (or a pattern, or an import or export list)
  Template,       // a "${" substitution
};

// After the ")" that closes a bracket (the top level, Block, when none is open).
inline constexpr std::array<after, 8> afterCloseParen = [] {
  std::array<after, 8> t{};
  t.fill(after::Operand);
  t[static_cast<size_t>(bracket::HeadParen)] = after::Stmt;
  t[static_cast<size_t>(bracket::FuncExprParen)] = after::ExprParams;
  return t;
}();

// The words that steer the lexer, by what they do. Literals (this, null, true, false) are
// plain operands and not among them.
enum class word : uint8_t {
  None,
  Stmt,        // else, do, try, finally
  HeadWord,    // if, while, for, with
  Restricted,  // return, yield, break, continue
  Export,      // export, default
  Function,
  Class,
  Async,
  Await,       // "for await ("
  Expr,        // every other keyword: an expression follows
};

// No two of the words share their first two letters and their length, so the pair and the
// length find the one word a name can be.
struct wordTable {
  // For each first byte, a bit for each length (up to 10) of a word starting with it: nearly
  // every other name fails this one test.
  std::array<uint16_t, 256> firstLengths{};
  // For each pair of first two letters ("aa" to "zz"), the same by pair.
  std::array<uint16_t, 26 * 26> lengths{};
  // Index in words of the pair's shortest word (low 8 bits); its others follow by length,
  // and two bits for each length from 2 on (bits 8 + 2 * (length - 2)) give their offset.
  std::array<uint32_t, 26 * 26> index{};
  std::array<std::array<char, 10>, 43> words{};
  std::array<word, 43> kinds{};
};

inline constexpr wordTable words = [] {
  struct entry {
    std::string_view text;
    word kind;
  };
  constexpr entry list[] = {
      {"else", word::Stmt},          {"do", word::Stmt},
      {"try", word::Stmt},           {"finally", word::Stmt},
      {"if", word::HeadWord},        {"while", word::HeadWord},
      {"for", word::HeadWord},       {"with", word::HeadWord},
      {"return", word::Restricted},  {"yield", word::Restricted},
      {"break", word::Restricted},   {"continue", word::Restricted},
      {"export", word::Export},      {"default", word::Export},
      {"function", word::Function},  {"class", word::Class},
      {"async", word::Async},        {"await", word::Await},
      {"case", word::Expr},          {"catch", word::Expr},
      {"const", word::Expr},         {"debugger", word::Expr},
      {"delete", word::Expr},        {"enum", word::Expr},
      {"extends", word::Expr},       {"implements", word::Expr},
      {"import", word::Expr},        {"in", word::Expr},
      {"instanceof", word::Expr},    {"interface", word::Expr},
      {"let", word::Expr},           {"new", word::Expr},
      {"package", word::Expr},       {"private", word::Expr},
      {"protected", word::Expr},     {"public", word::Expr},
      {"static", word::Expr},        {"super", word::Expr},
      {"switch", word::Expr},        {"throw", word::Expr},
      {"typeof", word::Expr},        {"var", word::Expr},
      {"void", word::Expr}};
  // The words ordered by pair, then length; one pass over them then fills the table (a loop
  // over every pair, length and word would exceed clang's constant-evaluation step limit).
  const auto key = [](std::string_view w) {
    return static_cast<size_t>((w[0] - 'a') * 26 + (w[1] - 'a')) * 16 + w.size();
  };
  std::array<entry, std::size(list)> sorted{};
  for (size_t i = 0; i < sorted.size(); i++) {
    size_t j = i;
    for (; j > 0 && key(sorted[j - 1].text) > key(list[i].text); j--) sorted[j] = sorted[j - 1];
    sorted[j] = list[i];
  }
  wordTable t{};
  size_t n = 0;
  for (size_t pair = 0; pair < 26 * 26; pair++) {
    t.index[pair] = static_cast<uint32_t>(n);
    for (size_t k = 0; n < sorted.size() && key(sorted[n].text) / 16 == pair; k++, n++) {
      const std::string_view w = sorted[n].text;
      const size_t len = w.size();
      t.firstLengths[static_cast<uint8_t>(w[0])] |= static_cast<uint16_t>(1 << len);
      t.lengths[pair] |= static_cast<uint16_t>(1 << len);
      t.index[pair] |= static_cast<uint32_t>(k) << (8 + 2 * (len - 2));
      for (size_t i = 0; i < len; i++) t.words[n][i] = w[i];
      t.kinds[n] = sorted[n].kind;
    }
  }
  return t;
}();

// The word of the name at s (len bytes), word::None for every other name.
inline word wordOf(const uint8_t* s, size_t len) {
  if (len > 10 || !(words.firstLengths[s[0]] >> len & 1)) return word::None;
  const unsigned c1 = s[1] - 'a';  // s[0] is a letter, or firstLengths had no bit
  if (c1 >= 26) return word::None;
  const unsigned pair = (s[0] - 'a') * 26 + c1;
  if (!(words.lengths[pair] >> len & 1)) return word::None;
  const uint32_t index = words.index[pair];
  const size_t i = (index & 0xFF) + (index >> (8 + 2 * (len - 2)) & 3);
  const std::array<char, 10>& w = words.words[i];
  for (size_t j = 2; j < len; j++) {
    if (static_cast<uint8_t>(w[j]) != s[j]) return word::None;
  }
  return words.kinds[i];
}

inline bool isASCIISpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// What NextAfterGap skipped in front of a token: ASCII whitespace, ASCII line terminators.
inline constexpr unsigned spaceGap = 1, lineGap = 2;
inline constexpr std::array<uint8_t, 256> gapTable = [] {
  std::array<uint8_t, 256> t{};
  for (uint8_t c : std::string_view("\t\v\f ")) t[c] = spaceGap;
  t['\n'] = t['\r'] = lineGap;
  return t;
}();

// Classes of the 16 bytes at p as bit masks (bit i for p[i]), for the lexer's wide scans; the
// plain byte sets come from parse/simd.h (AnyOf16).
#ifdef __SSE2__
// A byte that is no identifier part: not "$", "_", an ASCII letter or digit.
inline unsigned notIdentPart16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // (v - lo) <= hi - lo, unsigned, for a range test; OR 0x20 folds the letters' case and maps
  // no other byte into "a".."z".
  const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(25)), l);
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('$')));
  const __m128i part = _mm_or_si128(_mm_or_si128(letter, digit), other);
  return ~static_cast<unsigned>(_mm_movemask_epi8(part)) & 0xFFFF;
}
// The gap at p: how many of the 16 bytes from p are ASCII whitespace or line terminators
// before any other byte, and the gap classes of those.
struct gapRun {
  unsigned n;
  unsigned gap;
};
inline gapRun gapRun16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('\t'));  // "\t" to "\r" become 0 to 4
  const __m128i gapBytes = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  const __m128i lineBytes = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  const unsigned g = static_cast<unsigned>(_mm_movemask_epi8(gapBytes));
  const unsigned l = static_cast<unsigned>(_mm_movemask_epi8(lineBytes));
  const unsigned n = static_cast<unsigned>(__builtin_ctz(~g));  // 16 when all are
  const unsigned run = (1u << n) - 1;
  return {n, static_cast<unsigned>((g & ~l & run) != 0) * spaceGap |
                 static_cast<unsigned>((l & run) != 0) * lineGap};
}
// In a block comment, of the 16 bytes at p (17 must be readable): where a "*/" starts (end),
// the line feeds and carriage returns (line), and the bytes 0 and 0xE2 (other), which need a
// closer look.
struct commentBytes {
  unsigned end, line, other;
};
inline commentBytes commentBytes16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i end = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('*')),
                                    _mm_cmpeq_epi8(w, _mm_set1_epi8('/')));
  const __m128i line = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
  return {static_cast<unsigned>(_mm_movemask_epi8(end)),
          static_cast<unsigned>(_mm_movemask_epi8(line)),
          static_cast<unsigned>(_mm_movemask_epi8(other))};
}
#else
inline unsigned notIdentPart16(const uint8_t* p) {
  unsigned m = 0;
  for (int i = 0; i < 16; i++) m |= static_cast<unsigned>(!(asciiIdentTable[p[i]] & 2)) << i;
  return m;
}
struct gapRun {
  unsigned n;
  unsigned gap;
};
inline gapRun gapRun16(const uint8_t* p) {
  gapRun r{0, 0};
  while (r.n < 16 && gapTable[p[r.n]]) r.gap |= gapTable[p[r.n++]];
  return r;
}
struct commentBytes {
  unsigned end, line, other;
};
inline commentBytes commentBytes16(const uint8_t* p) {
  commentBytes m{0, 0, 0};
  for (int i = 0; i < 16; i++) {
    m.end |= static_cast<unsigned>(p[i] == '*' && p[i + 1] == '/') << i;
    m.line |= static_cast<unsigned>(p[i] == '\n' || p[i] == '\r') << i;
    m.other |= static_cast<unsigned>(p[i] == 0 || p[i] == 0xE2) << i;
  }
  return m;
}
#endif

// A token's bytes are a view into the shifting lexer's buffer: valid until the caller has
// released them with Free and a refill has run (with in-memory input, as long as the input).
struct Token {
  TokenType type;
  std::span<uint8_t> data;
};

class Lexer {
 public:
  explicit Lexer(ByteReader& r) : r_(buffer::NewLexer(r)) {}

  // The next token; TokenType::Error with no bytes at the end of input or after a read error.
  // The commonest tokens are lexed here, inline in the caller's loop; the rest in nextSlow.
  [[gnu::always_inline]] Token Next() {
    const uint8_t c = r_.Peek(0);
    switch (firstByteTable[c]) {
      case firstByte::Letter: {
        const ptrdiff_t n =
            scan(1, [](uint8_t d) { return (asciiIdentTable[d] & 2) != 0; }, notIdentPart16);
        r_.Move(n);
        if (r_.Peek(0) >= 0x80) consumeIdentifierParts();
        std::span<uint8_t> data = r_.Shift();
        emptyLine_ = false;
        after_ = afterName(data.data(), data.size(), after_);
        return {TokenType::Identifier, data};
      }
      case firstByte::Space: {
        r_.Move(scan(1, isASCIISpace));
        if (r_.Peek(0) >= 0xC2) consumeWhitespace();
        return {TokenType::Whitespace, r_.Shift()};
      }
      case firstByte::Newline: {
        r_.Move(scan(1, [](uint8_t d) { return d == '\n' || d == '\r'; }));
        if (r_.Peek(0) == 0xE2) consumeLineTerminators();
        emptyLine_ = true;
        after_ = afterLineBreak(after_);
        return {TokenType::LineTerminator, r_.Shift()};
      }
      case firstByte::Operator: {
        consumeLongPunctuatorToken();
        std::span<uint8_t> data = r_.Shift();
        emptyLine_ = false;
        after_ = afterOperator(data.data(), data.size(), after_);
        return {TokenType::Punctuator, data};
      }
      case firstByte::Single:
        r_.Move(1);
        emptyLine_ = false;
        after_ = afterSingle(c, after_);
        return {TokenType::Punctuator, r_.Shift()};
      default:
        return nextSlow();
    }
  }
  // Next after skipping the ASCII whitespace and line terminators in front of the token, which
  // are a third of all tokens and to a minifier only a gap: gap gets spaceGap and lineGap for
  // what was skipped. The skipped bytes are released (Free) here. Whitespace and line
  // terminators outside ASCII still come as tokens.
  [[gnu::always_inline]] Token NextAfterGap(unsigned& gap) {
    const std::span<const uint8_t> a = r_.Ahead();
    size_t n = 0;
    unsigned g = 0;
    for (; n < a.size(); n++) {
      const unsigned k = gapTable[a[n]];
      if (!k) break;
      g |= k;
    }
    r_.Move(static_cast<ptrdiff_t>(n));
    if (n == a.size()) {
      g |= skipGapSlow();
    } else {
      r_.Free(r_.Pos());
      r_.Skip();
    }
    if (g & lineGap) {
      emptyLine_ = true;
      after_ = afterLineBreak(after_);
    }
    gap = g;
    return Next();
  }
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
  [[gnu::always_inline]] void Each(F&& f) {
    unsigned gap = 0;
    for (;;) {
      const std::span<uint8_t> a = r_.Ahead();
      uint8_t* const start = a.data();
      uint8_t* const end = start + a.size();
      uint8_t* p = start;  // the bytes before p are done with
      after st = after_;
      bracket top = top_;
      bool emptyLine = emptyLine_;
      for (;;) {
        uint8_t* q = p;
        if (q == end) break;
        // A gap is mostly nothing or one space; more (a line break and indentation) takes
        // the loop, whose exit the branch predictor then tells apart from this test.
        if (const unsigned k = gapTable[*q]) {
          gap |= k;
          q++;
          if (q != end && gapTable[*q]) {
            // Two or more (mostly a line break and indentation): 16 bytes a step, as their
            // length varies too much for a byte loop's exit to be predicted.
            while (end - q >= 16) {
              const gapRun g = gapRun16(q);
              gap |= g.gap;
              q += g.n;
              if (g.n < 16) break;
            }
            for (unsigned k2; q != end && (k2 = gapTable[*q]); q++) gap |= k2;
          }
          if (q == end) break;
        }
        if (gap & lineGap) {
          st = afterLineBreak(st);
          emptyLine = true;
        }
        p = q;  // the gap is done with; its flags go with the next token
        // One call of f for each kind of token, so that each inlined copy knows the type. The
        // lexer's own state is updated after f has run: f reads the token's bytes, and every
        // store before it could alias them, so that the inlined copy of f would lose what the
        // switch below told it about them.
        const auto emit = [&](TokenType tt) __attribute__((always_inline)) {
          emptyLine = false;
          const bool more = f(Token{tt, {p, q}}, gap, end - p >= 16);
          gap = 0;
          p = q;
          return more;
        };
        // After f: whether to go on; else the state is committed.
        const auto goOn = [&](bool more) __attribute__((always_inline)) {
          if (!more) commit(p - start, st, emptyLine, top);
          return more;
        };
        const uint8_t c = *q;
        // A one-byte punctuator.
        const auto single = [&]() __attribute__((always_inline)) {
          q++;
          return emit(TokenType::Punctuator);
        };
        switch (c) {
          case '(': {
            const bracket k = parenKind(st);
            const bool more = single();
            openParen(top, k);
            st = after::Expr;
            if (!goOn(more)) return;
            continue;
          }
          case ')': {
            const bool more = single();
            st = closeParen(top);
            if (!goOn(more)) return;
            continue;
          }
          case ',': {
            const bool more = single();
            st = afterComma(top);
            if (!goOn(more)) return;
            continue;
          }
          case ';': {
            const bool more = single();
            st = after::Stmt;
            if (!goOn(more)) return;
            continue;
          }
          case ':': {
            const bool more = single();
            st = afterColon(top);
            if (!goOn(more)) return;
            continue;
          }
          case '[': {
            const bool more = single();
            push(top, bracket::Square);
            st = after::Expr;
            if (!goOn(more)) return;
            continue;
          }
          case ']': {
            const bool more = single();
            pop(top);
            st = after::Operand;
            if (!goOn(more)) return;
            continue;
          }
          case '?':
          case '~': {
            const bool more = single();
            st = after::Expr;
            if (!goOn(more)) return;
            continue;
          }
          case '{': {
            const bracket k = braceKind(st);
            const bool more = single();
            openBrace(top, k);
            st = k == bracket::Object ? after::Prop : after::Stmt;
            if (!goOn(more)) return;
            continue;
          }
          case '}': {
            if (top == bracket::Template) goto slow;  // continues the template
            const bool more = single();
            st = closeBrace(top);
            if (!goOn(more)) return;
            continue;
          }
          case '.': {
            if (end - q < 2 || (q[1] >= '0' && q[1] <= '9')) goto slow;  // a number
            const bool more = single();
            st = after::Prop;
            if (!goOn(more)) return;
            continue;
          }
          case '!':
          case '%':
          case '&':
          case '*':
          case '+':
          case '=':
          case '>':
          case '^':
          case '|': {
            if (end - q < 4) goto slow;
            q = longPunctuatorEnd(q);
            const after next = afterOperator(p, static_cast<size_t>(q - p), st);
            const bool more = emit(TokenType::Punctuator);
            st = next;
            if (!goOn(more)) return;
            continue;
          }
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7':
          case '8':
          case '9': {
            // Decimal integers; "0x", fractions and exponents are left to Next.
            if (end - q < 2) goto slow;
            if (c == '0') {
              const uint8_t letter = q[1] | 0x20;
              if (letter == 'x' || letter == 'b' || letter == 'o') goto slow;
              q++;
            } else {
              q++;
              while (q != end && *q >= '0' && *q <= '9') q++;
              if (q == end || *q == '.' || (*q | 0x20) == 'e') goto slow;
            }
            const bool more = emit(TokenType::Numeric);
            st = after::Operand;
            if (!goOn(more)) return;
            continue;
          }
          case '"':
          case '\'': {
            // Strings without escapes, the other quote or anything that stops the scan.
            q++;
            for (;;) {
              if (end - q < 16) goto slow;
              if (const unsigned m = AnyOf16<'\n', '\r', 0, '"', '\'', '\\'>(q)) {
                q += __builtin_ctz(m);
                break;
              }
              q += 16;
            }
            if (*q != c) goto slow;
            q++;
            const bool more = emit(TokenType::String);
            st = after::Operand;
            if (!goOn(more)) return;
            continue;
          }
          default: {
            if (!(asciiIdentTable[c] & 1)) goto slow;
            q++;
            for (;;) {
              if (end - q >= 16) {
                if (const unsigned m = notIdentPart16(q)) {
                  q += __builtin_ctz(m);
                  break;
                }
                q += 16;
              } else {
                while (q != end && (asciiIdentTable[*q] & 2)) q++;
                break;
              }
            }
            if (q == end || *q >= 0x80) goto slow;
            const uint8_t* const name = p;
            const bool more = emit(TokenType::Identifier);
            st = afterName(name, static_cast<size_t>(q - name), st);
            if (!goOn(more)) return;
            continue;
          }
        }
      }
    slow:
      commit(p - start, st, emptyLine, top);
      unsigned g;
      const Token t = NextAfterGap(g);
      gap |= g;
      if (t.type == TokenType::Error) return;
      if (!f(t, gap, Readable16())) {
        r_.Free(static_cast<ptrdiff_t>(t.data.size()));
        return;
      }
      gap = 0;
      r_.Free(static_cast<ptrdiff_t>(t.data.size()));
    }
  }
  // Whether the 16 bytes from the start of the token Next returned last are in the buffer
  // (its own and those after it), for a caller that copies short tokens with one fixed-size
  // copy.
  bool Readable16() const { return r_.Ahead().size() >= 16; }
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
  // Each's bytes up to n from the position are lexed and released.
  void commit(ptrdiff_t n, after st, bool emptyLine, bracket top) {
    r_.Move(n);
    r_.Free(n);
    r_.Skip();
    after_ = st;
    emptyLine_ = emptyLine;
    top_ = top;
  }

  // The state after a token, given the state before it (a).
  after afterName(const uint8_t* s, size_t len, after a) {
    const word w = wordOf(s, len);
    // After "." (and in a property name's place) a keyword is a plain name.
    return w == word::None || a == after::Prop ? after::Operand : afterWord(w, a);
  }
  after afterWord(word w, after a);
  static after afterOperator(const uint8_t* p, size_t n, after a) {
    if (n == 2 && p[1] == p[0] && (p[0] == '+' || p[0] == '-')) {
      // "++" and "--" right after an operand apply to it, and an operand has ended; elsewhere
      // they apply to what follows.
      return a == after::Operand || a == after::Prop ? after::Operand : after::Expr;
    }
    if (n == 2 && p[0] == '=' && p[1] == '>') return after::Arrow;
    return after::Expr;
  }
  // Of the one-byte punctuators "(),:;?[]~".
  after afterSingle(uint8_t c, after a) {
    switch (c) {
      case '(':
        openParen(top_, parenKind(a));
        return after::Expr;
      case ')':
        return closeParen(top_);
      case ',':
        return afterComma(top_);
      case ':':
        return afterColon(top_);
      case ';':
        return after::Stmt;
      case '[':
        push(top_, bracket::Square);
        return after::Expr;
      case ']':
        pop(top_);
        return after::Operand;
      default:  // "?", "~"
        return after::Expr;
    }
  }
  // The open brackets: top is the innermost (Block at the top level, which holds statements),
  // stack_ holds the depth_ ones around it. top_ is the innermost between calls; Each keeps
  // it in a register while it runs.
  void push(bracket& top, bracket k) {
    if (depth_ == cap_) [[unlikely]] grow();
    stack_[depth_++] = top;
    top = k;
  }
  bracket pop(bracket& top) {
    const bracket k = top;
    if (depth_ != 0) top = stack_[--depth_];
    return k;
  }
  void grow();
  static after afterComma(bracket top) {
    return top == bracket::Object ? after::Prop : after::Expr;
  }
  // A ":" in a block ends a label or a case; elsewhere it is part of an expression (a property
  // value, a conditional).
  static after afterColon(bracket top) {
    return top == bracket::Block || top == bracket::ExprBody ? after::Stmt : after::Expr;
  }
  // What the "(" or "{" after a is; openParen and openBrace then take the pending keyword.
  bracket parenKind(after a) const {
    if (a == after::HeadWord) return bracket::HeadParen;
    if (pendingFunction_ == depth_ + 1 && pendingFunctionExpr_) return bracket::FuncExprParen;
    return bracket::Paren;
  }
  bracket braceKind(after a) const {
    if (pendingClass_ == depth_ + 1) return pendingClassExpr_ ? bracket::ExprBody : bracket::Block;
    if (a == after::Expr || a == after::Restricted || a == after::Export || a == after::Prop) {
      return bracket::Object;
    }
    return a == after::ExprParams ? bracket::ExprBody : bracket::Block;
  }
  void openParen(bracket& top, bracket k) {
    if (pendingFunction_ == depth_ + 1) pendingFunction_ = 0;
    push(top, k);
  }
  void openBrace(bracket& top, bracket k) {
    if (pendingClass_ == depth_ + 1) pendingClass_ = 0;
    push(top, k);
  }
  after closeParen(bracket& top) { return afterCloseParen[static_cast<size_t>(pop(top))]; }
  // Of a "}" that continues no template (or closes nothing: the top level is a Block).
  after closeBrace(bracket& top) {
    return pop(top) == bracket::Block ? after::Stmt : after::Operand;
  }

  // The end of the punctuator at p, whose first byte is one of "!%&*+-/<=>^|"; p[0] to p[3]
  // must be readable.
  static uint8_t* longPunctuatorEnd(uint8_t* p) {
    const uint8_t c = *p++;
    switch (c) {
      case '!':
      case '=':
        if (*p == '=') {
          p++;
          if (*p == '=') p++;
        } else if (c == '=' && *p == '>') {
          p++;
        }
        break;
      case '%':
      case '*':
      case '/':
      case '^':
        if (*p == '=') p++;
        break;
      case '&':
      case '+':
      case '-':
      case '|':
        if (*p == c || *p == '=') p++;
        break;
      case '<':
        if (*p == '<') {
          p++;
          if (*p == '=') p++;
        } else if (*p == '=') {
          p++;
        }
        break;
      case '>':
        if (*p == '>') {
          p++;
          if (*p == '>') p++;
          if (*p == '=') p++;
        } else if (*p == '=') {
          p++;
        }
        break;
    }
    return p;
  }
  unsigned skipGapSlow();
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
  [[gnu::always_inline]] ptrdiff_t scan(ptrdiff_t n, In in, Stops16 stops16) {
    const std::span<const uint8_t> a = r_.Ahead();
    if (n < static_cast<ptrdiff_t>(a.size())) {
      const uint8_t* p = a.data() + n;
      const uint8_t* end = a.data() + a.size();
      if constexpr (wide) {
        for (; end - p >= 16; p += 16) {
          if (const unsigned m = stops16(p)) return p + __builtin_ctz(m) - a.data();
        }
      }
      while (p != end && in(*p)) p++;
      n = p - a.data();
      if (p != end) return n;
    }
    while (in(r_.Peek(n))) n++;
    return n;
  }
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
  after after_ = after::Stmt;
  // The open brackets with what each is (see push); allocated once the first opens.
  bracket top_ = bracket::Block;
  std::unique_ptr<bracket[]> stack_;
  size_t depth_ = 0, cap_ = 0;
  // A "function" or "class" keyword whose "(" (of the parameters) or "{" (of the class body)
  // has not come yet: the depth of brackets it stands at plus one (0 for none), and whether it
  // starts an expression.
  size_t pendingFunction_ = 0, pendingClass_ = 0;
  bool pendingFunctionExpr_ = false, pendingClassExpr_ = false;
  after beforeAsync_ = after::Stmt;  // the state before an "async" word
  bool emptyLine_ = true;
};

inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

}  // namespace dazuzed::parse::js
