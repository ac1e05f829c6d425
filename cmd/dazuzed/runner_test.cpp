#include "cmd/dazuzed/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "cmd/dazuzed/registry.h"

namespace dazuzed::cmd {
namespace {

TEST(Runner, NeverMoreThan50InFlight) {
  std::atomic<int> inFlight = 0, most = 0;
  std::vector<std::atomic<int>> runs(300);
  int32_t fails = runTasks(runs.size(), false, [&](size_t i) {
    int now = ++inFlight;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    runs[i]++;
    --inFlight;
    return i % 7 != 0;
  });
  EXPECT_EQ(fails, 43);  // 0, 7, ..., 294
  EXPECT_LE(most.load(), 50);
  EXPECT_GT(most.load(), 1);  // it did run concurrently
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// The 51st task starts only once one of the first 50 has finished.
TEST(Runner, FiftyFirstWaitsForASlot) {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false, lastStarted = false;
  std::thread runner([&] {
    runTasks(51, false, [&](size_t i) {
      std::unique_lock lock(mu);
      if (i == 50) {
        lastStarted = true;
        cv.notify_all();
        return true;
      }
      started++;
      cv.notify_all();
      // Task 0 waits to be released; the others wait until the last one has run.
      cv.wait(lock, [&] { return i == 0 ? released : lastStarted; });
      return true;
    });
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 50; }));
    // All 50 slots are taken: the last task must not start, however long we wait.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return lastStarted; }));
    released = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return lastStarted; }));
  }
  runner.join();
}

TEST(Runner, SequentialInOrderOnTheCallingThread) {
  std::vector<size_t> order;
  auto self = std::this_thread::get_id();
  bool sameThread = true;
  int32_t fails = runTasks(5, true, [&](size_t i) {
    order.push_back(i);
    sameThread = sameThread && std::this_thread::get_id() == self;
    return i != 3;
  });
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(sameThread);
}

// 200 tasks of every language, HTML with embedded style, script, SVG and data URIs, run through
// the concurrent runner over one registry, as the tool runs them: each gives what it gives when
// run alone. Under ThreadSanitizer (scripts/test --tsan) this is the check that the shared
// registry, minifier objects and tables are only read.
TEST(Runner, MixedLanguagesShareOneRegistry) {
  Settings s;
  Registry reg;
  ASSERT_FALSE(BuildRegistry(s, reg));
  struct Input {
    const char* mediatype;
    std::string text;
  };
  std::string css;
  for (int i = 0; i < 200; i++)
    css += ".a" + std::to_string(i) + " { color : #ff0000 ; margin : 0px 0px ; background : url( 'x.png' ) }\n";
  const Input inputs[] = {
      {"text/css", css},
      {"text/css;inline=1", "color : rgb( 255 , 0 , 0 ) ; width : 0.50em"},
      {"text/html",
       "<!doctype html><html><head><style> a { color : #ff0000 } </style><script> var a = 1 ; "
       "</script></head><body style=\"color : red\"><svg><circle r=\"1.50\"/></svg>"
       "<img src=\"data:text/css,a%20%7B%20b%3Ac%7D\"><p onclick=\"f ( 1 )\">x  y</p></body></html>"},
      {"text/javascript", "function f ( a , b ) {\n  return a + b ; // sum\n}\nvar x = f ( 1 , 2 ) ;"},
      {"application/json", "{ \"a\" : [ 1 , 2.50 , true , null ] , \"b\" : { } }"},
      {"application/xml", "<?xml version=\"1.0\"?><r>  <a  b = \"1\" >t</a> <!-- c --> </r>"},
      {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M 0 0 L 10 10 z\" fill=\"#ff0000\"/></svg>"},
  };
  constexpr size_t n = std::size(inputs);
  std::string alone[n];
  for (size_t k = 0; k < n; k++) {
    BytesResult r = reg.m.Bytes(inputs[k].mediatype, std::vector<uint8_t>(inputs[k].text.begin(), inputs[k].text.end()));
    ASSERT_FALSE(r.err) << inputs[k].mediatype;
    alone[k] = std::string(AsString(r.out));
  }
  std::vector<std::string> got(200);
  const int32_t fails = runTasks(got.size(), false, [&](size_t i) {
    const Input& in = inputs[i % n];
    // Streamed, as files are: the lexers refill, each task with its own buffers.
    std::string text = in.text;
    struct Chunks : ByteReader {
      std::string_view s;
      size_t at = 0, chunk;
      ReadResult Read(std::span<uint8_t> p) override {
        if (p.empty()) return {};
        if (at >= s.size()) return {0, ErrEOF};
        const size_t k = std::min({p.size(), chunk, s.size() - at});
        std::memcpy(p.data(), s.data() + at, k);
        at += k;
        return {k, {}};
      }
    } r;
    r.s = text;
    r.chunk = 1 + i % 13;
    buffer::Writer w;
    if (reg.m.Minify(in.mediatype, w, r)) return false;
    got[i] = std::string(AsString(w.Bytes()));
    return true;
  });
  EXPECT_EQ(fails, 0);
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], alone[i % n]) << inputs[i % n].mediatype;
}

}  // namespace
}  // namespace dazuzed::cmd
