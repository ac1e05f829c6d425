#include "cmd/dazuzed/util.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dazuzed::cmd {

ReadResult prependReader::Read(std::span<uint8_t> p) {
  if (!prepend_.empty()) {
    if (p.size() < prepend_.size()) return {0, ErrShortBuffer};
    std::memcpy(p.data(), prepend_.data(), prepend_.size());
    size_t n = prepend_.size();
    prepend_.clear();
    return {n, {}};
  }
  return file_.Read(p);
}

Error prependReader::Close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return ErrnoError(errno);
  return {};
}

ReadResult multiReader::Read(std::span<uint8_t> p) {
  while (cur_ < readers_.size()) {
    ReadResult res = readers_[cur_]->Read(p);
    if (res.err == ErrEOF) {
      cur_++;
      if (res.n > 0 || cur_ == readers_.size()) {
        if (cur_ < readers_.size()) res.err = {};
        return res;
      }
      continue;
    }
    return res;
  }
  return {0, ErrEOF};
}

}  // namespace dazuzed::cmd
