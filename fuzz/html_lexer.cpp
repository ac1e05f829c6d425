// The HTML lexer over arbitrary bytes: it always ends, never yields an empty token before the
// end, lexes in place contiguously, changes no byte but letters of names (to lower case), keeps
// Text and AttrVal inside the token's data, and lexing in place and streaming in small chunks
// agree. EscapeAttrVal of every attribute value gives a value that reads back whole.

#include <vector>

#include "buffer/reader.h"
#include "fuzz/fuzz.h"
#include "parse/html/lexer.h"

namespace dazuzed::fuzz {

namespace {

bool within(std::span<const uint8_t> inner, std::span<const uint8_t> outer) {
  return inner.data() == nullptr ||
         (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

bool isTagSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// What EscapeAttrVal gives must be read back by an HTML parser as one value: unquoted without
// the bytes that end or break an unquoted value, or quoted without its quote inside.
void checkEscaped(std::vector<uint8_t>& buf, std::span<const uint8_t> orig, std::span<const uint8_t> b) {
  const std::span<const uint8_t> v = parse::html::EscapeAttrVal(buf, orig, b);
  FUZZ_CHECK(!v.empty());
  const uint8_t q = v[0];
  if (q == '"' || q == '\'') {
    FUZZ_CHECK(v.size() >= 2 && v.back() == q);
    for (size_t i = 1; i + 1 < v.size(); i++) FUZZ_CHECK(v[i] != q);
  } else {
    for (uint8_t c : v) FUZZ_CHECK(!isTagSpace(c) && c != '>' && c != '"' && c != '\'' && c != '=' && c != '<' && c != '`');
  }
}

}  // namespace

int FuzzHTMLLexer(const uint8_t* data, size_t size) {
  using parse::html::TokenType;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  parse::html::Lexer inPlace = parse::html::NewLexer(rd);
  ChunkReader cr({data, size}, 1 + size % 7);
  parse::html::Lexer streaming = parse::html::NewLexer(cr);
  std::vector<uint8_t> buf;

  size_t pos = 0;
  for (;;) {
    const parse::html::Lexed a = inPlace.Next();
    const parse::html::Lexed b = streaming.Next();
    FUZZ_CHECK(a.tt == b.tt);
    FUZZ_CHECK(a.data.size() == b.data.size());
    if (a.tt == TokenType::Error) {
      FUZZ_CHECK(a.data.empty());
      FUZZ_CHECK(inPlace.Err() == streaming.Err());
      FUZZ_CHECK(inPlace.Err() == ErrEOF || inPlace.Err() == parse::html::ErrBadNull);
      break;
    }
    FUZZ_CHECK(!a.data.empty());
    FUZZ_CHECK(a.data.data() == mem.data() + pos);  // in place, contiguous
    FUZZ_CHECK(std::memcmp(a.data.data(), b.data.data(), a.data.size()) == 0);
    FUZZ_CHECK(within(inPlace.Text(), a.data) && within(inPlace.AttrVal(), a.data));
    FUZZ_CHECK(inPlace.Text().size() == streaming.Text().size());
    FUZZ_CHECK(inPlace.AttrVal().size() == streaming.AttrVal().size());
    for (size_t i = 0; i < a.data.size(); i++) {
      const uint8_t was = data[pos + i], is = a.data[i];
      FUZZ_CHECK(was == is || (was >= 'A' && was <= 'Z' && is == was + 32));
    }
    if (a.tt == TokenType::Attribute) {
      const std::span<const uint8_t> v = inPlace.AttrVal();
      std::span<const uint8_t> unquoted = v;
      if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) unquoted = v.subspan(1, v.size() - 2);
      checkEscaped(buf, v, unquoted);
    }
    pos += a.data.size();
    streaming.Free(static_cast<ptrdiff_t>(b.data.size()));
  }
  // Only white space inside a tag that the input ends in (or a NUL stops) is in no token.
  for (size_t i = pos; i < size && data[i] != 0; i++) FUZZ_CHECK(isTagSpace(data[i]));
  return 0;
}

}  // namespace dazuzed::fuzz
