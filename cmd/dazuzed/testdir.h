/*
 * Gives tests a scratch directory and a child process whose three standard streams they hold.
 * RunTool covers the plain case: it starts the binary, feeds it the whole input and waits for the
 * result. Tests that must act while the child runs use Process directly, with WaitForErr to
 * synchronise on a message and Signal to interrupt. Both waiting methods collect output through
 * pump, which appends to one shared RunResult, so nothing read early is lost to the final result.
 */
#pragma once
// Test helpers of the tool: a temporary directory that is removed again, and running the built
// binary inside it with captured streams.

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dazuzed::cmd::clitest {

class TempDir {
 public:
  // mkdtemp replaces the X characters in place, which is why the template is a writable array. If
  // it fails, path_ stays empty and the destructor removes nothing.
  TempDir() {
    char tmpl[] = "/tmp/dazuzed-test-XXXXXX";
    char* p = ::mkdtemp(tmpl);
    if (p != nullptr) path_ = p;
  }
  ~TempDir() {
    if (path_.empty()) return;
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string Abs(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, creating its directories.
  void Write(const std::string& rel, const std::string& content) const {
    std::string full = Abs(rel);
    // Starts after the directory's own path and its slash, so "a/b/c.txt" creates "a" and then
    // "a/b". An mkdir that fails because the directory exists is ignored.
    for (size_t i = path_.size() + 1; i < full.size(); i++)
      if (full[i] == '/') ::mkdir(full.substr(0, i).c_str(), 0777);
    std::ofstream(full, std::ios::binary) << content;
  }
  void Mkdir(const std::string& rel) const {
    std::string full = Abs(rel);
    // Unlike in Write, i also reaches full.size(), so the last component becomes a directory too.
    for (size_t i = path_.size() + 1; i <= full.size(); i++)
      if (i == full.size() || full[i] == '/') ::mkdir(full.substr(0, i).c_str(), 0777);
  }
  // A file that cannot be opened reads as an empty string; Exists tells the two apart.
  std::string Read(const std::string& rel) const {
    std::ifstream f(Abs(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& rel) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(Abs(rel).c_str(), &st) == 0;
  }
  // Every path below the directory, sorted, directories with a trailing "/".
  std::vector<std::string> List() const {
    // nftw takes a plain function pointer without a context argument, so the callback reaches the
    // result through statics. Calls must therefore not overlap between threads.
    static std::vector<std::string>* out;
    static size_t prefix;
    std::vector<std::string> v;
    out = &v;
    prefix = path_.size() + 1;
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) {
          std::string s = p;
          // The directory itself is visited too; its path is one character shorter than prefix and
          // is skipped.
          if (s.size() < prefix) return 0;
          s = s.substr(prefix);
          if (type == FTW_D) s += '/';
          out->push_back(s);
          return 0;
        },
        16, FTW_PHYS);
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out, err;
};

// A running dazuzed with its standard streams connected to pipes.
class Process {
 public:
  Process(const std::string& dir, const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that ends early must not end the test
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from holding the write end of its own input, which would hide
    // the end of input from it. The copies dup2 makes on 0 to 2 lack the flag and survive execv.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      std::string name = "dazuzed";
      argv.push_back(name.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(DAZUZED_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Process() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      // Reaps the killed child, so that no zombie remains.
      Wait(std::chrono::seconds(5));
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }

  void Input(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(in_);
    // Marks the pipe as closed, so Wait and the destructor do not close it again.
    in_ = -1;
  }

  // Collects output until the standard error text contains want or the time is up.
  bool WaitForErr(const std::string& want, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (res_.err.find(want) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!pump(static_cast<int>(std::min<int64_t>(left.count(), 50)))) {
        // Both streams have ended, but the last read may have brought the text.
        return res_.err.find(want) != std::string::npos;
      }
    }
    return true;
  }

  void Signal(int sig) { ::kill(pid_, sig); }

  // Waits for the exit (killing the process when the time is up) and returns what it wrote.
  RunResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (in_ >= 0) {
      ::close(in_);
      in_ = -1;
    }
    auto end = std::chrono::steady_clock::now() + limit;
    int st = 0;
    for (;;) {
      // Reading between the exit checks keeps the child from blocking on a full pipe.
      pump(10);
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        res_.err += "\n[killed: time limit]";
        break;
      }
    }
    waited_ = true;
    // Output written just before the exit can still be in the pipes.
    while (pump(0)) {
    }
    // An exit with 3 gives 3; a SIGKILL (9) gives 137.
    res_.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return res_;
  }

  // The status stays -1 until Wait has finished.
  const RunResult& Sofar() const { return res_; }

 private:
  // Reads what is available; false when both pipes have ended.
  bool pump(int timeoutMs) {
    struct pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) {
      if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return false;
    }
    ::poll(fds, 2, timeoutMs);
    bool open = false;
    for (int k = 0; k < 2; k++) {
      // A reference, so that setting fd to -1 below updates the member; poll ignores negative
      // descriptors.
      int& fd = k == 0 ? out_ : err_;
      std::string& dst = k == 0 ? res_.out : res_.err;
      if (fd < 0) continue;
      char buf[65536];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          dst.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0) {
          ::close(fd);
          fd = -1;
        }
        // A negative n usually means the non-blocking pipe is empty for now, so the stream stays
        // open.
        break;
      }
      if (fd >= 0) open = true;
    }
    return open;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool waited_ = false;
  RunResult res_;
};

// Runs dazuzed in dir with args and the given standard input, and waits for it.
inline RunResult RunTool(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input = "") {
  Process p(dir, args);
  p.Input(input);
  return p.Wait();
}

}  // namespace dazuzed::cmd::clitest
