/*
 * Streams a list of sources as one input, opening each on demand and closing it at its end. A
 * caller may first ask for the whole content; if that fails, Read hands out the bytes already
 * loaded and then continues with the same open file. With several sources, Read also tracks line
 * and column, and Locate uses the recorded starts to map a joined position back to its source.
 */
#include "cmd/dazuzed/util.h"

#include <unistd.h>

#include <algorithm>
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
  // Cleared before closing, so a later Close or the destructor never closes the descriptor again,
  // even after a failure.
  fd_ = -1;
  if (::close(fd) != 0) return ErrnoError(errno);
  return {};
}

std::optional<std::span<uint8_t>> SourceReader::WholeContent() {
  if (tried_) return whole_;
  tried_ = true;
  if (pre_.empty() || srcs_.size() != 1 || next_ != 0 || cur_) return std::nullopt;
  int fd = open_(srcs_[0], openErr_);
  if (fd < 0) return std::nullopt;  // Read reports it
  cur_.emplace(fd, std::string());
  next_ = 1;
  size_t n = 0;
  Error err;
  // Success needs the end of file to be seen: a source that fills the buffer without reporting it
  // is streamed instead.
  while (n < pre_.size()) {
    ReadResult res = cur_->Read(pre_.subspan(n));
    n += res.n;
    if (res.err) {
      err = res.err;
      break;
    }
  }
  if (err == ErrEOF) {
    closeErr_ = Close();
    whole_ = pre_.first(n);
    return whole_;
  }
  // Too large (or a read failed): Read hands out these bytes, then goes on with the file.
  pending_ = pre_.first(n);
  preErr_ = err;
  return std::nullopt;
}

ReadResult SourceReader::Read(std::span<uint8_t> p) {
  if (whole_) return {0, ErrEOF};  // handed over whole; nothing is read through Read
  if (!pending_.empty()) {
    const size_t n = std::min(p.size(), pending_.size());
    if (n > 0) std::memcpy(p.data(), pending_.data(), n);
    pending_ = pending_.subspan(n);
    // The saved error goes out only with the last pending bytes.
    return {n, pending_.empty() ? preErr_ : Error{}};
  }
  if (preErr_) return {0, preErr_};
  for (;;) {
    if (!cur_) {
      if (openErr_) return {0, openErr_};
      if (next_ == srcs_.size()) return {0, ErrEOF};
      int fd = open_(srcs_[next_], openErr_);
      if (fd < 0) return {0, openErr_};
      cur_.emplace(fd, next_ > 0 ? sep_ : "");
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
    // The end of an earlier source is hidden from the caller; with no bytes to return, the loop
    // moves on to the next source.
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
  // The column shifts only on the source's first line: with a start at 4:3, joined 4:5 becomes
  // 1:3, but 6:2 becomes 3:2.
  return {k, {joined.line - s.line + 1, joined.line == s.line ? joined.col - s.col + 1 : joined.col}};
}

Error SourceReader::Close() {
  if (!cur_) {
    // A source read whole is already closed, so its close error is kept and reported here once.
    Error err = closeErr_;
    closeErr_ = {};
    return err;
  }
  Error err = cur_->Close();
  cur_.reset();
  return err;
}

}  // namespace dazuzed::cmd
