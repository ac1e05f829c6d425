// Throughput of the CSS lexer and parser alone (no minifier), in memory and streamed through a
// reader in 4096-byte chunks. The input is every style sheet of the corpus concatenated
// (/work/corpus/css, or the directory in DAZUZED_CSS_CORPUS), or a generated sheet without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "io.h"
#include "parse/css/lexer.h"
#include "parse/css/parser.h"

namespace dazuzed {
namespace {

std::string generatedSheet(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; i++) {
    const std::string n = std::to_string(i);
    s += "/* block " + n + " */\n.item-" + n + " > a:hover, #id" + n +
         " .b[data-x=\"y\"] {\n  margin: 0 auto " + n + "px;\n  color: #ff00" +
         std::to_string(i % 10) + "0;\n  background: url(img/" + n +
         ".png) no-repeat;\n  font: bold 12px/1.5 \"Helvetica Neue\", sans-serif;\n"
         "  transform: translate(-50%, " + n + ".5em) !important;\n}\n"
         "@media (max-width: " + n + "px) { .x" + n + " { --v: { a } ; width: calc(100% - 2rem); } }\n";
  }
  return s;
}

const std::string& input() {
  static const std::string in = [] {
    const char* env = std::getenv("DAZUZED_CSS_CORPUS");
    const std::filesystem::path dir = env ? env : "/work/corpus/css";
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.is_regular_file() && e.path().extension() == ".css") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::string s;
    for (const auto& f : files) {
      std::ifstream file(f, std::ios::binary);
      s.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      s += '\n';
    }
    return s.empty() ? generatedSheet(4 << 20) : s;
  }();
  return in;
}

class chunkReader : public ByteReader {
 public:
  explicit chunkReader(const std::string& s) : s_(s) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (pos_ >= s_.size()) return {0, ErrEOF};
    const size_t n = std::min(p.size(), s_.size() - pos_);
    std::memcpy(p.data(), s_.data() + pos_, n);
    pos_ += n;
    return {n, {}};
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

void lexAll(benchmark::State& state, ByteReader& r) {
  parse::css::Lexer l = parse::css::NewLexer(r);
  size_t tokens = 0;
  for (;;) {
    const parse::css::Token t = l.Next();
    if (t.TokenType == parse::css::TokenType::Error) break;
    benchmark::DoNotOptimize(t.Data.data());
    l.Free(static_cast<ptrdiff_t>(t.Data.size()));
    tokens++;
  }
  if (l.Err() != ErrEOF) state.SkipWithError("lexer error");
  state.counters["tokens"] = static_cast<double>(tokens);
}

void parseAll(benchmark::State& state, ByteReader& r) {
  parse::css::Parser p(r, false);
  size_t items = 0;
  for (;;) {
    const parse::css::Item it = p.Next();
    benchmark::DoNotOptimize(p.Values().data());
    if (it.GrammarType == parse::css::GrammarType::Error && p.Err() == ErrEOF) break;
    if (it.GrammarType == parse::css::GrammarType::Error && p.Err() != parse::css::ErrBadDeclaration &&
        p.Err() != parse::css::ErrBadQualifiedRule) {
      state.SkipWithError("parser error");
      break;
    }
    items++;
  }
  state.counters["items"] = static_cast<double>(items);
}

void BM_CSSLexInMemory(benchmark::State& state) {
  std::vector<uint8_t> in(input().begin(), input().end());
  for (auto _ : state) {
    buffer::Reader r(in);
    lexAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_CSSLexInMemory)->Unit(benchmark::kMillisecond);

void BM_CSSLexStreamed(benchmark::State& state) {
  for (auto _ : state) {
    chunkReader r(input());
    lexAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_CSSLexStreamed)->Unit(benchmark::kMillisecond);

// The parser lower-cases names in place; doing it again on later iterations costs the same.
void BM_CSSParseInMemory(benchmark::State& state) {
  std::vector<uint8_t> in(input().begin(), input().end());
  for (auto _ : state) {
    buffer::Reader r(in);
    parseAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_CSSParseInMemory)->Unit(benchmark::kMillisecond);

void BM_CSSParseStreamed(benchmark::State& state) {
  for (auto _ : state) {
    chunkReader r(input());
    parseAll(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_CSSParseStreamed)->Unit(benchmark::kMillisecond);

// The floor for comparison: a raw pointer loop that splits the same input into runs of name
// bytes, runs of whitespace and single other bytes (about the same number of tokens as the
// lexer), with no rules, no bounds checks and no token handed out. What the lexer costs beyond
// it is the rules themselves and the shifting lexer's checks.
void BM_CSSSplitFloor(benchmark::State& state) {
  static constexpr auto cls = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c >= 0x80) {
        t[c] = 1;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        t[c] = 2;
      }
    }
    return t;
  }();
  const std::string& in = input();
  for (auto _ : state) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(in.data());
    const uint8_t* end = p + in.size();
    size_t tokens = 0;
    while (p < end) {
      const uint8_t k = cls[*p++];
      if (k) {
        while (p < end && cls[*p] == k) p++;
      }
      tokens++;
      benchmark::DoNotOptimize(p);
    }
    state.counters["tokens"] = static_cast<double>(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_CSSSplitFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dazuzed
