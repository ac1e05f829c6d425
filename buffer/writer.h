#pragma once
// Writer: a ByteWriter that appends to a growing byte array. It never fails.

#include <span>
#include <vector>

#include "io.h"

namespace dazuzed::buffer {

class Writer : public ByteWriter {
 public:
  Writer() = default;
  // The content of buf becomes the beginning of the output; its capacity is the starting size.
  explicit Writer(std::vector<uint8_t> buf) : buf_(std::move(buf)) {}

  WriteResult Write(std::span<const uint8_t> p) override;
  size_t Len() const { return buf_.size(); }
  // A view of the bytes written, valid until the next Write or Reset.
  std::span<uint8_t> Bytes() { return buf_; }
  size_t Cap() const { return buf_.capacity(); }
  void Reset() { buf_.clear(); }
  // Moves the written bytes out; the writer is empty afterwards.
  std::vector<uint8_t> Take() { return std::move(buf_); }

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace dazuzed::buffer
