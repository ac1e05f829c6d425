// Memory bounds of the shifting lexer over long streams. Run outside the sanitizers, whose
// shadow memory would swamp the figures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "buffer/lexer.h"

namespace dazuzed::buffer {
namespace {

long peakRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Generates total bytes of a repeating pattern of short space-separated tokens, in reads of
// varying size, without holding the stream in memory.
class PatternReader : public ByteReader {
 public:
  PatternReader(uint64_t total, std::string_view pattern) : total_(total), size_(pattern.size()) {
    while (tiled_.size() < maxRead + size_) tiled_ += pattern;
  }
  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    if (pos_ >= total_) return {0, ErrEOF};
    size_t n = std::min<uint64_t>({p.size(), total_ - pos_, 1000 + pos_ % (maxRead - 1000)});
    std::memcpy(p.data(), tiled_.data() + pos_ % size_, n);
    pos_ += n;
    return {n, {}};
  }

 private:
  static constexpr size_t maxRead = 8000;
  uint64_t total_;
  size_t size_;
  std::string tiled_;  // the pattern repeated, so any read is one copy
  uint64_t pos_ = 0;
};

TEST(BufferLexerHeavy, OneGiBOfShortTokensInBoundedMemory) {
  const uint64_t total = uint64_t{1} << 30;
  const std::string pattern = "ab cde f ghij klmno pq ";
  PatternReader r(total, pattern);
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
  const long peak = peakRSSKiB();
  std::printf("tokens %llu, peak RSS %ld KiB, pool blocks %zu\n",
              static_cast<unsigned long long>(tokens), peak, l.poolBlocks());
  EXPECT_LT(peak, 16 * 1024);
}

TEST(BufferLexerHeavy, HundredMiBTokenArrivesWholeAndInOrder) {
  const uint64_t total = 100ull << 20;
  const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789";  // no space: one token
  PatternReader r(total, pattern);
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
