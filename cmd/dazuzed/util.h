#pragma once
// The stream wrappers of one task: counting both ends for the statistics line, and joining the
// sources into one input with an optional separator before each later source.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io.h"

namespace dazuzed::cmd {

class countingReader : public ByteReader {
 public:
  explicit countingReader(ByteReader& r) : r_(r) {}
  ReadResult Read(std::span<uint8_t> p) override {
    ReadResult res = r_.Read(p);
    N += static_cast<int64_t>(res.n);
    return res;
  }
  int64_t N = 0;

 private:
  ByteReader& r_;
};

class countingWriter : public ByteWriter {
 public:
  explicit countingWriter(ByteWriter& w) : w_(w) {}
  WriteResult Write(std::span<const uint8_t> p) override {
    WriteResult res = w_.Write(p);
    N += static_cast<int64_t>(res.n);
    return res;
  }
  int64_t N = 0;

 private:
  ByteWriter& w_;
};

// An opened file, read after a prefix of bytes. The file descriptor is owned and closed by Close
// (or the destructor). A read too small for the whole prefix gets ErrShortBuffer and nothing.
class prependReader : public ByteReader {
 public:
  prependReader(int fd, std::string prepend) : fd_(fd), file_(fd), prepend_(std::move(prepend)) {}
  ~prependReader() override { (void)Close(); }
  prependReader(const prependReader&) = delete;
  prependReader& operator=(const prependReader&) = delete;

  ReadResult Read(std::span<uint8_t> p) override;
  Error Close();
  int Fd() const { return fd_; }

 private:
  int fd_;
  FileReader file_;
  std::string prepend_;
};

// Reads its readers one after another, each up to its end of input; the end of the last one is
// the end of the whole.
class multiReader : public ByteReader {
 public:
  explicit multiReader(std::vector<ByteReader*> readers) : readers_(std::move(readers)) {}
  ReadResult Read(std::span<uint8_t> p) override;

 private:
  std::vector<ByteReader*> readers_;
  size_t cur_ = 0;
};

}  // namespace dazuzed::cmd
