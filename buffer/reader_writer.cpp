#include <cstring>

#include "buffer/reader.h"
#include "buffer/writer.h"

namespace dazuzed::buffer {

ReadResult Reader::Read(std::span<uint8_t> p) {
  if (p.empty()) return {};
  if (pos_ >= buf_.size()) return {0, ErrEOF};
  size_t n = std::min(p.size(), buf_.size() - pos_);
  std::memcpy(p.data(), buf_.data() + pos_, n);
  pos_ += n;
  return {n, {}};
}

WriteResult Writer::Write(std::span<const uint8_t> p) {
  const size_t need = buf_.size() + p.size();
  // Twice the old capacity plus the new bytes: geometric growth that also fits one large write.
  if (need > buf_.capacity()) buf_.reserve(2 * buf_.capacity() + p.size());
  buf_.insert(buf_.end(), p.begin(), p.end());
  return {p.size(), {}};
}

}  // namespace dazuzed::buffer
