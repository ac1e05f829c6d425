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

ReadResult sourceReader::Read(std::span<uint8_t> p) {
  for (;;) {
    if (!cur_) {
      if (openErr_) return {0, openErr_};
      if (next_ == srcs_.size()) return {0, ErrEOF};
      int fd = open_(srcs_[next_], openErr_);
      if (fd < 0) return {0, openErr_};
      cur_ = std::make_unique<prependReader>(fd, next_ > 0 ? sep_ : "");
      next_++;
    }
    ReadResult res = cur_->Read(p);
    if (res.err != ErrEOF) return res;
    if (Error err = Close()) return {res.n, err};
    if (next_ == srcs_.size()) return res;
    if (res.n > 0) return {res.n, {}};
  }
}

Error sourceReader::Close() {
  if (!cur_) return {};
  Error err = cur_->Close();
  cur_.reset();
  return err;
}

}  // namespace dazuzed::cmd
