// Memory bounds of the JSON minifier over large generated streams: a deep nest, one huge string
// and gigabytes of small objects (the last through the tool's standard input). Each check runs in
// a child process so that its peak resident memory is its own. Run outside the sanitizers, whose
// shadow memory would swamp the figures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dazuzed.h"
#include "json/json.h"
#include "testutil/streams.h"

namespace dazuzed::json {
namespace {

// head, then body repeated until at least total bytes have been produced, then tail.
testutil::RepeatReader generated(std::string head, const std::string& body, uint64_t total,
                                 std::string tail) {
  const uint64_t reps = (total + body.size() - 1) / body.size();
  return testutil::RepeatReader(body, reps * body.size(), std::move(head), std::move(tail));
}

struct childResult {
  bool ok;
  long peakKiB;
};

// Runs check in a child process; ok when it returned true, with the child's peak resident
// memory.
childResult inChild(const std::function<bool()>& check) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool ok = check();
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return {false, 0};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, ru.ru_maxrss};
}

// Minifies r and checks the error, the output size and its last byte; prints what it saw.
bool minifies(testutil::RepeatReader& r, Error want, uint64_t outSize, uint8_t last) {
  M m;
  testutil::CountingWriter w;
  Error err = Minifier().Minify(m, w, r, nullptr);
  std::printf("  in %llu bytes, out %llu bytes, error \"%s\"\n",
              static_cast<unsigned long long>(r.Size()), static_cast<unsigned long long>(w.n),
              err.String().c_str());
  return err == want && w.n == outSize && w.last == last;
}

long baselineKiB() {
  return inChild([] { return true; }).peakKiB;
}

TEST(JSONMinifierHeavy, TenMillionDeepNest) {
  // Ends inside the arrays after complete items: a success, written as it stands.
  const uint64_t depth = 10'000'000;
  const childResult res = inChild([&] {
    testutil::RepeatReader r = generated("", "[", depth, "");
    return minifies(r, {}, depth, '[');
  });
  const long base = baselineKiB();
  std::printf("  peak RSS %ld KiB (baseline %ld KiB)\n", res.peakKiB, base);
  EXPECT_TRUE(res.ok);
  // One byte of state per level; the vector's growth may hold the old and new arrays at once.
  EXPECT_LT(res.peakKiB - base, static_cast<long>(3 * depth / 1024));
}

TEST(JSONMinifierHeavy, FiveHundredMiBString) {
  const uint64_t size = 500ull << 20;
  const childResult res = inChild([&] {
    testutil::RepeatReader r = generated("[\"", "abcdefghij\\\"", size, "\"]");
    return minifies(r, {}, r.Size(), ']');
  });
  const long base = baselineKiB();
  std::printf("  peak RSS %ld KiB (baseline %ld KiB)\n", res.peakKiB, base);
  EXPECT_TRUE(res.ok);
  // The string is one item, so it is held whole; the lexer grows its buffer by 2.5 times and
  // keeps the outgrown buffers in its pool, which puts the peak at about twice the string.
  // A copy of the string anywhere else would pass three times its size.
  EXPECT_LT(res.peakKiB - base, static_cast<long>(3 * size / 1024));
}

// Through the tool, as a user pipes a large file into it: the stream goes to the tool's standard
// input from here, and a thread counts what comes out of its standard output. Memory is flat
// after the first buffers, so half a GiB shows what 2 GiB would (scripts/bench-json --memory
// streams the full 2 GiB) in a quarter of the time.
TEST(JSONMinifierHeavy, HalfGiBOfSmallObjectsThroughStandardInput) {
  const uint64_t size = 512ull << 20;
  const std::string object =
      R"({ "id": 12345, "name" : "a small object with a \"quoted\" name", "ok":true,)"
      R"( "tags": ["first tag", "second tag"], "v": [1, -2.5e3, null] },)";
  const std::string minified =
      R"({"id":12345,"name":"a small object with a \"quoted\" name","ok":true,)"
      R"("tags":["first tag","second tag"],"v":[1,-2.5e3,null]},)";
  testutil::RepeatReader r = generated("[\n", object + "\n  ", size, "{}\n]\n");
  const uint64_t reps = (size + object.size() + 2) / (object.size() + 3);

  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execl(DAZUZED_BINARY, DAZUZED_BINARY, "--type", "json", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  uint64_t outBytes = 0;
  uint8_t last = 0;
  std::thread reader([&] {
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(out[0], buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      outBytes += static_cast<uint64_t>(n);
      last = buf[static_cast<size_t>(n) - 1];
    }
  });
  std::signal(SIGPIPE, SIG_IGN);  // a tool that dies early shows as a failed write here
  std::vector<uint8_t> buf(1 << 16);
  bool written = true;
  for (;;) {
    const ReadResult rr = r.Read(buf);
    if (rr.n == 0) break;
    size_t off = 0;
    while (off < rr.n) {
      const ssize_t n = write(in[1], buf.data() + off, rr.n - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    if (off < rr.n) {
      written = false;
      break;
    }
  }
  close(in[1]);
  int status = 0;
  rusage ru{};
  const pid_t waited = wait4(pid, &status, 0, &ru);
  reader.join();
  close(out[0]);

  std::printf("  in %llu bytes, out %llu bytes, peak RSS %ld KiB\n",
              static_cast<unsigned long long>(r.Size()),
              static_cast<unsigned long long>(outBytes), ru.ru_maxrss);
  ASSERT_EQ(waited, pid);
  EXPECT_TRUE(written);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(outBytes, 1 + reps * minified.size() + 3);
  EXPECT_EQ(last, ']');
  EXPECT_LT(ru.ru_maxrss, 32 * 1024);
}

}  // namespace
}  // namespace dazuzed::json
