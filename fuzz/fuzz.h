#pragma once
// Fuzz targets. Each target is one function that takes an arbitrary input, runs a component over
// it and checks properties that must hold for every input (no out-of-bounds read, no endless
// loop, streaming and in-memory results agree, lexing is lossless, ...), aborting through
// FUZZ_CHECK when one fails. The same function runs under libFuzzer (DAZUZED_FUZZ=ON with clang:
// one executable per target, fuzz_<name>) and in dazuzed_test's smoke run over fuzz/seeds/<name>/
// and deterministic mutations of those seeds.
//
// Adding a target: declare its function here, define it in fuzz/<name>.cpp, and add the line
// dazuzed_fuzz_target(<name> <Function>) to fuzz/CMakeLists.txt; put a few seed files into
// fuzz/seeds/<name>/.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "io.h"

namespace dazuzed::fuzz {

int FuzzCSSLexer(const uint8_t* data, size_t size);
int FuzzCSSParser(const uint8_t* data, size_t size);
int FuzzJSLexer(const uint8_t* data, size_t size);
int FuzzJSMinifier(const uint8_t* data, size_t size);
int FuzzCSSMinify(const uint8_t* data, size_t size);
int FuzzJSONMinifier(const uint8_t* data, size_t size);
int FuzzXMLLexer(const uint8_t* data, size_t size);
int FuzzXMLMinifier(const uint8_t* data, size_t size);
int FuzzHTMLLexer(const uint8_t* data, size_t size);
// The tool's registry, one mimetype each, and the shared value helpers (registry.cpp).
int FuzzCSS(const uint8_t* data, size_t size);
int FuzzHTML(const uint8_t* data, size_t size);
int FuzzJS(const uint8_t* data, size_t size);
int FuzzJSON(const uint8_t* data, size_t size);
int FuzzXML(const uint8_t* data, size_t size);
int FuzzSVG(const uint8_t* data, size_t size);
int FuzzNumber(const uint8_t* data, size_t size);
int FuzzDataURI(const uint8_t* data, size_t size);
int FuzzMediatype(const uint8_t* data, size_t size);
int FuzzHTMLMinifier(const uint8_t* data, size_t size);
int FuzzSVGPathData(const uint8_t* data, size_t size);
int FuzzSVGMinifier(const uint8_t* data, size_t size);

// A failed property: print where and abort, which libFuzzer and the smoke test report as a crash
// (the smoke test prints the offending input).
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// A streaming reader over a byte range, handing out at most chunk bytes per Read, so that the
// shifting lexer refills in the middle of tokens.
class ChunkReader : public ByteReader {
 public:
  ChunkReader(std::span<const uint8_t> b, size_t chunk) : b_(b), chunk_(chunk ? chunk : 1) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    if (pos_ >= b_.size()) return {0, ErrEOF};
    const size_t n = std::min({p.size(), chunk_, b_.size() - pos_});
    std::memcpy(p.data(), b_.data() + pos_, n);
    pos_ += n;
    return {n, {}};
  }

 private:
  std::span<const uint8_t> b_;
  size_t chunk_;
  size_t pos_ = 0;
};

}  // namespace dazuzed::fuzz
