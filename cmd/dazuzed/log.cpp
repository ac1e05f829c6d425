#include "cmd/dazuzed/log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dazuzed::cmd {

namespace {

void writeAll(int fd, std::string_view s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log stream
    }
    done += static_cast<size_t>(n);
  }
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr size_t batchBytes = 16 << 10;
constexpr int64_t batchNs = 100'000'000;

}  // namespace

void LogSink::Write(std::string_view line, bool urgent) {
  std::lock_guard lock(mu_);
  if (!batch_) {
    writeAll(fd_, line);
    return;
  }
  buf_ += line;
  if (urgent || buf_.size() >= batchBytes || nowNs() - lastFlushNs_ >= batchNs) flushLocked();
}

void LogSink::Batch(bool on) {
  std::lock_guard lock(mu_);
  if (on && !batch_) lastFlushNs_ = nowNs();
  batch_ = on;
  if (!on) flushLocked();
}

void LogSink::Flush() {
  std::lock_guard lock(mu_);
  flushLocked();
}

void LogSink::flushLocked() {
  if (!buf_.empty()) writeAll(fd_, buf_);
  buf_.clear();
  lastFlushNs_ = nowNs();
}

void Logger::write(const std::string& line) const {
  if (sink_ != nullptr) {
    sink_->Write(line, urgent_);
    return;
  }
  std::lock_guard lock(mu_);
  writeAll(fd_, line);
}

namespace {

// Writes v / 10^prec with its fractional digits, trailing zeros (and a bare point) dropped.
void appendFraction(std::string& out, uint64_t v, int prec) {
  uint64_t scale = 1;
  for (int i = 0; i < prec; i++) scale *= 10;
  out += std::to_string(v / scale);
  uint64_t frac = v % scale;
  if (frac == 0) return;
  std::string digits = std::to_string(frac);
  digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out += '.';
  out += digits;
}

}  // namespace

std::string FormatDuration(Duration d) {
  if (d.ns == 0) return "0s";
  std::string out;
  // The magnitude as unsigned, so the most negative count has one too.
  uint64_t u = d.ns < 0 ? 0 - static_cast<uint64_t>(d.ns) : static_cast<uint64_t>(d.ns);
  if (d.ns < 0) out += '-';
  if (u < 1000) {
    out += std::to_string(u) + "ns";
  } else if (u < 1000'000) {
    appendFraction(out, u, 3);
    out += "µs";
  } else if (u < 1000'000'000) {
    appendFraction(out, u, 6);
    out += "ms";
  } else {
    constexpr uint64_t second = 1000'000'000, minute = 60 * second, hour = 60 * minute;
    if (u >= hour) out += std::to_string(u / hour) + "h";
    if (u >= minute) out += std::to_string(u % hour / minute) + "m";
    appendFraction(out, u % minute, 9);
    out += "s";
  }
  return out;
}

std::string FormatSize(uint64_t n) {
  // Below 1000 the form is the count itself ("5 B", "583 B"): most files' sizes.
  if (n < 1000) return std::to_string(n) + " B";
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double dn = static_cast<double>(n);
  int e = static_cast<int>(std::floor(std::log(dn) / std::log(1000.0)));
  if (e > 6) e = 6;
  double v = std::floor(dn / std::pow(1000.0, e) * 10 + 0.5) / 10;
  // to_chars rounds as printf's %.1f and %.0f do, at a fraction of the cost: the verbose run
  // writes a size or two for every file.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 4, v, std::chars_format::fixed, v < 10 ? 1 : 0);
  if (ec != std::errc()) end = buf;
  std::string out(buf, end);
  out += ' ';
  out += units[e];
  return out;
}

}  // namespace dazuzed::cmd
