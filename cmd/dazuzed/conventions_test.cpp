// The tool as people expect a command-line tool to behave: standard streams named "-", pipes as
// inputs, file types, --exclude, quiet and summary reports, and watch mode with files that come
// and go. The built binary in temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cmd/dazuzed/testdir.h"

namespace dazuzed::cmd {
namespace {

using clitest::Process;
using clitest::RunResult;
using clitest::RunTool;
using clitest::TempDir;

TEST(Conventions, Table) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    std::string in;
    int status;
    std::string out, err;
    std::function<void(const TempDir&)> check;
  };
  const Case cases[] = {
      {"- reads standard input", nullptr, {"--type", "json", "-"}, "[ 1 ]", 0, "[1]", "", nullptr},
      {"- among files, in its place",
       [](const TempDir& d) { d.Write("a.json", "[ 1 ]"); },
       {"a.json", "-", "--type", "json"}, "[ 2 ]", 0, "[1]\n[2]", "", nullptr},
      {"-o - writes standard output",
       [](const TempDir& d) { d.Write("a.json", "[ 1 ]"); },
       {"a.json", "-o", "-"}, "", 0, "[1]", "", nullptr},
      {"/dev/stdin is read like a file", nullptr, {"--type", "json", "/dev/stdin"}, "[ 3 ]", 0,
       "[3]", "", nullptr},
      {"a FIFO is read like a file",
       [](const TempDir& d) {
         ASSERT_EQ(::mkfifo(d.Abs("pipe").c_str(), 0666), 0);
         // A writer that opens the FIFO once the tool has opened it for reading.
         if (::fork() == 0) {
           int fd = ::open(d.Abs("pipe").c_str(), O_WRONLY);
           (void)!::write(fd, "[ 4 ]", 5);
           ::_exit(0);
         }
       },
       {"--type", "json", "pipe"}, "", 0, "[4]", "", nullptr},
      {"a file without extension says what to do",
       [](const TempDir& d) { d.Write("README", "x"); },
       {"README"}, "", 1, "", "ERROR: cannot minify README: no known file extension; use --type or --mime\n",
       nullptr},
      {"an unknown mimetype is named",
       [](const TempDir& d) { d.Write("a.json", "1"); },
       {"--mime", "text/x-none", "a.json"}, "", 1, "",
       "ERROR: cannot minify a.json: minifier does not exist for mimetype text/x-none\n", nullptr},
      {"the help text's own mimetype example works", nullptr,
       {"--mime", "application/javascript"}, "var a = 1 ;", 0, "var a=1;", "", nullptr},
      {"more file types: mjs, cjs, map, webmanifest, jsonld, geojson, xhtml, rss, atom, xsl, xsd",
       [](const TempDir& d) {
         for (const char* f : {"a.mjs", "b.cjs"}) d.Write(std::string("src/") + f, "f ( 1 )");
         for (const char* f : {"c.map", "d.webmanifest", "e.jsonld", "f.geojson"})
           d.Write(std::string("src/") + f, "{ \"a\" : 1 }");
         for (const char* f : {"g.xhtml", "h.rss", "i.atom", "j.xsl", "k.xsd"})
           d.Write(std::string("src/") + f, "<a>  <b/>  </a>");
       },
       {"-r", "src", "-o", "out/"}, "", 0, "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("out/a.mjs"), "f(1)");
         EXPECT_EQ(d.Read("out/b.cjs"), "f(1)");
         for (const char* f : {"c.map", "d.webmanifest", "e.jsonld", "f.geojson"})
           EXPECT_EQ(d.Read(std::string("out/") + f), "{\"a\":1}") << f;
         for (const char* f : {"g.xhtml", "h.rss", "i.atom", "j.xsl", "k.xsd"})
           EXPECT_EQ(d.Read(std::string("out/") + f), "<a><b/></a>") << f;
       }},
      {"a mirrored tree reports the files it leaves out for their type",
       [](const TempDir& d) {
         d.Write("src/a.json", "1");
         d.Write("src/notes.txt", "x");
         d.Write("src/sub/logo.png", "x");
         d.Write("src/.hidden.txt", "x");  // hidden: not asked for, not counted
       },
       {"-r", "src", "-o", "out/"}, "", 0, "",
       "WARNING: 2 files of unknown type left out; -v lists them\n", nullptr},
      {"--exclude leaves out files and whole directories, and may be repeated",
       [](const TempDir& d) {
         d.Write("src/a.json", "1");
         d.Write("src/a.test.json", "2");
         d.Write("src/node_modules/m.json", "3");
         d.Write("src/sub/node_modules/n.json", "4");
         d.Write("src/sub/b.json", "5");
       },
       {"-r", "src", "--exclude", "^node_modules$", "--exclude", "\\.test\\.", "-o", "out/"}, "", 0,
       "", "",
       [](const TempDir& d) {
         EXPECT_EQ(d.List(), (std::vector<std::string>{
                                 "out/", "out/a.json", "out/sub/", "out/sub/b.json", "src/",
                                 "src/a.json", "src/a.test.json", "src/node_modules/",
                                 "src/node_modules/m.json", "src/sub/", "src/sub/b.json",
                                 "src/sub/node_modules/", "src/sub/node_modules/n.json"}));
       }},
      {"a syntax error names the file, line and column",
       [](const TempDir& d) { d.Write("e.json", "{\n  \"a\": [1,\n    }"); },
       {"e.json"}, "", 1, "{\"a\":[1", "ERROR: e.json:3:5: unexpected right brace character\n",
       nullptr},
      {"in a concatenation, the source it lies in",
       [](const TempDir& d) {
         d.Write("a.json", "[ 1 ]\n\n");
         d.Write("e.json", "  [ 2, ]\n[ é, 3 ]");
       },
       {"a.json", "e.json"}, "", 1, "[1]\n[2]\n[",
       "ERROR: e.json:2:3: unexpected byte 0xC3\n", nullptr},
      {"-q prints errors only",
       [](const TempDir& d) {
         d.Mkdir("empty");
         d.Write("src/x.txt", "x");
         d.Write("src/bad.json", "[ 1, }");
       },
       {"-q", "-v", "empty", "-r", "src", "-o", "out/"}, "", 1, "",
       "ERROR: src/bad.json:1:6: unexpected right brace character\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    if (c.setup) c.setup(d);
    RunResult r = RunTool(d.Path(), c.args, c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.check) c.check(d);
  }
}

// With -v each task logs its line, whole, as it completes; the tasks run concurrently.
TEST(Conventions, VerboseListsLeftOutFilesAndEveryTask) {
  TempDir d;
  for (int i = 0; i < 40; i++) d.Write("src/f" + std::to_string(i) + ".json", "[ 1 ]");
  d.Write("src/notes.txt", "x");
  RunResult r = RunTool(d.Path(), {"-v", "-r", "src", "-o", "out/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("INFO: left out, unknown file type: src/notes.txt\n"), std::string::npos);
  EXPECT_NE(r.err.find("WARNING: 1 file of unknown type left out; listed above\n"),
            std::string::npos);
  std::vector<std::string> tasks;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    size_t k = line.find("/s) - ");
    if (line.starts_with("INFO: (") && k != std::string::npos) tasks.push_back(line.substr(k + 6));
  }
  std::sort(tasks.begin(), tasks.end());
  ASSERT_EQ(tasks.size(), 40u) << r.err;
  EXPECT_EQ(tasks[0], "src/f0.json to out/f0.json");
}

// A run over several files ends with one line that sums it up, when a person is watching the
// terminal; never when standard error is a file or a pipe, nor with -v or -q.
TEST(Conventions, SummaryOnATerminal) {
  TempDir d;
  d.Write("src/a.json", "{ \"a\" : 1 }");
  d.Write("src/b.json", "{ \"b\" : 2 }");
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  auto runOnTerminal = [&](std::vector<std::string> args) {
    std::string cmd = std::string(DAZUZED_BINARY);
    for (const std::string& a : args) cmd += " " + a;
    cmd = "cd " + d.Path() + " && " + cmd + " 2>" + slave + " >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string got;
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, n);
    return got;
  };
  std::string line = runOnTerminal({"-r", "src", "-o", "out/"});
  EXPECT_TRUE(line.starts_with("2 files minified, 22 B to 14 B (36.4% saved) in ")) << line;
  EXPECT_TRUE(line.ends_with("\r\n")) << line;  // the terminal's own line end
  EXPECT_EQ(runOnTerminal({"-q", "-r", "src", "-o", "out/"}), "");
  EXPECT_EQ(runOnTerminal({"src/a.json", "-o", "out/"}), "");  // one file: nothing to sum up
  ::close(master);
  RunResult r = RunTool(d.Path(), {"-r", "src", "-o", "out/"});
  EXPECT_EQ(r.err, "");
}

constexpr auto waitLimit = std::chrono::seconds(10);

bool waitFor(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + waitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Watching a tree: a new file that the filters take is minified and watched from then on; a
// file they leave out is not; a removed source stops being read without errors, also in a
// concatenation; the outputs themselves are never taken for new sources.
TEST(Conventions, WatchTreeWithFilesThatComeAndGo) {
  TempDir d;
  d.Write("src/a.json", "[ 1 ]");
  Process p(d.Path(), {"-w", "-r", "src", "-o", "src/min/"});
  ASSERT_TRUE(waitFor([&] { return d.Read("src/min/a.json") == "[1]"; }));
  // Watches are in place some time after the first run: write until the new file is seen.
  ASSERT_TRUE(waitFor([&] {
    d.Write("src/sub/b.json", "[ 2 ]");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return d.Read("src/min/sub/b.json") == "[2]";
  })) << p.Sofar().err;
  d.Write("src/sub/b.json", "[ 3 ]");
  ASSERT_TRUE(waitFor([&] { return d.Read("src/min/sub/b.json") == "[3]"; })) << p.Sofar().err;
  d.Write("src/notes.txt", "x");
  ::unlink(d.Abs("src/a.json").c_str());
  d.Write("src/sub/b.json", "[ 4 ]");
  ASSERT_TRUE(waitFor([&] { return d.Read("src/min/sub/b.json") == "[4]"; })) << p.Sofar().err;
  p.Signal(SIGINT);
  RunResult r = p.Wait(waitLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_FALSE(d.Exists("src/min/min"));
  EXPECT_FALSE(d.Exists("src/min/notes.txt"));
}

TEST(Conventions, WatchConcatenationLosesASource) {
  TempDir d;
  d.Write("a.json", "[ 1 ]");
  d.Write("b.json", "[ 2 ]");
  Process p(d.Path(), {"-w", "a.json", "b.json", "-o", "all.json"});
  ASSERT_TRUE(waitFor([&] { return d.Read("all.json") == "[1]\n[2]"; }));
  // The removal is seen before the edit that follows it (one directory, one queue of events):
  // no edit tries to read a.json again.
  ::unlink(d.Abs("a.json").c_str());
  d.Write("b.json", "[ 3 ]");
  ASSERT_TRUE(waitFor([&] { return d.Read("all.json") == "[3]"; })) << p.Sofar().err;
  d.Write("b.json", "[ 4 ]");
  ASSERT_TRUE(waitFor([&] { return d.Read("all.json") == "[4]"; })) << p.Sofar().err;
  p.Signal(SIGINT);
  RunResult r = p.Wait(waitLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dazuzed::cmd
