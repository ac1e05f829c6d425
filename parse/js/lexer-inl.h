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

// After a punctuator, whether a "/" starts a regular expression: only ")", "]" and "." end an
// operand.
inline constexpr std::array<bool, 256> regexpAfterPunctuator = [] {
  std::array<bool, 256> t{};
  for (uint8_t c : std::string_view("!%&(*+,-/:;<=>?[^{}~|")) t[c] = true;
  return t;
}();

// The keywords after which a "/" starts a regular expression: all but the literals "this",
// "null", "true" and "false", which end an operand. No two of them share their first two
// letters and their length, so the pair and the length find the one word a name can be.
struct RegexpKeywordTable {
  // For each pair of first two letters ("aa" to "zz"), a bit for each length (up to 10) of a
  // keyword starting with them: nearly every other name fails this test.
  std::array<uint16_t, 26 * 26> lengths{};
  // Index in words of the pair's shortest keyword (low 8 bits); its others follow by length,
  // and two bits for each length from 2 on (bits 8 + 2 * (length - 2)) give their offset.
  std::array<uint32_t, 26 * 26> index{};
  std::array<std::array<char, 10>, 41> words{};
};

inline constexpr RegexpKeywordTable regexpKeywords = [] {
  constexpr std::string_view list[] = {
      "break",      "case",     "catch",     "class",   "const",     "continue", "debugger",
      "default",    "delete",   "do",        "else",    "enum",      "export",   "extends",
      "finally",    "for",      "function",  "if",      "implements", "import",  "in",
      "instanceof", "interface", "let",      "new",     "package",   "private",  "protected",
      "public",     "return",   "static",    "super",   "switch",    "throw",    "try",
      "typeof",     "var",      "void",      "while",   "with",      "yield"};
  // The words ordered by pair, then length; one pass over them then fills the table (a loop
  // over every pair, length and word would exceed clang's constant-evaluation step limit).
  const auto key = [](std::string_view w) {
    return static_cast<size_t>((w[0] - 'a') * 26 + (w[1] - 'a')) * 16 + w.size();
  };
  std::array<std::string_view, std::size(list)> sorted{};
  for (size_t i = 0; i < sorted.size(); i++) {
    size_t j = i;
    for (; j > 0 && key(sorted[j - 1]) > key(list[i]); j--) sorted[j] = sorted[j - 1];
    sorted[j] = list[i];
  }
  RegexpKeywordTable t{};
  size_t n = 0;
  for (size_t pair = 0; pair < 26 * 26; pair++) {
    t.index[pair] = static_cast<uint32_t>(n);
    for (size_t k = 0; n < sorted.size() && key(sorted[n]) / 16 == pair; k++, n++) {
      const std::string_view w = sorted[n];
      const size_t len = w.size();
      t.lengths[pair] |= static_cast<uint16_t>(1 << len);
      t.index[pair] |= static_cast<uint32_t>(k) << (8 + 2 * (len - 2));
      for (size_t i = 0; i < len; i++) t.words[n][i] = w[i];
    }
  }
  return t;
}();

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
      regexpState_ = regexpAfterIdentifier(data);
      return {TokenType::Identifier, data};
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
      regexpState_ = true;
      return {TokenType::LineTerminator, r_.Shift()};
    }
    case FirstByte::Operator:
      consumeLongPunctuatorToken();
      emptyLine_ = false;
      regexpState_ = true;  // every operator's first byte lets an expression follow
      return {TokenType::Punctuator, r_.Shift()};
    case FirstByte::Single:
      r_.Move(1);
      emptyLine_ = false;
      regexpState_ = regexpAfterPunctuator[c];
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
  if (g & lineGap) {
    emptyLine_ = true;
    regexpState_ = true;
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
    bool regexp = regexpState_, emptyLine = emptyLine_;
    // After a name, regexp is found only when needed, on leaving the loop: from the name at
    // [name, nameEnd) when name is set. Most names are followed by no "/".
    const uint8_t* name = nullptr;
    const uint8_t* nameEnd = nullptr;
    const auto state = [&] { return name ? regexpAfterIdentifier({name, nameEnd}) : regexp; };
    const bool inTemplate = !templateState_.empty();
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
        regexp = emptyLine = true;
        name = nullptr;
      }
      p = q;  // the gap is done with; its flags go with the next token
      // One call of f for each kind of token, so that each inlined copy knows the type.
      const auto emit = [&] [[gnu::always_inline]] (TokenType tt) {
        emptyLine = false;
        const bool more = f(Token{tt, {p, q}}, gap, end - p >= 16);
        gap = 0;
        p = q;
        if (!more) commit(p - start, state(), emptyLine);
        return more;
      };
      const uint8_t c = *q;
      // A one-byte punctuator; a call of f for each, so that each copy knows the byte.
      const auto single = [&] [[gnu::always_inline]] (uint8_t b) {
        q++;
        regexp = regexpAfterPunctuator[b];
        name = nullptr;
        return emit(TokenType::Punctuator);
      };
      switch (c) {
        case '(':
          if (!single('(')) return;
          continue;
        case ')':
          if (!single(')')) return;
          continue;
        case ',':
          if (!single(',')) return;
          continue;
        case ';':
          if (!single(';')) return;
          continue;
        case ':':
          if (!single(':')) return;
          continue;
        case '[':
          if (!single('[')) return;
          continue;
        case ']':
          if (!single(']')) return;
          continue;
        case '?':
          if (!single('?')) return;
          continue;
        case '~':
          if (!single('~')) return;
          continue;
        case '{':
          if (inTemplate) goto slow;  // counted
          if (!single('{')) return;
          continue;
        case '}':
          if (inTemplate) goto slow;  // maybe continuing a template
          if (!single('}')) return;
          continue;
        case '.':
          if (end - q < 2 || (q[1] >= '0' && q[1] <= '9')) goto slow;  // a number
          if (!single('.')) return;
          continue;
        case '!':
        case '%':
        case '&':
        case '*':
        case '+':
        case '=':
        case '>':
        case '^':
        case '|':
          if (end - q < 4) goto slow;
          q = longPunctuatorEnd(q);
          regexp = true;  // every operator's first byte lets an expression follow
          name = nullptr;
          if (!emit(TokenType::Punctuator)) return;
          continue;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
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
          regexp = false;
          name = nullptr;
          if (!emit(TokenType::Numeric)) return;
          continue;
        case '"':
        case '\'':
          // Strings without escapes, the other quote or anything that stops the scan.
          q++;
          for (;;) {
            if (end - q < 16) goto slow;
            if (const unsigned m = AnyOf16<'\n', '\r', 0xE2, 0, '"', '\'', '\\'>(q)) {
              q += __builtin_ctz(m);
              break;
            }
            q += 16;
          }
          if (*q != c) goto slow;
          q++;
          regexp = false;
          name = nullptr;
          if (!emit(TokenType::String)) return;
          continue;
        default:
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
          name = p;
          nameEnd = q;
          if (!emit(TokenType::Identifier)) return;
          continue;
      }
    }
  slow:
    commit(p - start, state(), emptyLine);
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

inline bool Lexer::regexpAfterIdentifier(std::span<const uint8_t> b) {
  const size_t len = b.size();
  if (len < 2 || len > 10) return false;
  const unsigned c0 = b[0] - 'a', c1 = b[1] - 'a';
  if (c0 >= 26 || c1 >= 26) return false;
  const unsigned pair = c0 * 26 + c1;
  const unsigned lengths = regexpKeywords.lengths[pair];
  if (!(lengths >> len & 1)) return false;
  const uint32_t index = regexpKeywords.index[pair];
  const std::array<char, 10>& w =
      regexpKeywords.words[(index & 0xFF) + (index >> (8 + 2 * (len - 2)) & 3)];
  for (size_t i = 2; i < len; i++) {
    if (static_cast<uint8_t>(w[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace dazuzed::parse::js
