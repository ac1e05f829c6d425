// Turning input arguments into tasks and giving each its destination.
#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "cmd/dazuzed/tool.h"
#include "languages/languages.h"

namespace dazuzed::cmd {

// Expands the input arguments into tasks, gives each task its destination and checks the result
// before anything is written. expandInputs runs first and takes directories apart through
// expandDir; expandOutputs then fills in each dst, working out mirrored paths with
// fileArgumentBase and getOutputFilename. checkTasks compares the finished destinations, so it has
// to come last. cleanPath, joinPath and relPath work on the text alone without asking the file
// system, and much of the rest relies on the clean form they give. Problems with single inputs are
// printed through the Tool, and the remaining inputs are still handled.
task newTask(std::vector<std::string> srcs, std::string srcDir, std::string dst) {
  return {std::make_shared<std::vector<std::string>>(std::move(srcs)), std::move(srcDir),
          std::move(dst)};
}

std::string_view lookupFiletype(std::string_view ext) { return languages::MimetypeOf(ext); }

// Takes the error number by value, so a caller can save errno before a cleanup call such as close
// overwrites it. The text has the form "open a.css: " followed by the message for that number.
dazuzed::Error pathError(std::string_view op, std::string_view path, int errnum) {
  std::string msg(op);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += ErrnoError(errnum).Message();
  return dazuzed::Error::New(std::move(msg));
}

namespace {

// Whether p is already in the form cleanPath gives: no empty, "." or ".." element (a relative
// path may start with ".." elements) and no trailing slash. The paths of a walk are joined
// from clean parts, so most calls end here with a copy.
bool isClean(std::string_view p) {
  const size_t n = p.size();
  if (n == 0) return false;
  if (n == 1) return true;  // "/", ".", or a one-byte name
  size_t i = p[0] == '/' ? 1 : 0;
  bool leading = i == 0;  // still among the leading ".." elements of a relative path
  for (;;) {
    const void* slash = std::memchr(p.data() + i, '/', n - i);
    const size_t j = slash != nullptr ? static_cast<size_t>(static_cast<const char*>(slash) - p.data()) : n;
    const size_t len = j - i;
    // Two slashes in a row give an element of length zero, as in "a//b". The check also comes
    // before p[i] is read as the start of an element.
    if (len == 0) return false;
    if (p[i] == '.' && len == 1) return false;
    if (p[i] == '.' && len == 2 && p[i + 1] == '.') {
      // A ".." after an ordinary element could be folded away, so "a/../b" is not clean while
      // "../../a" is. In a rooted path leading starts out false, so "/.." is rejected too.
      if (!leading) return false;
    } else {
      leading = false;
    }
    if (j == n) return true;
    i = j + 1;
    if (i == n) return false;  // trailing slash
  }
}

}  // namespace

// Resolves the elements by text: "a/./b/../c" becomes "a/c", "/../x" becomes "/x", and
// "../a/../.." becomes "../..". Symbolic links are not looked at, so "link/.." is "." wherever the
// link leads.
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  std::string_view trimmed = p;  // a directory's trailing slashes go in any case
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (isClean(trimmed)) return std::string(trimmed);
  const bool rooted = p[0] == '/';
  const size_t n = p.size();
  std::string out;
  out.reserve(n);
  // r is the read position. dotdot is the length of out that a ".." must not cut into: the root
  // slash, or the ".." elements already kept at the front of a relative path.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (p[r] == '/') {
      r++;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      // The end-of-text test in this condition also keeps the p[r + 1] of the next branch within
      // the text.
      r++;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Drop the last element.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') w--;
        // Cutting at w removes the separator along with the element: "/a/b" becomes "/a". For "/a"
        // the scan stops at dotdot, which leaves "/", and a lone "a" leaves nothing.
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // Moves the barrier past the ".." just written, so a later ".." is added after it and does
        // not cancel it.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      for (; r < n && p[r] != '/'; r++) out += p[r];
    }
  }
  // Everything cancelled out, as in "a/..", which names the current directory.
  if (out.empty()) return ".";
  return out;
}

// An absolute b does not replace a: "a" and "/b" give "a/b". A caller that follows a link target
// has to test for the leading slash itself, as the code in output.cpp does.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  // Without a's trailing slashes the joined path of two clean parts is clean as it is.
  while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
  std::string s;
  s.reserve(a.size() + 1 + b.size());
  s += a;
  if (a != "/") s += '/';
  s += b;
  if (isClean(s)) return s;
  return cleanPath(s);
}

// Cuts at the last slash without cleaning first: "a/b.css" gives "a", "/x" gives "/", and "x"
// gives ".". A trailing slash counts as the last one, so "a/b/" gives "a/b".
std::string dirName(std::string_view p) {
  size_t i = p.rfind('/');
  if (i == std::string_view::npos) return ".";
  if (i == 0) return "/";
  return std::string(p.substr(0, i));
}

// The result points into p's storage and must not outlive it. Trailing slashes are ignored, so the
// walk root "./" has the name ".", which expandDir tests for.
std::string_view baseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  size_t i = p.rfind('/');
  return i == std::string_view::npos ? p : p.substr(i + 1);
}

// Writes targpath as seen from basepath: from "src/css", "src/js/a.js" is "../js/a.js". Only the
// text is compared; out is set only on success.
dazuzed::Error relPath(std::string_view basepath, std::string_view targpath, std::string& out) {
  std::string base = cleanPath(basepath), targ = cleanPath(targpath);
  // Equal paths have to leave here: in the loop below both would reach their ends and compare
  // empty elements forever.
  if (targ == base) {
    out.assign(1, '.');  // not out = ".": g++ 12 warns falsely (-Wrestrict) at -O3
    return {};
  }
  // As an empty text the current directory shares no element with the target and needs no "..", so
  // a relative target comes out unchanged.
  if (base == ".") base.clear();
  const bool baseRooted = !base.empty() && base[0] == '/';
  const bool targRooted = !targ.empty() && targ[0] == '/';
  auto fail = [&] {
    return dazuzed::Error::New("can't make " + std::string(targpath) + " relative to " +
                               std::string(basepath));
  };
  // Relating a rooted path to a relative one would need the working directory, which this function
  // does not consult.
  if (baseRooted != targRooted) return fail();
  // Advance over the leading elements both have in common.
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') bi++;
    while (ti < tl && targ[ti] != '/') ti++;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0))
      break;
    if (bi < bl) bi++;
    if (ti < tl) ti++;
    b0 = bi;
    t0 = ti;
  }
  // Going up out of an unknown directory cannot be written relatively.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return fail();
  // Something of base is left over, and each of its elements costs one "..". A rest of "x/y" holds
  // one slash and so gives "../..".
  if (b0 != bl) {
    size_t seps = static_cast<size_t>(std::count(base.begin() + b0, base.end(), '/'));
    std::string s = "..";
    for (size_t i = 0; i < seps; i++) s += "/..";
    if (t0 != tl) {
      s += '/';
      s += targ.substr(t0);
    }
    out = std::move(s);
    return {};
  }
  out = targ.substr(t0);
  return {};
}

namespace {

// stat follows links, so a link to a directory counts as one. A path that cannot be examined
// counts as no directory.
bool isDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  return FileKind::other;
}

struct DirEntry {
  std::string name;
  FileKind kind;
};

// The entries of a directory (without "." and ".."), sorted by name, examined without
// following symbolic links.
dazuzed::Error readDir(const std::string& path, std::vector<DirEntry>& entries) {
  entries.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
  // closed by hand.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int e = errno;
    ::close(fd);
    return pathError("open", path, e);
  }
  dazuzed::Error err;
  for (;;) {
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before every call.
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (de == nullptr) {
      if (errno != 0) err = pathError("readdirent", path, errno);
      break;
    }
    std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    FileKind kind = FileKind::other;
    switch (de->d_type) {
      case DT_REG:
        kind = FileKind::regular;
        break;
      case DT_DIR:
        kind = FileKind::directory;
        break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          err = pathError("lstat", joinPath(path, name), errno);
          // Leaves only the switch; the test of err after it ends the loop.
          break;
        }
        kind = kindOf(st.st_mode);
        break;
      }
      default:
        // Symbolic links land here, so a walk does not enter linked directories and cannot run in
        // circles through them.
        kind = FileKind::other;
    }
    if (err) break;
    entries.push_back({std::string(name), kind});
  }
  ::closedir(d);
  // Directory order depends on the file system. Sorting makes the order of the tasks, and so of
  // the parts of a concatenation, repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return err;
}

// Visits each entry before descending into it. Without onError the first unreadable directory ends
// the whole walk; with it the error is handed over and the walk continues.
dazuzed::Error walkDir(const std::string& path, const walkVisit& visit, const walkError& onError) {
  std::vector<DirEntry> entries;
  if (dazuzed::Error err = readDir(path, entries)) {
    if (!onError) return err;
    onError(err);  // and go on with what could be listed
  }
  // An entry's name holds no "/" and is neither "." nor "..": below the clean directory path
  // it gives a clean path by concatenation.
  std::string prefix = cleanPath(path);
  // Below "." the children are plain names, "a.css" and not "./a.css", as cleanPath would give
  // them.
  if (prefix == ".")
    prefix.clear();
  else if (prefix != "/")
    prefix += '/';
  for (const DirEntry& e : entries) {
    std::string child;
    child.reserve(prefix.size() + e.name.size());
    child += prefix;
    child += e.name;
    bool enter = visit(child, e.name, e.kind);
    if (e.kind == FileKind::directory && enter)
      if (dazuzed::Error err = walkDir(child, visit, onError)) return err;
  }
  return {};
}

}  // namespace

// The root is visited like any entry, so visit can refuse the whole tree. With onError given, the
// only error still returned is a root that cannot be examined, which expandDir treats apart from
// unreadable parts.
dazuzed::Error walk(const std::string& root, const walkVisit& visit, const walkError& onError) {
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) return pathError("lstat", root, errno);
  FileKind kind = kindOf(st.st_mode);
  if (!visit(root, baseName(root), kind) || kind != FileKind::directory) return {};
  return walkDir(root, visit, onError);
}

std::string sanitizePath(std::string_view p) {
  if (p.empty()) return {};  // names no file; the caller reports it as missing
  // Noted before cleaning, which drops the slash. A path written as a directory keeps its slash
  // even if nothing exists there yet.
  const bool isDir = p.back() == '/';
  std::string clean = cleanPath(p);
  // The final slash marks a directory for the code that follows. It also makes the lstat in walk
  // look through a root that is a link to a directory.
  if (clean.back() != '/' && (isDir || isDirectory(clean))) clean += '/';
  return clean;
}

namespace {

// A regular file that the user's filters (hidden files, --match, --exclude) let through,
// whatever its type.
bool selected(const Tool& t, std::string_view name, FileKind kind) {
  if (kind != FileKind::regular || name.empty() || isTempName(name)) return false;
  if (!t.s.hidden && name[0] == '.') return false;
  // The pattern is tried on the bare name, not the path, and may match anywhere in it unless it is
  // anchored.
  if (t.s.pattern && !re2::RE2::PartialMatch(name, *t.s.pattern)) return false;
  return !excluded(t, name);
}

// Only the part after the last dot counts: "a.min.css" is looked up as "css". A name without a dot
// looks up the empty extension.
bool knownType(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return !lookupFiletype(ext).empty();
}

}  // namespace

bool validFile(const Tool& t, std::string_view name, FileKind kind) {
  return selected(t, name, kind) && knownType(name);
}

// The counterpart of validFile: a selected file satisfies exactly one of the two, and files the
// user filtered out satisfy neither, so they are not reported as unknown.
bool unknownType(const Tool& t, std::string_view name, FileKind kind) {
  return selected(t, name, kind) && !knownType(name);
}

// Leaves the match pattern out on purpose of the walk: a pattern meant for file names would
// otherwise stop it at every subdirectory whose name does not fit.
bool validDir(const Tool& t, std::string_view name, FileKind kind) {
  return kind == FileKind::directory && !name.empty() && (t.s.hidden || name[0] != '.') &&
         !excluded(t, name);
}

bool excluded(const Tool& t, std::string_view name) {
  for (const auto& re : t.s.excludes)
    if (re2::RE2::PartialMatch(name, *re)) return true;
  return false;
}

// Appends one task per file, with input as its srcDir so that the tree can be mirrored later.
// Returns how many parts could not be read; ok is cleared only when a recursive walk cannot
// examine its root.
int32_t expandDir(const Tool& t, const std::string& input, std::vector<task>& tasks, bool& ok,
                  std::vector<std::string>& unknown) {
  int32_t failed = 0;
  if (t.s.recursive) {
    t.Info.Print("expanding directory", input, "recursively");
    // A part of the tree that cannot be read is reported and skipped; the rest is minified.
    dazuzed::Error err = walk(
        input,
        [&](const std::string& path, std::string_view name, FileKind kind) {
          if (validFile(t, name, kind)) {
            tasks.push_back(newTask({path}, input));
            tasks.back().regular = true;
            return true;
          }
          if (unknownType(t, name, kind)) unknown.push_back(path);
          // The roots "./" and "../" are walked even though their names begin with a dot.
          if (kind == FileKind::directory && !validDir(t, name, kind) && name != "." &&
              name != "..")
            return false;
          return true;
        },
        [&](const dazuzed::Error& e) {
          t.Error.Print(e);
          failed++;
        });
    if (err) {
      t.Error.Print(err);
      ok = false;
    }
    return failed;
  }
  t.Info.Print("expanding directory", input);
  std::vector<DirEntry> entries;
  if (dazuzed::Error err = readDir(input, entries)) {
    t.Error.Print(err);
    failed++;  // what was listed before the failure is still minified
  }
  for (const DirEntry& e : entries) {
    if (validFile(t, e.name, e.kind)) {
      tasks.push_back(newTask({joinPath(input, e.name)}, input));
      tasks.back().regular = true;
    } else if (unknownType(t, e.name, e.kind)) {
      unknown.push_back(joinPath(input, e.name));
    }
  }
  return failed;
}

ExpandResult expandInputs(const Tool& t, const std::vector<std::string>& inputs, bool dirDst) {
  ExpandResult res;
  for (const std::string& arg : inputs) {
    if (arg == "-") {
      // An empty source name stands for standard input from here on; displayName and checkTasks
      // both test for it.
      res.tasks.push_back(newTask({""}));  // standard input
      continue;
    }
    std::string input = sanitizePath(arg);
    struct stat st;
    // stat follows links, so a link named as an argument is taken for what it leads to, unlike a
    // link met inside a directory.
    if (::stat(input.c_str(), &st) != 0) {
      t.Error.Print(pathError("stat", input, errno));
      res.ok = false;
      continue;
    }
    // A pipe or a terminal named as a file (/dev/stdin, a FIFO, process substitution) is read
    // like one.
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      res.tasks.push_back(newTask({input}));
      res.tasks.back().regular = S_ISREG(st.st_mode);
    } else if (S_ISDIR(st.st_mode)) {
      // Earlier arguments may already have added tasks, so only growth shows whether this
      // directory held anything to minify.
      const size_t before = res.tasks.size();
      const int32_t failed = expandDir(t, input, res.tasks, res.ok, res.unknown);
      res.failed += failed;
      // Named but empty: worth a word, not a failure (and never a reason to read stdin).
      if (res.tasks.size() == before && failed == 0) t.Warning.Print("no files to minify in", input);
    } else {
      t.Error.Print("not a file or directory", input);
      res.ok = false;
    }
  }
  // Several inputs without a destination directory become one concatenation, in argument order.
  // Each task still has exactly one source here, so taking element 0 loses nothing. srcDir is
  // cleared because the sources may come from different directories.
  if (res.tasks.size() > 1 && !dirDst) {
    task& first = res.tasks[0];
    first.srcDir.clear();
    for (size_t i = 1; i < res.tasks.size(); i++) first.srcs->push_back((*res.tasks[i].srcs)[0]);
    res.tasks.resize(1);
  }
  if (t.Info.Enabled() && res.ok) {
    if (inputs.empty())
      t.Info.Print("minify from stdin");
    else if (res.tasks.size() == 1 && res.tasks[0].srcs->size() == 1)
      t.Info.Print("minify input file", (*res.tasks[0].srcs)[0]);
    else if (res.tasks.size() == 1)
      t.Info.Print("minify and concatenate", res.tasks[0].srcs->size(), "input files");
    else
      t.Info.Print("minify", res.tasks.size(), "input files");
  }
  return res;
}

namespace {

// Cleaning first exposes a climb hidden inside the path: "a/../../b" is "../b". An absolute path
// counts as outside even when it leads back into the working directory.
bool outsideWorkingDir(const std::string& p) {
  std::string c = cleanPath(p);
  return c[0] == '/' || c == ".." || c.starts_with("../");
}

std::string absolutePath(const std::string& p) {
  if (!p.empty() && p[0] == '/') return cleanPath(p);
  char cwd[4096];
  // If the working directory cannot be determined, the result stays relative.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return cleanPath(p);
  return joinPath(cwd, p);
}

// The deepest directory that holds both a and b, both absolute and clean.
std::string commonAncestor(const std::string& a, const std::string& b) {
  size_t common = 0;  // the length of the shared elements
  for (size_t i = 0;; i++) {
    const bool endA = i == a.size(), endB = i == b.size();
    // A length counts only where an element ends in both paths. "/a/b" and "/a/bc" therefore share
    // "/a", although their text agrees for longer.
    if ((endA || a[i] == '/') && (endB || b[i] == '/')) common = i;
    if (endA || endB || a[i] != b[i]) break;
  }
  return common == 0 ? "/" : a.substr(0, common);
}

}  // namespace

// Chooses the directory that file arguments are mirrored from. If all lie below the working
// directory it is ".", so "css/a.css" keeps its "css". One outside switches all of them to their
// deepest common directory: "/x/css/a.css" and "/x/js/b.js" give "/x".
std::string fileArgumentBase(const std::vector<task>& tasks) {
  bool outside = false;
  for (const task& tk : tasks)
    if (tk.srcDir.empty() && !tk.srcs->empty() && outsideWorkingDir((*tk.srcs)[0])) outside = true;
  if (!outside) return ".";
  std::string base;
  for (const task& tk : tasks) {
    if (!tk.srcDir.empty() || tk.srcs->empty()) continue;
    std::string dir = dirName(absolutePath((*tk.srcs)[0]));
    base = base.empty() ? dir : commonAncestor(base, dir);
  }
  return base;
}

// A trailing slash on output asks for mirroring: with srcDir "src/", "src/css/a.css" goes to
// "out/css/a.css" below "out/". Any other output is taken as the file name itself.
dazuzed::Error getOutputFilename(const std::string& output, const task& tk, std::string& path,
                                 const std::string& fileBase) {
  if (!output.empty() && output.back() == '/') {
    std::string rel;
    const std::string& given = (*tk.srcs)[0];
    const std::string& base = tk.srcDir.empty() ? fileBase : tk.srcDir;
    // A base other than "." came from absolute paths, and relPath refuses to mix rooted and
    // relative ones, so the source is made absolute as well.
    const bool absolute = tk.srcDir.empty() && fileBase != ".";
    const std::string abs = absolute ? absolutePath(given) : std::string();
    const std::string& src = absolute ? abs : given;
    if (dazuzed::Error err = relPath(base, src, rel)) return err;
    // A mirrored path never climbs out of the output directory.
    if (outsideWorkingDir(rel))
      return dazuzed::Error::New("can't mirror " + src + " below " + output);
    path = joinPath(output, rel);
    return {};
  }
  path = output;
  return {};
}

bool expandOutputs(const Tool& t, const std::string& output, std::vector<task>& tasks) {
  if (t.Info.Enabled()) {
    if (output.empty())
      t.Info.Print("minify to stdout");
    else if (output.back() != '/')
      t.Info.Print("minify to output file", output);
    else if (output == "./")
      t.Info.Print("minify to current working directory");
    else
      t.Info.Print("minify to output directory", output);
  }
  // With no output, dst stays empty, which means standard output and makes checkTasks pass over
  // the task.
  if (output.empty()) return true;
  const std::string fileBase = output.back() == '/' ? fileArgumentBase(tasks) : ".";
  bool ok = true;
  for (task& tk : tasks) {
    // A failure does not end the loop, so one run reports every source that cannot be placed.
    if (dazuzed::Error err = getOutputFilename(output, tk, tk.dst, fileBase)) {
      t.Error.Print(err);
      ok = false;
    }
  }
  return ok;
}

namespace {

std::string displayName(const task& tk) {
  const std::string& src = (*tk.srcs)[0];
  return src.empty() ? "stdin" : src;
}

}  // namespace

// Refuses two tasks with one destination, and a concatenation that would overwrite one of its
// sources. absent, when given, gets one flag per task, in the same order, for destinations found
// missing.
bool checkTasks(const Tool& t, const std::vector<task>& tasks, std::vector<bool>* absent) {
  bool ok = true;
  std::unordered_map<std::string, size_t> byDst;
  byDst.reserve(tasks.size());
  DestinationKeys keys;
  if (absent != nullptr) absent->assign(tasks.size(), false);
  for (size_t i = 0; i < tasks.size(); i++) {
    const task& tk = tasks[i];
    if (tk.dst.empty()) continue;
    bool missing = false;
    // The key makes "./out/a.css" and "out/a.css" collide. On a collision emplace keeps the
    // earlier entry, so a third task is also reported against the first.
    auto [it, fresh] = byDst.emplace(keys.Key(tk.dst, &missing), i);
    if (absent != nullptr) (*absent)[i] = missing;
    if (!fresh) {
      t.Error.Print("output file", tk.dst, "would be written by both",
                    displayName(tasks[it->second]), "and", displayName(tk));
      ok = false;
    }
    // Replacing a source of a concatenation would make the next run read its own output.
    if (tk.srcs->size() < 2) continue;
    struct stat dst;
    // A destination that cannot be examined, usually because it does not exist yet, is not
    // compared with the sources.
    if (::stat(tk.dst.c_str(), &dst) != 0) continue;
    for (const std::string& src : *tk.srcs) {
      struct stat st;
      if (src.empty() || ::stat(src.c_str(), &st) != 0) continue;
      // Device and inode identify the file itself, so a source reached through a link or another
      // spelling is caught as well.
      if (st.st_dev == dst.st_dev && st.st_ino == dst.st_ino) {
        t.Error.Print("input file", src, "is output file", tk.dst);
        ok = false;
        break;
      }
    }
  }
  return ok;
}

// Climbs until it meets an existing directory, then creates the missing ones on the way back: for
// "a/b/c" with only "a" present, first "a/b" and then "a/b/c". A link to a directory is accepted.
dazuzed::Error mkdirAll(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return pathError("mkdir", path, ENOTDIR);
  }
  // Create the parent first, then this one.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  // A slash at position 0 means the parent is the root, which needs no creating, and a path
  // without a slash has the working directory as its parent. Both end the recursion.
  if (slash != std::string::npos && slash > 0) {
    if (dazuzed::Error err = mkdirAll(p.substr(0, slash))) return err;
  }
  if (::mkdir(p.c_str(), 0777) != 0) {
    // Saved because the stat below may change errno, and the message should give mkdir's reason.
    int e = errno;
    // Another task may have created it in the meantime.
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return pathError("mkdir", p, e);
  }
  return {};
}

}  // namespace dazuzed::cmd
