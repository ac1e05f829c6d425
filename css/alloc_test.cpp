// Allocation counts of the CSS lexer, parser and minifier: operator new is counted process-wide,
// so this is its own executable (a heavy test, left out of the sanitizer run, whose allocator
// replaces ours). The lexer must not allocate per token and the parser only when its lists grow,
// so the counts must not grow with the input; the minifier adds nothing to a short call.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "css/css.h"
#include "parse/css/lexer.h"
#include "parse/css/parser.h"
#include "testutil/testutil.h"

namespace {
std::atomic<long> allocations{0};
}

// g++ cannot see that these replacements pair malloc with free and warns at -O2 with the
// sanitizers on.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace dazuzed::parse::css {
namespace {

std::string sheet(int copies) {
  const std::string block =
      "/* c */\n.a > b:hover, #x .y[data-z=\"w\"] {\n  margin: 0 auto -1.5px;\n"
      "  background: url(img/a.png) no-repeat, url( 'b.png' );\n"
      "  font: bold 12px/1.5 \"Helvetica Neue\", sans-serif !important;\n"
      "  --v: { a } [ b ];\n}\n"
      "@media (max-width: 100px) { .x { width: calc(100% - 2rem); } }\n"
      "@font-face { font-family: X; src: url(x.woff2) }\n@import 'a.css' print;\n"
      "@font-feature-values F { @swash { a: 1 } }\nbad { color }\n";
  std::string s;
  for (int i = 0; i < copies; i++) s += block;
  return s;
}

long countLex(const std::string& in, bool streaming) {
  std::vector<uint8_t> bytes(in.begin(), in.end());
  buffer::Reader mem(bytes);
  testutil::StringReader str(in, 4096);
  ByteReader& r = streaming ? static_cast<ByteReader&>(str) : static_cast<ByteReader&>(mem);
  Lexer l = css::NewLexer(r);
  const long before = allocations.load();
  for (;;) {
    const Token t = l.Next();
    if (t.TokenType == TokenType::Error) break;
    l.Free(static_cast<ptrdiff_t>(t.Data.size()));
  }
  EXPECT_EQ(l.Err(), ErrEOF);
  return allocations.load() - before;
}

long countParse(const std::string& in, bool streaming) {
  std::vector<uint8_t> bytes(in.begin(), in.end());
  buffer::Reader mem(bytes);
  testutil::StringReader str(in, 4096);
  ByteReader& r = streaming ? static_cast<ByteReader&>(str) : static_cast<ByteReader&>(mem);
  Parser p(r, false);
  const long before = allocations.load();
  for (;;) {
    const Item it = p.Next();
    if (it.GrammarType == GrammarType::Error && p.Err() == ErrEOF) break;
  }
  return allocations.load() - before;
}

TEST(CSSAllocations, LexerAllocatesNothingPerToken) {
  const std::string small = sheet(100), big = sheet(20000);  // 50 kB and 10 MB
  EXPECT_EQ(countLex(big, false), 0);
  const long s = countLex(small, true), b = countLex(big, true);
  std::printf("lexer allocations: in memory 0; streaming %ld (50 kB) and %ld (10 MB)\n", s, b);
  EXPECT_EQ(s, b);
  EXPECT_LE(b, 4);
}

TEST(CSSAllocations, ParserAllocatesOnlyToGrowItsLists) {
  // Streamed, the count depends on where refills fall while the parser holds an item's tokens
  // (the shifting lexer keeps them, in a larger buffer or a parked block); past the first
  // 100 kB of this sheet every such position has come, and the count stays (checked up to 40 MB).
  const std::string small = sheet(200), big = sheet(20000);
  const long ms = countParse(small, false), mb = countParse(big, false);
  const long ss = countParse(small, true), sb = countParse(big, true);
  std::printf("parser allocations: in memory %ld (100 kB) and %ld (10 MB); streaming %ld and %ld\n",
              ms, mb, ss, sb);
  EXPECT_EQ(ms, mb);
  EXPECT_EQ(ss, sb);
  EXPECT_LE(sb, 24);
}

// HTML minifies every style attribute through the CSS minifier: a call over a short declaration
// list must allocate no more than its parser's lists, and no output buffer.
TEST(CSSAllocations, MinifyOfAStyleAttribute) {
  const dazuzed::css::Minifier min;
  const M m;
  const Params inlineParams{{"inline", "1"}};
  std::string in = "color : red ; margin : 0px 0px";
  std::vector<uint8_t> bytes(in.begin(), in.end());
  std::vector<uint8_t> out;
  out.reserve(64);
  buffer::Writer w(std::move(out));
  const long parserOnly = [&] {
    std::vector<uint8_t> copy = bytes;
    buffer::Reader r(copy);
    const long before = allocations.load();
    Parser p(r, true);
    while (p.Next().GrammarType != GrammarType::Error || p.Err() != ErrEOF) {
    }
    return allocations.load() - before;
  }();
  buffer::Reader r(bytes);
  const long before = allocations.load();
  ASSERT_FALSE(min.Minify(m, w, r, &inlineParams));
  const long n = allocations.load() - before;
  EXPECT_EQ(AsString(w.Bytes()), "color:red;margin:0");
  std::printf("style attribute: %ld allocations (the parser alone %ld)\n", n, parserOnly);
  EXPECT_EQ(n, parserOnly);
}

TEST(CSSAllocations, Corpus) {
  const std::filesystem::path dir = "/work/corpus/css";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus";
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream f(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    all += '\n';
  }
  std::printf("corpus (%zu bytes): lexer %ld/%ld, parser %ld/%ld allocations (in memory/streaming)\n",
              all.size(), countLex(all, false), countLex(all, true), countParse(all, false),
              countParse(all, true));
}

}  // namespace
}  // namespace dazuzed::parse::css
