#pragma once
// The two stream interfaces every minifier works with, readers and writers over file
// descriptors, and the two pieces every minifier puts between them and its lexer: ReadAhead on
// the input side and ChunkWriter, the one output path, on the other (with CopySmall, the copy
// of the few bytes most tokens have). There are no iostreams in the data path.
//
// ByteReader::Read fills some prefix of p and returns how many bytes it wrote; at the end of the
// input it returns (0, ErrEOF). It may return n > 0 together with an error; the n bytes count.
// ByteWriter::Write takes all of p or returns an error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
  // Buffers in storage, which the caller owns and keeps alive (a buffer reused from writer to
  // writer).
  BufferedWriter(ByteWriter& w, std::span<uint8_t> storage);
  ~BufferedWriter() override;
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;
  WriteResult Write(std::span<const uint8_t> p) override;
  Error Flush();

 private:
  ByteWriter& w_;
  uint8_t* buf_;
  size_t size_;
  bool owned_;
  size_t n_ = 0;
  Error err_;  // the first error; once set, every later call returns it
};

// Reads a streaming source in 64 kB blocks and hands them out in the pieces a shifting lexer
// asks for (its buffer's free room): a lexer with a small buffer then costs a system call per
// 64 kB instead of one per few kB, for a copy that is far cheaper. A piece of a whole block or
// more is read straight into the lexer's buffer, without the copy: what the lexers' default
// buffer mostly asks for (buffer/lexer.h). The reader behind it sees the same
// bytes in order, and an error comes only after every byte read before it. In-memory input is
// passed through whole (WholeContent), so a lexer over it still works in place; the block is
// allocated on the first Read.
class ReadAhead : public ByteReader {
 public:
  explicit ReadAhead(ByteReader& r) : r_(r) {}
  ReadResult Read(std::span<uint8_t> p) override;
  std::optional<std::span<uint8_t>> WholeContent() override { return r_.WholeContent(); }

 private:
  static constexpr size_t size = 65536;
  ByteReader& r_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  Error err_;
};

// Copies n bytes. Minifiers write mostly tokens of a few bytes, where a call of memcpy costs more
// than the copy: up to 16 bytes go as two overlapping fixed-size moves, never touching a byte
// outside [0, n).
[[gnu::always_inline]] inline void CopySmall(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// The one output path of every minifier: it gathers the output into chunks before it reaches
// the writer. Tokens are a few bytes each, and a virtual writer call for each one (a system
// call, on standard output) would cost more than the minifying; the bytes written are the same.
//
// The first chunk is 16 kB inside the object itself, so a minifier called for a short text (a
// style attribute, a data URI) allocates nothing and touches no more memory than it writes.
// Once that chunk has filled, a block of 256 kB takes over: a write to a file costs the system
// about as much per call as for 16 kB of bytes. Writes longer than the chunk go straight through.
//
// Errors are sticky: the first write error is kept, later writes are dropped, and Failed and
// Err tell the minifier when to stop. Flush must be called at the end; it returns that error.
class ChunkWriter {
 public:
  explicit ChunkWriter(ByteWriter& w) : w_(w) {}
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // wide: 16 bytes can be read from p's start (p's own and bytes after it), so that a short p
  // goes as one 16-byte move; the chunks keep 16 bytes of room past their end for it.
  //
  // Write and WriteByte return false when passing a chunk on failed, now or before; the fast
  // path returns a constant true, so a caller that tests the result pays nothing for it. Failed
  // tells whether anything failed so far.
  [[gnu::always_inline]] bool Write(std::span<const uint8_t> p, bool wide = false) {
    const size_t n = p.size();
    uint8_t* const at = pos_;
    if (n <= static_cast<size_t>(end_ - at)) {
      if (wide && n <= 16)
        std::memcpy(at, p.data(), 16);
      else
        CopySmall(at, p.data(), n);
      pos_ = at + n;
      return true;
    }
    return writeLong(p);
  }
  bool Write(std::string_view s) { return Write(AsBytes(s)); }
  [[gnu::always_inline]] bool WriteByte(uint8_t c) {
    if (pos_ == end_) [[unlikely]] {
      if (!full()) return false;
    }
    *pos_++ = c;
    return true;
  }

  // Passes the gathered bytes on; returns the first write error, also one met earlier.
  Error Flush() {
    push();
    return err_;
  }
  bool Failed() const { return static_cast<bool>(err_); }
  const Error& Err() const { return err_; }
  // The byte written last (0 before the first), for a minifier that must not let the next
  // bytes join it into something else.
  uint8_t LastByte() const { return pos_ != small_ && pos_ != big_.get() ? pos_[-1] : last_; }

  static constexpr size_t SmallCapacity = 16384;
  static constexpr size_t BigCapacity = 262144;

 private:
  uint8_t* begin() { return big_ ? big_.get() : small_; }
  void push() {
    uint8_t* const b = begin();
    if (pos_ > b) last_ = pos_[-1];
    if (!err_ && pos_ > b) err_ = dazuzed::Write(w_, std::span<const uint8_t>(b, pos_));
    pos_ = b;
  }
  // The chunk has no room left: pass it on, and go on in the large block.
  [[gnu::noinline]] bool full() {
    push();
    if (!big_) {
      big_.reset(new uint8_t[BigCapacity + 16]);
      pos_ = big_.get();
      end_ = pos_ + BigCapacity;
    }
    return !err_;
  }
  [[gnu::noinline]] bool writeLong(std::span<const uint8_t> p) {
    if (!full()) return false;
    if (p.size() > BigCapacity) {
      last_ = p.back();
      err_ = dazuzed::Write(w_, p);
      return !err_;
    }
    std::memcpy(pos_, p.data(), p.size());
    pos_ += p.size();
    return true;
  }

  ByteWriter& w_;
  uint8_t last_ = 0;  // the last byte of what was passed on
  uint8_t* pos_ = small_;  // where the next byte goes
  uint8_t* end_ = small_ + SmallCapacity;
  Error err_;
  std::unique_ptr<uint8_t[]> big_;
  uint8_t small_[SmallCapacity + 16];
};

// The text of errno as an error value ("open a.css: no such file or directory" style messages
// are built by callers around it).
Error ErrnoError(int errnum);

}  // namespace dazuzed
