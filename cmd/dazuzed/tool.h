#pragma once
// What the parts of the tool share: the task record, the file-type table, and the run context
// (settings, loggers, registry), which is filled before the first task and only read afterwards.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/dazuzed/log.h"
#include "cmd/dazuzed/output.h"
#include "cmd/dazuzed/registry.h"
#include "cmd/dazuzed/settings.h"

namespace dazuzed::cmd {

// One minification. The source list is shared: watch mode reaches a task through each of its
// sources.
struct task {
  std::shared_ptr<std::vector<std::string>> srcs;  // "" is standard input
  std::string srcDir;  // the directory argument the sources came from (ends in "/"), or empty
  std::string dst;     // "" is standard output
  // The source was a regular file when the task was made: it may be read in one go rather than
  // streamed (a pipe or terminal is streamed, so output keeps pace with its input).
  bool regular = false;
};

task newTask(std::vector<std::string> srcs, std::string srcDir = {}, std::string dst = {});

// The mimetype of a file type (an extension without its dot, compared exactly), or empty when
// it is not in the table. The table is the library's (languages::Filetypes), so the tool and the
// bindings infer the same language for a file.
std::string_view lookupFiletype(std::string_view ext);

struct Tool {
  // logFd is where both loggers write: standard error, or a file in tests.
  explicit Tool(Settings settings, int logFd = 2)
      : s(std::move(settings)),
        Log(logFd),
        Error("ERROR: ", true, Log, true),
        Warning("WARNING: ", !s.quiet, Log, true),
        Info("INFO: ", s.verbose && !s.quiet, Log, false) {}
  Settings s;
  LogSink Log;  // what the loggers share, so batched lines keep their order
  Logger Error;
  Logger Warning;  // what the user should know but that fails nothing
  Logger Info;  // discards everything unless verbose
  Registry reg;
};

// Paths and the turning of arguments into tasks.
std::string cleanPath(std::string_view p);
std::string joinPath(std::string_view a, std::string_view b);
std::string dirName(std::string_view p);   // "." when p has no "/"
std::string_view baseName(std::string_view p);
// The path of targ relative to base, lexically; both are cleaned first.
dazuzed::Error relPath(std::string_view base, std::string_view targ, std::string& out);
std::string sanitizePath(std::string_view p);

enum class FileKind { regular, directory, other };
bool validFile(const Tool& t, std::string_view name, FileKind kind);
bool validDir(const Tool& t, std::string_view name, FileKind kind);
// Whether an --exclude pattern matches the name (of a file or of a directory).
bool excluded(const Tool& t, std::string_view name);
// A file validFile rejects only for its extension: worth telling the user about.
bool unknownType(const Tool& t, std::string_view name, FileKind kind);

struct ExpandResult {
  std::vector<task> tasks;
  bool ok = true;    // false after a fatal report: nothing runs
  int32_t failed = 0;  // parts of trees that could not be read; reported, the rest runs
  std::vector<std::string> unknown;  // files in directories left out for their unknown type
};
ExpandResult expandInputs(const Tool& t, const std::vector<std::string>& inputs, bool dirDst);
// Returns the number of reported failures inside the tree.
int32_t expandDir(const Tool& t, const std::string& input, std::vector<task>& tasks, bool& ok,
                  std::vector<std::string>& unknown);
bool expandOutputs(const Tool& t, const std::string& output, std::vector<task>& tasks);
// Where file arguments are mirrored from below an output directory: the working directory,
// unless one of them lies outside it (absolute, or climbing with ".."); then the deepest
// directory holding them all, as absolute paths.
std::string fileArgumentBase(const std::vector<task>& tasks);
dazuzed::Error getOutputFilename(const std::string& output, const task& tk, std::string& path,
                                 const std::string& fileBase = ".");
// Refuses, with a report, a task list in which two tasks write one file, or a concatenation
// writes over one of its own sources. Destinations compare as files, not as spellings.
// absent, when given, receives for each task whether its destination does not exist yet.
bool checkTasks(const Tool& t, const std::vector<task>& tasks,
                std::vector<bool>* absent = nullptr);

using walkVisit = std::function<bool(const std::string& path, std::string_view name, FileKind kind)>;
using walkError = std::function<void(const dazuzed::Error& err)>;
// Walks the tree below root: root first, then each directory's entries in ascending byte order
// of their names, without following symbolic links. visit returns false to skip a directory's
// subtree. A failure to read an entry or a directory stops the walk with that error, unless
// onError is given: it then receives the error and the walk goes on without that directory.
dazuzed::Error walk(const std::string& root, const walkVisit& visit,
                    const walkError& onError = nullptr);

// What one task did, for the run's summary and for watch mode.
struct TaskOutcome {
  int64_t in = 0, out = 0;  // bytes read and written
  FileSig written;          // what the destination file looks like now, when one was written
};
// One task; true on success. Never ends the process. A destination file is replaced only when
// the whole output was written.
// dstAbsent: checkTasks found the destination missing (only for the run that follows it).
bool minify(const Tool& t, std::string_view mimetype, const task& tk,
            TaskOutcome* outcome = nullptr, bool dstAbsent = false);
// The statistics of one task: "(duration, output size, ratio, speed/s)".
std::string formatStats(int64_t in, int64_t out, int64_t ns);

// A system call's failure as "op path: reason".
dazuzed::Error pathError(std::string_view op, std::string_view path, int errnum);
// Creates a directory and its missing parents (0777 before the umask).
dazuzed::Error mkdirAll(const std::string& path);

}  // namespace dazuzed::cmd
