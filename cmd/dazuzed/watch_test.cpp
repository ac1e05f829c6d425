#include "cmd/dazuzed/watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <future>

#include "cmd/dazuzed/testdir.h"

namespace dazuzed::cmd {
namespace {

// Pops paths until want arrives (true) or nothing came for a while; what arrived is in seen.
bool popUntil(PathQueue& q, const std::string& want, std::vector<std::string>& seen,
              std::chrono::milliseconds quiet = std::chrono::seconds(10)) {
  PathChange c;
  while (q.PopFor(c, quiet)) {
    seen.push_back(c.path);
    if (c.path == want && !c.removed) return true;
  }
  return false;
}

TEST(RecursiveWatcher, WatchesSubtreesAndNewDirectories) {
  clitest::TempDir d;
  d.Write("top/a.json", "1");
  d.Write("top/sub/b.json", "2");
  d.Write("top/.hidden/c.json", "3");
  Tool t(Settings{}, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::unique_ptr<RecursiveWatcher> w;
  ASSERT_FALSE(RecursiveWatcher::New(t, true, w));
  const std::string top = d.Abs("top");
  ASSERT_FALSE(w->AddPath(top + "/"));
  EXPECT_TRUE(w->AddPath(d.Abs("missing")));
  PathQueue& q = w->Run();
  std::vector<std::string> seen;

  // Paths are the watched path as added, cleaned, then "/" and the name.
  d.Write("top/.hidden/c.json", "ignored: hidden directories are not watched");
  d.Write("top/sub/notes.txt", "ignored: not a file type of the tool");
  d.Write("top/sub/b.json", "22");
  ASSERT_TRUE(popUntil(q, top + "/sub/b.json", seen));
  EXPECT_EQ(seen, std::vector<std::string>{top + "/sub/b.json"});

  // A directory made later is watched, with what is made in it afterwards.
  d.Mkdir("top/new");
  // The watch on it comes some time after the directory: write until the file is seen.
  bool got = false;
  for (int i = 0; i < 50 && !got; i++) {
    d.Write("top/new/n.json", std::to_string(i));
    got = popUntil(q, top + "/new/n.json", seen, std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(got);
  EXPECT_FALSE(w->Close());
  EXPECT_FALSE(w->Close());  // twice is harmless
}

// Files already in a directory when it appears in the tree (moved in whole, or written before its
// watch was in place) are reported, except one a writer still holds open: that one when it is
// closed.
TEST(RecursiveWatcher, TakesFilesPresentInNewDirectories) {
  clitest::TempDir d;
  d.Write("top/a.json", "1");
  d.Write("staging/x/n.json", "2");
  d.Write("staging/x/deep/m.json", "3");
  d.Write("staging/x/.h/h.json", "ignored: hidden");
  int writer = ::open(d.Abs("staging/x/w.json").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "4", 1), 1);
  Tool t(Settings{}, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::unique_ptr<RecursiveWatcher> w;
  ASSERT_FALSE(RecursiveWatcher::New(t, true, w));
  const std::string top = d.Abs("top");
  ASSERT_FALSE(w->AddPath(top));
  PathQueue& q = w->Run();
  ASSERT_EQ(::rename(d.Abs("staging/x").c_str(), d.Abs("top/x").c_str()), 0);

  std::vector<std::string> seen;
  PathChange c;
  while (seen.size() < 2 && q.PopFor(c, std::chrono::seconds(10))) seen.push_back(c.path);
  while (q.PopFor(c, std::chrono::milliseconds(300))) seen.push_back(c.path);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{top + "/x/deep/m.json", top + "/x/n.json"}));

  ASSERT_EQ(::close(writer), 0);
  seen.clear();
  EXPECT_TRUE(popUntil(q, top + "/x/w.json", seen));
  EXPECT_FALSE(w->Close());
}

// The event job waits while 10 paths are pending; closing still ends it.
TEST(RecursiveWatcher, FullQueueDoesNotBlockClose) {
  clitest::TempDir d;
  d.Write("a.json", "1");
  Tool t(Settings{}, ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::unique_ptr<RecursiveWatcher> w;
  ASSERT_FALSE(RecursiveWatcher::New(t, false, w));
  ASSERT_FALSE(w->AddPath(d.Abs("a.json")));
  std::atomic<int> events = 0;
  w->onEvent = [&](const std::string&, uint32_t) { events++; };
  w->Run();
  for (int i = 0; i < 30; i++) d.Write("f" + std::to_string(i) + ".json", "x");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (events < 22 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more gets through
  // Each new file is two events (created, written) and is sent once it has been written: ten
  // files queued, the eleventh waiting to be sent.
  EXPECT_EQ(events.load(), 22);
  auto closed = std::async(std::launch::async, [&] { return w->Close(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(closed.get());
}

}  // namespace
}  // namespace dazuzed::cmd
