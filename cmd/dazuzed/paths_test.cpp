/*
 * Checks cleanPath, joinPath, relPath and sanitizePath, whose result also depends on which
 * directories exist on disk. Fixed tables pin the edge cases, and generated paths compare
 * cleanPath and joinPath with a small separate implementation. The last test changes the working
 * directory of the whole process, and puts it back at its end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/dazuzed/testdir.h"
#include "cmd/dazuzed/tool.h"

namespace dazuzed::cmd {
namespace {

TEST(Paths, Clean) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},          {".", "."},           {"/", "/"},         {"//a//b/", "/a/b"},
      {"a/./b", "a/b"},   {"a/../b", "b"},      {"../a", "../a"},   {"a/../../b", "../b"},
      {"/../a", "/a"},    {"./", "."},          {"../", ".."},      {"a/b/..", "a"},
      {"..a/b", "..a/b"}, {"a/.../b", "a/.../b"}, {"out/../a.css", "a.css"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// Paths that are already clean are taken as they are; every other path goes the long way. A
// plain element stack is the reference for paths built from "a", ".", ".." and "/".
TEST(Paths, CleanAgreesWithAnElementStack) {
  auto reference = [](const std::string& p) {
    const bool rooted = !p.empty() && p[0] == '/';
    std::vector<std::string> elems;
    for (size_t i = 0; i <= p.size();) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      std::string e = p.substr(i, j - i);
      if (e == "..") {
        // A ".." cancels the element before it unless that is itself a kept ".."; with nothing to
        // cancel, it is kept in a relative path and dropped at the root. So "a/../../b" pushes
        // "a", pops it, keeps the second ".." and gives "../b".
        if (!elems.empty() && elems.back() != "..")
          elems.pop_back();
        else if (!rooted)
          elems.push_back(e);
      } else if (!e.empty() && e != ".") {
        elems.push_back(e);
      }
      i = j + 1;
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < elems.size(); i++) out += (i > 0 ? "/" : "") + elems[i];
    return out.empty() ? std::string(".") : out;
  };
  const char* parts[] = {"a", "bc", ".", "..", "/", "//"};
  // The fixed seed gives the same paths on every run; the first has (12345 >> 8) % 7 = 48 % 7 = 6
  // parts.
  uint32_t x = 12345;
  auto path = [&] {
    std::string p;
    for (int n = static_cast<int>((x >> 8) % 7); n > 0; n--) {
      x = x * 1103515245 + 12345;
      p += parts[(x >> 16) % 6];
    }
    // Steps the generator even after zero parts; otherwise x would stay put and every later path
    // would be empty too.
    x = x * 1103515245 + 12345;
    return p;
  };
  for (int i = 0; i < 20000; i++) {
    const std::string p = path(), q = path();
    EXPECT_EQ(cleanPath(p), reference(p)) << p;
    EXPECT_EQ(cleanPath(cleanPath(p)), cleanPath(p)) << p;
    // With an empty p the reference would see a leading slash and give a rooted path.
    if (!p.empty() && !q.empty()) {
      EXPECT_EQ(joinPath(p, q), reference(p + "/" + q)) << p << " " << q;
    }
  }
}

TEST(Paths, Rel) {
  struct Case {
    std::string base, targ, want;
    bool err;
  };
  const Case cases[] = {
      {".", "a.css", "a.css", false},
      {"src/", "src/sub/b.js", "sub/b.js", false},
      {"src", "src", ".", false},
      {"./", "../a.css", "../a.css", false},
      {"a/b", "a/c/d", "../c/d", false},
      {".", "/abs/a.css", "", true},
      {"/abs", "a.css", "", true},
      {"../x", "a.css", "", true},  // cannot go up out of an unknown directory
  };
  for (const Case& c : cases) {
    std::string out;
    dazuzed::Error err = relPath(c.base, c.targ, out);
    EXPECT_EQ(static_cast<bool>(err), c.err) << c.base << " " << c.targ;
    // On an error only the failure is checked, not what out holds.
    if (!c.err) {
      EXPECT_EQ(out, c.want) << c.base << " " << c.targ;
    }
  }
  std::string out;
  EXPECT_EQ(relPath(".", "/abs/a.css", out).Message(), "can't make /abs/a.css relative to .");
}

TEST(Paths, Sanitize) {
  clitest::TempDir d;
  d.Mkdir("dir");
  d.Write("file", "");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(d.Path().c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"dir", "dir/"},         {"dir/", "dir/"},     {"./dir//", "dir/"},  {"file", "file"},
      {"missing/", "missing/"}, {"missing", "missing"}, {".", "./"},     {"/", "/"},
      {"a/../file", "file"},
  };
  // EXPECT rather than ASSERT, so that a mismatch does not return before the working directory is
  // restored.
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizePath(in), want) << in;
  EXPECT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace dazuzed::cmd
