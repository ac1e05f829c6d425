#pragma once
// Runs the tool over a generated document through its standard input, for the heavy tests that
// check a minifier's memory bound end to end: head, units copies of unit, then tail are fed from
// a thread while the output is counted. Header only, like testutil/streams.h.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace dazuzed::testutil {

struct ToolRun {
  bool fed = false;    // the whole document went in
  int status = -1;     // as wait gives it
  uint64_t out = 0;    // bytes on standard output
  long peakKiB = 0;    // the tool's peak resident memory
  uint64_t in = 0;     // bytes of the document
};

inline bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Runs binary with the one argument pair "--type" type.
inline ToolRun StreamThroughTool(const char* binary, const char* type, const std::string& head,
                                 const std::string& unit, uint64_t units, const std::string& tail) {
  ToolRun run;
  run.in = head.size() + units * unit.size() + tail.size();
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]); ::close(in[1]); ::close(out[0]); ::close(out[1]);
    ::execl(binary, binary, "--type", type, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::signal(SIGPIPE, SIG_IGN);

  std::thread feeder([&] {
    std::string block;
    const uint64_t perBlock = (1 << 20) / unit.size() + 1;
    for (uint64_t i = 0; i < perBlock; i++) block += unit;
    bool ok = WriteAll(in[1], head.data(), head.size());
    for (uint64_t done = 0; ok && done < units; done += perBlock) {
      const uint64_t k = std::min(perBlock, units - done);
      ok = WriteAll(in[1], block.data(), k * unit.size());
    }
    ok = ok && WriteAll(in[1], tail.data(), tail.size());
    ::close(in[1]);
    run.fed = ok;
  });
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t k = ::read(out[0], buf.data(), buf.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    run.out += static_cast<uint64_t>(k);
  }
  feeder.join();
  ::close(out[0]);

  struct rusage ru {};
  if (::wait4(pid, &run.status, 0, &ru) == pid) run.peakKiB = ru.ru_maxrss;
  return run;
}

// Streams the document through the tool (as StreamThroughTool) and checks the run: fed whole,
// status 0, wantOut bytes out, and a peak resident memory under maxKiB, which it prints.
inline void ExpectStreamedWithin(const char* binary, const char* type, const std::string& head,
                                 const std::string& unit, uint64_t units, const std::string& tail,
                                 uint64_t wantOut, long maxKiB) {
  const ToolRun run = StreamThroughTool(binary, type, head, unit, units, tail);
  EXPECT_TRUE(run.fed);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
  EXPECT_EQ(run.out, wantOut);
  std::printf("peak resident memory of the tool: %ld KiB for %llu bytes in, %llu out\n", run.peakKiB,
              static_cast<unsigned long long>(run.in), static_cast<unsigned long long>(run.out));
  EXPECT_LT(run.peakKiB, maxKiB);
}

}  // namespace dazuzed::testutil
