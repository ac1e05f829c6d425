// The JSON minifier's throughput on a generated, pretty-printed document (objects of strings,
// numbers and literals), in memory and streamed through a reader and a buffered writer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "dazuzed.h"
#include "io.h"
#include "json/json.h"

namespace dazuzed {
namespace {

std::string prettyDocument(size_t size) {
  std::string s = "[\n";
  for (int i = 0; s.size() < size; i++) {
    const std::string n = std::to_string(i);
    s += "  {\n    \"id\": " + n + ",\n    \"name\": \"item number " + n +
         "\",\n    \"tags\": [\"alpha\", \"beta\\u00e9\"],\n    \"value\": -" + n +
         ".25e-3,\n    \"ok\": true,\n    \"parent\": null\n  },\n";
  }
  // Every object before this ends in a comma, so the empty one is needed to keep the array valid
  // JSON.
  s += "  {}\n]\n";
  return s;
}

class chunkReader : public ByteReader {
 public:
  explicit chunkReader(const std::string& s) : s_(s) {}
  // The caller's span alone sets the chunk size here. ErrEOF comes with no bytes, on the call
  // after the last data.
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

class discardWriter : public ByteWriter {
 public:
  // Reports the full length as written, so the caller never sees a short write.
  WriteResult Write(std::span<const uint8_t> p) override {
    benchmark::DoNotOptimize(p.data());
    return {p.size(), {}};
  }
};

void BM_JSONMinifyInMemory(benchmark::State& state) {
  const std::string doc = prettyDocument(16 << 20);
  M m;
  json::Minifier min;
  for (auto _ : state) {
    // Each pass minifies a fresh copy, so changes made in place can't reach the next one. The copy
    // and the output's allocation count in the measured time.
    std::vector<uint8_t> in(doc.begin(), doc.end());
    buffer::Reader r(in);
    std::vector<uint8_t> out;
    // Reserves room for an output as long as the input, to keep regrowth of the vector out of the
    // figure.
    out.reserve(doc.size());
    buffer::Writer w(std::move(out));
    if (Error err = min.Minify(m, w, r, nullptr)) state.SkipWithError(err.String().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JSONMinifyInMemory)->Unit(benchmark::kMillisecond);

void BM_JSONMinifyStreamed(benchmark::State& state) {
  const std::string doc = prettyDocument(16 << 20);
  M m;
  json::Minifier min;
  for (auto _ : state) {
    chunkReader r(doc);
    discardWriter d;
    BufferedWriter w(d);
    if (Error err = min.Minify(m, w, r, nullptr)) state.SkipWithError(err.String().c_str());
    // Bytes still held in the buffer reach the discarding writer only here, so the flush must
    // follow Minify and belongs to the timed work.
    if (Error err = w.Flush()) state.SkipWithError(err.String().c_str());
  }
  // Throughput counts bytes of input, not the smaller output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JSONMinifyStreamed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dazuzed
