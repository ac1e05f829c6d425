/*
 * Moves bytes between file descriptors and memory, and turns failed system calls into Error
 * values. ReadAhead and BufferedWriter each keep one block in front of another reader or writer;
 * it must be drained before bytes may bypass it, or their order would change. An error met while
 * filling or emptying that block is stored and returned by later calls.
 */
#include "io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dazuzed {

Error ErrnoError(int errnum) {
  std::string msg = std::strerror(errnum);
  // Lower-case the first letter, as error texts are embedded in longer messages.
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] + 32);
  return Error::New(std::move(msg));
}

ReadResult FileReader::Read(std::span<uint8_t> p) {
  // With no room, ::read could return 0, which would pass for the end of the input.
  if (p.empty()) return {};
  for (;;) {
    ssize_t n = ::read(fd_, p.data(), p.size());
    if (n > 0) return {static_cast<size_t>(n), {}};
    if (n == 0) return {0, ErrEOF};
    if (errno == EINTR) continue;
    return {0, ErrnoError(errno)};
  }
}

WriteResult FileWriter::Write(std::span<const uint8_t> p) {
  size_t done = 0;
  while (done < p.size()) {
    ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, ErrnoError(errno)};
    }
    done += static_cast<size_t>(n);
  }
  return {done, {}};
}

ReadResult ReadAhead::Read(std::span<uint8_t> p) {
  if (pos_ == len_) {
    if (err_) return {0, err_};
    // Only reached with the block drained; an error from here is not kept in err_, so the next
    // call asks r_ again.
    if (p.size() >= size) return r_.Read(p);  // room enough: read straight into it
    if (!buf_) buf_.reset(new uint8_t[size]);
    const ReadResult res = r_.Read(std::span<uint8_t>(buf_.get(), size));
    pos_ = 0;
    len_ = res.n;
    err_ = res.err;
  }
  const size_t n = std::min(p.size(), len_ - pos_);
  if (n > 0) std::memcpy(p.data(), buf_.get() + pos_, n);
  pos_ += n;
  // With 10 bytes and ErrEOF in the block, reads of 7 give 7 without error, then 3 with ErrEOF,
  // then 0 with ErrEOF.
  return {n, pos_ == len_ ? err_ : Error{}};
}

BufferedWriter::BufferedWriter(ByteWriter& w, size_t size)
    : w_(w), buf_(new uint8_t[size]), size_(size), owned_(true) {}

BufferedWriter::BufferedWriter(ByteWriter& w, std::span<uint8_t> storage)
    : w_(w), buf_(storage.data()), size_(storage.size()), owned_(false) {}

BufferedWriter::~BufferedWriter() {
  if (owned_) delete[] buf_;
}

WriteResult BufferedWriter::Write(std::span<const uint8_t> p) {
  if (err_) return {0, err_};
  // With size_ 4096 and n_ 4000, 96 bytes still fit and stay unflushed; 97 cause a flush first.
  if (n_ + p.size() <= size_) {
    std::memcpy(buf_ + n_, p.data(), p.size());
    n_ += p.size();
    return {p.size(), {}};
  }
  if (Error err = Flush()) return {0, err};
  if (p.size() >= size_) {
    if (Error err = dazuzed::Write(w_, p)) {
      err_ = err;
      return {0, err};
    }
    return {p.size(), {}};
  }
  std::memcpy(buf_, p.data(), p.size());
  n_ = p.size();
  return {p.size(), {}};
}

Error BufferedWriter::Flush() {
  if (err_) return err_;
  if (n_ == 0) return {};
  Error err = dazuzed::Write(w_, std::span<const uint8_t>(buf_, n_));
  // Reset even on failure: the bytes are dropped, never sent twice.
  n_ = 0;
  if (err) err_ = err;
  return err;
}

}  // namespace dazuzed
