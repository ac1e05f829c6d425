// Minifying one task: its mimetype, its sources as one stream, its destination (replaced only
// by a whole output), and the statistics line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <new>
#include <cstdio>
#include <optional>

#include "cmd/dazuzed/output.h"
#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/util.h"

namespace dazuzed::cmd {

namespace {

// Each open, rename and removal is tried this many times in a row, to ride over transient
// failures such as another program holding the file for a moment.
constexpr int attempts = 5;

// Opens a source; -1 with err set on failure. "" is standard input.
int openInputFile(const std::string& input, dazuzed::Error& err) {
  if (input.empty()) return 0;
  int e = 0;
  for (int i = 0; i < attempts; i++) {
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    e = errno;
  }
  err = pathError("open", input, e);
  return -1;
}

// What is put between two sources: JavaScript sources go on separate lines, so that a source
// ending in a line comment or without a final semicolon does not run into the next one, and
// JSON sources give one JSON text per line (JSON Lines), where joining "1" and "2" would make
// the number 12. Decided on the mimetype without its parameters.
std::string separatorFor(std::string_view mimetype) {
  std::string_view base = mimetype.substr(0, mimetype.find(';'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.remove_suffix(1);
  std::string lower(base);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == lookupFiletype("js") || lower.ends_with("/json") || lower.ends_with("+json"))
    return "\n";
  return {};
}

// "out of memory while minifying a.css", naming the task's sources as other messages do.
std::string outOfMemory(const task& tk) {
  std::string names;
  for (const std::string& src : *tk.srcs) {
    if (!names.empty()) names += " + ";
    names += src.empty() ? std::string("stdin") : src;
  }
  if (tk.srcs->size() > 1) names = "(" + names + ")";
  if (names.empty()) names = "stdin";
  return "out of memory while minifying " + names;
}

// The buffers a thread reuses from task to task: the preload of a source read whole, and the
// output buffer of a destination file. Most files fit both, so a task costs one read (and the
// read that finds the end) and one write, and no allocation for either.
constexpr size_t preloadSize = 256 << 10;
constexpr size_t outputBufferSize = 64 << 10;

struct taskBuffers {
  std::unique_ptr<uint8_t[]> preload, output;
};

taskBuffers& threadBuffers() {
  thread_local taskBuffers b;
  if (!b.preload) b.preload.reset(new uint8_t[preloadSize]);
  if (!b.output) b.output.reset(new uint8_t[outputBufferSize]);
  return b;
}


}  // namespace

namespace {

// Appends s padded on the left to width characters; a multi-byte character counts as one.
void appendPadded(std::string& line, std::string_view s, size_t width) {
  size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) chars++;
  if (chars < width) line.append(width - chars, ' ');
  line += s;
}

}  // namespace

std::string formatStats(int64_t in, int64_t out, int64_t ns) {
  std::string line;
  line.reserve(64);
  line += '(';
  appendPadded(line, FormatDuration({ns}), 9);
  line += ", ";
  appendPadded(line, FormatSize(static_cast<uint64_t>(out < 0 ? 0 : out)), 6);
  line += ", ";
  // "%5.1f%%", without printf's cost (to_chars rounds the same way).
  const double ratio = in <= 0 ? 1.0 : static_cast<double>(out) / static_cast<double>(in);
  char pct[512];
  auto [end, ec] = std::to_chars(pct, pct + sizeof pct, ratio * 100, std::chars_format::fixed, 1);
  if (ec != std::errc()) end = pct;
  appendPadded(line, std::string_view(pct, static_cast<size_t>(end - pct)), 5);
  line += "%, ";
  if (ns <= 0) {
    line += "Inf MB";
  } else {
    const double v = static_cast<double>(in) / (static_cast<double>(ns) / 1e9);
    appendPadded(line, FormatSize(static_cast<uint64_t>(v)), 6);
  }
  line += "/s)";
  return line;
}

namespace {
bool minifyTask(const Tool& t, std::string_view mimetypeArg, const task& tk, TaskOutcome* outcome,
                bool dstAbsent);
}  // namespace

// A task that runs out of memory fails with its own error line; the temporary output file goes
// with the unwinding, and the other tasks go on.
bool minify(const Tool& t, std::string_view mimetypeArg, const task& tk, TaskOutcome* outcome,
            bool dstAbsent) {
  try {
    return minifyTask(t, mimetypeArg, tk, outcome, dstAbsent);
  } catch (const std::bad_alloc&) {
    t.Error.Print(outOfMemory(tk));
    return false;
  }
}

namespace {

bool minifyTask(const Tool& t, std::string_view mimetypeArg, const task& tk, TaskOutcome* outcome,
                bool dstAbsent) {
  std::vector<std::string>& srcs = *tk.srcs;

  // The mimetype, inferred from the extensions unless the command line gave one.
  std::string mimetype(mimetypeArg);
  if (mimetype.empty()) {
    for (const std::string& src : srcs) {
      std::string_view base = src;
      if (size_t slash = base.rfind('/'); slash != std::string_view::npos)
        base = base.substr(slash + 1);
      size_t dot = base.rfind('.');
      if (dot == std::string_view::npos) continue;
      std::string_view mt = lookupFiletype(base.substr(dot + 1));
      if (mt.empty()) {
        t.Error.Print("cannot infer mimetype from extension in", src);
        return false;
      }
      if (mimetype.empty()) {
        mimetype = mt;
      } else if (mimetype != mt) {
        t.Error.Print("inferred mimetype", mt, "of", src,
                      "for concatenation unequal to previous mimetypes", mimetype);
        return false;
      }
    }
  }

  // Names for messages, as the task names its paths.
  std::string srcName;
  for (size_t i = 0; i < srcs.size(); i++) {
    if (i > 0) srcName += " + ";
    srcName += srcs[i];
  }
  if (srcs.size() > 1) srcName = "(" + srcName + ")";
  if (srcName.empty()) srcName = "stdin";
  const std::string dstName = tk.dst.empty() ? "stdout" : tk.dst;

  // The sources, as one stream, each opened when the minifier reaches it.
  taskBuffers& bufs = threadBuffers();
  const bool whole = tk.regular && srcs.size() == 1 && !srcs[0].empty();
  SourceReader joined(srcs, separatorFor(mimetype), openInputFile,
                      whole ? std::span<uint8_t>(bufs.preload.get(), preloadSize)
                            : std::span<uint8_t>());
  countingReader in(joined);

  // The destination: standard output directly, a file through a temporary file and a buffer.
  OutputFile file;
  if (!tk.dst.empty()) {
    if (dazuzed::Error err = file.Open(tk.dst, dstAbsent)) {
      t.Error.Print(err);
      return false;
    }
  }
  FileWriter fileOut(tk.dst.empty() ? 1 : file.Fd());
  std::optional<BufferedWriter> buffered;
  if (!tk.dst.empty())
    buffered.emplace(fileOut, std::span<uint8_t>(bufs.output.get(), outputBufferSize));
  countingWriter out(buffered ? static_cast<ByteWriter&>(*buffered) : fileOut);

  // Minify; the time covers the minifier and its error line only.
  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  if (dazuzed::Error err = t.reg.m.Minify(mimetype, out, in)) {
    if (err == joined.OpenErr())
      t.Error.Print(err);
    else if (err == ErrOutOfMemory)
      t.Error.Print(outOfMemory(tk));
    else if (err == ErrNotExist && mimetype.empty())
      t.Error.Print("cannot minify " + srcName + ": no known file extension; use --type or --mime");
    else if (err == ErrNotExist)
      t.Error.Print("cannot minify " + srcName + ":", err.Message(), mimetype);
    else if (const Position at = err.Where(); at.line > 0) {
      // "file:line:column: message", as compilers write it, for the source it lies in.
      auto [k, local] = joined.Locate(at);
      const std::string& src = srcs[std::min(k, srcs.size() - 1)];
      t.Error.Print((src.empty() ? std::string("stdin") : src) + ":" + std::to_string(local.line) +
                        ":" + std::to_string(local.col) + ":",
                    err);
    } else {
      t.Error.Print("cannot minify " + srcName + ":", err);
    }
    ok = false;
  }
  if (outcome != nullptr) {
    outcome->in = in.N;
    outcome->out = out.N;
  }

  // The statistics line, also for a failed minification.
  if (t.Info.Enabled()) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    std::string stats = formatStats(in.N, out.N, ns);
    if (srcName == dstName)
      t.Info.Print(stats, "-", srcName);
    else
      t.Info.Print(stats, "-", srcName, "to", dstName);
  }

  // Close everything. Only a destination written whole replaces the file that was there.
  if (dazuzed::Error err = joined.Close(); err && ok) {
    t.Error.Print("cannot read " + srcName + ":", err);
    ok = false;
  }
  if (tk.dst.empty()) {
    if (::close(1) != 0 && ok) {
      t.Error.Print(pathError("close", dstName, errno));
      ok = false;
    }
    return ok;
  }
  if (dazuzed::Error err = buffered->Flush(); err && ok) {
    t.Error.Print("cannot write " + dstName + ":", err);
    ok = false;
  }
  if (!ok) return false;  // the temporary file goes with file
  // What the new file looks like only matters to watch mode (one system call per file).
  if (dazuzed::Error err = file.Commit(outcome != nullptr && t.s.watch ? &outcome->written : nullptr)) {
    t.Error.Print(err);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace dazuzed::cmd
