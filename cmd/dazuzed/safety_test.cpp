// The tool never loses or corrupts a user's file: the built binary run in temporary directories
// the way users run it, including interrupted and killed runs and a full file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "cmd/dazuzed/testdir.h"

namespace dazuzed::cmd {
namespace {

using clitest::Process;
using clitest::RunResult;
using clitest::RunTool;
using clitest::TempDir;

const std::string pretty = "{ \"a\" : [ 1, 2 ] }";
const std::string minified = "{\"a\":[1,2]}";

bool isTemp(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.size() > 1 && name[0] == '.' && name.ends_with(".dazuzed-tmp");
}

std::vector<std::string> temps(const TempDir& d) {
  std::vector<std::string> out;
  for (const std::string& p : d.List())
    if (isTemp(p)) out.push_back(p);
  return out;
}

mode_t modeOf(const TempDir& d, const std::string& rel) {
  struct stat st;
  return ::stat(d.Abs(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isLink(const TempDir& d, const std::string& rel) {
  struct stat st;
  return ::lstat(d.Abs(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Each case reproduces a way in which earlier versions lost or corrupted a file.
TEST(Safety, Reproductions) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;  // "$D" stands for the temporary directory's absolute path
    std::string cwd;                // below the temporary directory
    int status;
    std::string out, err;
    std::function<void(const TempDir&)> check;
  };
  const Case cases[] = {
      {"in place, output spelled as an absolute path",
       [](const TempDir& d) { d.Write("s.json", pretty); },
       {"s.json", "-o", "$D/s.json"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("s.json"), minified);
         EXPECT_EQ(d.List(), std::vector<std::string>{"s.json"});
       }},
      {"in place through a symbolic link: the target is minified, the link stays",
       [](const TempDir& d) {
         d.Write("real.json", pretty);
         ASSERT_EQ(::symlink("real.json", d.Abs("link.json").c_str()), 0);
       },
       {"link.json", "-o", "link.json"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("real.json"), minified);
         EXPECT_TRUE(isLink(d, "link.json"));
         EXPECT_EQ(d.List(), (std::vector<std::string>{"link.json", "real.json"}));
       }},
      {"a tree in place, output directory spelled as an absolute path",
       [](const TempDir& d) {
         d.Write("dir/a.json", pretty);
         d.Write("dir/sub/b.json", "[ true ]");
       },
       {"-r", "dir", "-o", "$D/dir/"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("dir/a.json"), minified);
         EXPECT_EQ(d.Read("dir/sub/b.json"), "[true]");
         EXPECT_EQ(temps(d), std::vector<std::string>{});
       }},
      {"an input above the working directory lands inside the output directory",
       [](const TempDir& d) {
         d.Write("src/a.json", pretty);
         d.Mkdir("build");
       },
       {"../src/a.json", "-o", "../dist/"}, "build", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("src/a.json"), pretty);
         EXPECT_EQ(d.Read("dist/a.json"), minified);
       }},
      {"the user's own .bak file is left alone",
       [](const TempDir& d) {
         d.Write("a.json", pretty);
         d.Write("a.json.bak", "mine");
       },
       {"a.json", "-o", "a.json"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("a.json"), minified);
         EXPECT_EQ(d.Read("a.json.bak"), "mine");
       }},
      {"the same file named twice as the sources of its own output",
       [](const TempDir& d) { d.Write("a.json", pretty); },
       {"a.json", "a.json", "-o", "a.json"}, "", 1, "",
       "ERROR: input file a.json is output file a.json\n",
       [](const TempDir& d) { EXPECT_EQ(d.List(), std::vector<std::string>{"a.json"}); }},
      {"two trees with one relative name",
       [](const TempDir& d) {
         d.Write("d1/a.json", "[ 1 ]");
         d.Write("d2/a.json", "[ 2 ]");
       },
       {"-r", "d1", "d2", "-o", "out/"}, "", 1, "",
       "ERROR: output file out/a.json would be written by both d1/a.json and d2/a.json\n",
       [](const TempDir& d) { EXPECT_FALSE(d.Exists("out/a.json")); }},
      {"a failed task keeps the existing output file",
       [](const TempDir& d) {
         d.Write("bad.json", "[ 1, }");
         d.Write("out.json", "old");
       },
       {"bad.json", "-o", "out.json"}, "", 1, "",
       "ERROR: bad.json:1:6: unexpected right brace character\n",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("out.json"), "old");
         EXPECT_EQ(d.List(), (std::vector<std::string>{"bad.json", "out.json"}));
       }},
      {"a failed task in a mirrored tree creates no file",
       [](const TempDir& d) {
         d.Write("src/bad.json", "[ 1, }");
         d.Write("src/ok.json", "[ 1 ]");
       },
       {"-r", "src", "-o", "out/"}, "", 1, "",
       "ERROR: src/bad.json:1:6: unexpected right brace character\n",
       [](const TempDir& d) {
         EXPECT_EQ(d.List(), (std::vector<std::string>{"out/", "out/ok.json", "src/",
                                                       "src/bad.json", "src/ok.json"}));
       }},
      {"in place keeps the permission bits",
       [](const TempDir& d) {
         d.Write("secret.json", pretty);
         ASSERT_EQ(::chmod(d.Abs("secret.json").c_str(), 0600), 0);
         d.Write("tool.json", pretty);
         ASSERT_EQ(::chmod(d.Abs("tool.json").c_str(), 0751), 0);
       },
       {"secret.json", "tool.json", "-o", "./"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("secret.json"), minified);
         EXPECT_EQ(modeOf(d, "secret.json"), 0600u);
         EXPECT_EQ(modeOf(d, "tool.json"), 0751u);
       }},
      {"a concatenation whose output is one of its sources (a glob run twice)",
       [](const TempDir& d) {
         d.Write("g/a.json", "[ 1 ]");
         d.Write("g/all.json", "[1]");
         d.Write("g/b.json", "[ 2 ]");
       },
       {"g/a.json", "g/all.json", "g/b.json", "-o", "g/all.json"}, "", 1, "",
       "ERROR: input file g/all.json is output file g/all.json\n",
       [](const TempDir& d) { EXPECT_EQ(d.Read("g/all.json"), "[1]"); }},
      {"JavaScript sources are joined by a line feed also with mimetype parameters",
       [](const TempDir& d) {
         d.Write("a.js", "var a = 1 // end");
         d.Write("b.js", "var b = 2");
       },
       {"--mime", "text/javascript;charset=utf-8", "a.js", "b.js"}, "", 0, "var a=1\nvar b=2", "",
       nullptr},
      {"JSON sources are joined as JSON Lines",
       [](const TempDir& d) {
         d.Write("1.json", "1");
         d.Write("2.json", "2");
       },
       {"1.json", "2.json"}, "", 0, "1\n2", "", nullptr},
      {"an empty directory warns and standard input is not read",
       [](const TempDir& d) { d.Mkdir("empty"); },
       {"empty", "--type", "json"}, "", 0, "", "WARNING: no files to minify in empty/\n", nullptr},
      {"a pattern that matches nothing, into an output directory",
       [](const TempDir& d) { d.Write("src/a.json", "1"); },
       {"-r", "src", "--match", "^zzz", "-o", "out/"}, "", 0, "",
       "WARNING: no files to minify in src/\n",
       [](const TempDir& d) { EXPECT_FALSE(d.Exists("out/a.json")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    c.setup(d);
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a.starts_with("$D")) a = d.Path() + a.substr(2);
    RunResult r = RunTool(c.cwd.empty() ? d.Path() : d.Abs(c.cwd), args, "[ \"stdin\" ]");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.check) c.check(d);
  }
}

// A directory of a tree that cannot be read (here: its path is longer than the system takes) is
// reported and skipped; everything else is minified, and the run fails.
TEST(Safety, UnreadablePartOfATree) {
  TempDir d;
  d.Write("src/a.json", pretty);
  d.Write("src/z.json", pretty);
  // Made relative to directory descriptors, since the whole path is too long to name.
  int fd = ::open(d.Abs("src").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string name(200, 'd');
  for (int i = 0; i < 24; i++) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0777), 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
  }
  ::close(fd);
  RunResult r = RunTool(d.Path(), {"-r", "src", "-o", "out/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: open src/dddd"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": file name too long\n"), std::string::npos) << r.err;
  EXPECT_EQ(d.Read("out/a.json"), minified);
  EXPECT_EQ(d.Read("out/z.json"), minified);
  // Removing the tree needs the same trick: rename the deep part up, level by level.
  std::string top = d.Abs("src/" + name);
  for (int i = 0; i < 24; i++) {
    std::string next = top + "/" + name;
    std::string up = d.Abs("up" + std::to_string(i));
    if (::rename(next.c_str(), up.c_str()) != 0) break;
    top = up;
  }
}

// Sources are opened one after another: a concatenation of more files than the process may
// hold open at once works.
TEST(Safety, ConcatenationOpensOneSourceAtATime) {
  TempDir d;
  std::vector<std::string> args;
  std::string want;
  for (int i = 0; i < 300; i++) {
    std::string name = "f" + std::to_string(i) + ".json";
    d.Write(name, "[ " + std::to_string(i) + " ]");
    args.push_back(name);
    want += (i ? "\n[" : "[") + std::to_string(i) + "]";
  }
  args.insert(args.end(), {"-o", "all.json"});
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = 64;  // inherited by the tool
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  RunResult r = RunTool(d.Path(), args);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.Read("all.json"), want);
}

// A large pretty-printed JSON file; minifying it takes long enough to be interrupted.
std::string bigJSON(size_t bytes) {
  std::string s = "[\n";
  for (int i = 0; s.size() < bytes; i++)
    s += "  { \"name\" : \"item " + std::to_string(i) + "\", \"values\" : [ 1, 2, 3 ] },\n";
  s += "  null\n]\n";
  return s;
}

// The size of the temporary file an in-place run is writing in d, or -1 while there is none.
off_t tempSize(const TempDir& d) {
  for (const std::string& t : temps(d)) {
    struct stat st;
    if (::stat(d.Abs(t).c_str(), &st) == 0) return st.st_size;
  }
  return -1;
}

// An in-place run ended by a signal at any point leaves the file whole: either its original
// bytes or the complete output. After SIGINT and SIGTERM no temporary file remains; after SIGKILL
// one may, but it is never taken for a source, and the next run succeeds. The points are taken
// from the run's own progress (how much of the output it has written), not from a clock, so a
// loaded machine does not move them.
TEST(Safety, InterruptedInPlaceRun) {
  TempDir d;
  const std::string original = bigJSON(24 << 20);
  d.Write("ref.json", original);
  RunResult ref = RunTool(d.Path(), {"ref.json", "-o", "ref.json"});
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string output = d.Read("ref.json");
  ASSERT_LT(output.size(), original.size());

  int interrupted = 0;
  for (int sig : {SIGKILL, SIGINT, SIGTERM}) {
    // At the start, with a tenth of the output written, and with four fifths.
    for (double at : {0.0, 0.1, 0.8}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " at " + std::to_string(at));
      d.Write("big.json", original);
      Process p(d.Path(), {"big.json", "-o", "big.json"});
      const off_t mark = static_cast<off_t>(at * static_cast<double>(output.size()));
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (at > 0 && tempSize(d) < mark && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      p.Signal(sig);
      RunResult r = p.Wait();
      if (r.status == 128 + sig) interrupted++;
      const std::string now = d.Read("big.json");
      EXPECT_TRUE(now == original || now == output) << now.size() << " bytes";
      if (sig != SIGKILL) {
        EXPECT_EQ(temps(d), std::vector<std::string>{});
      }
      // A leftover temporary file is no source, even with hidden files included.
      RunResult again = RunTool(d.Path(), {"-a", "-r", "./", "--match", "^big|tmp", "-o", "./"});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(d.Read("big.json"), output);
      for (const std::string& tmp : temps(d)) ::unlink(d.Abs(tmp).c_str());
    }
  }
  // The runs were really cut short (one that finished first proves nothing).
  EXPECT_GE(interrupted, 8);
}

// A file system that fills up: the task fails with the reason, and the file it would have
// replaced keeps its content. Needs a small tmpfs, which only a privileged test may mount.
TEST(Safety, FullFileSystem) {
  TempDir d;
  d.Mkdir("fs");
  if (::mount("tmpfs", d.Abs("fs").c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); the full file system is not tested";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{d.Abs("fs")};
  const std::string original = bigJSON(180 << 10);
  d.Write("fs/big.json", original);
  d.Write("fs/out.json", "old");
  d.Write("src.json", bigJSON(400 << 10));
  struct Case {
    std::vector<std::string> args;
    std::string file, content;
  };
  const Case cases[] = {
      {{"fs/big.json", "-o", "fs/big.json"}, "fs/big.json", original},
      {{"src.json", "-o", "fs/out.json"}, "fs/out.json", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = RunTool(d.Path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(d.Read(c.file), c.content);
    EXPECT_EQ(temps(d), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace dazuzed::cmd
