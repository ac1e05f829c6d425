#include "cmd/dazuzed/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cmd/dazuzed/tool.h"

namespace dazuzed::cmd {

namespace {

// Opens and renames are tried this many times in a row, like the other file operations of a
// task, to ride over another program holding the file for a moment.
constexpr int attempts = 5;

constexpr std::string_view tempSuffix = ".dazuzed-tmp";

// Files being written, removed by the handler of a fatal signal. A slot is claimed (1) while its
// path is copied in and armed (2) once the path is whole, so the handler reads only whole paths;
// the handler does nothing but atomic loads and unlink, both safe in a signal handler. More
// tasks run at once than there are slots only if the task limit grows past it, and a task without
// a slot is then still written safely, only not cleaned up on a signal.
struct CleanupSlot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int slotCount = 128;
CleanupSlot slots[slotCount];

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < slotCount; i++) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void releaseSlot(int& slot) {
  if (slot >= 0) slots[slot].state.store(0, std::memory_order_release);
  slot = -1;
}

extern "C" void cleanupAndDie(int sig) {
  for (CleanupSlot& s : slots)
    if (s.state.load(std::memory_order_acquire) == 2) ::unlink(s.path);
  // The handler was installed with SA_RESETHAND, and the signal is blocked while it runs: it is
  // delivered again, with its default action, as soon as the handler returns.
  ::raise(sig);
}

// A name no other file of the directory has, with high probability: O_EXCL settles the rest.
std::string tempPath(const std::string& target) {
  static std::atomic<uint64_t> counter{
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(::getpid()) << 32)};
  uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char hex[] = "0123456789abcdef";
  char rnd[12];
  for (char& c : rnd) {
    c = hex[x & 15];
    x >>= 4;
  }
  std::string dir = dirName(target);
  // Room for the dot, the random part and the suffix within a name's 255 bytes.
  std::string_view base = baseName(target).substr(0, 200);
  std::string p = dir == "/" ? "/" : dir + "/";
  p += '.';
  p += base;
  p += '.';
  p.append(rnd, sizeof rnd);
  p += tempSuffix;
  return p;
}

}  // namespace

FileSig sigOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

bool isTempName(std::string_view name) {
  return name.size() > tempSuffix.size() && name[0] == '.' && name.ends_with(tempSuffix);
}

namespace {

// resolveLinks, also giving what the final path's lstat found (exists false when nothing).
dazuzed::Error resolve(const std::string& p, std::string& out, struct stat& st, bool& exists) {
  std::string cur = p;
  for (int i = 0; i < 40; i++) {
    exists = ::lstat(cur.c_str(), &st) == 0;
    if (!exists || !S_ISLNK(st.st_mode)) {
      out = std::move(cur);
      return {};
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) return pathError("readlink", cur, errno);
    std::string_view link(buf, static_cast<size_t>(n));
    cur = link[0] == '/' ? cleanPath(link) : joinPath(dirName(cur), link);
  }
  return pathError("open", p, ELOOP);
}

}  // namespace

dazuzed::Error resolveLinks(const std::string& p, std::string& out) {
  struct stat st;
  bool exists;
  return resolve(p, out, st, exists);
}

std::string DestinationKeys::Key(const std::string& dst, bool* absent) {
  if (absent != nullptr) *absent = false;
  return key(dst, 0, absent);
}

std::string DestinationKeys::key(const std::string& dst, int depth, bool* absent) {
  std::string abs;
  if (dst.empty() || dst[0] != '/') {
    if (cwd_.empty()) {
      char buf[PATH_MAX];
      cwd_ = ::getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    }
    abs = joinPath(cwd_, dst);
  } else {
    abs = cleanPath(dst);
  }
  if (abs == "/") return abs;
  // Destinations come directory by directory: the last one's canonical form and listing serve
  // the next without a look-up.
  const std::string_view absDir = std::string_view(abs).substr(0, std::max<size_t>(abs.rfind('/'), 1));
  if (lastList_ == nullptr || absDir != lastAbsDir_) {
    lastAbsDir_ = absDir;
    lastDir_ = dir(lastAbsDir_);
    lastList_ = &list(lastDir_);
  }
  const std::string& d = lastDir_;
  const listing& l = *lastList_;
  const std::string name(baseName(abs));
  std::string k = joinPath(d, name);
  const auto it = l.names.find(name);
  if (it == l.names.end()) {
    // Only the name as the task gives it: a link's missing target is left to Open.
    if (absent != nullptr && depth == 0 && l.known) *absent = true;
    return k;
  }
  // A link names the file it leads to (up to the kernel's 40 links; Open reports a loop).
  if (depth < 40 && it->second) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(k.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
      std::string_view to(buf, static_cast<size_t>(n));
      return key(to[0] == '/' ? std::string(to) : joinPath(d, to), depth + 1, nullptr);
    }
  }
  return k;
}

const DestinationKeys::listing& DestinationKeys::list(const std::string& canonicalDir) {
  auto [it, fresh] = lists_.try_emplace(canonicalDir);
  listing& l = it->second;
  if (!fresh) return l;
  DIR* d = ::opendir(canonicalDir.c_str());
  if (d == nullptr) {
    l.known = errno == ENOENT;  // not there yet: nothing in it exists
    return l;
  }
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      l.known = errno == 0;  // a listing cut short says nothing of what is missing
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool link = e->d_type == DT_LNK;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      link = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    l.names.emplace(name, link);
  }
  ::closedir(d);
  return l;
}

std::string DestinationKeys::dir(const std::string& abs) {
  if (auto it = dirs_.find(abs); it != dirs_.end()) return it->second;
  std::string key;
  char buf[PATH_MAX];
  if (::realpath(abs.c_str(), buf) != nullptr)
    key = buf;
  else if (abs == "/")
    key = abs;
  else
    key = joinPath(dir(dirName(abs)), baseName(abs));  // does not exist (yet)
  dirs_.emplace(abs, key);
  return key;
}

dazuzed::Error OutputFile::Open(const std::string& dst, bool absent) {
  Abort();
  dst_ = dst;
  struct stat st;
  bool exists = false;
  absent_ = absent;
  if (absent)
    target_ = dst;
  else if (dazuzed::Error err = resolve(dst, target_, st, exists))
    return err;
  if (exists && S_ISDIR(st.st_mode)) return pathError("open", dst, EISDIR);
  if (exists && ::access(target_.c_str(), W_OK) != 0) return pathError("open", dst, errno);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, pipe or socket (/dev/null, /dev/stdout, a FIFO) is written to as it is: it
    // holds no content that could be lost, and a file renamed over it would replace the node.
    int e = 0;
    for (int i = 0; i < attempts && fd_ < 0; i++) {
      fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) e = errno;
    }
    if (fd_ < 0) return pathError("open", dst, e);
    direct_ = true;
    return {};
  }
  // A replacement starts readable by its owner only and gets the original's bits once it has
  // the original's owner: a private file is never readable by others on the way. A new file
  // gets the usual 0666 less the umask.
  const mode_t mode = exists ? 0600 : 0666;
  // A named temporary file, not an unnamed one (O_TMPFILE): on ext4 unnamed files pass through a
  // lock shared by the whole file system, which makes concurrent tasks wait for each other.
  // The directory is made only when the first open finds it missing (or a file in its way,
  // which mkdirAll then reports), so an existing one costs no look-up.
  int err = 0;
  bool dirChecked = false;
  for (int i = 0; i < attempts && fd_ < 0;) {
    tmp_ = tempPath(target_);
    slot_ = claimSlot(tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) break;
    err = errno;
    releaseSlot(slot_);  // never remove a file that someone else made under that name
    tmp_.clear();
    if ((err == ENOENT || err == ENOTDIR) && !dirChecked) {
      if (dazuzed::Error e = mkdirAll(dirName(target_))) return e;
      dirChecked = true;
      continue;  // the attempt after making the directory is not counted
    }
    i++;
  }
  if (fd_ < 0) return pathError("open", dst, err);
  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      (void)!::fchown(fd_, st.st_uid, st.st_gid);  // allowed for root or a group member only
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    (void)::fchmod(fd_, st.st_mode & 07777);
  }
  return {};
}

dazuzed::Error OutputFile::Commit(FileSig* sig) {
  if (fd_ < 0) return pathError("write", dst_, EBADF);
  struct stat st;
  if (sig != nullptr && ::fstat(fd_, &st) == 0) *sig = sigOf(st);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    dazuzed::Error e = pathError("close", dst_, errno);
    Abort();
    return e;
  }
  if (direct_) return {};
  int err = 0;
  for (int i = 0; i < attempts; i++) {
    // A destination that was missing must still be: whatever took its name since is not
    // replaced unseen.
    const int r = absent_ ? ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, target_.c_str(),
                                        RENAME_NOREPLACE)
                          : ::rename(tmp_.c_str(), target_.c_str());
    if (r == 0) {
      releaseSlot(slot_);
      tmp_.clear();
      return {};
    }
    err = errno;
    if (absent_ && (err == EEXIST || err == EINVAL || err == ENOSYS)) {
      // Taken after all, or a file system that cannot rename without replacing: look now.
      if (dazuzed::Error e = replaceTaken()) {
        Abort();
        return e;
      }
      absent_ = false;
      i = -1;  // the plain renames that follow get their own attempts
    }
  }
  Abort();
  return pathError("rename", dst_, err);
}

// What Open does for an existing destination, once the output is complete: resolve the name
// again, refuse what may not be replaced, and give the new file the permission bits, owner and
// group of the one it replaces.
dazuzed::Error OutputFile::replaceTaken() {
  struct stat st;
  bool exists = false;
  std::string target;
  if (dazuzed::Error err = resolve(dst_, target, st, exists)) return err;
  target_ = std::move(target);
  if (!exists) return {};
  if (S_ISDIR(st.st_mode)) return pathError("open", dst_, EISDIR);
  // Something that is not a regular file (a device, a pipe) would have been written to
  // directly; a renamed file would replace the node itself.
  if (!S_ISREG(st.st_mode)) return pathError("rename", dst_, EEXIST);
  if (::access(target_.c_str(), W_OK) != 0) return pathError("open", dst_, errno);
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
    (void)!::chown(tmp_.c_str(), st.st_uid, st.st_gid);
  (void)::chmod(tmp_.c_str(), st.st_mode & 07777);
  return {};
}

void OutputFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
  releaseSlot(slot_);
  direct_ = false;
  absent_ = false;
}

void installCleanupHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = cleanupAndDie;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace dazuzed::cmd
