#pragma once
// The inline part of the JavaScript lexer: the tables its fast paths read and the bodies of
// Next, NextAfterGap and Each, which compile into the caller's loop. Included by lexer.h, at
// its end; include that instead.

#include "parse/js/lexer.h"

namespace dazuzed::parse::js {

// Tables of the lexer, here so that Next can be inlined into its callers.

// What the first byte of a token decides. Next switches over these few dense values rather
// than over the bytes themselves, which compiles to one jump table instead of a compare chain.
enum class FirstByte : uint8_t {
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

inline constexpr std::array<FirstByte, 256> firstByteTable = [] {
  std::array<FirstByte, 256> t{};
  for (int c = 0; c < 128; c++) {
    if (asciiIdentTable[c] & 1) t[c] = FirstByte::Letter;
  }
  for (int c = '0'; c <= '9'; c++) t[c] = FirstByte::Digit;
  for (uint8_t c : std::string_view("\t\v\f ")) t[c] = FirstByte::Space;
  t['\n'] = t['\r'] = FirstByte::Newline;
  t['-'] = FirstByte::Minus;
  t['<'] = FirstByte::Less;
  for (uint8_t c : std::string_view("!%&*+=>^|")) t[c] = FirstByte::Operator;
  t['"'] = t['\''] = FirstByte::Quote;
  t['.'] = FirstByte::Dot;
  t['/'] = FirstByte::Slash;
  t['`'] = FirstByte::Backtick;
  t['{'] = FirstByte::OpenBrace;
  t['}'] = FirstByte::CloseBrace;
  for (uint8_t c : std::string_view("(),:;?[]~")) t[c] = FirstByte::Single;
  return t;
}();

inline bool regexpAfter(After a) { return a < After::Operand; }

// A line break ends the statement of a restricted word (return, yield, break, continue), and
// "async" before one is a plain name. After an operand a "/" at the start of the next line
// still divides, as the statement goes on through the line break, but a "++" or "--" there
// starts a new one. Elsewhere a line break changes nothing.
inline constexpr std::array<After, 11> afterLineBreakTable = [] {
  std::array<After, 11> t{};
  for (size_t i = 0; i < t.size(); i++) t[i] = static_cast<After>(i);
  t[static_cast<size_t>(After::Restricted)] = After::Stmt;
  t[static_cast<size_t>(After::Operand)] = t[static_cast<size_t>(After::Async)] =
      After::OperandLine;
  return t;
}();
inline After afterLineBreak(After a) { return afterLineBreakTable[static_cast<size_t>(a)]; }

// After the ")" that closes a bracket (the top level, Block, when none is open).
inline constexpr std::array<After, 8> afterCloseParen = [] {
  std::array<After, 8> t{};
  t.fill(After::Operand);
  t[static_cast<size_t>(Bracket::HeadParen)] = After::Stmt;
  t[static_cast<size_t>(Bracket::FuncExprParen)] = After::ExprParams;
  return t;
}();

// The words that steer the lexer, found in two steps. First byte and length rule out nearly
// every other name with one table lookup; a candidate then hashes its first two bytes and its
// length into a slot of its own (no two words share one) and is compared with that slot's word,
// eight bytes at once where they can be read.
struct WordTable {
  // For each first byte, a bit for each length of a word starting with it. Lengths are taken
  // modulo 32, as the shift does on every machine that matters; a longer name that passes
  // differs from the slot's word in length.
  std::array<uint32_t, 256> firstLengths{};
  struct Slot {
    uint64_t head = 0;  // the first eight bytes, little-endian, zero past the word
    uint64_t mask = 0;  // of those that belong to the word
    std::array<char, 10> text{};
    uint8_t len = 0;    // 0 for an empty slot
    Word kind = Word::None;
  };
  std::array<Slot, 128> slots{};
  bool distinct = true;  // no two words share a slot
  static constexpr size_t slot(uint8_t c0, uint8_t c1, size_t len) {
    return (c0 * 4u + c1 * 23u + len) & 127;
  }
};

inline constexpr WordTable words = [] {
  struct Entry {
    std::string_view text;
    Word kind;
  };
  constexpr Entry list[] = {
      {"else", Word::Else},          {"do", Word::Stmt},
      {"try", Word::Stmt},           {"finally", Word::Stmt},
      {"if", Word::HeadWord},        {"while", Word::HeadWord},
      {"for", Word::HeadWord},       {"with", Word::HeadWord},
      {"return", Word::Return},      {"yield", Word::Return},
      {"break", Word::Jump},         {"continue", Word::Jump},
      {"export", Word::Export},      {"default", Word::Export},
      {"function", Word::Function},  {"class", Word::Class},
      {"async", Word::Async},        {"await", Word::Await},
      {"case", Word::Expr},          {"catch", Word::HeadExpr},
      {"const", Word::Expr},         {"debugger", Word::Expr},
      {"delete", Word::Expr},        {"enum", Word::Expr},
      {"extends", Word::Expr},       {"implements", Word::Expr},
      {"import", Word::Expr},        {"in", Word::Expr},
      {"instanceof", Word::Expr},    {"interface", Word::Expr},
      {"let", Word::Expr},           {"new", Word::Expr},
      {"package", Word::Expr},       {"private", Word::Expr},
      {"protected", Word::Expr},     {"public", Word::Expr},
      {"static", Word::Expr},        {"super", Word::Expr},
      {"switch", Word::HeadExpr},    {"throw", Word::Expr},
      {"typeof", Word::Expr},        {"var", Word::Expr},
      {"void", Word::Expr}};
  WordTable t{};
  for (const Entry& e : list) {
    const size_t len = e.text.size();
    t.firstLengths[static_cast<uint8_t>(e.text[0])] |= uint32_t{1} << len;
    WordTable::Slot& s =
        t.slots[WordTable::slot(static_cast<uint8_t>(e.text[0]), static_cast<uint8_t>(e.text[1]), len)];
    if (s.len != 0) t.distinct = false;
    for (size_t i = 0; i < len; i++) {
      s.text[i] = e.text[i];
      if (i < 8) {
        s.head |= uint64_t{static_cast<uint8_t>(e.text[i])} << (8 * i);
        s.mask |= uint64_t{0xFF} << (8 * i);
      }
    }
    s.len = static_cast<uint8_t>(len);
    s.kind = e.kind;
  }
  return t;
}();
static_assert(words.distinct, "two words share a slot: choose other factors in slot");

// The word of the name at s (len bytes), Word::None for every other name. wide: eight bytes can
// be read from s.
inline Word wordOf(const uint8_t* s, size_t len, bool wide) {
  if (!(words.firstLengths[s[0]] >> (len & 31) & 1)) return Word::None;
  // Here len & 31 is the length of a word, so len is at least 2.
  const WordTable::Slot& w = words.slots[WordTable::slot(s[0], s[1], len)];
  if (w.len != len) return Word::None;
  if (wide) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    if ((v & w.mask) != w.head) return Word::None;
    for (size_t i = 8; i < len; i++) {
      if (static_cast<uint8_t>(w.text[i]) != s[i]) return Word::None;
    }
  } else {
    for (size_t i = 0; i < len; i++) {
      if (static_cast<uint8_t>(w.text[i]) != s[i]) return Word::None;
    }
  }
  return w.kind;
}

inline bool isASCIISpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }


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
struct GapRun {
  unsigned n;
  unsigned gap;
};
inline GapRun gapRun16(const uint8_t* p) {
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
struct CommentBytes {
  unsigned end, line, other;
};
inline CommentBytes commentBytes16(const uint8_t* p) {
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
struct GapRun {
  unsigned n;
  unsigned gap;
};
inline GapRun gapRun16(const uint8_t* p) {
  GapRun r{0, 0};
  while (r.n < 16 && gapTable[p[r.n]]) r.gap |= gapTable[p[r.n++]];
  return r;
}
struct CommentBytes {
  unsigned end, line, other;
};
inline CommentBytes commentBytes16(const uint8_t* p) {
  CommentBytes m{0, 0, 0};
  for (int i = 0; i < 16; i++) {
    m.end |= static_cast<unsigned>(p[i] == '*' && p[i + 1] == '/') << i;
    m.line |= static_cast<unsigned>(p[i] == '\n' || p[i] == '\r') << i;
    m.other |= static_cast<unsigned>(p[i] == 0 || p[i] == 0xE2) << i;
  }
  return m;
}
#endif


// Where a comment that runs to the end of its line ends, from p on (after "//"): at its line
// terminator; null when the buffered bytes (up to end) hold none.
inline const uint8_t* lineCommentEnd(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    while (end - p >= 16) {
      if (const unsigned m = AnyOf16<'\n', '\r', 0xE2>(p)) {
        p += __builtin_ctz(m);
        goto found;
      }
      p += 16;
    }
    while (p != end && *p != '\n' && *p != '\r' && *p != 0xE2) p++;
    if (p == end) return nullptr;
  found:
    if (*p != 0xE2) return p;
    if (end - p < 3) return nullptr;
    if (p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return p;
    p++;
  }
}

// Where a block comment ends, from p on (after "/*"): after its "*/"; null when the buffered
// bytes (up to end) do not hold it, which are then looked at but for at most their last two. A
// line terminator in what was looked at adds lineGap to gap.
inline const uint8_t* blockCommentEnd(const uint8_t* p, const uint8_t* end, unsigned& gap) {
  unsigned line = 0;
  for (;;) {
    for (; end - p >= 17; p += 16) {
      const CommentBytes m = commentBytes16(p);
      if (const unsigned stop = m.end | m.other) {
        if (m.line & ((stop & -stop) - 1)) line = lineGap;
        p += __builtin_ctz(stop);
        goto found;
      }
      if (m.line) line = lineGap;
    }
    while (end - p >= 2 && !(*p == '*' && p[1] == '/') && *p != 0xE2) {
      if (*p == '\n' || *p == '\r') line = lineGap;
      p++;
    }
    if (end - p < 2) break;
  found:
    if (*p == '*') {  // "*/"
      gap |= line;
      return p + 2;
    }
    if (*p == 0xE2) {
      if (end - p < 3) break;
      if (p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) line = lineGap;
    } else if (*p == '\n' || *p == '\r') {
      line = lineGap;
    }
    p++;  // a NUL is content
  }
  gap |= line;
  return nullptr;
}

inline Token Lexer::Next() {
  const uint8_t c = r_.Peek(0);
  switch (firstByteTable[c]) {
    case FirstByte::Letter: {
      const ptrdiff_t n =
          scan(1, [](uint8_t d) { return (asciiIdentTable[d] & 2) != 0; }, notIdentPart16);
      r_.Move(n);
      if (r_.Peek(0) >= 0x80) consumeIdentifierParts();
      std::span<uint8_t> data = r_.Shift();
      emptyLine_ = false;
      const Word w = wordOf(data.data(), data.size(), data.size() + r_.Ahead().size() >= 8);
      after_ = afterName(w, after_, ctx_);
      return {TokenType::Identifier, data, w};
    }
    case FirstByte::Space: {
      r_.Move(scan(1, isASCIISpace));
      if (r_.Peek(0) >= 0xC2) consumeWhitespace();
      return {TokenType::Whitespace, r_.Shift()};
    }
    case FirstByte::Newline: {
      r_.Move(scan(1, [](uint8_t d) { return d == '\n' || d == '\r'; }));
      if (r_.Peek(0) == 0xE2) consumeLineTerminators();
      emptyLine_ = true;
      after_ = afterLineBreak(after_);
      return {TokenType::LineTerminator, r_.Shift()};
    }
    case FirstByte::Operator: {
      consumeLongPunctuatorToken();
      std::span<uint8_t> data = r_.Shift();
      emptyLine_ = false;
      after_ = afterOperator(data.data(), data.size(), after_);
      return {TokenType::Punctuator, data};
    }
    case FirstByte::Single:
      r_.Move(1);
      emptyLine_ = false;
      after_ = afterSingle(c, after_, ctx_);
      return {TokenType::Punctuator, r_.Shift()};
    default:
      return nextSlow();
  }
}

inline Token Lexer::NextAfterGap(unsigned& gap) {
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
  if (dropComments_) [[unlikely]] g = skipDroppedComments(g);
  if (keeping()) [[unlikely]] g = keepLine(g);
  if (g & lineGap) {
    emptyLine_ = true;
    after_ = afterLineBreak(after_);
  }
  gap = g;
  return Next();
}

template <class F>
inline void Lexer::Each(F&& f) {
  unsigned gap = 0;
  for (;;) {
    const std::span<uint8_t> a = r_.Ahead();
    uint8_t* const start = a.data();
    uint8_t* const end = start + a.size();
    uint8_t* p = start;  // the bytes before p are done with
    After st = after_;
    Context b = ctx_;
    bool emptyLine = emptyLine_;
    if (keep_ & keepNext) [[unlikely]] gap = keepLine(gap);
    if (!fast_) goto slow;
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
            const GapRun g = gapRun16(q);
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
        if (keeping()) [[unlikely]] gap = keepLine(gap);
      }
      p = q;  // the gap is done with; its flags go with the next token
      // One call of f for each kind of token, so that each inlined copy knows the type. The
      // lexer's own state is updated after f has run: f reads the token's bytes, and every
      // store before it could alias them, so that the inlined copy of f would lose what the
      // switch below told it about them.
      const auto emit = [&] [[gnu::always_inline]] (TokenType tt, Word w = Word::None,
                                                    bool closesBlock = false) {
        emptyLine = false;
        const bool more = f(Token{tt, {p, q}, w, closesBlock}, gap, end - p >= 16);
        gap = 0;
        p = q;
        return more;
      };
      // After f: whether to go on; else the state is committed.
      const auto goOn = [&] [[gnu::always_inline]] (bool more) {
        if (!more) {
          commit(p - start, st, emptyLine, b);
        }
        return more;
      };
      const uint8_t c = *q;
      // A one-byte punctuator.
      const auto single = [&] [[gnu::always_inline]] () {
        q++;
        return emit(TokenType::Punctuator);
      };
      // A token whose state does not depend on what came before it.
      const auto fixed = [&] [[gnu::always_inline]] (bool more, After next) {
        st = next;
        return goOn(more);
      };
      switch (c) {
        case '(': {
          const bool more = single();
          openParen(b, st);
          st = After::Expr;
          if (!goOn(more)) return;
          continue;
        }
        case ')': {
          const bool more = single();
          st = closeParen(b);
          if (!goOn(more)) return;
          continue;
        }
        case ',': {
          const bool more = single();
          if (!fixed(more, afterComma(b.top))) return;
          continue;
        }
        case ';': {
          const bool more = single();
          if (!fixed(more, After::Stmt)) return;
          continue;
        }
        case ':': {
          const bool more = single();
          if (!fixed(more, afterColon(b.top))) return;
          continue;
        }
        case '[': {
          const bool more = single();
          push(b, Bracket::Square);
          if (!fixed(more, After::Expr)) return;
          continue;
        }
        case ']': {
          const bool more = single();
          pop(b);
          if (!fixed(more, After::Operand)) return;
          continue;
        }
        case '?':
        case '~': {
          const bool more = single();
          if (!fixed(more, After::Expr)) return;
          continue;
        }
        case '{': {
          const bool more = single();
          st = openBrace(b, st);
          if (!goOn(more)) return;
          continue;
        }
        case '}': {
          if (b.top == Bracket::Template) goto slow;  // continues the template
          q++;
          const bool more = emit(TokenType::Punctuator, Word::None, b.top == Bracket::Block);
          st = closeBrace(b);
          if (!goOn(more)) return;
          continue;
        }
        case '.': {
          if (end - q < 2 || (q[1] >= '0' && q[1] <= '9')) goto slow;  // a number
          const bool more = single();
          if (!fixed(more, After::Prop)) return;
          continue;
        }
        case '/':
          if (end - q < 4) goto slow;
          if (q[1] == '/' || q[1] == '*') {
            // A comment that the caller drops and that ends in the buffered bytes is part of
            // the gap; the others are left to Next.
            if (!dropComments_ || q[2] == '!') goto slow;
            const uint8_t* const e =
                q[1] == '/' ? lineCommentEnd(q + 2, end) : blockCommentEnd(q + 2, end, gap);
            // One that ends the buffered bytes is left to Next too: the state after its line
            // terminator is worked out only ahead of a token.
            if (!e || e == end) goto slow;
            gap |= spaceGap;
            p = q = const_cast<uint8_t*>(e);
            continue;
          }
          if (regexpAfter(st)) goto slow;
          goto op;
        case '-':
        case '<':
          // "-->" on an otherwise empty line and "<!--" start comments.
          if (end - q < 4 || (c == '<' ? q[1] == '!' : emptyLine && q[1] == '-' && q[2] == '>'))
            goto slow;
          goto op;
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
        op:
          q = longPunctuatorEnd(q);
          const uint8_t* const op = p;
          const bool more = emit(TokenType::Punctuator);
          st = afterOperator(op, static_cast<size_t>(q - op), st);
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
          if (!fixed(more, After::Operand)) return;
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
          if (!fixed(more, After::Operand)) return;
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
          // The word goes with the token, so that f need not look it up again; looking it up
          // only reads, so it may come before f, while the state follows f as said above.
          const Word w = wordOf(p, static_cast<size_t>(q - p), end - p >= 8);
          const bool more = emit(TokenType::Identifier, w);
          if (w == Word::None) [[likely]] {
            st = After::Operand;
          } else {
            st = afterName(w, st, b);
          }
          if (!goOn(more)) return;
          continue;
        }
      }
    }
  slow:
    commit(p - start, st, emptyLine, b);
    unsigned g;
    const Token t = NextAfterGap(g);
    gap |= g;
    if (t.TokenType == TokenType::Error) return;
    if (!f(t, gap, Readable16())) {
      r_.Free(static_cast<ptrdiff_t>(t.Data.size()));
      return;
    }
    gap = 0;
    r_.Free(static_cast<ptrdiff_t>(t.Data.size()));
  }
}

inline uint8_t* Lexer::longPunctuatorEnd(uint8_t* p) {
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

template <bool wide, class In, class Stops16>
inline ptrdiff_t Lexer::scan(ptrdiff_t n, In in, Stops16 stops16) {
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

// After each word but the declaring ones, which afterName leaves to afterDeclaringWord.
inline constexpr std::array<After, 9> afterWordTable = [] {
  std::array<After, 9> t{};
  t[static_cast<size_t>(Word::None)] = After::Operand;
  t[static_cast<size_t>(Word::Else)] = t[static_cast<size_t>(Word::Stmt)] = After::Stmt;
  t[static_cast<size_t>(Word::HeadWord)] = After::HeadWord;
  t[static_cast<size_t>(Word::Return)] = t[static_cast<size_t>(Word::Jump)] = After::Restricted;
  t[static_cast<size_t>(Word::Export)] = After::Export;
  t[static_cast<size_t>(Word::HeadExpr)] = t[static_cast<size_t>(Word::Expr)] = After::Expr;
  return t;
}();
static_assert(static_cast<size_t>(Word::Function) == afterWordTable.size());

inline After Lexer::afterName(Word w, After a, const Context& b) {
  // After "." (and in a property name's place) a keyword is a plain name.
  if (w == Word::None || a == After::Prop) return After::Operand;
  if (w < Word::Function) return afterWordTable[static_cast<size_t>(w)];
  return afterDeclaringWord(w, a, b);
}

// function and class start declarations where a statement may start, else expressions; "async"
// leaves that to what stood before it.
inline After Lexer::afterDeclaringWord(Word w, After a, const Context& b) {
  const After place = a == After::Async ? beforeAsync_ : a;
  const bool expr = place == After::Expr || place == After::Arrow || place == After::Restricted;
  switch (w) {
    case Word::Function:
      pendingFunction_ = b.depth + 1;
      pendingFunctionExpr_ = expr;
      return After::Expr;
    case Word::Class:
      pendingClass_ = b.depth + 1;
      pendingClassExpr_ = expr;
      return After::Expr;
    case Word::Async:
      beforeAsync_ = a;
      return After::Async;
    default:  // await
      return a == After::HeadWord ? After::HeadWord : After::Expr;  // "for await ("
  }
}

inline After Lexer::afterOperator(const uint8_t* p, size_t n, After a) {
  if (n == 2 && p[1] == p[0] && (p[0] == '+' || p[0] == '-')) {
    // "++" and "--" right after an operand apply to it, and an operand has ended; elsewhere
    // they apply to what follows.
    return a == After::Operand || a == After::Prop ? After::Operand : After::Expr;
  }
  if (n == 2 && p[0] == '=' && p[1] == '>') return After::Arrow;
  return After::Expr;
}

inline After Lexer::afterSingle(uint8_t c, After a, Context& b) {
  switch (c) {
    case '(':
      openParen(b, a);
      return After::Expr;
    case ')':
      return closeParen(b);
    case ',':
      return afterComma(b.top);
    case ':':
      return afterColon(b.top);
    case ';':
      return After::Stmt;
    case '[':
      push(b, Bracket::Square);
      return After::Expr;
    case ']':
      pop(b);
      return After::Operand;
    default:  // "?", "~"
      return After::Expr;
  }
}

inline After Lexer::afterComma(Bracket top) {
  return top == Bracket::Object ? After::Prop : After::Expr;
}

// A ":" in a block ends a label or a case; elsewhere it is part of an expression (a property
// value, a conditional).
inline After Lexer::afterColon(Bracket top) {
  return top == Bracket::Block || top == Bracket::ExprBody ? After::Stmt : After::Expr;
}

inline void Lexer::push(Context& b, Bracket k) {
  if (b.depth == b.cap) [[unlikely]] {
    const Grown g = grow(b.data, b.depth, b.cap);
    b.data = g.data;
    b.cap = g.cap;
  }
  b.data[b.depth++] = b.top;
  b.top = k;
}

inline Bracket Lexer::pop(Context& b) {
  const Bracket k = b.top;
  if (b.depth != 0) b.top = b.data[--b.depth];
  return k;
}

inline void Lexer::openParen(Context& b, After a) {
  Bracket k = a == After::HeadWord ? Bracket::HeadParen : Bracket::Paren;
  if (pendingFunction_ == b.depth + 1) [[unlikely]] {
    if (a != After::HeadWord && pendingFunctionExpr_) k = Bracket::FuncExprParen;
    pendingFunction_ = 0;
  }
  push(b, k);
}

inline After Lexer::openBrace(Context& b, After a) {
  Bracket k;
  if (pendingClass_ == b.depth + 1) [[unlikely]] {
    k = pendingClassExpr_ ? Bracket::ExprBody : Bracket::Block;
    pendingClass_ = 0;
  } else if (a == After::Expr || a == After::Restricted || a == After::Export ||
             a == After::Prop) {
    k = Bracket::Object;
  } else {
    k = a == After::ExprParams ? Bracket::ExprBody : Bracket::Block;
  }
  push(b, k);
  return k == Bracket::Object ? After::Prop : After::Stmt;
}

inline After Lexer::closeParen(Context& b) {
  return afterCloseParen[static_cast<size_t>(pop(b))];
}

// A "}" that closes nothing is at the top level, which is a Block.
inline After Lexer::closeBrace(Context& b) {
  return pop(b) == Bracket::Block ? After::Stmt : After::Operand;
}

}  // namespace dazuzed::parse::js
