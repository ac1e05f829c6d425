// Minifying one task: its mimetype, its sources as one stream, its destination, in place through
// a backup, and the statistics line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/util.h"

namespace dazuzed::cmd {

namespace {

// Each open, rename and removal is tried this many times in a row, to ride over transient
// failures such as another program holding the file for a moment.
constexpr int attempts = 5;

// Opens a source; -1 with the error logged on failure. "" is standard input.
int openInputFile(const Tool& t, const std::string& input) {
  if (input.empty()) return 0;
  int err = 0;
  for (int i = 0; i < attempts; i++) {
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    err = errno;
  }
  t.Error.Print(pathError("open", input, err));
  return -1;
}

int openOutputFile(const Tool& t, const std::string& output) {
  if (output.empty()) return 1;
  if (dazuzed::Error err = mkdirAll(dirName(output))) {
    t.Error.Print(err);
    return -1;
  }
  int err = 0;
  for (int i = 0; i < attempts; i++) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    err = errno;
  }
  t.Error.Print(pathError("open", output, err));
  return -1;
}

dazuzed::Error renameFile(const std::string& from, const std::string& to) {
  int err = 0;
  for (int i = 0; i < attempts; i++) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
  }
  return dazuzed::Error::New("rename " + from + " " + to + ": " +
                             std::string(ErrnoError(err).Message()));
}

dazuzed::Error removeFile(const std::string& path) {
  int err = 0;
  for (int i = 0; i < attempts; i++) {
    if (::unlink(path.c_str()) == 0) return {};
    err = errno;
  }
  return pathError("remove", path, err);
}

// Pads s on the left to width characters; a multi-byte character counts as one.
std::string padLeft(const std::string& s, size_t width) {
  size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) chars++;
  return chars >= width ? s : std::string(width - chars, ' ') + s;
}

}  // namespace

std::string formatStats(int64_t in, int64_t out, int64_t ns) {
  std::string speed;
  if (ns <= 0) {
    speed = "Inf MB";
  } else {
    double v = static_cast<double>(in) / (static_cast<double>(ns) / 1e9);
    speed = FormatSize(static_cast<uint64_t>(v));
  }
  double ratio = in <= 0 ? 1.0 : static_cast<double>(out) / static_cast<double>(in);
  char pct[32];
  std::snprintf(pct, sizeof pct, "%5.1f%%", ratio * 100);
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain of operator+ here.
  std::string line = "(";
  line += padLeft(FormatDuration({ns}), 9);
  line += ", ";
  line += padLeft(FormatSize(static_cast<uint64_t>(out < 0 ? 0 : out)), 6);
  line += ", ";
  line += pct;
  line += ", ";
  line += padLeft(speed, 6);
  line += "/s)";
  return line;
}

bool minify(const Tool& t, std::string_view mimetypeArg, const task& tk) {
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

  // In place: read the file from its backup, so the destination path is free.
  std::optional<size_t> inPlace;
  if (!tk.dst.empty()) {
    for (size_t i = 0; i < srcs.size(); i++) {
      if (srcs[i] != tk.dst) continue;
      std::string backup = tk.dst + ".bak";
      if (dazuzed::Error err = renameFile(tk.dst, backup)) {
        t.Error.Print(err);
        return false;
      }
      srcs[i] = std::move(backup);
      inPlace = i;
      break;
    }
  }

  // The sources, as one stream.
  const bool js = mimetype == lookupFiletype("js");
  std::vector<std::unique_ptr<prependReader>> files;
  auto closeSources = [&] {
    for (auto& f : files) (void)f->Close();
  };
  for (size_t i = 0; i < srcs.size(); i++) {
    int fd = openInputFile(t, srcs[i]);
    if (fd < 0) {
      closeSources();
      return false;
    }
    // JavaScript sources are joined on separate lines, so that a source without a final
    // semicolon or line feed does not run into the next one.
    files.push_back(std::make_unique<prependReader>(fd, i > 0 && js ? "\n" : ""));
  }
  std::vector<ByteReader*> readers;
  for (auto& f : files) readers.push_back(f.get());
  multiReader joined(std::move(readers));
  countingReader in(joined);

  // The destination: standard output directly, a file through a buffer.
  int outFd = openOutputFile(t, tk.dst);
  if (outFd < 0) {
    closeSources();
    return false;
  }
  FileWriter fileOut(outFd);
  std::optional<BufferedWriter> buffered;
  if (!tk.dst.empty()) buffered.emplace(fileOut, 4096);
  countingWriter out(buffered ? static_cast<ByteWriter&>(*buffered) : fileOut);

  // Minify; the time covers the minifier and its error line only.
  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  if (dazuzed::Error err = t.reg.m.Minify(mimetype, out, in)) {
    t.Error.Print("cannot minify " + srcName + ":", err);
    ok = false;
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

  // Close everything. A destination that was not written whole is a failed task, so an
  // in-place task gets its backup back instead of a truncated file.
  closeSources();
  if (buffered) {
    if (dazuzed::Error err = buffered->Flush(); err && ok) {
      t.Error.Print("cannot write " + dstName + ":", err);
      ok = false;
    }
  }
  if (::close(outFd) != 0 && ok) {
    t.Error.Print(pathError("close", dstName, errno));
    ok = false;
  }

  // In place: keep the new file or put the old one back.
  if (inPlace) {
    const std::string backup = srcs[*inPlace];
    if (!ok) {
      if (dazuzed::Error err = removeFile(tk.dst)) {
        t.Error.Print(err);
        return false;
      }
      if (dazuzed::Error err = renameFile(backup, tk.dst)) {
        t.Error.Print(err);
        return false;
      }
    } else if (dazuzed::Error err = removeFile(backup)) {
      t.Error.Print(err);
      return false;
    }
    srcs[*inPlace] = tk.dst;
  }
  return ok;
}

}  // namespace dazuzed::cmd
