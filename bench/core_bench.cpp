// The core's hot paths: the shifting lexer's Peek/Move/Shift loop and Number.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffer/lexer.h"
#include "buffer/reader.h"
#include "common.h"

namespace dazuzed {
namespace {

// Words of 1 to maxLen bytes separated by single spaces. With maxLen 12 the mix is that of a
// style sheet's identifiers and numbers, and the loop is bound by mispredicted token ends;
// maxLen 64 stands for longer tokens (strings, comments, text).
std::vector<uint8_t> shortTokens(size_t size, size_t maxLen = 12) {
  std::mt19937 rng(1);
  std::vector<uint8_t> v;
  v.reserve(size);
  while (v.size() < size) {
    const size_t n = 1 + rng() % maxLen;
    for (size_t i = 0; i < n; i++) v.push_back(static_cast<uint8_t>('a' + rng() % 26));
    v.push_back(' ');
  }
  return v;
}

void BM_LexerShiftInMemory(benchmark::State& state) {
  std::vector<uint8_t> in = shortTokens(16 << 20, static_cast<size_t>(state.range(0)));
  size_t tokens = 0;
  for (auto _ : state) {
    buffer::Reader r(in);
    buffer::Lexer l = buffer::NewLexer(r);
    for (;;) {
      uint8_t c = l.Peek(0);
      if (c == 0) break;
      while (c != ' ' && c != 0) {
        l.Move(1);
        c = l.Peek(0);
      }
      l.Move(1);
      auto tok = l.Shift();
      benchmark::DoNotOptimize(tok.data());
      tokens++;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  benchmark::DoNotOptimize(tokens);
}
BENCHMARK(BM_LexerShiftInMemory)->Arg(12)->Arg(64);

// The floor for the loop above: the same token splitting over a plain array, no lexer. The
// lexer's figure is quoted as a ratio to this one, measured in the same run.
void BM_RawSplitFloor(benchmark::State& state) {
  std::vector<uint8_t> in = shortTokens(16 << 20, static_cast<size_t>(state.range(0)));
  in.push_back(0);
  for (auto _ : state) {
    const uint8_t* p = in.data();
    const uint8_t* start = p;
    for (;;) {
      uint8_t c = *p;
      if (c == 0) break;
      while (c != ' ' && c != 0) c = *++p;
      ++p;
      benchmark::DoNotOptimize(start);
      start = p;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (in.size() - 1)));
}
BENCHMARK(BM_RawSplitFloor)->Arg(12)->Arg(64);

// Streaming: the same loop through refills, releasing each token.
void BM_LexerShiftStreaming(benchmark::State& state) {
  std::vector<uint8_t> in = shortTokens(static_cast<size_t>(state.range(0)));
  struct ChunkReader : ByteReader {
    std::span<const uint8_t> data;
    size_t pos = 0;
    ReadResult Read(std::span<uint8_t> p) override {
      if (pos >= data.size()) return {0, ErrEOF};
      size_t n = std::min(p.size(), data.size() - pos);
      std::memcpy(p.data(), data.data() + pos, n);
      pos += n;
      return {n, {}};
    }
  };
  for (auto _ : state) {
    ChunkReader r;
    r.data = in;
    buffer::Lexer l = buffer::NewLexer(r);
    for (;;) {
      uint8_t c = l.Peek(0);
      if (c == 0) break;
      while (c != ' ' && c != 0) {
        l.Move(1);
        c = l.Peek(0);
      }
      l.Move(1);
      auto tok = l.Shift();
      benchmark::DoNotOptimize(tok.data());
      l.Free(l.ShiftLen());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_LexerShiftStreaming)->Arg(16 << 20);

// Numbers as they appear in style sheets: lengths, opacities, percentages, angles.
void BM_NumberCSS(benchmark::State& state) {
  const std::vector<std::string> samples = {"0",     "1",    "10",    "0.5",  "1.5",  "100",
                                            "0.25",  "12",   "1.25",  "-1",   "0.0",  "2",
                                            "50.00", "0.75", "1000",  "16",   ".5",   "-0.5",
                                            "360",   "0.125", "1e3",  "33.333333", "200", "4"};
  std::vector<std::string> work(samples.size());
  size_t total = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < samples.size(); i++) {
      work[i].assign(samples[i]);  // Number rewrites in place
      std::span<uint8_t> b(reinterpret_cast<uint8_t*>(work[i].data()), work[i].size());
      auto out = Number(b, -1);
      benchmark::DoNotOptimize(out.data());
    }
    total += samples.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_NumberCSS);

}  // namespace
}  // namespace dazuzed
