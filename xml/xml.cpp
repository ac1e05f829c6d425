#include "xml/xml.h"

#include <vector>

#include "parse/util.h"
#include "parse/xml/lexer.h"
#include "parse/xml/util.h"
#include "xml/buffer.h"

namespace dazuzed::xml {

using parse::xml::TokenType;

namespace {

inline bool isSpaceOrNewline(uint8_t c) { return c == ' ' || c == '\n'; }

inline std::span<const uint8_t> span(const uint8_t* from, const uint8_t* to) {
  return {from, static_cast<size_t>(to - from)};
}

// Writes " name=value" with the value re-quoted. The token's bytes are reused where they already
// read that way, so the common case is a single write.
Error writeAttribute(ByteWriter& w, Token& t, std::vector<uint8_t>& scratch) {
  const std::span<uint8_t> val = t.AttrVal;
  std::span<const uint8_t> esc = val;
  if (val.size() >= 2 && (val[0] == '"' || val[0] == '\'') && val.back() == val[0])
    esc = parse::xml::EscapeAttrVal(scratch, val.subspan(1, val.size() - 2));
  // An unquoted value, or one whose closing quote the input never had, is kept as written:
  // taking its first and last bytes for quotes would lose data.

  uint8_t* const name = t.Text.data();
  uint8_t* const nameEnd = name + t.Text.size();
  const uint8_t* head = name;  // where " name" starts within the token, when it does
  Error err;
  if (name > t.Data.data()) {
    head = name - 1;  // white space: make it the one space
    *(name - 1) = ' ';
  } else if ((err = WriteByte(w, ' '))) {
    return err;
  }
  if (val.data() == nullptr)  // no "=": the name alone
    return Write(w, span(head, nameEnd));
  if (val.data() == nameEnd + 1 && parse::Equal(esc, val))
    return Write(w, span(head, val.data() + val.size()));
  if (*nameEnd == '=') {
    err = Write(w, span(head, nameEnd + 1));
  } else if (!(err = Write(w, span(head, nameEnd)))) {
    err = WriteByte(w, '=');
  }
  if (err) return err;
  return Write(w, esc);
}

}  // namespace

Error Minifier::Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const {
  // True while a text's leading white space would meet white space already written (or start
  // the document), so it can go.
  bool omitSpace = true;
  std::vector<uint8_t> scratch(64);

  parse::xml::Lexer l = parse::xml::NewLexer(r);
  TokenBuffer tb(l);
  for (;;) {
    Token t = tb.Shift();
    if (t.TokenType == TokenType::CDATA) {
      const parse::xml::EscapedCDATA e = parse::xml::EscapeCDATAVal(scratch, t.Text);
      if (e.ok) {
        t.TokenType = TokenType::Text;
        t.Data = e.text;
      }
    }

    Error err;
    switch (t.TokenType) {
      case TokenType::Error: {
        const Error lerr = l.Err();
        if (lerr == ErrEOF) return {};
        return lerr;
      }
      case TokenType::Comment:
        break;
      case TokenType::DOCTYPE:
      case TokenType::StartTagPI:
        err = Write(w, t.Data);
        break;
      case TokenType::CDATA:
        err = Write(w, t.Data);
        // Text after a section that does not end in white space keeps its leading space, or
        // words would run together.
        omitSpace = !t.Text.empty() && parse::IsWhitespace(t.Text.back());
        break;
      case TokenType::StartTag:
        err = Write(w, t.Data);
        if (KeepWhitespace) omitSpace = false;
        break;
      case TokenType::Attribute:
        err = writeAttribute(w, t, scratch);
        break;
      case TokenType::StartTagClose: {
        // An element with nothing but white space inside becomes an empty-element tag.
        bool space = false;
        Token* next = &tb.Peek(0);
        if (next->TokenType == TokenType::Text && parse::IsAllWhitespace(next->Data)) {
          space = true;
          next = &tb.Peek(1);
        }
        if (next->TokenType == TokenType::EndTag) {
          if (space) (void)tb.Shift();
          (void)tb.Shift();
          err = Write(w, "/>");
        } else {
          err = Write(w, t.Text);
        }
        break;
      }
      case TokenType::StartTagCloseVoid:
      case TokenType::StartTagClosePI:
        err = Write(w, t.Text);
        break;
      case TokenType::EndTag:
        if (KeepWhitespace) omitSpace = false;
        if (t.Data.size() > t.Text.size() + 3) {
          // "</name  >" or "</name " at the end of the input: white space before ">" goes.
          t.Data = t.Data.first(t.Text.size() + 3);
          t.Data.back() = '>';
        }
        err = Write(w, t.Data);
        break;
      case TokenType::Text: {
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
            if (next.TokenType == TokenType::Error) {
              drop = true;
            } else if (next.TokenType == TokenType::CDATA || next.TokenType == TokenType::Text) {
              const std::span<uint8_t> content =
                  next.TokenType == TokenType::CDATA ? next.Text : next.Data;
              drop = !content.empty() && parse::IsWhitespace(content[0]);
            } else if (next.TokenType == TokenType::StartTag ||
                       next.TokenType == TokenType::EndTag) {
              drop = !KeepWhitespace;
            } else {
              continue;
            }
            break;
          }
          if (drop) text = text.first(text.size() - 1);
          omitSpace = !drop;
        }
        err = Write(w, text);
        break;
      }
    }
    if (err) return err;
  }
}

}  // namespace dazuzed::xml
