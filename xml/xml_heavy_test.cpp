// Memory bound of the XML minifier: a 2 GiB generated document streamed through the tool's
// standard input keeps the tool's peak resident memory under 32 MiB, and the output is what the
// document minifies to. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "xml/xml.h"

namespace dazuzed::xml {
namespace {

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<root>\n";
const std::string tail = "</root>\n";

// One unit of the body: the constructs the minifier spends its time on, and a CDATA section of
// 10 kB that stays a section, so one token outgrows the lexer's default 4096-byte buffer.
std::string unit() {
  std::string u =
      "  <item id=\"42\"  kind = 'thing' >\n"
      "    <name>  Some   text &amp; more  </name>\n"
      "    <empty></empty>  <!-- a comment -->\n"
      "    <data><![CDATA[x < y]]></data>\n"
      "    <code><![CDATA[";
  while (u.size() < 10000) u += "if (a < b && c) { d(); }\n";
  u += "]]></code>\n  </item>\n";
  return u;
}

std::string minify(const std::string& in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Minifier min;
  M m;
  EXPECT_FALSE(min.Minify(m, w, r, nullptr));
  return std::string(AsString(w.Bytes()));
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

TEST(XMLHeavy, TwoGiBThroughStandardInput) {
  const std::string u = unit();
  const uint64_t total = uint64_t{2} << 30;
  const uint64_t units = (total - head.size() - tail.size()) / u.size();
  // The output for any number of units, from the in-memory result for one and for two.
  const std::string one = minify(head + u + tail), two = minify(head + u + u + tail);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]); ::close(in[1]); ::close(out[0]); ::close(out[1]);
    ::execl(DAZUZED_BINARY, DAZUZED_BINARY, "--type", "xml", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::signal(SIGPIPE, SIG_IGN);

  // Feed the document from a thread while this one counts the output.
  bool fed = false;
  std::thread feeder([&] {
    std::string block;
    const uint64_t perBlock = (1 << 20) / u.size() + 1;
    for (uint64_t i = 0; i < perBlock; i++) block += u;
    bool ok = writeAll(in[1], head.data(), head.size());
    for (uint64_t done = 0; ok && done < units; done += perBlock) {
      const uint64_t k = std::min(perBlock, units - done);
      ok = writeAll(in[1], block.data(), k * u.size());
    }
    ok = ok && writeAll(in[1], tail.data(), tail.size());
    ::close(in[1]);
    fed = ok;
  });
  uint64_t got = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t k = ::read(out[0], buf.data(), buf.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<uint64_t>(k);
  }
  feeder.join();
  ::close(out[0]);

  int status = 0;
  struct rusage ru {};
  ASSERT_EQ(::wait4(pid, &status, 0, &ru), pid);
  EXPECT_TRUE(fed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(got, wantOut);
  const long peakKiB = ru.ru_maxrss;
  std::printf("peak resident memory of the tool: %ld KiB for %llu bytes in, %llu out\n", peakKiB,
              static_cast<unsigned long long>(head.size() + units * u.size() + tail.size()),
              static_cast<unsigned long long>(got));
  EXPECT_LT(peakKiB, 32 * 1024);
}

}  // namespace
}  // namespace dazuzed::xml
