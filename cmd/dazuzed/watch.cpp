#include "cmd/dazuzed/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <unordered_set>
#include <utility>

namespace dazuzed::cmd {

bool PathQueue::Push(PathChange p) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || q_.size() < capacity_; });
  if (closed_) return false;
  q_.push_back(std::move(p));
  cv_.notify_all();
  return true;
}

bool PathQueue::Pop(PathChange& p) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !q_.empty(); });
  if (q_.empty()) return false;
  p = std::move(q_.front());
  q_.pop_front();
  cv_.notify_all();
  return true;
}

bool PathQueue::PopFor(PathChange& p, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, limit, [&] { return closed_ || !q_.empty(); }) || q_.empty())
    return false;
  p = std::move(q_.front());
  q_.pop_front();
  cv_.notify_all();
  return true;
}

void PathQueue::Close(bool interrupted) {
  std::lock_guard lock(mu_);
  closed_ = true;
  if (interrupted) q_.clear();
  cv_.notify_all();
}

namespace {

// What a watched directory reports. Content changes are reported once, when the writer closes
// the file, not once per write call: a file written in several pieces is one change, and the
// tool's own rewrite of an in-place file is always exactly two notices (created, written).
constexpr uint32_t watchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE |
                               IN_MOVED_FROM | IN_ATTRIB;

// Whether a writer may still hold the file open. A read lease is granted only while no one has
// the file open for writing; where it is refused for another reason (a file of another user, a
// file system without leases) the answer is "maybe". A file that cannot be opened is taken, so
// that minifying it reports why.
bool maybeBeingWritten(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool free = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (free) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return !free;
}

}  // namespace

RecursiveWatcher::RecursiveWatcher(const Tool& t, int fd, int wakeFd, bool recursive)
    : t_(t), fd_(fd), wakeFd_(wakeFd), recursive_(recursive) {}

RecursiveWatcher::~RecursiveWatcher() { (void)Close(); }

dazuzed::Error RecursiveWatcher::New(const Tool& t, bool recursive,
                                     std::unique_ptr<RecursiveWatcher>& w) {
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return dazuzed::Error::New("inotify_init1: " + ErrnoError(errno).String());
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int e = errno;
    ::close(fd);
    return dazuzed::Error::New("eventfd: " + ErrnoError(e).String());
  }
  w.reset(new RecursiveWatcher(t, fd, wake, recursive));
  return {};
}

dazuzed::Error RecursiveWatcher::watch(const std::string& dir) {
  int wd = ::inotify_add_watch(fd_, dir.c_str(), watchMask);
  if (wd < 0) return pathError("watch", dir, errno);
  std::vector<std::string>& names = wdPaths_[wd];
  bool known = false;
  for (const std::string& n : names) known = known || n == dir;
  if (!known) names.push_back(dir);
  paths_[dir] = true;
  return {};
}

dazuzed::Error RecursiveWatcher::AddPath(const std::string& rootArg) {
  std::string root = cleanPath(rootArg);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return pathError("stat", root, errno);
  if (S_ISREG(st.st_mode)) {
    std::string dir = dirName(root);
    if (paths_.count(dir)) return {};
    return watch(dir);
  }
  if (!recursive_) {
    if (paths_.count(root)) return {};
    return watch(root);
  }
  dazuzed::Error werr;
  dazuzed::Error err = walk(root, [&](const std::string& path, std::string_view name,
                                      FileKind kind) {
    if (werr || kind != FileKind::directory) return false;
    if (!validDir(t_, name, kind) || paths_.count(path)) return false;
    werr = watch(path);
    return !werr;
  });
  return werr ? werr : err;
}

PathQueue& RecursiveWatcher::Run(int interruptFd) {
  job_ = std::thread([this, interruptFd] { job(interruptFd); });
  return queue_;
}

dazuzed::Error RecursiveWatcher::Close() {
  if (closed_) return {};
  closed_ = true;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  queue_.Close(false);  // a job waiting to send gives up
  if (job_.joinable()) job_.join();
  dazuzed::Error err;
  if (::close(fd_) != 0) err = dazuzed::Error::New("close: " + ErrnoError(errno).String());
  ::close(wakeFd_);
  return err;
}

void RecursiveWatcher::handle(const std::string& path, uint32_t kinds) {
  if (onEvent) onEvent(path, kinds);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Gone: a source that was removed or moved away is no longer read.
    if ((kinds & (evRemove | evRename)) && validFile(t_, baseName(path), FileKind::regular))
      queue_.Push({path, true});
    return;
  }
  FileKind kind = S_ISREG(st.st_mode)   ? FileKind::regular
                  : S_ISDIR(st.st_mode) ? FileKind::directory
                                        : FileKind::other;
  std::string_view name = baseName(path);
  if (validDir(t_, name, kind) && (kinds & evCreate)) {
    if (dazuzed::Error err = AddPath(path))
      t_.Error.Print(err);
    else
      pushPresent(path);
  } else if (validFile(t_, name, kind) && (kinds & (evWrite | evMoveIn))) {
    // A file that was just created may still be being written: its content is complete when its
    // writer closes it (evWrite) or when it was moved into place whole (evMoveIn). Minifying at
    // its creation would read a part of it, and in place replace the user's file with that part.
    queue_.Push({path});
  }
}

// The files of a directory that came after its parent was watched (made and filled at once, or
// moved in whole) sent no notice: they were there before the directory's own watch. Each is
// taken now, unless a writer may still hold it open: its closing is reported by the new watch,
// and taking it before would read a part of it.
void RecursiveWatcher::pushPresent(const std::string& dir) {
  (void)walk(
      dir,
      [&](const std::string& path, std::string_view name, FileKind kind) {
        if (kind == FileKind::directory)
          return path == dir || (recursive_ && validDir(t_, name, kind));
        if (validFile(t_, name, kind) && !maybeBeingWritten(path)) queue_.Push({path});
        return false;
      },
      [](const dazuzed::Error&) {});
}

void RecursiveWatcher::job(int interruptFd) {
  alignas(struct inotify_event) char buf[16 * 1024];
  bool interrupted = false;
  for (;;) {
    struct pollfd fds[3] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    int n = ::poll(fds, interruptFd >= 0 ? 3 : 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      t_.Error.Print(dazuzed::Error::New("poll: " + ErrnoError(errno).String()));
      break;
    }
    if (fds[1].revents) break;
    if (interruptFd >= 0 && fds[2].revents) {
      struct signalfd_siginfo si;
      (void)!::read(interruptFd, &si, sizeof si);
      interrupted = true;
      break;
    }
    if (!fds[0].revents) continue;
    ssize_t len = ::read(fd_, buf, sizeof buf);
    if (len < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      t_.Error.Print(dazuzed::Error::New("read events: " + ErrnoError(errno).String()));
      break;
    }
    for (ssize_t off = 0; off < len;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        t_.Error.Print("watch: too many changes at once, some were missed");
        continue;
      }
      auto it = wdPaths_.find(ev->wd);
      if (it == wdPaths_.end()) continue;
      if (ev->mask & IN_IGNORED) {
        // The directory is gone; when it comes back it is watched anew.
        for (const std::string& p : it->second) paths_.erase(p);
        wdPaths_.erase(it);
        continue;
      }
      if (ev->len == 0) continue;  // about the directory itself
      uint32_t kinds = 0;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) kinds |= evCreate;
      if (ev->mask & IN_MOVED_TO) kinds |= evMoveIn;
      if (ev->mask & IN_CLOSE_WRITE) kinds |= evWrite;
      if (ev->mask & IN_DELETE) kinds |= evRemove;
      if (ev->mask & IN_MOVED_FROM) kinds |= evRename;
      if (ev->mask & IN_ATTRIB) kinds |= evChmod;
      if (kinds == 0) continue;
      // Copy the names: handling a created directory may add watches and rehash the map.
      std::vector<std::string> dirs = it->second;
      for (const std::string& dir : dirs) handle(dir + "/" + ev->name, kinds);
    }
  }
  queue_.Close(interrupted);
}

dazuzed::Error watchTasks(const Tool& t, std::string_view mimetype, std::vector<task>& tasks,
                          const std::vector<std::string>& roots,
                          const std::function<std::vector<task>()>& expand, int32_t& fails) {
  std::unique_ptr<RecursiveWatcher> w;
  if (dazuzed::Error err = RecursiveWatcher::New(t, t.s.recursive, w)) return err;

  std::unordered_map<std::string, task*> watcherTasks;
  // The directories the inputs name, so files that appear in them are seen even where no
  // source lay at the start.
  for (const task& tk : tasks)
    if (!tk.srcDir.empty()) (void)w->AddPath(tk.srcDir);
  for (const std::string& root : roots) (void)w->AddPath(root);
  for (task& tk : tasks) {
    for (const std::string& src : *tk.srcs) {
      watcherTasks[src] = &tk;
      (void)w->AddPath(src);  // a source that cannot be watched is simply not watched
    }
  }
  std::list<task> added;  // tasks of files that appeared while watching (stable addresses)
  // The tool's own outputs are never taken for new sources (an output directory inside a
  // watched tree would otherwise feed itself).
  DestinationKeys keys;
  std::unordered_map<std::string, task*> outputs;
  for (task& tk : tasks)
    if (!tk.dst.empty()) outputs.emplace(keys.Key(tk.dst), &tk);

  // From here on the interrupt key ends watch mode instead of the process.
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  int sigfd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);

  // What the tool itself last wrote, by file: a notice for a file that still looks exactly like
  // that is the tool's own rename (in place, or an output inside a watched directory), never a
  // user's edit, which changes the modification time or makes a new inode.
  // One entry per task that wrote a file: the file it wrote last.
  std::map<std::pair<dev_t, ino_t>, FileSig> written;
  std::unordered_map<const task*, std::pair<dev_t, ino_t>> lastWritten;
  Logger changed("", !t.s.quiet);
  PathQueue& paths = w->Run(sigfd);
  PathChange change;
  while (paths.Pop(change)) {
    std::string p = sanitizePath(change.path);
    auto it = watcherTasks.find(p);
    if (change.removed) {
      // The task no longer reads the file; a concatenation goes on with its other sources.
      if (it == watcherTasks.end()) continue;
      std::vector<std::string>& srcs = *it->second->srcs;
      if (srcs.size() > 1) srcs.erase(std::remove(srcs.begin(), srcs.end(), p), srcs.end());
      watcherTasks.erase(it);
      continue;
    }
    if (it == watcherTasks.end()) {
      // A new file: a task when the inputs would find it now, with its destination.
      if (outputs.count(keys.Key(p))) continue;  // one of the tool's outputs
      task* found = nullptr;
      for (task& fresh : expand()) {
        const std::vector<std::string>& srcs = *fresh.srcs;
        if (std::find(srcs.begin(), srcs.end(), p) == srcs.end() || fresh.dst.empty()) continue;
        // A destination that a task writes already (a concatenation that gains a source, a
        // source that is back) keeps its task, with the sources the inputs give now.
        const std::string key = keys.Key(fresh.dst);
        if (auto out = outputs.find(key); out != outputs.end()) {
          *out->second->srcs = srcs;
          found = out->second;
        } else {
          added.push_back(std::move(fresh));
          found = &added.back();
          outputs.emplace(key, found);
        }
        break;
      }
      if (found == nullptr) continue;
      it = watcherTasks.emplace(p, found).first;
      (void)w->AddPath(p);
    }
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      auto own = written.find({st.st_dev, st.st_ino});
      if (own != written.end() && own->second == sigOf(st)) continue;
    }
    task& tk = *it->second;
    if (!t.s.verbose) changed.Print(p, "changed");
    TaskOutcome outcome;
    if (!minify(t, mimetype, tk, &outcome)) {
      fails++;
      continue;
    }
    const FileSig& sig = outcome.written;
    if (tk.dst.empty()) continue;
    if (auto last = lastWritten.find(&tk); last != lastWritten.end()) written.erase(last->second);
    lastWritten[&tk] = {sig.dev, sig.ino};
    written[{sig.dev, sig.ino}] = sig;
  }
  (void)w->Close();
  if (sigfd >= 0) ::close(sigfd);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return {};
}

}  // namespace dazuzed::cmd
