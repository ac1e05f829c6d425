// The XML lexer over arbitrary bytes: it always ends, never yields an empty token before the
// end, lexes in place contiguously, changes no byte but tabs and line breaks inside quoted
// attribute values (to spaces), keeps Text and AttrVal inside the token's data, and lexing in
// place and streaming in small chunks agree.

#include <vector>

#include "buffer/reader.h"
#include "fuzz/fuzz.h"
#include "parse/xml/lexer.h"

namespace dazuzed::fuzz {

namespace {

bool within(std::span<const uint8_t> inner, std::span<const uint8_t> outer) {
  return inner.data() == nullptr ||
         (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

}  // namespace

int FuzzXMLLexer(const uint8_t* data, size_t size) {
  using parse::xml::TokenType;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  parse::xml::Lexer inPlace = parse::xml::NewLexer(rd);
  ChunkReader cr({data, size}, 1 + size % 7);
  parse::xml::Lexer streaming = parse::xml::NewLexer(cr);

  size_t pos = 0;
  for (;;) {
    const parse::xml::Lexed a = inPlace.Next();
    const parse::xml::Lexed b = streaming.Next();
    FUZZ_CHECK(a.tt == b.tt);
    FUZZ_CHECK(a.data.size() == b.data.size());
    if (a.tt == TokenType::Error) {
      FUZZ_CHECK(a.data.empty());
      FUZZ_CHECK(inPlace.Err() == streaming.Err());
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
      FUZZ_CHECK(was == is || (is == ' ' && (was == '\t' || was == '\n' || was == '\r')));
    }
    pos += a.data.size();
    streaming.Free(static_cast<ptrdiff_t>(b.data.size()));
  }
  // Only white space inside a tag that the input ends in (or a NUL stops) is in no token.
  for (size_t i = pos; i < size && data[i] != 0; i++)
    FUZZ_CHECK(data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r');
  return 0;
}

}  // namespace dazuzed::fuzz
