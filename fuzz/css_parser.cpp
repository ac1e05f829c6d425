// The CSS parser over arbitrary bytes, as a style sheet and as an inline declaration list: it
// always ends (at most a few items per input byte), and parsing in place and streaming in small
// chunks give the same items, tokens and values.

#include <vector>

#include "buffer/reader.h"
#include "fuzz/fuzz.h"
#include "parse/css/parser.h"

namespace dazuzed::fuzz {

namespace {

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void parseBoth(const uint8_t* data, size_t size, bool isInline) {
  using parse::css::GrammarType;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  parse::css::Parser inPlace(rd, isInline);
  ChunkReader cr({data, size}, 1 + size % 5);
  parse::css::Parser streaming(cr, isInline);

  const size_t maxItems = 4 * size + 16;
  for (size_t i = 0;; i++) {
    FUZZ_CHECK(i < maxItems);
    const parse::css::Item a = inPlace.Next();
    const parse::css::Item b = streaming.Next();
    FUZZ_CHECK(a.GrammarType == b.GrammarType);
    FUZZ_CHECK(a.TokenType == b.TokenType);
    FUZZ_CHECK(sameBytes(a.Data, b.Data));
    const auto va = inPlace.Values(), vb = streaming.Values();
    FUZZ_CHECK(va.size() == vb.size());
    for (size_t k = 0; k < va.size(); k++) {
      FUZZ_CHECK(va[k].TokenType == vb[k].TokenType);
      FUZZ_CHECK(sameBytes(va[k].Data, vb[k].Data));
    }
    if (a.GrammarType == GrammarType::Error) {
      const Error ea = inPlace.Err(), eb = streaming.Err();
      FUZZ_CHECK(ea == eb);
      FUZZ_CHECK(static_cast<bool>(ea));
      if (ea == ErrEOF) break;
    }
  }
  FUZZ_CHECK(inPlace.Next().GrammarType == GrammarType::Error);
}

}  // namespace

int FuzzCSSParser(const uint8_t* data, size_t size) {
  parseBoth(data, size, false);
  parseBoth(data, size, true);
  return 0;
}

}  // namespace dazuzed::fuzz
