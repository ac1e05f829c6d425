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

ReadResult SourceReader::Read(std::span<uint8_t> p) {
  for (;;) {
    if (!cur_) {
      if (openErr_) return {0, openErr_};
      if (next_ == srcs_.size()) return {0, ErrEOF};
      int fd = open_(srcs_[next_], openErr_);
      if (fd < 0) return {0, openErr_};
      cur_ = std::make_unique<prependReader>(fd, next_ > 0 ? sep_ : "");
      if (srcs_.size() > 1) {
        Position start = at_;
        for (char c : next_ > 0 ? sep_ : std::string()) start = c == '\n' ? Position{start.line + 1, 1} : Position{start.line, start.col + 1};
        starts_.push_back(start);
      }
      next_++;
    }
    ReadResult res = cur_->Read(p);
    if (srcs_.size() > 1) {
      for (size_t i = 0; i < res.n; i++) {
        if (p[i] == '\n')
          at_ = {at_.line + 1, 1};
        else
          at_.col++;
      }
    }
    if (res.err != ErrEOF) return res;
    if (Error err = Close()) return {res.n, err};
    if (next_ == srcs_.size()) return res;
    if (res.n > 0) return {res.n, {}};
  }
}

std::pair<size_t, Position> SourceReader::Locate(Position joined) const {
  size_t k = 0;
  for (size_t i = 1; i < starts_.size(); i++) {
    const Position& s = starts_[i];
    if (s.line < joined.line || (s.line == joined.line && s.col <= joined.col)) k = i;
  }
  if (starts_.empty()) return {0, joined};
  const Position& s = starts_[k];
  return {k, {joined.line - s.line + 1, joined.line == s.line ? joined.col - s.col + 1 : joined.col}};
}

Error SourceReader::Close() {
  if (!cur_) return {};
  Error err = cur_->Close();
  cur_.reset();
  return err;
}

}  // namespace dazuzed::cmd
