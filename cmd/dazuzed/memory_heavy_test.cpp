// The memory table: the tool's peak resident memory for inputs built around one long token of
// each kind per language (a string, a comment, text, an attribute value, a run of white space),
// for long streams of short tokens, and for the declaration values that hold one token after
// another. Each input goes through the tool's standard input, a pipe written in 64 KiB pieces,
// as a shell pipeline would feed it.
//
// The bounds: a long token that the output keeps costs under 2.5 times its size plus 32 MiB; a
// long token that the output drops (white space, a comment) and a stream of short tokens cost
// under 32 MiB; a pathological declaration value under 64 MiB or a clear error.
//
// DAZUZED_MEMORY_TABLE_MIB sets the long tokens' size (default 1024, the table's figure; a
// smaller one makes a quick run) and DAZUZED_MEMORY_TABLE_STREAM_MIB the short-token streams'
// (default 2048). Run outside the sanitizers, whose shadow memory would swamp the figures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testutil/tool.h"

namespace dazuzed::cmd {
namespace {

uint64_t envMiB(const char* name, uint64_t def) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::strtoull(v, nullptr, 10) : def;
}

// An input: head, then body repeated until about size bytes, then tail, generated as it is
// written.
struct Input {
  std::string head;
  std::string body;  // repeated; any length
  uint64_t size;
  std::string tail;
};

struct Outcome {
  int status = -1;
  long peakKiB = 0;
  uint64_t out = 0;
  std::string err;
};

Outcome run(const char* type, const Input& in) {
  Outcome o;
  int pin[2], pout[2], perr[2];
  if (::pipe(pin) != 0 || ::pipe(pout) != 0 || ::pipe(perr) != 0) return o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pin[0], 0);
    ::dup2(pout[1], 1);
    ::dup2(perr[1], 2);
    for (int fd : {pin[0], pin[1], pout[0], pout[1], perr[0], perr[1]}) ::close(fd);
    ::execl(DAZUZED_BINARY, DAZUZED_BINARY, "--type", type, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pin[0]);
  ::close(pout[1]);
  ::close(perr[1]);
  ::signal(SIGPIPE, SIG_IGN);

  std::thread feeder([&] {
    constexpr size_t piece = 65536;
    std::string block;
    if (!in.body.empty())
      while (block.size() < piece) block += in.body;
    bool ok = testutil::WriteAll(pin[1], in.head.data(), in.head.size());
    // Whole repetitions of the body, in pieces of 64 KiB.
    const uint64_t reps = in.body.empty() ? 0 : in.size / in.body.size();
    const uint64_t perBlock = in.body.empty() ? 1 : block.size() / in.body.size();
    for (uint64_t done = 0; ok && done < reps; done += perBlock) {
      const uint64_t k = std::min(perBlock, reps - done);
      const char* p = block.data();
      for (uint64_t left = k * in.body.size(); ok && left > 0;) {
        const size_t n = std::min<uint64_t>(left, piece);
        ok = testutil::WriteAll(pin[1], p, n);
        p += n;
        left -= n;
      }
    }
    if (ok) testutil::WriteAll(pin[1], in.tail.data(), in.tail.size());
    ::close(pin[1]);
  });
  std::thread errReader([&] {
    char buf[4096];
    for (;;) {
      const ssize_t k = ::read(perr[0], buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      if (o.err.size() < 4096) o.err.append(buf, static_cast<size_t>(k));
    }
  });
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t k = ::read(pout[0], buf.data(), buf.size());
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    o.out += static_cast<uint64_t>(k);
  }
  feeder.join();
  errReader.join();
  ::close(pout[0]);
  ::close(perr[0]);
  struct rusage ru {};
  int status = 0;
  if (::wait4(pid, &status, 0, &ru) == pid) {
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.peakKiB = ru.ru_maxrss;
  }
  return o;
}

constexpr uint64_t MiB = 1 << 20;

enum class Bound {
  Kept,     // 2.5 × the token + 32 MiB, output at least the token
  Dropped,  // 32 MiB, output short
  Stream,   // 32 MiB
  Value,    // 64 MiB, or a clear error
};

struct Row {
  const char* type;
  const char* what;
  Input in;
  Bound bound;
};

std::vector<Row> rows() {
  const uint64_t n = envMiB("DAZUZED_MEMORY_TABLE_MIB", 1024) * MiB;
  const uint64_t s = envMiB("DAZUZED_MEMORY_TABLE_STREAM_MIB", 2048) * MiB;
  const uint64_t ten = 10'000'000;
  return {
      {"css", "string", {"a{content:\"", "a", n, "\"}"}, Bound::Kept},
      {"css", "comment", {"a{b:c}/*", "a", n, "*/d{e:f}"}, Bound::Dropped},
      {"css", "white space", {"a{b:c}", " ", n, "d{e:f}"}, Bound::Dropped},
      {"css", "white space in a value", {"a{b:c", " ", n, "d}"}, Bound::Dropped},
      {"css", "short tokens", {"", "a{color:#ff0000;margin:0px 1px}/*x*/ ", s, ""}, Bound::Stream},
      {"css", "10 million ( )", {"a{b:", "(", ten, std::string(ten, ')') + "}"}, Bound::Value},
      {"css", "10 million nested a{", {"", "a{", 2 * ten, ""}, Bound::Value},
      {"json", "string", {"{\"a\":\"", "a", n, "\"}"}, Bound::Kept},
      {"json", "white space", {"{\"a\":", " ", n, "1}"}, Bound::Dropped},
      {"json", "short tokens", {"[", "{\"a\": [1, 2.50, true, null, \"x\"]},\n", s, "0]"}, Bound::Stream},
      {"js", "string", {"x=\"", "a", n, "\";"}, Bound::Kept},
      {"js", "comment", {"x=1;/*", "a", n, "*/y=2;"}, Bound::Dropped},
      {"js", "line comment", {"x=1;//", "a", n, "\ny=2;"}, Bound::Dropped},
      {"js", "comment with line breaks", {"x=1;/*", "a\n", n, "*/y=2;"}, Bound::Dropped},
      {"js", "white space", {"x=1;", " ", n, "y=2;"}, Bound::Dropped},
      {"js", "short tokens", {"", "var a = b + 1 ; // c\n", s, ""}, Bound::Stream},
      {"xml", "text", {"<a>", "a", n, "</a>"}, Bound::Kept},
      {"xml", "attribute value", {"<a b=\"", "a", n, "\"/>"}, Bound::Kept},
      {"xml", "comment", {"<a><!--", "a", n, "--></a>"}, Bound::Dropped},
      {"xml", "white space", {"<a>", " ", n, "</a>"}, Bound::Dropped},
      {"xml", "white space in a tag", {"<a", " ", n, "b=\"c\"/>"}, Bound::Dropped},
      {"xml", "short tokens", {"<r>", "<i a=\"1\">t &amp; u</i><!--c-->\n", s, "</r>"}, Bound::Stream},
      {"html", "text", {"<p>", "a", n, "</p>"}, Bound::Kept},
      {"html", "attribute value", {"<p title=\"", "a", n, "\">x</p>"}, Bound::Kept},
      {"html", "comment", {"<p><!--", "a", n, "--></p>"}, Bound::Dropped},
      {"html", "bogus comment", {"<p><?", "a", n, "></p>"}, Bound::Dropped},
      {"html", "white space", {"<p>a", " ", n, "b</p>"}, Bound::Dropped},
      {"html", "white space, lines", {"<p>", " \n", n, "</p>"}, Bound::Dropped},
      {"html", "white space in a tag", {"<p", " ", n, "title=\"c\">x</p>"}, Bound::Dropped},
      {"html", "short tokens", {"", "<div class=\"a\"><p>t &amp; u</p></div><!--c-->\n", s, ""}, Bound::Stream},
  };
}

TEST(MemoryTable, EveryLexerWithinItsBound) {
  std::printf("%-5s %-24s %12s %12s %10s  %s\n", "type", "input", "in MiB", "peak MiB", "bound MiB",
              "outcome");
  for (const Row& r : rows()) {
    const Outcome o = run(r.type, r.in);
    const uint64_t in = r.in.head.size() + r.in.size + r.in.tail.size();
    uint64_t boundKiB = 32 * 1024;
    if (r.bound == Bound::Kept)
      boundKiB = (r.in.size * 5 / 2) / 1024 + 32 * 1024;
    if (r.bound == Bound::Value) boundKiB = 64 * 1024;
    std::string outcome = "status " + std::to_string(o.status) + ", " + std::to_string(o.out) + " bytes out";
    if (o.status != 0) outcome += ": " + o.err.substr(0, o.err.find('\n'));
    std::printf("%-5s %-24s %12.1f %12.1f %10llu  %s\n", r.type, r.what, double(in) / MiB,
                o.peakKiB / 1024.0, static_cast<unsigned long long>(boundKiB / 1024), outcome.c_str());
    std::fflush(stdout);
    EXPECT_LT(static_cast<uint64_t>(o.peakKiB), boundKiB) << r.type << " " << r.what;
    if (r.bound == Bound::Value) {
      // Minified, or refused with one line that says why.
      EXPECT_TRUE(o.status == 0 || (o.status == 1 && o.err.starts_with("ERROR: ")))
          << r.type << " " << r.what << ": status " << o.status << " " << o.err;
    } else {
      EXPECT_EQ(o.status, 0) << r.type << " " << r.what << ": " << o.err;
    }
    if (r.bound == Bound::Kept) {
      EXPECT_GE(o.out, r.in.size) << r.type << " " << r.what;
    }
    if (r.bound == Bound::Dropped) {
      EXPECT_LT(o.out, 64u) << r.type << " " << r.what;
    }
  }
}

}  // namespace
}  // namespace dazuzed::cmd
