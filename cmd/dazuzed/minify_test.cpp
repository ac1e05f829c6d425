// One task, in-process, with stand-in minifiers that show what reached them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cmd/dazuzed/testdir.h"
#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/output.h"
#include "io.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace dazuzed::cmd {
namespace {

// Writes its tag, ":", and the whole input.
class tagMinifier : public Minifier {
 public:
  explicit tagMinifier(std::string tag) : tag_(std::move(tag)) {}
  dazuzed::Error Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const override {
    if (dazuzed::Error err = Write(w, tag_ + ":")) return err;
    uint8_t buf[3];  // small reads, so the sources' joins fall inside and across reads
    for (;;) {
      ReadResult res = r.Read(buf);
      if (dazuzed::Error err = Write(w, std::span<const uint8_t>(buf, res.n))) return err;
      if (res.err == ErrEOF) return {};
      if (res.err) return res.err;
    }
  }

 private:
  std::string tag_;
};

// Reads everything, writes part of an output, then fails like a syntax error would.
class failMinifier : public Minifier {
 public:
  dazuzed::Error Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const override {
    uint8_t buf[64];
    while (!r.Read(buf).err) {
    }
    (void)Write(w, "partial");
    return dazuzed::Error::New("unexpected } on line 1");
  }
};

// Tells how its input reached it, "whole:" or "streamed:", and copies it.
class shapeMinifier : public Minifier {
 public:
  dazuzed::Error Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const override {
    if (std::optional<std::span<uint8_t>> whole = r.WholeContent()) {
      if (dazuzed::Error err = Write(w, "whole:")) return err;
      return Write(w, *whole);
    }
    if (dazuzed::Error err = Write(w, "streamed:")) return err;
    uint8_t buf[4096];
    for (;;) {
      ReadResult res = r.Read(buf);
      if (dazuzed::Error err = Write(w, std::span<const uint8_t>(buf, res.n))) return err;
      if (res.err == ErrEOF) return {};
      if (res.err) return res.err;
    }
  }
};

class MinifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir(d_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(oldCwd_), 0); }

  // A tool with the stand-ins registered; its log lines go to the file "log".
  std::unique_ptr<Tool> tool(bool verbose = false) {
    Settings s;
    s.verbose = verbose;
    logFd_ = ::open(d_.Abs("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
    auto t = std::make_unique<Tool>(s, logFd_);
    t->reg.m.Add("text/css", &css_);
    t->reg.m.Add("text/html", &html_);
    t->reg.m.Add("text/javascript", &js_);
    t->reg.m.Add("text/x-fail", &fail_);
    t->reg.m.Add("text/x-shape", &shape_);
    return t;
  }
  std::string log() {
    ::close(logFd_);
    std::string s = d_.Read("log");
    ::unlink(d_.Abs("log").c_str());
    return s;
  }

  clitest::TempDir d_;
  tagMinifier css_{"css"}, html_{"html"}, js_{"js"};
  failMinifier fail_;
  shapeMinifier shape_;
  int logFd_ = -1;
  char oldCwd_[4096];
};

TEST_F(MinifyTest, Concatenation) {
  d_.Write("a.js", "var a");
  d_.Write("b.js", "var b");
  d_.Write("a.css", "a{}");
  d_.Write("b.css", "b{}");
  d_.Write("a.htm", "<p>");
  d_.Write("b.html", "<i>");
  auto t = tool();
  // JavaScript sources are joined by a line feed, everything else by nothing.
  EXPECT_TRUE(minify(*t, "", newTask({"a.js", "b.js", "a.js"}, "", "all.js")));
  EXPECT_EQ(d_.Read("all.js"), "js:var a\nvar b\nvar a");
  EXPECT_TRUE(minify(*t, "", newTask({"a.css", "b.css"}, "", "all.css")));
  EXPECT_EQ(d_.Read("all.css"), "css:a{}b{}");
  EXPECT_TRUE(minify(*t, "", newTask({"a.htm", "b.html"}, "", "all.html")));
  EXPECT_EQ(d_.Read("all.html"), "html:<p><i>");
  // A mimetype from the command line wins over the extensions; its parameters do not change
  // what is put between the sources.
  EXPECT_TRUE(minify(*t, "text/javascript", newTask({"a.css", "b.css"}, "", "x")));
  EXPECT_EQ(d_.Read("x"), "js:a{}\nb{}");
  EXPECT_TRUE(minify(*t, "text/javascript; charset=utf-8", newTask({"a.js", "b.js"}, "", "y")));
  EXPECT_EQ(d_.Read("y"), "js:var a\nvar b");
  EXPECT_EQ(log(), "");
}

TEST_F(MinifyTest, MimetypeErrors) {
  d_.Write("a.css", "a{}");
  d_.Write("b.htm", "<p>");
  d_.Write("x.CSS", "a{}");
  d_.Write("README", "text");
  auto t = tool();
  EXPECT_FALSE(minify(*t, "", newTask({"a.css", "b.htm"}, "", "out")));
  EXPECT_FALSE(minify(*t, "", newTask({"x.CSS"}, "", "out")));
  EXPECT_FALSE(d_.Exists("out"));  // nothing opened before the mimetype is settled
  EXPECT_FALSE(minify(*t, "", newTask({"README"}, "", "out")));
  EXPECT_EQ(log(),
            "ERROR: inferred mimetype text/html of b.htm for concatenation unequal to previous "
            "mimetypes text/css\n"
            "ERROR: cannot infer mimetype from extension in x.CSS\n"
            "ERROR: cannot minify README: no known file extension; use --type or --mime\n");
}

TEST_F(MinifyTest, InPlace) {
  d_.Write("a.css", "a { color: red }");
  auto t = tool(true);
  task tk = newTask({"a.css"}, "", "a.css");
  EXPECT_TRUE(minify(*t, "", tk));
  EXPECT_EQ(d_.Read("a.css"), "css:a { color: red }");
  EXPECT_FALSE(d_.Exists("a.css.bak"));
  EXPECT_EQ(*tk.srcs, std::vector<std::string>{"a.css"});
  std::string l = log();
  EXPECT_NE(l.find(") - a.css\n"), std::string::npos) << l;
  EXPECT_EQ(l.find(" to "), std::string::npos) << l;

  // A failing minification leaves the file as it was, and no backup behind.
  d_.Write("b.css", "b { color: blue }");
  auto f = tool();
  task bad = newTask({"b.css"}, "", "b.css");
  EXPECT_FALSE(minify(*f, "text/x-fail", bad));
  EXPECT_EQ(d_.Read("b.css"), "b { color: blue }");
  EXPECT_FALSE(d_.Exists("b.css.bak"));
  EXPECT_EQ(*bad.srcs, std::vector<std::string>{"b.css"});
  EXPECT_EQ(log(), "ERROR: cannot minify b.css: unexpected } on line 1\n");

  // A source among concatenated sources as the destination: it is read whole before its
  // replacement takes its name. (The command line refuses such a task list; minify copes.)
  d_.Write("c.js", "c()");
  d_.Write("d.js", "d()");
  auto c = tool();
  EXPECT_TRUE(minify(*c, "", newTask({"c.js", "d.js"}, "", "d.js")));
  EXPECT_EQ(d_.Read("d.js"), "js:c()\nd()");
  EXPECT_FALSE(d_.Exists("d.js.bak"));
  EXPECT_EQ(log(), "");
}

// A regular file is handed to the minifier whole when it fits the reused buffer, and streamed
// after the part already read when it does not; pipes, standard input and concatenations are
// always streamed. Either way every byte arrives once, in order, and is counted.
TEST_F(MinifyTest, WholeOrStreamedSources) {
  std::string big;
  for (int i = 0; big.size() < (600u << 10); i++) big += std::to_string(i) + ",";
  d_.Write("small.x", "<svg/>");
  d_.Write("empty.x", "");
  d_.Write("big.x", big);
  auto t = tool(true);
  auto run = [&](std::vector<std::string> srcs, bool regular, const std::string& dst) {
    task tk = newTask(std::move(srcs), "", dst);
    tk.regular = regular;
    TaskOutcome out;
    EXPECT_TRUE(minify(*t, "text/x-shape", tk, &out)) << dst;
    return out;
  };
  TaskOutcome o = run({"small.x"}, true, "o1");
  EXPECT_EQ(d_.Read("o1"), "whole:<svg/>");
  EXPECT_EQ(o.in, 6);
  run({"empty.x"}, true, "o2");
  EXPECT_EQ(d_.Read("o2"), "whole:");
  o = run({"big.x"}, true, "o3");
  EXPECT_EQ(d_.Read("o3"), "streamed:" + big);
  EXPECT_EQ(o.in, static_cast<int64_t>(big.size()));
  run({"small.x"}, false, "o4");
  EXPECT_EQ(d_.Read("o4"), "streamed:<svg/>");
  run({"small.x", "small.x"}, true, "o5");
  EXPECT_EQ(d_.Read("o5"), "streamed:<svg/><svg/>");
  // The same buffer serves the next task: nothing of a longer file before shows through.
  run({"small.x"}, true, "o6");
  EXPECT_EQ(d_.Read("o6"), "whole:<svg/>");
  // A source that cannot be opened fails as a streamed one does.
  task gone = newTask({"gone.x"}, "", "o7");
  gone.regular = true;
  EXPECT_FALSE(minify(*t, "text/x-shape", gone));
  EXPECT_FALSE(d_.Exists("o7"));
  EXPECT_NE(log().find("ERROR: open gone.x: no such file or directory\n"), std::string::npos);
}

// A destination found missing when the task list was checked is not looked at again before it
// is written. Should a file take its name in the meantime, that file is replaced as an existing
// destination is (its permission bits kept, a link kept a link), and a directory is refused.
TEST_F(MinifyTest, DestinationTakenWhileWriting) {
  auto commit = [&](const std::string& dst, const std::function<void()>& meanwhile) {
    OutputFile f;
    EXPECT_FALSE(f.Open(dst, true)) << dst;
    EXPECT_EQ(::write(f.Fd(), "new", 3), 3);
    meanwhile();
    return f.Commit();
  };
  EXPECT_FALSE(commit("fresh", [] {}));
  EXPECT_EQ(d_.Read("fresh"), "new");

  EXPECT_FALSE(commit("private", [&] {
    d_.Write("private", "old");
    ::chmod(d_.Abs("private").c_str(), 0600);
  }));
  EXPECT_EQ(d_.Read("private"), "new");
  struct stat st;
  ASSERT_EQ(::stat(d_.Abs("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  d_.Write("target", "old");
  EXPECT_FALSE(commit("link", [&] { ASSERT_EQ(::symlink("target", d_.Abs("link").c_str()), 0); }));
  ASSERT_EQ(::lstat(d_.Abs("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(d_.Read("target"), "new");

  dazuzed::Error err = commit("dir", [&] { d_.Mkdir("dir"); });
  EXPECT_EQ(err.Message(), "open dir: is a directory");
  ASSERT_EQ(::stat(d_.Abs("dir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  for (const std::string& name : d_.List()) EXPECT_FALSE(isTempName(name)) << name;
}

TEST_F(MinifyTest, DestinationFailures) {
  d_.Write("a.css", "a{}");
  d_.Write("file", "");
  auto t = tool();
  // The destination's directory cannot be made: nothing is minified.
  EXPECT_FALSE(minify(*t, "", newTask({"a.css"}, "", "file/a.css")));
  // A destination that cannot take the output (writes fail when the buffer is flushed) fails the
  // task instead of passing for success.
  EXPECT_FALSE(minify(*t, "", newTask({"a.css"}, "", "/dev/full")));
  // A missing source.
  EXPECT_FALSE(minify(*t, "", newTask({"a.css", "gone.css"}, "", "out.css")));
  EXPECT_FALSE(d_.Exists("out.css"));
  std::string l = log();
  EXPECT_NE(l.find("ERROR: mkdir file: not a directory\n"), std::string::npos) << l;
  EXPECT_NE(l.find("ERROR: cannot write /dev/full: no space left on device\n"), std::string::npos)
      << l;
  EXPECT_NE(l.find("ERROR: open gone.css: no such file or directory\n"), std::string::npos) << l;
}

TEST_F(MinifyTest, StatisticsLine) {
  d_.Write("empty.css", "");
  d_.Write("a.css", std::string(1234, 'x'));
  auto t = tool(true);
  EXPECT_TRUE(minify(*t, "", newTask({"empty.css"}, "", "out/e.css")));
  EXPECT_TRUE(minify(*t, "", newTask({"a.css", "empty.css"}, "", "out/a.css")));
  std::string l = log();
  // "(" duration padded to 9, output size padded to 6, ratio, speed padded to 6 "/s)".
  std::vector<std::string> lines;
  for (size_t i = 0, j; (j = l.find('\n', i)) != std::string::npos; i = j + 1)
    lines.push_back(l.substr(i, j - i));
  ASSERT_EQ(lines.size(), 2u) << l;
  auto check = [](const std::string& line, const std::string& size, const std::string& pct,
                  const std::string& tail) {
    ASSERT_EQ(line.rfind("INFO: (", 0), 0u) << line;
    size_t comma = line.find(", ");
    ASSERT_NE(comma, std::string::npos);
    EXPECT_GE(comma - 7, 9u) << line;  // the duration, at least 9 characters wide
    std::string rest = line.substr(comma + 2);
    EXPECT_EQ(rest.substr(0, 6 + 2 + 6 + 2), size + ", " + pct + ", ") << line;
    EXPECT_NE(rest.find("/s) - " + tail), std::string::npos) << line;
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << line;
  };
  check(lines[0], "   4 B", "100.0%", "empty.css to out/e.css");
  check(lines[1], "1.2 kB", "100.3%", "(a.css + empty.css) to out/a.css");
}

// Batched lines leave in their order: an error takes everything before it along at once, and
// turning batching off writes out the rest.
TEST(Log, BatchedLinesKeepTheirOrder) {
  clitest::TempDir d;
  const int fd = ::open(d.Abs("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
  ASSERT_GE(fd, 0);
  {
    LogSink sink(fd);
    Logger info("INFO: ", true, sink, false), error("ERROR: ", true, sink, true);
    info.Print("one");
    EXPECT_EQ(d.Read("log"), "INFO: one\n");  // not batching: at once
    sink.Batch(true);
    info.Print("two");
    info.Print("three");
    EXPECT_EQ(d.Read("log"), "INFO: one\n");
    error.Print("four");
    EXPECT_EQ(d.Read("log"), "INFO: one\nINFO: two\nINFO: three\nERROR: four\n");
    info.Print("five");
    sink.Batch(false);
    EXPECT_EQ(d.Read("log"), "INFO: one\nINFO: two\nINFO: three\nERROR: four\nINFO: five\n");
    sink.Batch(true);
    info.Print("six");
  }  // the sink's end writes what it holds
  EXPECT_EQ(d.Read("log"),
            "INFO: one\nINFO: two\nINFO: three\nERROR: four\nINFO: five\nINFO: six\n");
  ::close(fd);
}

TEST(Stats, Forms) {
  struct SizeCase {
    uint64_t n;
    std::string s;
  };
  for (const SizeCase& c : std::vector<SizeCase>{{0, "0 B"},
                                                 {5, "5 B"},
                                                 {10, "10 B"},
                                                 {999, "999 B"},
                                                 {1000, "1.0 kB"},
                                                 {1234, "1.2 kB"},
                                                 {12345, "12 kB"},
                                                 {999999, "1000 kB"},
                                                 {1500000, "1.5 MB"},
                                                 {UINT64_MAX, "18 EB"}})
    EXPECT_EQ(FormatSize(c.n), c.s) << c.n;

  struct DurCase {
    int64_t ns;
    std::string s;
  };
  for (const DurCase& c : std::vector<DurCase>{{0, "0s"},
                                               {850, "850ns"},
                                               {1000, "1µs"},
                                               {12500, "12.5µs"},
                                               {1234567, "1.234567ms"},
                                               {1500000000, "1.5s"},
                                               {123250000000, "2m3.25s"},
                                               {3600500000000, "1h0m0.5s"},
                                               {-1500, "-1.5µs"},
                                               {INT64_MIN, "-2562047h47m16.854775808s"}})
    EXPECT_EQ(FormatDuration({c.ns}), c.s) << c.ns;

  EXPECT_EQ(formatStats(0, 0, 0), "(       0s,    0 B, 100.0%, Inf MB/s)");
  // The "µ" counts as one character of the width.
  EXPECT_EQ(formatStats(2000, 900, 12500), "(   12.5µs,  900 B,  45.0%, 160 MB/s)");
  EXPECT_EQ(formatStats(1234, 1234, 1000000000), "(       1s, 1.2 kB, 100.0%, 1.2 kB/s)");

  // Sizes and ratios round as printf's %.1f and %.0f would, halves and near-halves included.
  for (uint64_t n = 10; n < 20000000000ull; n = n * 21 / 20 + 1) {
    const int e = static_cast<int>(std::floor(std::log(static_cast<double>(n)) / std::log(1000.0)));
    const double v = std::floor(static_cast<double>(n) / std::pow(1000.0, e) * 10 + 0.5) / 10;
    char want[64];
    std::snprintf(want, sizeof want, v < 10 ? "%.1f %s" : "%.0f %s", v,
                  std::vector<const char*>{"B", "kB", "MB", "GB", "TB"}[static_cast<size_t>(e)]);
    EXPECT_EQ(FormatSize(n), want) << n;
  }
  for (int64_t out = 0; out <= 4000; out++) {
    char want[32];
    std::snprintf(want, sizeof want, "%5.1f%%", static_cast<double>(out) / 2000 * 100);
    const std::string line = formatStats(2000, out, 1000);
    EXPECT_EQ(line.substr(line.find(", ", 12) + 2, 6), want) << out;
  }
}

}  // namespace
}  // namespace dazuzed::cmd
