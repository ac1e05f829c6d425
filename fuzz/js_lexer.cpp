// The JavaScript lexer over arbitrary bytes: it always ends, never yields an empty token, its
// token texts concatenate to the input, lexing in place and streaming in small chunks agree, and
// Each's fast path gives the tokens and types the general rules give, also when it drops
// comments.

#include <cstring>
#include <utility>
#include <vector>

#include "buffer/reader.h"
#include "fuzz/fuzz.h"
#include "parse/js/lexer.h"

namespace dazuzed::fuzz {

int FuzzJSLexer(const uint8_t* data, size_t size) {
  using parse::js::TokenType;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  parse::js::Lexer inPlace = parse::js::NewLexer(rd);
  ChunkReader cr({data, size}, 1 + size % 7);
  parse::js::Lexer streaming = parse::js::NewLexer(cr);

  size_t pos = 0;
  for (;;) {
    const parse::js::Token a = inPlace.Next();
    const parse::js::Token b = streaming.Next();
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

  // Each, streamed, with its fast path and with the general rules alone: every token follows
  // the ASCII gap before it (whose classes the gap flags give), only a gap is left after the
  // last one, and both give the same tokens of the same types.
  std::vector<std::pair<TokenType, size_t>> tokens[2];
  std::vector<bool> kept[2];
  for (const bool general : {false, true}) {
    ChunkReader cr2({data, size}, 1 + size % 5);
    parse::js::Lexer each = parse::js::NewLexer(cr2);
    if (general) parse::js::UseGeneralRulesOnly(each);
    pos = 0;
    each.Each([&](parse::js::Token t, unsigned gap, bool) {
      unsigned want = 0;
      while (pos < size && parse::js::gapTable[data[pos]]) want |= parse::js::gapTable[data[pos++]];
      FUZZ_CHECK((gap & (parse::js::spaceGap | parse::js::lineGap)) == want);
      FUZZ_CHECK(!t.Data.empty() && pos + t.Data.size() <= size);
      FUZZ_CHECK(std::memcmp(t.Data.data(), data + pos, t.Data.size()) == 0);
      tokens[general].push_back({t.TokenType, pos});
      kept[general].push_back((gap & parse::js::keptLineGap) != 0);
      pos += t.Data.size();
      return true;
    });
    while (pos < size && parse::js::gapTable[data[pos]]) pos++;
    FUZZ_CHECK(pos == size);
    FUZZ_CHECK(each.Err() == ErrEOF);
  }
  FUZZ_CHECK(tokens[0] == tokens[1]);
  FUZZ_CHECK(kept[0] == kept[1]);

  // Dropping comments: in place and streamed, fast and general, the same tokens as above but
  // for the comments other than "/*!" ones, with the same gaps each way.
  std::vector<std::pair<TokenType, size_t>> want;
  for (const auto& t : tokens[0]) {
    const bool important = t.second + 2 < size && data[t.second] == '/' &&
                           data[t.second + 1] == '*' && data[t.second + 2] == '!';
    if (t.first != TokenType::Comment || important) want.push_back(t);
  }
  std::vector<std::pair<unsigned, size_t>> gaps[3];
  for (int way = 0; way < 3; way++) {
    buffer::Reader rd2(mem);
    ChunkReader cr3({data, size}, 1 + size % 3);
    parse::js::Lexer each = way == 0 ? parse::js::NewLexer(rd2) : parse::js::NewLexer(cr3);
    each.DropComments();
    if (way == 2) parse::js::UseGeneralRulesOnly(each);
    std::vector<std::pair<TokenType, size_t>> got;
    each.Each([&](parse::js::Token t, unsigned gap, bool) {
      FUZZ_CHECK(got.size() < want.size());
      const size_t at = want[got.size()].second;
      FUZZ_CHECK(t.Data.size() <= size - at);
      FUZZ_CHECK(std::memcmp(t.Data.data(), data + at, t.Data.size()) == 0);
      got.push_back({t.TokenType, at});
      gaps[way].push_back({gap, at});
      return true;
    });
    FUZZ_CHECK(got == want);
    FUZZ_CHECK(each.Err() == ErrEOF);
  }
  FUZZ_CHECK(gaps[0] == gaps[1] && gaps[1] == gaps[2]);
  return 0;
}

}  // namespace dazuzed::fuzz
