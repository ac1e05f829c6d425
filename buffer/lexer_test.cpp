#include "buffer/lexer.h"

#include <gtest/gtest.h>

#include "buffer/reader.h"
#include "testutil/testutil.h"

namespace dazuzed::buffer {
namespace {

using testutil::OneByteReader;
using testutil::StringReader;

TEST(BufferLexer, PeekPastEndAndErr) {
  StringReader r("ab");
  Lexer l = NewLexer(r);
  EXPECT_EQ(l.Peek(0), 'a');
  EXPECT_EQ(l.Peek(1), 'b');
  EXPECT_EQ(l.Peek(2), 0);
  // The reader has reported the end, but unconsumed bytes remain.
  EXPECT_FALSE(l.Err());
  l.Move(2);
  EXPECT_EQ(l.Peek(0), 0);
  EXPECT_EQ(l.Err(), ErrEOF);
}

TEST(BufferLexer, NulIsAnOrdinaryByte) {
  std::string in("a\0b", 3);
  StringReader r(in);
  Lexer l = NewLexer(r);
  l.Move(1);
  EXPECT_EQ(l.Peek(0), 0);
  EXPECT_FALSE(l.Err());
  l.Move(1);
  EXPECT_EQ(l.Peek(0), 'b');
}

TEST(BufferLexer, ReaderErrorIsReportedAtOnce) {
  constexpr static ErrorInfo info{"disk on fire"};
  constinit static const Error errFire{&info};
  struct FailingReader : ByteReader {
    ReadResult Read(std::span<uint8_t> p) override {
      p[0] = 'x';
      return {1, errFire};
    }
  } r;
  Lexer l = NewLexer(r);
  EXPECT_EQ(l.Peek(0), 'x');
  EXPECT_EQ(l.Err(), errFire);  // even though 'x' is still unconsumed
  EXPECT_EQ(l.Peek(1), 0);
}

TEST(BufferLexer, ShiftedViewSurvivesRefill) {
  OneByteReader r("ab cd");
  Lexer l = NewLexerSize(r, 2);
  ASSERT_EQ(l.Peek(1), 'b');
  l.Move(2);
  auto ab = l.Shift();
  ASSERT_EQ(l.Peek(0), ' ');
  l.Move(1);
  l.Skip();
  ASSERT_EQ(l.Peek(1), 'd');
  l.Move(2);
  auto cd = l.Shift();  // refills; "ab" was never freed
  EXPECT_EQ(AsString(ab), "ab");
  EXPECT_EQ(AsString(cd), "cd");
}

TEST(BufferLexer, ShiftAndSkipCounts) {
  StringReader r("abcdef");
  Lexer l = NewLexer(r);
  l.Peek(0);
  l.Move(2);
  EXPECT_EQ(AsString(l.Shift()), "ab");
  EXPECT_EQ(AsString(l.Shift()), "");
  l.Move(3);
  l.Skip();
  EXPECT_EQ(l.ShiftLen(), 5);
  EXPECT_EQ(l.ShiftLen(), 0);
}

TEST(BufferLexer, PosAndRewindSurviveRefill) {
  OneByteReader r("abcdefgh");
  Lexer l = NewLexerSize(r, 2);
  l.Peek(0);
  l.Move(1);
  const ptrdiff_t p = l.Pos();
  for (int i = 1; i < 6; i++) {
    ASSERT_NE(l.Peek(0), 0);
    l.Move(1);
  }
  l.Rewind(p);
  EXPECT_EQ(l.Peek(0), 'b');
  l.Move(3);
  EXPECT_EQ(AsString(l.Lexeme()), "abcd");
}

TEST(BufferLexer, LargeTokenGrowsBuffer) {
  std::string in(10000, 'x');
  for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<char>('a' + i % 26);
  StringReader r(in);
  Lexer l = NewLexerSize(r, 4096);
  ptrdiff_t n = 0;
  while (l.Peek(0) != 0) {
    l.Move(1);
    n++;
    // The refill for index 4096 needed 4097 bytes from the token start, more than half of the
    // buffer: it grows to twice its size plus that.
    if (n == 4097) {
      EXPECT_EQ(l.bufCap(), 2 * 4096 + 4097);
    }
  }
  EXPECT_EQ(AsString(l.Shift()), in);
}

// A long token read in pipe-sized pieces while the bytes before it are still handed out (a
// parser holding a property name while it reads the value): the held prefix stays where it was,
// the token grows in one buffer, and the storage stays linear in the token. Once the token is
// released, the next refill gives the outgrown buffer back.
TEST(BufferLexer, LongTokenAfterHeldBytesGrowsOneBuffer) {
  const size_t n = 8 << 20;
  std::string in = "a{content:";
  in += std::string(n, 'x');
  in += " b";
  StringReader r(in, 65536);
  Lexer l = NewLexerSize(r, 4096);
  l.Move(10);
  auto head = l.Shift();  // held until the end
  ptrdiff_t maxStorage = 0;
  while (l.Peek(0) == 'x') {
    l.Move(1);
    maxStorage = std::max(maxStorage, l.storageCap());
  }
  auto tok = l.Shift();
  ASSERT_EQ(tok.size(), n);
  EXPECT_EQ(AsString(head), "a{content:");
  EXPECT_EQ(tok.front(), 'x');
  EXPECT_EQ(tok.back(), 'x');
  // Capacity, not resident memory: the grown buffer's pages past the data are never touched.
  EXPECT_LE(maxStorage, static_cast<ptrdiff_t>(5 * n + 2 * 65536 + 3 * 4096));
  l.Free(10 + static_cast<ptrdiff_t>(n));
  l.Move(1);
  l.Shift();
  l.Free(1);
  EXPECT_EQ(l.Peek(0), 'b');
  l.Move(1);
  EXPECT_EQ(l.Peek(0), 0);  // a refill: everything before is released
  EXPECT_LT(l.storageCap(), 64 * 1024);
  EXPECT_EQ(AsString(l.Lexeme()), "b");
}

TEST(BufferLexer, InMemoryInputIsLexedInPlace) {
  std::vector<uint8_t> buf = {'a', 'b', 'c'};
  Reader r(buf);
  Lexer l = NewLexer(r);
  EXPECT_EQ(l.Peek(2), 'c');
  EXPECT_EQ(l.Peek(3), 0);
  EXPECT_FALSE(l.Err());
  l.Move(2);
  auto v = l.Shift();
  EXPECT_EQ(v.data(), buf.data());
  v[0] = 'A';  // changes through views reach the caller's array
  EXPECT_EQ(buf[0], 'A');
  l.Move(1);
  EXPECT_EQ(l.Peek(0), 0);
  EXPECT_EQ(l.Err(), ErrEOF);
  EXPECT_EQ(l.poolBlocks(), 0u);
}

TEST(BufferLexer, EmptyInput) {
  StringReader r("");
  Lexer l = NewLexer(r);
  EXPECT_EQ(l.Peek(0), 0);
  EXPECT_EQ(l.Err(), ErrEOF);
  EXPECT_EQ(l.Shift().size(), 0u);
  std::vector<uint8_t> none;
  Reader mr(none);
  Lexer ml = NewLexer(mr);
  EXPECT_EQ(ml.Peek(0), 0);
  EXPECT_EQ(ml.Err(), ErrEOF);
}

TEST(BufferLexer, PeekRune) {
  std::string in = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  StringReader r(in);
  Lexer l = NewLexer(r);
  EXPECT_EQ(l.PeekRune(0).r, 'a');
  EXPECT_EQ(l.PeekRune(1).r, 0xE9);
  EXPECT_EQ(l.PeekRune(1).width, 2);
  EXPECT_EQ(l.PeekRune(3).r, 0x20AC);
  EXPECT_EQ(l.PeekRune(6).r, 0x1F600);
  EXPECT_EQ(l.PeekRune(6).width, 4);
  // A sequence cut off by the end reads the missing bytes as 0.
  std::string cut = "\xE2\x82";
  StringReader r2(cut);
  Lexer l2 = NewLexer(r2);
  EXPECT_EQ(l2.PeekRune(0).width, 3);
}

// Shifts tokens of varying length and releases each after holding it for a while, checking that
// every held view keeps its bytes and that the storage stops growing.
TEST(BufferLexer, ReleasedStorageIsReused) {
  std::string in;
  for (int i = 0; in.size() < 1 << 20; i++) in += std::string(1 + i % 37, static_cast<char>('a' + i % 26)) + ' ';
  StringReader r(in, 1000);
  Lexer l = NewLexerSize(r, 256);
  std::vector<std::pair<std::span<uint8_t>, std::string>> held;
  size_t maxBlocks = 0;
  size_t at = 0;
  while (l.Peek(0) != 0) {
    while (l.Peek(0) != ' ' && l.Peek(0) != 0) l.Move(1);
    l.Move(1);
    auto tok = l.Shift();
    held.emplace_back(tok, std::string(AsString(tok)));
    ASSERT_EQ(held.back().second, in.substr(at, tok.size()));
    at += tok.size();
    if (held.size() == 8) {
      for (auto& [v, want] : held) ASSERT_EQ(AsString(v), want);
      for (auto& h : held) l.Free(static_cast<ptrdiff_t>(h.first.size()));
      held.clear();
    }
    if (at > in.size() / 4) maxBlocks = std::max(maxBlocks, l.poolBlocks());
  }
  EXPECT_EQ(at, in.size());
  EXPECT_LE(l.poolBlocks(), 4u);
  EXPECT_EQ(l.poolBlocks(), maxBlocks);
}

// Positions stay right however the input arrives and however much has been dropped: lines of
// many lengths (past the counting loop's 64-byte steps), tokens cut at every third byte, read
// one byte at a time, in chunks and whole.
TEST(BufferLexer, PositionsAcrossRefills) {
  std::string in;
  for (int i = 0; i < 200; i++) in += std::string(static_cast<size_t>(i * 7 % 150), 'x') + "\n";
  in += "tail";
  auto want = [&](size_t off) {
    dazuzed::Position p{1, 1};
    for (size_t i = 0; i < off; i++) {
      if (in[i] == '\n')
        p = {p.line + 1, 1};
      else
        p.col++;
    }
    return p;
  };
  auto check = [&](ByteReader& r, ptrdiff_t size, const char* what) {
    Lexer l = NewLexerSize(r, size);
    for (size_t off = 0; off < in.size(); off++) {
      if (off % 97 == 0) {
        const dazuzed::Position got = l.Here(), w = want(off);
        ASSERT_EQ(got.line, w.line) << what << " at " << off;
        ASSERT_EQ(got.col, w.col) << what << " at " << off;
      }
      ASSERT_NE(l.Peek(0), 0);
      l.Move(1);
      if (off % 3 == 2) {
        l.Free(l.ShiftLen());
        l.Shift();
      }
    }
  };
  OneByteReader one(in);
  check(one, 16, "one byte a read");
  StringReader chunks(in, 1000);
  check(chunks, 64, "chunks");
  std::string copy = in;
  Reader whole(std::span<uint8_t>(reinterpret_cast<uint8_t*>(copy.data()), copy.size()));
  check(whole, 4096, "in memory");
}

// The lines of a refill come from counts made as bytes were read, less those of the part that
// stays: right also where that part holds line feeds (tokens across lines), where lines are
// longer than the buffer, and where bytes still held park the buffer.
TEST(BufferLexer, PositionsWithTokensAcrossLines) {
  std::string in;
  for (int i = 0; i < 300; i++) {
    in += std::string(static_cast<size_t>(i * 37 % 301), i % 2 ? 'y' : 'x');
    in += i % 5 == 0 ? "\n\n" : "\n";
  }
  in += "end";
  auto want = [&](size_t off) {
    dazuzed::Position p{1, 1};
    for (size_t i = 0; i < off; i++) p = in[i] == '\n' ? dazuzed::Position{p.line + 1, 1} : dazuzed::Position{p.line, p.col + 1};
    return p;
  };
  struct Case {
    const char* what;
    size_t read;       // bytes a read
    ptrdiff_t size;    // first buffer
    size_t tokenLen;   // bytes a token
    size_t holdEvery;  // a token of every this many is held until the end (0: none)
  };
  for (const Case& c : {Case{"short tokens", 333, 64, 3, 0}, Case{"tokens over lines", 500, 64, 90, 0},
                        Case{"long tokens, small reads", 7, 32, 700, 0},
                        Case{"held tokens", 250, 64, 40, 7}}) {
    StringReader r(in, c.read);
    Lexer l = NewLexerSize(r, c.size);
    size_t n = 0;
    ptrdiff_t held = 0;
    for (size_t off = 0; off < in.size(); off++) {
      if (off % 41 == 0) {
        const dazuzed::Position got = l.Here(), w = want(off);
        ASSERT_EQ(got.line, w.line) << c.what << " at " << off;
        ASSERT_EQ(got.col, w.col) << c.what << " at " << off;
      }
      ASSERT_NE(l.Peek(0), 0);
      l.Move(1);
      if (off % c.tokenLen == c.tokenLen - 1) {
        const ptrdiff_t len = l.ShiftLen();
        if (c.holdEvery && ++n % c.holdEvery == 0) {
          held += len;
        } else if (held == 0) {
          l.Free(len);
        }
        l.Shift();
      }
    }
  }
}

}  // namespace
}  // namespace dazuzed::buffer
