#pragma once
// The stream wrappers of one task: counting both ends for the statistics line, and joining the
// sources into one input with an optional separator before each later source.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
  std::optional<std::span<uint8_t>> WholeContent() override {
    std::optional<std::span<uint8_t>> whole = r_.WholeContent();
    if (whole && !countedWhole_) {
      N += static_cast<int64_t>(whole->size());
      countedWhole_ = true;
    }
    return whole;
  }
  int64_t N = 0;

 private:
  ByteReader& r_;
  bool countedWhole_ = false;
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

// The sources of a task as one stream, each source opened only when the stream reaches it and
// closed at its end, so a concatenation of thousands of files holds one descriptor at a time.
// Every source after the first is read after sep. A source that cannot be opened ends the
// stream with the error of open, which OpenErr then returns too.
//
// Given a preload buffer, a task of one source offers it whole (WholeContent) when it fits: one
// read (and the one that finds the end) into memory the caller reuses from task to task, and the
// minifier's lexer works on it in place, with no buffer of its own. A larger source is streamed
// as usual after the bytes already read, so memory stays bounded by the buffer.
class SourceReader : public ByteReader {
 public:
  // open returns a descriptor, or -1 with err set.
  using Opener = int (*)(const std::string& path, Error& err);
  SourceReader(const std::vector<std::string>& srcs, std::string sep, Opener open,
               std::span<uint8_t> preload = {})
      : srcs_(srcs), sep_(std::move(sep)), open_(open), pre_(preload) {}
  ReadResult Read(std::span<uint8_t> p) override;
  std::optional<std::span<uint8_t>> WholeContent() override;
  // Closes the source being read, if any.
  Error Close();
  const Error& OpenErr() const { return openErr_; }
  // Which source a position in the joined stream lies in, and the position within it. Lines
  // are counted only when there are several sources; with one, the position is its own.
  std::pair<size_t, Position> Locate(Position joined) const;

 private:
  const std::vector<std::string>& srcs_;
  std::string sep_;
  Opener open_;
  size_t next_ = 0;
  std::optional<prependReader> cur_;
  Error openErr_;
  // The preload: the buffer, and what of it is still to be handed out by Read (when the source
  // did not fit), with the error that stopped the preload, if any. closeErr_ is the error of
  // closing a source that was read whole.
  std::span<uint8_t> pre_;
  bool tried_ = false;
  std::optional<std::span<uint8_t>> whole_;
  std::span<uint8_t> pending_;
  Error preErr_, closeErr_;
  // With several sources: where the stream is, and where each source began in it.
  Position at_{1, 1};
  std::vector<Position> starts_;
};

}  // namespace dazuzed::cmd
