#pragma once
// Streams for tests that push far more data through a lexer or minifier than they can hold: a
// reader that generates a long input from a repeating body, and a writer that only counts. Header
// only, so that the heavy tests, each an executable of its own, take them without linking
// testutil.cpp.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "io.h"

namespace dazuzed::testutil {

// head, then bodyBytes bytes of body repeated (the last repetition cut where the count ends),
// then tail, in reads of varying size (from 1000 bytes up to maxRead, so that refills meet the
// data at every offset), without holding the stream in memory.
class RepeatReader : public ByteReader {
 public:
  RepeatReader(std::string body, uint64_t bodyBytes, std::string head = "", std::string tail = "",
               size_t maxRead = 64 * 1024)
      : head_(std::move(head)), tail_(std::move(tail)), size_(body.size()),
        bodyEnd_(head_.size() + bodyBytes), maxRead_(std::max<size_t>(maxRead, 1001)) {
    while (tiled_.size() < maxRead_ + size_) tiled_ += body;  // any read is then one copy
  }
  uint64_t Size() const { return bodyEnd_ + tail_.size(); }

  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    size_t n = std::min<size_t>(p.size(), 1000 + pos_ % (maxRead_ - 1000));
    if (pos_ < head_.size()) {
      n = std::min<size_t>(n, head_.size() - pos_);
      std::memcpy(p.data(), head_.data() + pos_, n);
    } else if (pos_ < bodyEnd_) {
      n = static_cast<size_t>(std::min<uint64_t>(n, bodyEnd_ - pos_));
      std::memcpy(p.data(), tiled_.data() + (pos_ - head_.size()) % size_, n);
    } else if (pos_ < Size()) {
      n = static_cast<size_t>(std::min<uint64_t>(n, Size() - pos_));
      std::memcpy(p.data(), tail_.data() + (pos_ - bodyEnd_), n);
    } else {
      return {0, ErrEOF};
    }
    pos_ += n;
    return {n, {}};
  }

 private:
  std::string head_, tail_, tiled_;
  size_t size_;
  uint64_t bodyEnd_;
  size_t maxRead_;
  uint64_t pos_ = 0;
};

// Counts what is written and keeps its first 1000 bytes and its last byte.
class CountingWriter : public ByteWriter {
 public:
  WriteResult Write(std::span<const uint8_t> p) override {
    n += p.size();
    if (first.size() < 1000) first.append(AsString(p).substr(0, 1000 - first.size()));
    if (!p.empty()) last = p.back();
    return {p.size(), {}};
  }
  uint64_t n = 0;
  std::string first;
  uint8_t last = 0;
};

// The peak resident memory of this process so far, in KiB.
inline long PeakRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace dazuzed::testutil
