// The CSS lexer over arbitrary bytes: it always ends, never yields an empty token, its token texts
// concatenate to the input, and lexing in place, streaming in small chunks, and lexing with the
// general rules alone (no fast path) all agree.

#include <vector>

#include "buffer/reader.h"
#include "fuzz/fuzz.h"
#include "parse/css/lexer.h"

namespace dazuzed::fuzz {

int FuzzCSSLexer(const uint8_t* data, size_t size) {
  using parse::css::TokenType;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  parse::css::Lexer inPlace = parse::css::NewLexer(rd);
  ChunkReader cr({data, size}, 1 + size % 7);
  parse::css::Lexer streaming = parse::css::NewLexer(cr);
  buffer::Reader rd2(mem);
  parse::css::Lexer general = parse::css::NewLexer(rd2);
  parse::css::UseGeneralRulesOnly(general);

  size_t pos = 0;
  for (;;) {
    const parse::css::Token a = inPlace.Next();
    const parse::css::Token b = streaming.Next();
    const parse::css::Token g = general.Next();
    FUZZ_CHECK(a.TokenType == g.TokenType);
    FUZZ_CHECK(a.Data.data() == g.Data.data() && a.Data.size() == g.Data.size());
    FUZZ_CHECK(a.TokenType == b.TokenType);
    FUZZ_CHECK(a.Data.size() == b.Data.size());
    if (a.TokenType == TokenType::Error) break;
    FUZZ_CHECK(!a.Data.empty());
    FUZZ_CHECK(a.Data.data() == mem.data() + pos);  // in place, contiguous
    FUZZ_CHECK(pos + b.Data.size() <= size);
    FUZZ_CHECK(std::memcmp(b.Data.data(), data + pos, b.Data.size()) == 0);
    pos += a.Data.size();
    streaming.Free(static_cast<ptrdiff_t>(b.Data.size()));
  }
  FUZZ_CHECK(pos == size);
  FUZZ_CHECK(inPlace.Err() == ErrEOF);
  FUZZ_CHECK(streaming.Err() == ErrEOF);
  return 0;
}

}  // namespace dazuzed::fuzz
