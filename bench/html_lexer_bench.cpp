// Throughput of the HTML lexer alone (no minifier), in memory and streamed through a reader in
// 4096-byte chunks, by itself and through the token queue. The input is every page of the corpus
// concatenated (/work/corpus/html, or the directory in DAZUZED_HTML_CORPUS), or a generated page
// without it; BM_HTMLLexLargestPage takes the largest page alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "io.h"
#include "parse/html/lexer.h"
#include "tokenqueue.h"

namespace dazuzed {
namespace {

using parse::html::TokenType;

// size is a floor, not a limit: it is checked before each block, so the page ends up to one block
// plus the closing tags longer. With size 0 only the head and the closing tags remain.
std::string generatedPage(size_t size) {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Page</title>\n"
                  "<style>body { margin: 0 }</style></head>\n<body>\n";
  for (int i = 0; s.size() < size; i++) {
    const std::string n = std::to_string(i);
    // Each block takes the three ways to write an attribute value: double quotes, single quotes
    // and none (id=i7 for i = 7). The script holds a bare "<", which must lex as script text and
    // not as the start of a tag.
    s += "<div class=\"item item-" + n + "\" id=i" + n + " data-index='" + n + "'>\n  <!-- item " + n +
         " -->\n  <h2>Title " + n + "</h2>\n  <p>Some text with <a href=\"/page/" + n +
         ".html\">a link</a> and <b>bold</b> words &amp; more.<br/>\n  Second line.</p>\n"
         "  <img src=\"img/" + n + ".png\" alt=\"\" width=10 height=10>\n"
         "  <script>if (a < b) { f(\"" + n + "\"); }</script>\n</div>\n";
  }
  return s + "</body></html>\n";
}

std::vector<std::filesystem::path> pages() {
  const char* env = std::getenv("DAZUZED_HTML_CORPUS");
  const std::filesystem::path dir = env ? env : "/work/corpus/html";
  // With ec passed, a directory that cannot be opened gives an empty iteration instead of an
  // exception. The list is then empty, which makes input() and largest() fall back to a generated
  // page.
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  // Directory order is unspecified; sorting gives the same concatenation, and so the same token
  // sequence, on each run over the same files.
  std::sort(files.begin(), files.end());
  return files;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& input() {
  // Built once, on the first call, and kept until the program exits, which is why a ChunkReader
  // may hold a reference to it.
  static const std::string in = [] {
    std::string s;
    for (const auto& f : pages()) s += readFile(f) + "\n";
    return s.empty() ? generatedPage(8 << 20) : s;
  }();
  return in;
}

const std::string& largest() {
  static const std::string in = [] {
    std::filesystem::path best;
    uintmax_t size = 0;
    for (const auto& f : pages()) {
      std::error_code ec;
      // On failure file_size returns the largest uintmax_t, which would beat every real size, so
      // ec is tested before the comparison. As the comparison is strict, equal sizes keep the
      // first page in name order and an empty file is never chosen.
      if (const uintmax_t n = std::filesystem::file_size(f, ec); !ec && n > size) {
        size = n;
        best = f;
      }
    }
    return best.empty() ? generatedPage(2 << 20) : readFile(best);
  }();
  return in;
}

class ChunkReader : public ByteReader {
 public:
  explicit ChunkReader(const std::string& s) : s_(s) {}
  // The end of input is reported alone, by the call after the one that gave the last bytes. With
  // large spans, 10000 bytes come as 4096, 4096 and 1808, then 0 with ErrEOF.
  ReadResult Read(std::span<uint8_t> p) override {
    if (pos_ >= s_.size()) return {0, ErrEOF};
    // The cap keeps the chunk size at 4096 even where the lexer offers a larger span, so refills
    // don't get rarer as its buffer grows.
    const size_t n = std::min({p.size(), s_.size() - pos_, size_t{4096}});
    std::memcpy(p.data(), s_.data() + pos_, n);
    pos_ += n;
    return {n, {}};
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

void lexAll(benchmark::State& state, ByteReader& r) {
  parse::html::Lexer l = parse::html::NewLexer(r);
  size_t tokens = 0;
  for (;;) {
    const parse::html::Lexed t = l.Next();
    // Error ends the loop both at the end of the input and on a real failure; Err() tells them
    // apart below.
    if (t.tt == TokenType::Error) break;
    benchmark::DoNotOptimize(t.data.data());
    // A token's bytes are released only after their last use here, since a streaming lexer may
    // reuse the memory once it is freed.
    l.Free(static_cast<ptrdiff_t>(t.data.size()));
    tokens++;
  }
  if (l.Err() != ErrEOF) state.SkipWithError("lexer error");
  // Assigned rather than added, so the counter shows the tokens of one pass however many
  // iterations run.
  state.counters["tokens"] = static_cast<double>(tokens);
}

// The token an HTML minifier queues: names looked up in the keyword table.
struct QueuedToken {
  parse::html::TokenType TokenType = parse::html::TokenType::Error;
  std::span<uint8_t> Data, Text, AttrVal;
  parse::html::Hash Hash{};
  void Complete() {
    using TT = parse::html::TokenType;
    // Types without a name get an empty Hash, so a token object that is filled again doesn't keep
    // the hash of an earlier name.
    Hash = TokenType == TT::StartTag || TokenType == TT::EndTag || TokenType == TT::Attribute
               ? parse::html::ToHash(Text)
               : parse::html::Hash{};
  }
};

void queueAll(benchmark::State& state, ByteReader& r) {
  parse::html::Lexer l = parse::html::NewLexer(r);
  TokenQueue<parse::html::Lexer, QueuedToken> q(l);
  size_t tokens = 0;
  for (;;) {
    const QueuedToken& t = q.Shift();
    if (t.TokenType == TokenType::Error) break;
    // Using Hash as the result keeps the compiler from dropping the keyword lookup as dead work.
    benchmark::DoNotOptimize(t.Hash);
    tokens++;
  }
  state.counters["tokens"] = static_cast<double>(tokens);
}

// The lexer lower-cases names in place; doing it again on later iterations costs the same.
void BM_HTMLLexInMemory(benchmark::State& state) {
  // The lexer needs bytes it may write to, and input() is const and shared with the streamed
  // benchmarks, so it works on a copy made before timing starts.
  std::vector<uint8_t> in(input().begin(), input().end());
  for (auto _ : state) {
    buffer::Reader r(in);
    lexAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_HTMLLexInMemory)->Unit(benchmark::kMillisecond);

void BM_HTMLLexStreamed(benchmark::State& state) {
  for (auto _ : state) {
    // A new reader starts at position 0 again. Its Read copies the bytes out, so lower-casing in
    // the lexer's buffer leaves input() as it was.
    ChunkReader r(input());
    lexAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_HTMLLexStreamed)->Unit(benchmark::kMillisecond);

void BM_HTMLLexQueueStreamed(benchmark::State& state) {
  for (auto _ : state) {
    ChunkReader r(input());
    queueAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_HTMLLexQueueStreamed)->Unit(benchmark::kMillisecond);

void BM_HTMLLexLargestPage(benchmark::State& state) {
  std::vector<uint8_t> in(largest().begin(), largest().end());
  for (auto _ : state) {
    buffer::Reader r(in);
    lexAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_HTMLLexLargestPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dazuzed
