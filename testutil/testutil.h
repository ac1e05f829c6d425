#pragma once
// Helpers linked into the test binary only.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dazuzed.h"
#include "io.h"

namespace dazuzed::testutil {

// Hands out one byte per Read, so every Peek past the data refills: the smallest input that
// reaches the refill path at each byte.
class OneByteReader : public ByteReader {
 public:
  explicit OneByteReader(std::string_view s) : s_(s) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    if (pos_ >= s_.size()) return {0, ErrEOF};
    p[0] = static_cast<uint8_t>(s_[pos_++]);
    return {1, {}};
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

// A streaming reader over a string (no WholeContent), handing out up to chunk bytes per Read.
class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string_view s, size_t chunk = 4096) : s_(s), chunk_(chunk) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    if (pos_ >= s_.size()) return {0, ErrEOF};
    size_t n = std::min({p.size(), chunk_, s_.size() - pos_});
    std::memcpy(p.data(), s_.data() + pos_, n);
    pos_ += n;
    return {n, {}};
  }

 private:
  std::string s_;
  size_t chunk_;
  size_t pos_ = 0;
};

struct MinifyResult {
  std::string out;
  Error err;
};

// Minifies in through m by mediatype, once in memory and once through OneByteReader; when the
// two paths disagree (output or error), the result's err says so.
MinifyResult minifyString(const M& m, std::string_view mediatype, std::string_view in);

// Minifies in through a single Minifier, in memory.
MinifyResult minifyWith(const Minifier& min, std::string_view in, const Params* params = nullptr);

}  // namespace dazuzed::testutil
