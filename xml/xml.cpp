#include "xml/xml.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "parse/simd.h"
#include "parse/util.h"
#include "parse/xml/lexer.h"
#include "parse/xml/util.h"
#include "xml/buffer.h"

namespace dazuzed::xml {

using parse::xml::TokenType;

namespace {

inline bool isSpaceOrNewline(uint8_t c) { return c == ' ' || c == '\n'; }

// Whether b holds a double quote or an ampersand. A value without them is left as it is by
// EscapeAttrVal and quoted with double quotes: with no double quote (nor an entity of one,
// which needs "&") single quotes cannot be the fewer, and nothing is escaped.
inline bool hasDoubleQuoteOrAmp(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16)
    if (parse::AnyOf16<'"', '&'>(b.data() + i)) return true;
  const parse::SmallBytes s(b.data() + i, n - i);
  return s.Bits(parse::EqualAny<'"', '&'>(s.v)) != 0;
#else
  for (; i < n; i++)
    if (b[i] == '"' || b[i] == '&') return true;
  return false;
#endif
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

// How many tokens, and bytes of them, after a start tag's ">" are looked at for its end tag.
// They are short where the minifier has the lexer drop white space and comments as they stream
// past.
constexpr size_t maxEmptyLookahead = 1024, maxEmptyLookaheadBytes = 65536;

// Whether t, right inside an element, leaves it empty: white space (which goes before an end
// tag, and which an empty-element tag makes go in any case), a comment, or a section of white
// space only.
inline bool writesNothingInside(const Token& t) {
  switch (t.TokenType) {
    case TokenType::Text:
      return parse::IsAllWhitespace(t.Data);
    case TokenType::Comment:
      return true;
    case TokenType::CDATA:
      return parse::IsAllWhitespace(t.Text);
    default:
      return false;
  }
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
  l.DropComments();  // every comment goes
  if (!keep) l.DropWhitespaceRuns();
  TokenBuffer tb(l);
  for (;;) {
    Token& t = tb.Shift();  // valid until the next Peek
    switch (t.TokenType) {
      case TokenType::Error: {
        // What came before the end (or the NUL) is written either way.
        const Error lerr = l.Err();
        if (Error err = w.Flush()) return err;
        if (lerr == ErrEOF) return {};
        return lerr.At(l.Here());
      }
      case TokenType::Comment:
        break;
      case TokenType::DOCTYPE:
        w.Write(t.Data);
        break;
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
        // The close is ">", after white space when the token is longer (t is not valid after
        // Peek).
        const bool spaceBefore = t.Data.size() > 1;
        // An element with nothing inside that is written (white space, comments, sections of
        // white space) becomes an empty-element tag. A bounded look-ahead: past it, the
        // element is written as it is.
        size_t n = 0, held = 0;
        const Token* next = &tb.Peek(0);
        while (writesNothingInside(*next) && n < maxEmptyLookahead &&
               (held += next->Data.size()) <= maxEmptyLookaheadBytes)
          next = &tb.Peek(++n);
        // A start tag without a name stays one: "<" and "/>" would read as the end tag "</>".
        if (next->TokenType == TokenType::EndTag && w.LastByte() != '<') {
          for (size_t k = 0; k <= n; k++) (void)tb.Shift();
          w.Write("/>");
        } else {
          // "<e /\t>" has the attribute "/": written as "<e />" it would read as an empty
          // element. A name or unquoted value can only end in "/" or "?" where white space
          // came after it, so only then is there anything to look at. ("<e //>" and "<e ?/>"
          // read back as they were.)
          if (spaceBefore) [[unlikely]]
            if (const uint8_t b = w.LastByte(); b == '/' || b == '?') w.WriteByte(' ');
          w.WriteByte('>');
        }
        break;
      }
      case TokenType::StartTagCloseVoid:
      case TokenType::StartTagClosePI:
        // "< />" is not "</>", "< ?>" not "<?>"; only a start tag without a name ends in "<",
        // and only white space can have stood between them.
        if (t.Data.size() > 2 && w.LastByte() == '<') [[unlikely]]
          w.WriteByte(' ');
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
        std::span<uint8_t> text = parse::ReplaceMultipleWhitespace(t.Data);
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
            // Tags first: they are what follows a text nearly always.
            if (next.TokenType == TokenType::StartTag || next.TokenType == TokenType::EndTag) {
              drop = !keep;
            } else if (next.TokenType == TokenType::Error) {
              drop = true;
            } else if (next.TokenType == TokenType::Text) {
              drop = !next.Data.empty() && parse::IsWhitespace(next.Data[0]);
            } else if (next.TokenType == TokenType::CDATA && !next.Text.empty()) {
              drop = parse::IsWhitespace(next.Text[0]);
            } else {
              continue;  // an empty section is written as nothing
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
