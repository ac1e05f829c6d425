#pragma once
// Watch mode: RecursiveWatcher reports changed files below the watched directories (over
// inotify), and watchTasks minifies a task again whenever one of its sources changes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cmd/dazuzed/tool.h"

namespace dazuzed::cmd {

// A file whose content changed (written, or moved into place), or that is gone.
struct PathChange {
  std::string path;
  bool removed = false;
};

// The stream of changed file paths: bounded, closed by its writer, and ended at once (pending
// paths dropped) when interrupted.
class PathQueue {
 public:
  explicit PathQueue(size_t capacity) : capacity_(capacity) {}
  // Waits while the queue is full; false when it has been closed.
  bool Push(PathChange c);
  // Waits for a change; false once the queue is closed and drained, or interrupted.
  bool Pop(PathChange& c);
  // Pop that gives up after limit; false then, too.
  bool PopFor(PathChange& c, std::chrono::milliseconds limit);
  void Close(bool interrupted);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PathChange> q_;
  size_t capacity_;
  bool closed_ = false;
};

// The kinds of change an event carries.
enum watchEvent : uint32_t {
  evCreate = 1,  // also an entry moved into the directory
  evWrite = 2,   // written and closed
  evRemove = 4,
  evRename = 8,  // moved away
  evChmod = 16,
  evMoveIn = 32,  // moved into the directory (with evCreate): the whole file arrived at once
};

class RecursiveWatcher {
 public:
  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

  // The error when the system refuses another notification instance.
  static dazuzed::Error New(const Tool& t, bool recursive, std::unique_ptr<RecursiveWatcher>& w);

  // Watches what root needs: the directory of a file, or the directory itself (with its subtree
  // when recursive). A directory is never watched twice.
  dazuzed::Error AddPath(const std::string& root);

  // Starts the event job and returns its stream of changed file paths (room for 10). When
  // interruptFd becomes readable, the job drains one signal from it (a signalfd) and ends as if
  // Close had been called. -1 for none.
  PathQueue& Run(int interruptFd = -1);

  // Ends the event job and its stream and releases the watches; closing twice is harmless.
  dazuzed::Error Close();

  // Test hook: called by the event job with every event it reads, before filtering.
  std::function<void(const std::string& path, uint32_t kinds)> onEvent;

 private:
  RecursiveWatcher(const Tool& t, int fd, int wakeFd, bool recursive);
  dazuzed::Error watch(const std::string& dir);
  void job(int interruptFd);
  void handle(const std::string& path, uint32_t kinds);
  void pushPresent(const std::string& dir);

  const Tool& t_;
  int fd_;      // inotify
  int wakeFd_;  // eventfd that Close writes to stop the job
  bool recursive_;
  std::unordered_map<std::string, bool> paths_;
  std::unordered_map<int, std::vector<std::string>> wdPaths_;  // a directory may have two names
  PathQueue queue_{10};
  std::thread job_;
  bool closed_ = false;
};

// Minifies each task again when one of its sources is written or moved into place, until
// interrupted (SIGINT) or the watcher ends by itself. A file that appears where the inputs would
// have found it (expand gives the task list the inputs give now) is minified and watched from
// then on; a source that is gone stops being read. roots are the directories the inputs name.
// fails counts the failed re-minifications. The error is the one of creating the watcher
// (fatal).
dazuzed::Error watchTasks(const Tool& t, std::string_view mimetype, std::vector<task>& tasks,
                          const std::vector<std::string>& roots,
                          const std::function<std::vector<task>()>& expand, int32_t& fails);

}  // namespace dazuzed::cmd
