#pragma once
// The two stream interfaces every minifier works with, and readers and writers over file
// descriptors. There are no iostreams in the data path.
//
// ByteReader::Read fills some prefix of p and returns how many bytes it wrote; at the end of the
// input it returns (0, ErrEOF). It may return n > 0 together with an error; the n bytes count.
// ByteWriter::Write takes all of p or returns an error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace dazuzed {

struct ReadResult {
  size_t n = 0;
  Error err;
};

struct WriteResult {
  size_t n = 0;
  Error err;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual ReadResult Read(std::span<uint8_t> p) = 0;
  // A reader whose whole content already sits in memory hands it over here, so the shifting
  // lexer can work on it in place (and may change its bytes). Streaming readers give nullopt.
  virtual std::optional<std::span<uint8_t>> WholeContent() { return std::nullopt; }
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual WriteResult Write(std::span<const uint8_t> p) = 0;
};

inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view AsString(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Writes all of p, turning a short write without an error into ErrShortBuffer.
inline Error Write(ByteWriter& w, std::span<const uint8_t> p) {
  if (p.empty()) return {};
  WriteResult r = w.Write(p);
  if (r.err) return r.err;
  if (r.n != p.size()) return ErrShortBuffer;
  return {};
}
inline Error Write(ByteWriter& w, std::string_view s) { return Write(w, AsBytes(s)); }
inline Error WriteByte(ByteWriter& w, uint8_t c) { return Write(w, std::span<const uint8_t>(&c, 1)); }

// Reads a file descriptor; the descriptor is not owned. EINTR is retried.
class FileReader : public ByteReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  ReadResult Read(std::span<uint8_t> p) override;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Writes to a file descriptor without buffering; the descriptor is not owned. Short writes and
// EINTR are retried until everything is written or a real error occurs.
class FileWriter : public ByteWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}
  WriteResult Write(std::span<const uint8_t> p) override;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Collects writes into a fixed-size buffer and passes them on in chunks; writes larger than the
// buffer go straight through. Flush must be called at the end; its error is the one that counts.
class BufferedWriter : public ByteWriter {
 public:
  explicit BufferedWriter(ByteWriter& w, size_t size = 4096);
  ~BufferedWriter() override;
  WriteResult Write(std::span<const uint8_t> p) override;
  Error Flush();

 private:
  ByteWriter& w_;
  uint8_t* buf_;
  size_t size_;
  size_t n_ = 0;
  Error err_;  // the first error; once set, every later call returns it
};

// The text of errno as an error value ("open a.css: no such file or directory" style messages
// are built by callers around it).
Error ErrnoError(int errnum);

}  // namespace dazuzed
