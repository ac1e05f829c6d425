#include "cmd/dazuzed/main.h"

#include <re2/re2.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cmd/dazuzed/flags.h"
#include "cmd/dazuzed/runner.h"
#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/update.h"
#include "cmd/dazuzed/watch.h"
#include "dazuzed.h"
#include "languages/languages.h"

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
  fs.Group("Input and output");
  fs.Bool(&s.hidden, "all", 'a',
          "Minify all files, including hidden files and files in hidden directories");
  fs.Strings(&s.exclude, "exclude", 0,
             "Leave out files and directories whose name matches this regular expression "
             "(may be repeated)");
  fs.String(&s.match, "match", 0,
            "Filename pattern matching using regular expressions, see "
            "https://github.com/google/re2/wiki/Syntax");
  fs.String(&s.mimetype, "mime", 0,
            "Mimetype (text/css, application/javascript, ...), optional for input filenames, "
            "has precedence over --type");
  fs.String(&s.output, "output", 'o',
            "Output file or directory (must have trailing slash), leave blank or \"-\" to use "
            "stdout");
  fs.Bool(&s.recursive, "recursive", 'r', "Recursively minify directories");
  fs.String(&s.filetype, "type", 0, "Filetype (css, html, js, ...), optional for input filenames");
  fs.String(&s.siteurl, "url", 0, "URL of file to enable URL minification");
  fs.Group("Reports");
  fs.Bool(&s.quiet, "quiet", 'q', "Print nothing but errors");
  fs.Bool(&s.verbose, "verbose", 'v', "Verbose");
  fs.Group("Modes");
  fs.Bool(&s.help, "help", 'h', "Show this help");
  fs.Bool(&s.list, "list", 'l', "List all accepted filetypes");
  fs.Bool(&s.update, "update", 'u', "Update binary");
  fs.Bool(&s.version, "version", 0, "Version");
  fs.Bool(&s.watch, "watch", 'w', "Watch files and minify upon changes");
  fs.Group("CSS");
  fs.Int(&m.cssDecimals, "css-decimals", 0, "Number of decimals to preserve in numbers, -1 is all");
  fs.Group("HTML");
  fs.Bool(&m.htmlKeepConditionalComments, "html-keep-conditional-comments", 0,
          "Preserve all IE conditional comments");
  fs.Bool(&m.htmlKeepDefaultAttrVals, "html-keep-default-attrvals", 0,
          "Preserve default attribute values");
  fs.Bool(&m.htmlKeepDocumentTags, "html-keep-document-tags", 0,
          "Preserve html, head and body tags");
  fs.Bool(&m.htmlKeepEndTags, "html-keep-end-tags", 0, "Preserve all end tags");
  fs.Bool(&m.htmlKeepWhitespace, "html-keep-whitespace", 0,
          "Preserve whitespace characters but still collapse multiple into one");
  fs.Group("SVG");
  fs.Int(&m.svgDecimals, "svg-decimals", 0, "Number of decimals to preserve in numbers, -1 is all");
  fs.Group("XML");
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

// How many tasks run at once: two for each processor the process may run on (one computes
// while the other waits for the disk), at most maxTasksInFlight. A process confined to one
// processor (taskset, a container of one CPU) runs them one after the other: there another
// thread only adds switches between tasks and buffers of its own.
ptrdiff_t taskThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  ptrdiff_t cpus = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<ptrdiff_t>(std::thread::hardware_concurrency());
  if (cpus <= 1) return 1;
  return std::min(maxTasksInFlight, 2 * cpus);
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
      writeAll(2, "ERROR: " + parsed.message + "\nTry 'dazuzed --help'.\n");
      return 2;
    case FlagSet::Status::Help:
      writeAll(1, UsageText(program, fs));
      return 0;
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
    for (const auto& [ext, mimetype] : languages::Filetypes()) {
      out += ext;
      out += '\t';
      out += mimetype;
      out += '\n';
    }
    writeAll(1, out);
    return 0;
  }

  // The mimetype, the patterns, the watch check and the output directory. "-" names the
  // standard streams.
  if (t.s.output == "-") t.s.output.clear();
  const bool onlyStdin = inputs.empty() || (inputs.size() == 1 && inputs[0] == "-");
  std::string mimetype = t.s.mimetype;
  if (!getMimetype(t, mimetype, t.s.filetype, onlyStdin)) return 1;
  auto compile = [&](const std::string& option,
                     const std::string& expr) -> std::shared_ptr<const re2::RE2> {
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    auto re = std::make_shared<re2::RE2>(expr, opts);
    if (re->ok()) return re;
    t.Error.Print(option + ":", re->error());
    return nullptr;
  };
  if (!t.s.match.empty() && !(t.s.pattern = compile("--match", t.s.match))) return 1;
  for (const std::string& e : t.s.exclude) {
    auto re = compile("--exclude", e);
    if (!re) return 1;
    t.s.excludes.push_back(std::move(re));
  }
  const bool namesStdin =
      std::find(inputs.begin(), inputs.end(), std::string("-")) != inputs.end();
  if (t.s.watch && (inputs.empty() || namesStdin || t.s.output.empty())) {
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
  ExpandResult expanded = expandInputs(t, inputs, dirDst);
  if (!expanded.ok) return 1;
  std::vector<task>& tasks = expanded.tasks;
  if (!expandOutputs(t, output, tasks)) return 1;
  if (inputs.empty()) tasks.push_back(newTask({""}, "", output));
  std::vector<bool> absent;  // destinations that do not exist yet
  if (!checkTasks(t, tasks, &absent)) return 1;

  // The registry.
  if (dazuzed::Error err = BuildRegistry(t.s, t.reg)) {
    t.Error.Print(err);
    return 1;
  }

  // A mirrored tree never drops a file silently.
  if (dirDst && !expanded.unknown.empty()) {
    for (const std::string& p : expanded.unknown) t.Info.Print("left out, unknown file type:", p);
    const size_t n = expanded.unknown.size();
    t.Warning.Print(n, n == 1 ? "file of unknown type left out;" : "files of unknown type left out;",
                    t.s.verbose ? "listed above" : "-v lists them");
  }

  // Run. An interrupted run removes the temporary files of the tasks it was writing.
  installCleanupHandlers();
  auto start = std::chrono::steady_clock::now();
  int32_t fails = expanded.failed;
  const ptrdiff_t jobs = taskThreads();
  const bool sequential = tasks.size() == 1 || jobs == 1;
  const std::vector<size_t> order =
      sequential ? std::vector<size_t>() : spreadOverDirectories(tasks);
  std::atomic<int64_t> bytesIn = 0, bytesOut = 0;
  // Statistics lines for a person at a terminal go out one by one; into a file or a pipe, in
  // batches.
  const bool batchLog = t.Info.Enabled() && !::isatty(t.Log.Fd());
  if (batchLog) t.Log.Batch(true);
  const int32_t taskFails = runTasks(tasks.size(), sequential, [&](size_t i) {
    TaskOutcome outcome;
    const size_t k = sequential ? i : order[i];
    bool ok = minify(t, mimetype, tasks[k], &outcome, absent[k]);
    bytesIn += outcome.in;
    bytesOut += outcome.out;
    return ok;
  }, jobs);
  if (batchLog) t.Log.Batch(false);
  fails += taskFails;

  // One line to sum up a run over several files, for a person watching the terminal.
  size_t files = 0;
  for (const task& tk : tasks) files += tk.srcs->size();
  if (files > 1 && !t.s.verbose && !t.s.quiet && !t.s.watch && ::isatty(2)) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    char saved[32];
    const int64_t in = bytesIn.load(), out = bytesOut.load();
    std::snprintf(saved, sizeof saved, "%.1f%%",
                  in > 0 ? 100.0 * static_cast<double>(in - out) / static_cast<double>(in) : 0.0);
    std::string line = std::to_string(files) + " files minified";
    if (taskFails > 0) line += " (" + std::to_string(taskFails) + " failed)";
    line += ", " + FormatSize(static_cast<uint64_t>(in)) + " to " +
            FormatSize(static_cast<uint64_t>(out)) + " (" + saved + " saved) in " +
            FormatDuration({ns}) + "\n";
    writeAll(2, line);
  }

  // Watch mode.
  if (t.s.watch) {
    int32_t watchFails = 0;
    // The task list as the inputs give it now, for files that appear while watching; found
    // quietly, since the first run has reported what there was to report.
    Settings quietSettings = t.s;
    quietSettings.quiet = true;
    quietSettings.verbose = false;
    Tool quiet(quietSettings, -1);
    auto expand = [&] {
      ExpandResult now = expandInputs(quiet, inputs, dirDst);
      expandOutputs(quiet, output, now.tasks);
      return now.tasks;
    };
    std::vector<std::string> roots;
    for (const std::string& in : inputs) {
      std::string p = sanitizePath(in);
      if (!p.empty() && p.back() == '/') roots.push_back(p);
    }
    if (dazuzed::Error err = watchTasks(t, mimetype, tasks, roots, expand, watchFails)) {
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
