#pragma once
// Reader: a ByteReader over bytes already in memory. It offers them whole (WholeContent), so a
// shifting lexer over it lexes them in place: no copy, no refill, and in-place rewrites of token
// bytes change the caller's array.

#include <span>

#include "io.h"

namespace dazuzed::buffer {

class Reader : public ByteReader {
 public:
  explicit Reader(std::span<uint8_t> buf) : buf_(buf) {}

  ReadResult Read(std::span<uint8_t> p) override;
  std::optional<std::span<uint8_t>> WholeContent() override { return buf_; }
  std::span<uint8_t> Bytes() const { return buf_; }
  void Reset() { pos_ = 0; }

 private:
  std::span<uint8_t> buf_;
  size_t pos_ = 0;
};

}  // namespace dazuzed::buffer
