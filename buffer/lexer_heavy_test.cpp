// Memory bounds of the shifting lexer over long streams. Run outside the sanitizers, whose
// shadow memory would swamp the figures.
#include <gtest/gtest.h>

#include <cstring>

#include "buffer/lexer.h"
#include "testutil/streams.h"

namespace dazuzed::buffer {
namespace {

TEST(BufferLexerHeavy, OneGiBOfShortTokensInBoundedMemory) {
  const uint64_t total = uint64_t{1} << 30;
  const std::string pattern = "ab cde f ghij klmno pq ";
  // Short space-separated tokens, in reads of up to 8000 bytes.
  testutil::RepeatReader r(pattern, total, "", "", 8000);
  Lexer l = NewLexer(r);
  uint64_t seen = 0, tokens = 0;
  for (;;) {
    uint8_t c = l.Peek(0);
    if (c == 0) break;
    while (c != ' ' && c != 0) {
      l.Move(1);
      c = l.Peek(0);
    }
    if (c == ' ') l.Move(1);
    auto tok = l.Shift();
    ASSERT_EQ(tok[0], static_cast<uint8_t>(pattern[seen % pattern.size()]));
    seen += tok.size();
    tokens++;
    l.Free(l.ShiftLen());  // released at once, as a minifier that writes each token does
  }
  EXPECT_EQ(l.Err(), ErrEOF);
  EXPECT_EQ(seen, total);
  const long peak = testutil::PeakRSSKiB();
  std::printf("tokens %llu, peak RSS %ld KiB, pool blocks %zu\n",
              static_cast<unsigned long long>(tokens), peak, l.poolBlocks());
  EXPECT_LT(peak, 16 * 1024);
}

TEST(BufferLexerHeavy, HundredMiBTokenArrivesWholeAndInOrder) {
  const uint64_t total = 100ull << 20;
  const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789";  // no space: one token
  // Short space-separated tokens, in reads of up to 8000 bytes.
  testutil::RepeatReader r(pattern, total, "", "", 8000);
  Lexer l = NewLexer(r);
  while (l.Peek(0) != 0) l.Move(1);
  auto tok = l.Shift();
  ASSERT_EQ(tok.size(), total);
  for (uint64_t i = 0; i < total; i++)
    ASSERT_EQ(tok[i], static_cast<uint8_t>(pattern[i % pattern.size()])) << i;
  EXPECT_EQ(l.Err(), ErrEOF);
}

}  // namespace
}  // namespace dazuzed::buffer
