#pragma once
// The tool's two loggers. A line is the prefix, the operands' texts joined by single spaces, and
// a line feed; it goes out in one write call under the logger's lock, so lines of concurrent
// tasks never mix.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.h"

namespace dazuzed::cmd {

// A signed count of nanoseconds, written in the duration form ("1.5s", "12.5µs").
struct Duration {
  int64_t ns = 0;
};

std::string FormatDuration(Duration d);
// Byte counts in decimal units ("5 B", "1.2 kB", "12 kB").
std::string FormatSize(uint64_t n);

// Where the loggers of a run write: a file descriptor, one line at a time, or, while batching,
// through a buffer. A run over thousands of files writes a statistics line for each; batched,
// they leave in a few large writes. Lines keep their order: a line that must be seen at once (an
// error, a warning) is written right away together with everything before it, and the rest
// waits at most about a tenth of a second (or 16 kB). Lines still buffered when a signal ends
// the process are lost, as with any buffered stream.
class LogSink {
 public:
  explicit LogSink(int fd) : fd_(fd) {}
  ~LogSink() { Flush(); }
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // urgent lines are written at once, with what is buffered before them.
  void Write(std::string_view line, bool urgent);
  // Batching on or off; off writes out what is buffered.
  void Batch(bool on);
  void Flush();
  int Fd() const { return fd_; }

 private:
  void flushLocked();
  const int fd_;
  std::mutex mu_;
  bool batch_ = false;
  std::string buf_;
  int64_t lastFlushNs_ = 0;
};

class Logger {
 public:
  // A disabled logger discards everything; fd is where lines go (standard error in the tool).
  Logger(std::string prefix, bool enabled, int fd = 2)
      : prefix_(std::move(prefix)), enabled_(enabled), fd_(fd) {}
  // Writes through sink, which outlives the logger; urgent as LogSink::Write takes it.
  Logger(std::string prefix, bool enabled, LogSink& sink, bool urgent)
      : prefix_(std::move(prefix)), enabled_(enabled), fd_(sink.Fd()), sink_(&sink),
        urgent_(urgent) {}

  bool Enabled() const { return enabled_; }

  template <class... A>
  void Print(const A&... operands) const {
    if (!enabled_) return;
    std::string line = prefix_;
    bool first = true;
    (append(line, first, operands), ...);
    line += '\n';
    write(line);
  }

 private:
  static void sep(std::string& line, bool& first) {
    if (!first) line += ' ';
    first = false;
  }
  static void append(std::string& line, bool& first, std::string_view s) {
    sep(line, first);
    line += s;
  }
  static void append(std::string& line, bool& first, const std::string& s) {
    append(line, first, std::string_view(s));
  }
  static void append(std::string& line, bool& first, const char* s) {
    append(line, first, std::string_view(s));
  }
  static void append(std::string& line, bool& first, const Error& e) {
    append(line, first, e.Message());
  }
  static void append(std::string& line, bool& first, Duration d) {
    append(line, first, FormatDuration(d));
  }
  template <class I>
    requires std::is_integral_v<I>
  static void append(std::string& line, bool& first, I n) {
    append(line, first, std::to_string(n));
  }

  void write(const std::string& line) const;

  std::string prefix_;
  bool enabled_;
  int fd_;
  LogSink* sink_ = nullptr;
  bool urgent_ = true;
  mutable std::mutex mu_;
};

}  // namespace dazuzed::cmd
