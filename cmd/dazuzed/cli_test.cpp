// The tool as a user runs it: the built binary in a temporary directory.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cmd/dazuzed/testdir.h"

namespace dazuzed::cmd {
namespace {

using clitest::RunTool;
using clitest::RunResult;
using clitest::TempDir;

// The help text is the README's option listing, to the byte: the README shows it indented by
// four spaces between the markers below.
std::string readmeHelp() {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/README.md");
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string readme = ss.str();
  const std::string begin = "<!-- help -->\n", end = "<!-- /help -->";
  size_t b = readme.find(begin), e = readme.find(end);
  if (b == std::string::npos || e == std::string::npos) return "(no help block in README.md)";
  std::string out;
  std::istringstream block(readme.substr(b + begin.size(), e - b - begin.size()));
  for (std::string line; std::getline(block, line);) {
    if (line.starts_with("```")) continue;
    out += line.substr(std::min<size_t>(4, line.size())) + "\n";
  }
  while (out.starts_with("\n")) out.erase(0, 1);
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

TEST(CLI, Help) {
  TempDir d;
  for (const char* h : {"--help", "-h", "-rh"}) {
    RunResult r = RunTool(d.Path(), {"a.css", h, "-o", "out/"});
    EXPECT_EQ(r.status, 0) << h;
    EXPECT_EQ(r.err, "") << h;
    EXPECT_EQ(r.out, readmeHelp()) << h;
    // Fits 100 columns; the groups come in their order.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
    size_t at = 0;
    for (const char* g : {"Input and output:", "Reports:", "Modes:", "CSS:", "HTML:", "SVG:",
                          "XML:", "Examples:"}) {
      size_t k = r.out.find(std::string("\n") + g + "\n");
      EXPECT_NE(k, std::string::npos) << g;
      EXPECT_GT(k, at) << g;
      at = k;
    }
  }
  EXPECT_EQ(d.List(), std::vector<std::string>{});
}

// A malformed line is reported before anything is looked at, in one line that names the option
// and the problem: the output directory is not created, standard input is not read.
TEST(CLI, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-o", "out/", "--foo"}, "unknown option --foo"},
      {{"-o", "out/", "-rx"}, "unknown option 'x' in -rx"},
      {{"-o", "out/", "---x"}, "bad option syntax: ---x"},
      {{"-o", "out/", "--type"}, "option --type needs a value"},
      {{"a.css", "-o"}, "option 'o' in -o needs a value"},
      {{"-o", "out/", "--css-decimals", "abc"},
       "invalid value \"abc\" for --css-decimals: not an integer"},
      {{"-o", "out/", "--css-decimals", "2147483648"},
       "invalid value \"2147483648\" for --css-decimals: out of range"},
      {{"-o", "out/", "--svg-decimals=1e3"},
       "invalid value \"1e3\" for --svg-decimals: not an integer"},
      {{"-o", "out/", "--verbose=maybe"}, "invalid value \"maybe\" for --verbose: not true or false"},
      // The version mode does not run either when the line is malformed.
      {{"--version", "--nope"}, "unknown option --nope"},
  };
  for (const Case& c : cases) {
    TempDir d;
    RunResult r = RunTool(d.Path(), c.args, "{}");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "ERROR: " + c.message + "\nTry 'dazuzed --help'.\n");
    EXPECT_EQ(d.List(), std::vector<std::string>{}) << c.message;
  }
}

TEST(CLI, Modes) {
  TempDir d;
  const std::string list =
      "atom\tapplication/atom+xml\ncjs\ttext/javascript\ncss\ttext/css\n"
      "geojson\tapplication/geo+json\nhtm\ttext/html\nhtml\ttext/html\njs\ttext/javascript\n"
      "json\tapplication/json\njsonld\tapplication/ld+json\nmap\tapplication/json\n"
      "mjs\ttext/javascript\nrss\tapplication/rss+xml\nsvg\timage/svg+xml\n"
      "webmanifest\tapplication/manifest+json\nxhtml\tapplication/xhtml+xml\nxml\ttext/xml\n"
      "xsd\tapplication/xml\nxsl\tapplication/xslt+xml\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--version"}, 0, "dazuzed 2.1.0-dev\n", ""},
      {{"--list", "--version", "-o", "out/"}, 0, "dazuzed 2.1.0-dev\n", ""},
      {{"-l", "missing.css", "-o", "out/", "--type", "nope"}, 0, list, ""},
      // --update (and --update --list) is run by update_test.cpp, which keeps the network away.
  };
  for (const Case& c : cases) {
    RunResult r = RunTool(d.Path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_EQ(d.List(), std::vector<std::string>{});
}

TEST(CLI, FatalReports) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--type", "CSS"}, "ERROR: cannot find mimetype for filetype CSS\n"},
      {{"--type", "xyz", "a.css"}, "ERROR: cannot find mimetype for filetype xyz\n"},
      {{}, "ERROR: must specify mimetype or filetype for stdin\n"},
      {{"-o", "out.css"}, "ERROR: must specify mimetype or filetype for stdin\n"},
      {{"--match", "a(", "a.css"}, "ERROR: --match: missing ): a(\n"},
      {{"--exclude", "x", "--exclude", "[", "a.css"},
       "ERROR: --exclude: missing ]: [\n"},
      {{"-w", "-", "--type", "css", "-o", "out.css"},
       "ERROR: watch doesn't work with stdin or stdout\n"},
      {{"-w", "a.css"}, "ERROR: watch doesn't work with stdin or stdout\n"},
      {{"-w", "--type", "css", "-o", "out.css"}, "ERROR: watch doesn't work with stdin or stdout\n"},
      {{"-o", "file/sub/", "a.css"}, "ERROR: mkdir file: not a directory\n"},
      {{"--url", "http://[::1", "a.css"}, "ERROR: --url: Bad IPv6 address\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.Write("a.css", "a{}");
    d.Write("file", "");
    RunResult r = RunTool(d.Path(), c.args, "{}");
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.out, "") << name;
  }
}

}  // namespace
}  // namespace dazuzed::cmd

namespace dazuzed::cmd {
namespace {

using clitest::RunTool;
using clitest::RunResult;
using clitest::TempDir;

// The tasks of a verbose run, from its statistics lines: "src to dst" (or just "src" in place).
std::vector<std::string> tasksOf(const std::string& err) {
  std::vector<std::string> out;
  for (size_t i = 0, j; (j = err.find('\n', i)) != std::string::npos; i = j + 1) {
    std::string line = err.substr(i, j - i);
    size_t k = line.find("/s) - ");
    if (line.rfind("INFO: (", 0) == 0 && k != std::string::npos) out.push_back(line.substr(k + 6));
  }
  return out;
}

bool has(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

void tree(const TempDir& d) {
  d.Write("src/a.css", "a{}");
  d.Write("src/sub/b.js", "b");
  d.Write("src/.hidden/c.css", "c{}");
  d.Write("src/d.txt", "d");
  d.Write("src/.e.css", "e{}");
  d.Write("src/ba.css", "f{}");
  // Links are not followed by the walk.
  EXPECT_EQ(::symlink("a.css", d.Abs("src/link.css").c_str()), 0);
  EXPECT_EQ(::symlink("sub", d.Abs("src/linkdir").c_str()), 0);
}

TEST(CLI, WalkAndMirror) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tasks;
  };
  const Case cases[] = {
      {{"-r", "src/", "-o", "out/"},
       {"src/a.css to out/a.css", "src/ba.css to out/ba.css", "src/sub/b.js to out/sub/b.js"}},
      {{"-r", "-a", "src", "-o", "out/"},
       {"src/.e.css to out/.e.css", "src/.hidden/c.css to out/.hidden/c.css",
        "src/a.css to out/a.css", "src/ba.css to out/ba.css", "src/sub/b.js to out/sub/b.js"}},
      {{"src", "-o", "out/"}, {"src/a.css to out/a.css", "src/ba.css to out/ba.css"}},
      {{"-r", "src/", "--match", "^a", "-o", "out/"}, {"src/a.css to out/a.css"}},
      {{"-r", "src/", "--match", "a", "-o", "out/"},
       {"src/a.css to out/a.css", "src/ba.css to out/ba.css"}},
      // File arguments are taken whatever their names.
      {{"src/d.txt", "src/.e.css", "-o", "out/", "--mime", "text/x-none"},
       {"src/d.txt to out/src/d.txt", "src/.e.css to out/src/.e.css"}},
      {{"src/sub/../a.css", "-o", "deep/er/"}, {"src/a.css to deep/er/src/a.css"}},
      // Without an output directory everything goes into one output.
      {{"src/a.css", "src/ba.css"}, {"(src/a.css + src/ba.css) to stdout"}},
      {{"-r", "src/", "-o", "all.css", "--match", "css$"},
       {"(src/a.css + src/ba.css) to all.css"}},
  };
  for (const Case& c : cases) {
    TempDir d;
    tree(d);
    RunResult r = RunTool(d.Path(), [&] {
      auto a = c.args;
      a.push_back("-v");
      return a;
    }());
    // Verbose runs are concurrent: the lines come in completion order.
    std::vector<std::string> got = tasksOf(r.err), want = c.tasks;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.args[0] << c.args[1] << "\n" << r.err;
  }
}

TEST(CLI, ExpansionMessages) {
  TempDir d;
  tree(d);
  d.Mkdir("empty");
  d.Mkdir("work/.git");
  d.Write("work/.git/x.css", "x{}");
  RunResult r = RunTool(d.Path(), {"-v", "src/a.css", "src/ba.css"});
  EXPECT_TRUE(has(r.err, "INFO: minify and concatenate 2 input files")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify to stdout")) << r.err;
  r = RunTool(d.Path(), {"-v", "-r", "src/", "-o", "out/"});
  EXPECT_TRUE(has(r.err, "INFO: infer mimetype from file extensions")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: expanding directory src/ recursively")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify 3 input files")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify to output directory out/")) << r.err;
  r = RunTool(d.Path(), {"-v", "src/a.css", "-o", "./", "--mime", "text/x-none"});
  EXPECT_TRUE(has(r.err, "INFO: use mimetype text/x-none")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify input file src/a.css")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify to current working directory")) << r.err;
  r = RunTool(d.Path(), {"-v", "src/a.css", "-o", "x.css"});
  EXPECT_TRUE(has(r.err, "INFO: minify to output file x.css")) << r.err;

  // A directory without matching files yields no task and a warning; standard input is not
  // read in its place.
  r = RunTool(d.Path(), {"-v", "empty", "--mime", "text/x-none"}, "in");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: expanding directory empty/")) << r.err;
  EXPECT_TRUE(has(r.err, "WARNING: no files to minify in empty/")) << r.err;
  EXPECT_TRUE(has(r.err, "INFO: minify 0 input files")) << r.err;
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{}) << r.err;
  // A hidden root is skipped with everything below it.
  r = RunTool(d.Path() + "/work", {"-v", "-r", ".git/", "--mime", "text/x-none"});
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{}) << r.err;
  EXPECT_TRUE(has(r.err, "WARNING: no files to minify in .git/")) << r.err;
  // But "./" and "../" are walked.
  r = RunTool(d.Path() + "/src", {"-v", "-r", "./", "-o", "../out/"});
  {
    std::vector<std::string> got = tasksOf(r.err);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.css to ../out/a.css", "ba.css to ../out/ba.css",
                                             "sub/b.js to ../out/sub/b.js"}))
        << r.err;
  }
  // A file outside the working directory is mirrored below the output directory by its path
  // below the deepest directory holding all file arguments, never above it.
  r = RunTool(d.Path() + "/src/sub", {"-v", "../a.css", "-o", "o/"});
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{"../a.css to o/a.css"}) << r.err;
  r = RunTool(d.Path() + "/src/sub", {"-v", "b.js", "../a.css", "-o", "o/"});
  std::vector<std::string> got = tasksOf(r.err);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"../a.css to o/a.css", "b.js to o/sub/b.js"}))
      << r.err;
  r = RunTool(d.Path(), {"-v", d.Abs("src/a.css"), "-o", "o/"});
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{d.Abs("src/a.css") + " to o/a.css"})
      << r.err;
}

TEST(CLI, ExpansionFailures) {
  TempDir d;
  tree(d);
  {
    // A socket: neither a file nor a directory, nor a stream that could be read as one.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = d.Abs("sock");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Every argument is examined; then nothing runs.
      {{"nonexisting.css", "src/a.css", "gone/", "-o", "out/"},
       {"ERROR: stat nonexisting.css: no such file or directory",
        "ERROR: stat gone/: no such file or directory"}},
      {{"", "src/a.css"}, {"ERROR: stat : no such file or directory"}},
      {{"sock", "-o", "out/"}, {"ERROR: not a file or directory sock"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunTool(d.Path(), c.args);
    std::string want;
    for (const std::string& l : c.lines) want += l + "\n";
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, want) << c.args[0];
    EXPECT_EQ(r.out, "");
    // The output directory is made before the inputs are looked at; nothing lands in it.
    if (c.args.back() == "out/") {
      EXPECT_TRUE(d.Exists("out"));
      EXPECT_EQ(::rmdir(d.Abs("out").c_str()), 0) << "out/ is not empty";
    }
  }
}

TEST(CLI, StandardStreams) {
  TempDir d;
  d.Mkdir("somedir");
  RunResult r = RunTool(d.Path(), {"-v", "--mime", "text/x-none"}, "input");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "INFO: minify from stdin")) << r.err;
  EXPECT_TRUE(
      has(r.err, "ERROR: cannot minify stdin: minifier does not exist for mimetype text/x-none"))
      << r.err;
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{"stdin to stdout"}) << r.err;
  // Standard input into a directory fails at the task: a directory cannot be opened for writing.
  r = RunTool(d.Path(), {"--type", "css", "-o", "somedir/"}, "a{}");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "ERROR: open somedir/: is a directory")) << r.err;
  // A mimetype from the command line is used as it is, and --type is then not looked up.
  r = RunTool(d.Path(), {"--mime", "text/x-none", "--type", "xyz"}, "x");
  EXPECT_EQ(r.err, "ERROR: cannot minify stdin: minifier does not exist for mimetype text/x-none\n");
}

}  // namespace
}  // namespace dazuzed::cmd

// End to end with a real minifier.
namespace dazuzed::cmd {
namespace {

using clitest::Process;
using clitest::RunTool;
using clitest::RunResult;
using clitest::TempDir;

TEST(CLI, MinifyJSON) {
  TempDir d;
  d.Write("a.json", "{ \"a\" : [1, 2] }");
  d.Write("b.json", "[ true ]");
  // Standard input to standard output.
  RunResult r = RunTool(d.Path(), {"--type", "json", "-v"}, "{ \"x\" : null }");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"x\":null}");
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{"stdin to stdout"});
  // Concatenated JSON sources give one JSON text per line.
  d.Write("one.json", "1");
  d.Write("two.json", "[ 2 ]\n");
  r = RunTool(d.Path(), {"one.json", "two.json", "b.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n[2]\n[true]");
  EXPECT_EQ(r.err, "");
  r = RunTool(d.Path(), {"a.json", "-o", "sub/dir/out.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.Read("sub/dir/out.json"), "{\"a\":[1,2]}");
}

TEST(CLI, InPlace) {
  TempDir d;
  d.Write("a.json", "{ \"a\" : [1, 2] }");
  d.Write("bad.json", "{ \"a\" : }");
  RunResult r = RunTool(d.Path(), {"-v", "a.json", "-o", "a.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.Read("a.json"), "{\"a\":[1,2]}");
  EXPECT_EQ(tasksOf(r.err), std::vector<std::string>{"a.json"});
  // A syntax error leaves the file as it was.
  r = RunTool(d.Path(), {"bad.json", "-o", "bad.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: bad.json:1:9: unexpected right brace character\n");
  EXPECT_EQ(d.Read("bad.json"), "{ \"a\" : }");
  EXPECT_EQ(d.List(), (std::vector<std::string>{"a.json", "bad.json"}));
}

// Many tasks at once: every file is minified into its mirror, also in place over the tree.
TEST(CLI, ConcurrentTree) {
  TempDir d;
  for (int i = 0; i < 120; i++)
    d.Write("src/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".json",
            "{ \"n\" : " + std::to_string(i) + " }");
  d.Write("src/d1/bad.json", "[ 1, }");
  RunResult r = RunTool(d.Path(), {"-r", "src", "-o", "out/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: src/d1/bad.json:1:6: unexpected right brace character\n");
  for (int i = 0; i < 120; i++) {
    std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".json";
    EXPECT_EQ(d.Read("out/" + rel), "{\"n\":" + std::to_string(i) + "}") << rel;
  }
  ::unlink(d.Abs("src/d1/bad.json").c_str());
  r = RunTool(d.Path(), {"-r", "src/", "-o", "src/"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 120; i += 11) {
    std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".json";
    EXPECT_EQ(d.Read("src/" + rel), "{\"n\":" + std::to_string(i) + "}") << rel;
  }
  // No temporary file left over, and none for the task that failed.
  EXPECT_FALSE(d.Exists("out/d1/bad.json"));
  EXPECT_EQ(d.List().size(), 1 + 8 + 120 + 8 + 119u);
}

// Watch tests wait for what they expect, each wait bounded.
constexpr auto waitLimit = std::chrono::seconds(10);

bool waitForFile(const TempDir& d, const std::string& rel, const std::string& want) {
  auto end = std::chrono::steady_clock::now() + waitLimit;
  while (d.Read(rel) != want) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Writes a file until the watcher reports it, as watches are only in place some time after the
// first run.
bool editUntilSeen(Process& p, const TempDir& d, const std::string& rel,
                   const std::string& content) {
  auto end = std::chrono::steady_clock::now() + waitLimit;
  while (std::chrono::steady_clock::now() < end) {
    d.Write(rel, content);
    if (p.WaitForErr(rel + " changed\n", std::chrono::milliseconds(300))) return true;
  }
  return false;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) n++;
  return n;
}

TEST(Watch, RewritesOutput) {
  TempDir d;
  d.Write("a.json", "{ \"a\" : 1 }");
  d.Write(".h.json", "{ \"h\" : 1 }");
  d.Write("other.json", "[]");
  Process p(d.Path(), {"-w", "a.json", ".h.json", "-o", "out/"});
  ASSERT_TRUE(waitForFile(d, "out/a.json", "{\"a\":1}"));
  ASSERT_TRUE(waitForFile(d, "out/.h.json", "{\"h\":1}"));
  ASSERT_TRUE(editUntilSeen(p, d, "a.json", "{ \"a\" : 2 }")) << p.Sofar().err;
  ASSERT_TRUE(waitForFile(d, "out/a.json", "{\"a\":2}"));
  // A hidden file argument was minified, but its changes are not noticed; nor are files
  // without a task.
  d.Write(".h.json", "{ \"h\" : 2 }");
  d.Write("other.json", "[ 1 ]");
  d.Write("a.json", "{ \"a\" : 3 }");
  ASSERT_TRUE(waitForFile(d, "out/a.json", "{\"a\":3}"));
  // Deleted and created again: seen again.
  ::unlink(d.Abs("a.json").c_str());
  d.Write("a.json", "{ \"a\" : 4 }");
  ASSERT_TRUE(waitForFile(d, "out/a.json", "{\"a\":4}"));
  p.Signal(SIGINT);
  RunResult r = p.Wait(waitLimit);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.Read("out/.h.json"), "{\"h\":1}");
  EXPECT_EQ(count(r.err, "changed"), count(r.err, "a.json changed\n")) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
}

TEST(Watch, InPlaceOncePerEdit) {
  TempDir d;
  d.Write("a.json", "{ \"a\" : 1 }");
  d.Write("x.json", "[ 0 ]");
  Process p(d.Path(), {"-w", "a.json", "x.json", "-o", "./"});
  ASSERT_TRUE(waitForFile(d, "a.json", "{\"a\":1}"));
  ASSERT_TRUE(editUntilSeen(p, d, "x.json", "[ 1 ]")) << p.Sofar().err;
  for (int edit = 1; edit <= 2; edit++) {
    std::string n = std::to_string(edit + 1);
    d.Write("a.json", "{ \"a\" : " + n + " }");
    ASSERT_TRUE(waitForFile(d, "a.json", "{\"a\":" + n + "}"));
    // The tool's own rewrite is not taken for another edit.
    p.WaitForErr("never", std::chrono::milliseconds(400));
    EXPECT_EQ(count(p.Sofar().err, "a.json changed\n"), static_cast<size_t>(edit))
        << p.Sofar().err;
  }
  p.Signal(SIGINT);
  RunResult r = p.Wait(waitLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.List(), (std::vector<std::string>{"a.json", "x.json"}));  // no temporary files
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
}

TEST(Watch, ConcatenatedAndVerbose) {
  TempDir d;
  d.Write("a.js", "var a = 1");
  d.Write("b.js", "var b = 2");
  Process p(d.Path(), {"-v", "-w", "a.js", "b.js", "-o", "all.js"});
  ASSERT_TRUE(waitForFile(d, "all.js", "var a=1\nvar b=2"));
  // Verbose: no "changed" line, a statistics line per run instead.
  auto end = std::chrono::steady_clock::now() + waitLimit;
  while (d.Read("all.js") != "var a=1\nvar b=3" && std::chrono::steady_clock::now() < end) {
    d.Write("b.js", "var b = 3");
    p.WaitForErr("/s) - (a.js + b.js) to all.js\nINFO: (", std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(waitForFile(d, "all.js", "var a=1\nvar b=3"));
  d.Write("a.js", "var a = 4");
  ASSERT_TRUE(waitForFile(d, "all.js", "var a=4\nvar b=3"));
  p.Signal(SIGINT);
  RunResult r = p.Wait(waitLimit);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("changed"), std::string::npos) << r.err;
  EXPECT_GE(count(r.err, "/s) - (a.js + b.js) to all.js\n"), 3u) << r.err;
  // The last line is the total time, after watching ended.
  ASSERT_GT(r.err.size(), 7u);
  EXPECT_EQ(r.err.substr(r.err.size() - 7), " total\n") << r.err;
}

}  // namespace
}  // namespace dazuzed::cmd

namespace dazuzed::cmd {
namespace {

using clitest::RunTool;
using clitest::RunResult;
using clitest::TempDir;

// Mimetypes reach the minifiers through the registry's patterns, and the minifier options reach
// the minifier objects.
TEST(CLI, RegistryDispatchAndOptions) {
  TempDir d;
  RunResult r = RunTool(d.Path(), {"--mime", "application/ld+json"}, "{ \"a\" : 1 }");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"a\":1}");
  r = RunTool(d.Path(), {"--mime", "text/x-unknown"}, "{}");
  EXPECT_EQ(r.err, "ERROR: cannot minify stdin: minifier does not exist for mimetype text/x-unknown\n");
  const std::string doc = "<a>  <b> x </b> </a>";
  RunResult plain = RunTool(d.Path(), {"--type", "xml"}, doc);
  RunResult keep = RunTool(d.Path(), {"--type", "xml", "--xml-keep-whitespace"}, doc);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(keep.status, 0) << keep.err;
  EXPECT_NE(plain.out, keep.out);
  EXPECT_NE(keep.out.find(" <b>"), std::string::npos) << keep.out;
  r = RunTool(d.Path(), {"--type", "css", "--css-decimals", "1"}, "a { width : 1.2345px }");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a{width:1.2px}");
  r = RunTool(d.Path(), {"--type", "css"}, "a { width : 1.2345px }");
  EXPECT_EQ(r.out, "a{width:1.2345px}");
  // SVG reaches the SVG minifier, for --type, --mime and the .svg extension, ahead of the XML
  // pattern that its mimetype also matches; --svg-decimals sets its precision.
  const std::string svgDoc = "<svg><rect width=\"1.25\" height=\"2\"/></svg>";
  r = RunTool(d.Path(), {"--type", "svg"}, svgDoc);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<svg><path d=\"M0 0h1.25v2H0z\"/></svg>");
  r = RunTool(d.Path(), {"--mime", "image/svg+xml", "--svg-decimals", "1"}, svgDoc);
  EXPECT_EQ(r.out, "<svg><path d=\"M0 0h1.3v2H0z\"/></svg>");
  d.Write("pic.svg", svgDoc);
  r = RunTool(d.Path(), {"pic.svg"});
  EXPECT_EQ(r.out, "<svg><path d=\"M0 0h1.25v2H0z\"/></svg>");
  // A directory given without its slash is still an output directory.
  d.Write("a.json", "[ 1 ]");
  d.Mkdir("existing");
  r = RunTool(d.Path(), {"a.json", "-o", "existing"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.Read("existing/a.json"), "[1]");
}

}  // namespace
}  // namespace dazuzed::cmd
