#include "cmd/dazuzed/main.h"

#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmd/dazuzed/flags.h"
#include "cmd/dazuzed/runner.h"
#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/update.h"
#include "cmd/dazuzed/watch.h"
#include "dazuzed.h"

namespace dazuzed::cmd {

namespace {

// The self-update mode's one entry point: replaces the running executable with a newer signed
// release, writing the outcome lines on standard output.
dazuzed::Error selfUpdate() {
  update::PathResult exe = update::RunningExecutable();
  if (exe.err) return exe.err;
  FileWriter out(1);
  return update::Run(out, exe.path);
}

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void declareOptions(FlagSet& fs, Settings& s) {
  MinifierSettings& m = s.minifiers;
  fs.Bool(&s.hidden, "all", 'a',
          "Minify all files, including hidden files and files in hidden directories");
  fs.Int(&m.cssDecimals, "css-decimals", 0, "Number of decimals to preserve in numbers, -1 is all");
  fs.Bool(&m.htmlKeepConditionalComments, "html-keep-conditional-comments", 0,
          "Preserve all IE conditional comments");
  fs.Bool(&m.htmlKeepDefaultAttrVals, "html-keep-default-attrvals", 0,
          "Preserve default attribute values");
  fs.Bool(&m.htmlKeepDocumentTags, "html-keep-document-tags", 0,
          "Preserve html, head and body tags");
  fs.Bool(&m.htmlKeepEndTags, "html-keep-end-tags", 0, "Preserve all end tags");
  fs.Bool(&m.htmlKeepWhitespace, "html-keep-whitespace", 0,
          "Preserve whitespace characters but still collapse multiple into one");
  fs.Bool(&s.list, "list", 'l', "List all accepted filetypes");
  fs.String(&s.match, "match", 0,
            "Filename pattern matching using regular expressions, see "
            "https://github.com/google/re2/wiki/Syntax");
  fs.String(&s.mimetype, "mime", 0,
            "Mimetype (text/css, application/javascript, ...), optional for input filenames, "
            "has precendence over -type");
  fs.String(&s.output, "output", 'o',
            "Output file or directory (must have trailing slash), leave blank to use stdout");
  fs.Bool(&s.recursive, "recursive", 'r', "Recursively minify directories");
  fs.Int(&m.svgDecimals, "svg-decimals", 0, "Number of decimals to preserve in numbers, -1 is all");
  fs.String(&s.filetype, "type", 0, "Filetype (css, html, js, ...), optional for input filenames");
  fs.Bool(&s.update, "update", 'u', "Update binary");
  fs.String(&s.siteurl, "url", 0, "URL of file to enable URL minification");
  fs.Bool(&s.verbose, "verbose", 'v', "Verbose");
  fs.Bool(&s.version, "version", 0, "Version");
  fs.Bool(&s.watch, "watch", 'w', "Watch files and minify upon changes");
  fs.Bool(&m.xmlKeepWhitespace, "xml-keep-whitespace", 0,
          "Preserve whitespace characters but still collapse multiple into one");
}

// The mimetype every task uses; empty when each task infers its own. False after a fatal report.
bool getMimetype(const Tool& t, std::string& mimetype, const std::string& filetype,
                 bool useStdin) {
  if (mimetype.empty() && !filetype.empty()) {
    std::string_view mt = lookupFiletype(filetype);
    if (mt.empty()) {
      t.Error.Print("cannot find mimetype for filetype", filetype);
      return false;
    }
    mimetype = mt;
  }
  if (mimetype.empty() && useStdin) {
    t.Error.Print("must specify mimetype or filetype for stdin");
    return false;
  }
  if (mimetype.empty())
    t.Info.Print("infer mimetype from file extensions");
  else
    t.Info.Print("use mimetype", mimetype);
  return true;
}

// The order in which concurrent tasks are started: round-robin over their destination
// directories. A file is created and renamed into place under its directory's lock, so tasks
// writing into one directory wait for each other; a tree is listed directory by directory, and
// started in that order the running tasks would all write into the same one.
std::vector<size_t> spreadOverDirectories(const std::vector<task>& tasks) {
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < tasks.size(); i++) {
    auto [it, fresh] = groupOf.emplace(dirName(tasks[i].dst), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::vector<size_t> order;
  order.reserve(tasks.size());
  for (size_t round = 0; order.size() < tasks.size(); round++)
    for (const std::vector<size_t>& g : groups)
      if (round < g.size()) order.push_back(g[round]);
  return order;
}

}  // namespace

int Main(int argc, char** argv) {
  // Options. Nothing is looked at or touched before the whole line has been accepted.
  Settings s;
  FlagSet fs;
  declareOptions(fs, s);
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string_view program = argc > 0 ? argv[0] : "dazuzed";
  FlagSet::Result parsed = fs.Parse(args);
  switch (parsed.status) {
    case FlagSet::Status::OK:
      break;
    case FlagSet::Status::Error:
      writeAll(2, parsed.message + "\n" + UsageText(program, fs));
      return 2;
    case FlagSet::Status::Help:
      writeAll(2, UsageText(program, fs));
      return 2;
    case FlagSet::Status::BadValue:
      return 2;
  }
  const std::vector<std::string> inputs = fs.Args();

  // Loggers, and everything else every task reads.
  Tool t(std::move(s));

  // The modes that do not minify; the first one given wins.
  if (t.s.version) {
    writeAll(1, "dazuzed " + std::string(Version) + "\n");
    return 0;
  }
  if (t.s.update) {
    if (dazuzed::Error err = selfUpdate()) {
      t.Error.Print(err);
      return 1;
    }
    return 0;
  }
  if (t.s.list) {
    std::string out;
    for (const filetype& f : filetypeMime) {
      out += f.ext;
      out += '\t';
      out += f.mimetype;
      out += '\n';
    }
    writeAll(1, out);
    return 0;
  }

  // The mimetype, the pattern, the watch check and the output directory.
  std::string mimetype = t.s.mimetype;
  if (!getMimetype(t, mimetype, t.s.filetype, inputs.empty())) return 1;
  if (!t.s.match.empty()) {
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    auto re = std::make_shared<re2::RE2>(t.s.match, opts);
    if (!re->ok()) {
      t.Error.Print(re->error());
      return 1;
    }
    t.s.pattern = std::move(re);
  }
  if (t.s.watch && (inputs.empty() || t.s.output.empty())) {
    t.Error.Print("watch doesn't work with stdin or stdout");
    return 1;
  }
  std::string output = t.s.output.empty() ? std::string() : sanitizePath(t.s.output);
  const bool dirDst = !output.empty() && output.back() == '/';
  if (dirDst) {
    if (dazuzed::Error err = mkdirAll(output)) {
      t.Error.Print(err);
      return 1;
    }
  }

  // The tasks; standard input only when no input was named (inputs that hold no file leave
  // nothing to do). Nothing is written before the whole list has been checked.
  expandResult expanded = expandInputs(t, inputs, dirDst);
  if (!expanded.ok) return 1;
  std::vector<task>& tasks = expanded.tasks;
  if (!expandOutputs(t, output, tasks)) return 1;
  if (inputs.empty()) tasks.push_back(newTask({""}, "", output));
  if (!checkTasks(t, tasks)) return 1;

  // The registry.
  if (dazuzed::Error err = BuildRegistry(t.s, t.reg)) {
    t.Error.Print(err);
    return 1;
  }

  // Run; verbose runs are sequential so their lines come in task order. An interrupted run
  // removes the temporary files of the tasks it was writing.
  installCleanupHandlers();
  auto start = std::chrono::steady_clock::now();
  int32_t fails = expanded.failed;
  const bool sequential = t.s.verbose || tasks.size() == 1;
  const std::vector<size_t> order =
      sequential ? std::vector<size_t>() : spreadOverDirectories(tasks);
  fails += runTasks(tasks.size(), sequential, [&](size_t i) {
    return minify(t, mimetype, tasks[sequential ? i : order[i]]);
  });

  // Watch mode.
  if (t.s.watch) {
    int32_t watchFails = 0;
    if (dazuzed::Error err = watchTasks(t, mimetype, tasks, watchFails)) {
      t.Error.Print(err);
      return 1;
    }
    fails += watchFails;
  }

  t.Info.Print(Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count()},
               "total");
  // Failures of the first run and of watching both count.
  return fails > 0 ? 1 : 0;
}

}  // namespace dazuzed::cmd
