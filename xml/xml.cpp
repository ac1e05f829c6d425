#include "xml/xml.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "parse/util.h"
#include "parse/xml/lexer.h"
#include "parse/xml/scan.h"
#include "parse/xml/util.h"
#include "xml/buffer.h"

namespace dazuzed::xml {

using parse::xml::TokenType;

namespace {

#ifdef __SSE2__
using parse::xml::detail::SmallBytes;
#endif

inline bool isSpaceOrNewline(uint8_t c) { return c == ' ' || c == '\n'; }

#ifdef __SSE2__
inline __m128i whitespaceMask(__m128i v) {
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), ff = _mm_set1_epi8('\f'),
                cr = _mm_set1_epi8('\r'), sp = _mm_set1_epi8(' ');
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, ff), _mm_cmpeq_epi8(v, cr)),
                                   _mm_cmpeq_epi8(v, sp)));
}
#endif

// Whether b holds a double quote or an ampersand. A value without them is left as it is by
// EscapeAttrVal and quoted with double quotes: with no double quote (nor an entity of one,
// which needs "&") single quotes cannot be the fewer, and nothing is escaped.
inline bool hasDoubleQuoteOrAmp(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  const auto hits = [](__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  };
  for (; i + 16 <= n; i += 16)
    if (_mm_movemask_epi8(hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i))))) return true;
  const SmallBytes s(b.data() + i, n - i);
  return s.Bits(hits(s.v)) != 0;
#else
  for (; i < n; i++)
    if (b[i] == '"' || b[i] == '&') return true;
  return false;
#endif
}

// The length of the prefix of b that ReplaceMultipleWhitespace would leave as it is: up to the
// first white space that is not a single space.
inline size_t plainPrefix(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  // White space is a byte up to ' ': where no such byte but single spaces occurs (the common
  // case), the exact test is skipped.
  const __m128i sp = _mm_set1_epi8(' ');
  const auto upToSpace = [sp](__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, sp), v); };
  for (; i + 17 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i + 1));
    const __m128i isSpace = _mm_cmpeq_epi8(v, sp);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(isSpace, upToSpace(v)),
                                       _mm_and_si128(isSpace, upToSpace(next)))) == 0)
      continue;
    // Other white space than a space, or a space with white space after it.
    const __m128i stop =
        _mm_or_si128(_mm_andnot_si128(isSpace, whitespaceMask(v)), _mm_and_si128(isSpace, whitespaceMask(next)));
    if (const int mask = _mm_movemask_epi8(stop)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  // The rest, at most 16 bytes; its last byte is followed by the end.
  const SmallBytes s(b.data() + i, n - i);
  const unsigned space = s.Bits(_mm_cmpeq_epi8(s.v, sp));
  unsigned ws = s.Bits(upToSpace(s.v));
  if (ws == space && (space & space >> 1) == 0) return n;
  ws = s.Bits(whitespaceMask(s.v));
  if (const unsigned stop = (ws & ~space) | (space & ws >> 1)) return i + static_cast<size_t>(__builtin_ctz(stop));
  return n;
#else
  for (; i < n; i++) {
    const uint8_t c = b[i];
    if (!parse::IsWhitespace(c)) continue;
    if (c != ' ' || (i + 1 < n && parse::IsWhitespace(b[i + 1]))) return i;
  }
  return n;
#endif
}

// ReplaceMultipleWhitespace, after a read-only scan over the prefix that it would leave as it
// is: most texts are words with single spaces, and most of the rest start with their first run.
inline std::span<uint8_t> collapseWhitespace(std::span<uint8_t> b) {
  // Indentation between tags, all white space, becomes its one byte without the general pass.
  if (!b.empty() && parse::IsWhitespace(b[0])) {
    int newline = -1;  // whether the text is all white space with a newline (1) or without (0)
#ifdef __SSE2__
    if (b.size() <= 16) {
      const SmallBytes s(b.data(), b.size());
      // Mostly a line feed and spaces.
      const __m128i lf = _mm_cmpeq_epi8(s.v, _mm_set1_epi8('\n'));
      if (s.Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(s.v, _mm_set1_epi8(' ')))) == s.all) {
        newline = s.Bits(lf) != 0;
      } else if (s.Bits(whitespaceMask(s.v)) == s.all) {
        newline = s.Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(s.v, _mm_set1_epi8('\r')))) != 0;
      }
    } else
#endif
    {
      bool nl = false;
      size_t k = 0;
      for (; k < b.size() && parse::IsWhitespace(b[k]); k++)
        if (parse::IsNewline(b[k])) nl = true;
      if (k == b.size()) newline = nl;
    }
    if (newline >= 0) {
      b[0] = newline ? '\n' : ' ';
      return b.first(1);
    }
  }
  const size_t i = plainPrefix(b);
  if (i == b.size()) return b;
  return b.first(i + parse::ReplaceMultipleWhitespace(b.subspan(i)).size());
}

// parse::IsAllWhitespace, inline: it runs on the text after every start tag.
inline bool allWhitespace(std::span<const uint8_t> b) {
  for (const uint8_t c : b)
    if (!parse::IsWhitespace(c)) return false;
  return true;
}

inline std::span<const uint8_t> span(const uint8_t* from, const uint8_t* to) {
  return {from, static_cast<size_t>(to - from)};
}

// Writes " name=value" with the value re-quoted. The token's bytes are reused where they already
// read that way, so the common case is a single write.
void writeAttribute(ChunkWriter& w, Token& t, std::vector<uint8_t>& scratch) {
  const std::span<uint8_t> val = t.AttrVal;
  std::span<const uint8_t> esc = val;
  bool same = true;  // esc reads as val
  if (val.size() >= 2 && (val[0] == '"' || val[0] == '\'') && val.back() == val[0]) {
    const std::span<uint8_t> inner = val.subspan(1, val.size() - 2);
    if (!hasDoubleQuoteOrAmp(inner)) {
      // What EscapeAttrVal would write, written over the token's own bytes.
      val[0] = val.back() = '"';
    } else {
      esc = parse::xml::EscapeAttrVal(scratch, inner);
      same = parse::Equal(esc, val);
    }
  }
  // An unquoted value, or one whose closing quote the input never had, is kept as written:
  // taking its first and last bytes for quotes would lose data.

  uint8_t* const name = t.Text.data();
  uint8_t* const nameEnd = name + t.Text.size();
  const uint8_t* head = name;  // where " name" starts within the token, when it does
  if (name > t.Data.data()) {
    head = name - 1;  // white space: make it the one space
    *(name - 1) = ' ';
  } else {
    w.WriteByte(' ');
  }
  if (val.data() == nullptr) {  // no "=": the name alone
    w.Write(span(head, nameEnd));
    return;
  }
  if (val.data() == nameEnd + 1 && same) {
    w.Write(span(head, val.data() + val.size()));
    return;
  }
  if (*nameEnd == '=') {
    w.Write(span(head, nameEnd + 1));
  } else {
    w.Write(span(head, nameEnd));
    w.WriteByte('=');
  }
  w.Write(esc);
}

}  // namespace

Error Minifier::Minify(const M&, ByteWriter& bw, ByteReader& r, const Params*) const {
  // True while a text's leading white space would meet white space already written (or start
  // the document), so it can go.
  bool omitSpace = true;
  const bool keep = KeepWhitespace;  // a local: writes through token bytes could alias the field
  std::vector<uint8_t> scratch(64);

  ChunkWriter w(bw);
  ReadAhead in(r);
  parse::xml::Lexer l = parse::xml::NewLexer(in);
  TokenBuffer tb(l);
  for (;;) {
    Token& t = tb.Shift();  // valid until the next Peek
    switch (t.TokenType) {
      case TokenType::Error: {
        // What came before the end (or the NUL) is written either way.
        const Error lerr = l.Err();
        if (Error err = w.Flush()) return err;
        if (lerr == ErrEOF) return {};
        return lerr;
      }
      case TokenType::Comment:
        break;
      case TokenType::DOCTYPE:
      case TokenType::StartTagPI:
        w.Write(t.Data);
        break;
      case TokenType::CDATA:
        if (const parse::xml::EscapedCDATA e = parse::xml::EscapeCDATAVal(scratch, t.Text); e.ok) {
          // Shorter as text: handled as the text it escapes to.
          t.TokenType = TokenType::Text;
          t.Data = e.text;
          goto asText;
        }
        w.Write(t.Data);
        // Text after a section that does not end in white space keeps its leading space, or
        // words would run together.
        omitSpace = !t.Text.empty() && parse::IsWhitespace(t.Text.back());
        break;
      case TokenType::StartTag:
        w.Write(t.Data);
        if (keep) omitSpace = false;
        break;
      case TokenType::Attribute:
        writeAttribute(w, t, scratch);
        break;
      case TokenType::StartTagClose: {
        // An element with nothing but white space inside becomes an empty-element tag.
        const std::span<const uint8_t> close = t.Text;
        bool space = false;
        Token* next = &tb.Peek(0);
        if (next->TokenType == TokenType::Text && allWhitespace(next->Data)) {
          space = true;
          next = &tb.Peek(1);
        }
        if (next->TokenType == TokenType::EndTag) {
          if (space) (void)tb.Shift();
          (void)tb.Shift();
          w.Write("/>");
        } else {
          w.Write(close);
        }
        break;
      }
      case TokenType::StartTagCloseVoid:
      case TokenType::StartTagClosePI:
        w.Write(t.Text);
        break;
      case TokenType::EndTag:
        if (keep) omitSpace = false;
        if (t.Data.size() > t.Text.size() + 3) {
          // "</name  >" or "</name " at the end of the input: white space before ">" goes.
          t.Data = t.Data.first(t.Text.size() + 3);
          t.Data.back() = '>';
        }
        w.Write(t.Data);
        break;
      case TokenType::Text:
      asText: {
        std::span<uint8_t> text = collapseWhitespace(t.Data);
        if (omitSpace && !text.empty() && isSpaceOrNewline(text[0])) text = text.subspan(1);
        if (text.empty()) {
          omitSpace = true;
          break;
        }
        if (!isSpaceOrNewline(text.back())) {
          omitSpace = false;
        } else {
          // Trailing white space stays only where what follows would not already separate:
          // look past comments, processing instructions and the like to the next text or tag.
          bool drop = false;
          for (size_t i = 0;; i++) {
            const Token& next = tb.Peek(i);
            if (next.TokenType == TokenType::Error) {
              drop = true;
            } else if (next.TokenType == TokenType::CDATA || next.TokenType == TokenType::Text) {
              const std::span<uint8_t> content =
                  next.TokenType == TokenType::CDATA ? next.Text : next.Data;
              drop = !content.empty() && parse::IsWhitespace(content[0]);
            } else if (next.TokenType == TokenType::StartTag ||
                       next.TokenType == TokenType::EndTag) {
              drop = !keep;
            } else {
              continue;
            }
            break;
          }
          if (drop) text = text.first(text.size() - 1);
          omitSpace = !drop;
        }
        if (!text.empty()) w.Write(text);  // indentation before a tag usually goes whole
        break;
      }
    }
    if (w.Failed()) return w.Err();
  }
}

}  // namespace dazuzed::xml
