#include "cmd/dazuzed/update.h"

// The update client's installation: the built-in settings, Apply (download into a temporary
// file, verify, rename over the executable) and the tool's --update. Version order, URL policy,
// the manifest and HTTP live in the update_*.cpp files beside this one.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cmd/dazuzed/tool.h"
#include "cmd/dazuzed/update_internal.h"
#include "dazuzed.h"

namespace dazuzed::cmd::update {

using namespace detail;

// Defined in the file CMake generates from the build settings.
extern const std::string_view builtinPublicKeyPEM;
extern const std::string_view builtinAppID;
extern const std::string_view builtinBaseURL;
extern const std::string_view builtinDownloadHosts;

namespace {

#if defined(__x86_64__)
constexpr std::string_view buildArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view buildArch = "arm64";
#elif defined(__i386__)
constexpr std::string_view buildArch = "386";
#elif defined(__arm__)
constexpr std::string_view buildArch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view buildArch = "riscv64";
#else
constexpr std::string_view buildArch = "unknown";
#endif

}  // namespace

std::string detail::errnoMessage(std::string_view what, std::string_view path, int errnum) {
  std::string msg(what);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += std::strerror(errnum);
  return msg;
}

const Settings& BuiltinSettings() {
  static const Settings s{builtinPublicKeyPEM, builtinAppID, builtinBaseURL, Version, "linux",
                          buildArch, builtinDownloadHosts};
  return s;
}

namespace {

// A temporary file beside the file it is to replace, so that the final rename stays on one file
// system. It is removed when the guard goes out of scope, unless Keep says it has been renamed.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates ".<base>.update-XXXXXX" in the directory of target.
  Error Create(const std::string& target) {
    std::string path = dirName(target) + "/." + std::string(baseName(target)) + ".update-XXXXXX";
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0)
      return Error::New(errnoMessage("cannot create a temporary file in", dirName(target), errno));
    path_ = std::move(path);
    return {};
  }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the file, which stays until the guard ends or Keep.
  Error Close() {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return Error::New(errnoMessage("cannot close", path_, errno));
    return {};
  }
  // The file has been renamed into place: nothing is left to remove.
  void Keep() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

namespace {

// Removes the temporary files ".<base>.update-XXXXXX" beside target that are older than
// maxAge seconds: an update killed outright (SIGKILL, a power cut) could not remove its own.
// Failures change nothing about the update and are not reported.
void removeStaleTemporaries(const std::string& target, long maxAge) {
  const std::string dir = dirName(target);
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "." + std::string.
  std::string prefix(".");
  prefix += baseName(target);
  prefix += ".update-";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < maxAge) continue;
    (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

Error Apply(const Release& release, const Options& opts) {
  if (!opts.HasPublicKey()) return ErrNoPublicKey;
  if (release.os != opts.os || release.arch != opts.arch)
    return Error::New("the release is for " + release.os + "-" + release.arch + ", not " + opts.os +
                      "-" + opts.arch);
  if (release.size == 0 || release.size > maxReleaseSize) return ErrChecksumMismatch;
  URLParts url = parseURL(release.url, {});
  if (Error err = checkParsed(url)) return err;

  const std::string& target = opts.targetPath;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return Error::New(errnoMessage("cannot stat", target, errno));
  if (!S_ISREG(st.st_mode)) return Error::New(target + " is not a regular file");
  removeStaleTemporaries(target, opts.staleTemporarySeconds);

  // Declared in this order, the file is removed before the signals are let through.
  DeferredSignals signals;
  TempFile tmp;
  if (Error err = tmp.Create(target)) return err;

  Error loadErr;
  if (!crypto::Load(&loadErr)) return loadErr;
  std::array<uint8_t, 32> digest{};
  if (Error err = download(release, url, opts, tmp.Fd(), tmp.Path(), signals, digest)) return err;
  if (digest != release.sha256) return ErrChecksumMismatch;
  if (!opts.Verify(Statement(release, digest), release.signature)) return ErrBadSignature;

  if (::fchmod(tmp.Fd(), st.st_mode & 07777) != 0)
    return Error::New(errnoMessage("cannot set the permissions of", tmp.Path(), errno));
  if (::fsync(tmp.Fd()) != 0) return Error::New(errnoMessage("cannot sync", tmp.Path(), errno));
  if (Error err = tmp.Close()) return err;
  if (::rename(tmp.Path().c_str(), target.c_str()) != 0)
    return Error::New(errnoMessage("cannot replace", target, errno));
  tmp.Keep();
  // The rename is done; syncing the directory makes it survive a crash, and its failure cannot
  // undo it, so it is not an error.
  if (int dir = ::open(dirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Error Run(ByteWriter& out, const Settings& settings, const std::string& executable) {
  Options opts;
  if (Error err = opts.SetPublicKeyPEM(settings.publicKeyPEM)) return err;
  opts.targetPath = executable;
  opts.currentVersion = settings.version;
  opts.os = settings.os;
  opts.arch = settings.arch;
  for (std::string_view hosts = settings.downloadHosts; !hosts.empty();) {
    const size_t comma = hosts.find(',');
    if (std::string_view h = hosts.substr(0, comma); !h.empty()) opts.downloadHosts.emplace_back(h);
    hosts = comma == std::string_view::npos ? std::string_view() : hosts.substr(comma + 1);
  }

  CheckResult check = Check(settings.appID, settings.baseURL, opts);
  if (check.err == ErrNoUpdateAvailable) {
    (void)Write(out, "No update available, already at the latest version!\n");
    return {};
  }
  if (check.err) {
    (void)Write(out, "Update failed: " + check.err.String() + "\n");
    return check.err;
  }
  if (Error err = Apply(check.release, opts)) return err;
  (void)Write(out, "Updated to new version: " + check.release.version + "!\n");
  return {};
}

Error Run(ByteWriter& out, const std::string& executable) {
  return Run(out, BuiltinSettings(), executable);
}

PathResult RunningExecutable() {
  PathResult res;
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) {
    res.err = Error::New(errnoMessage("cannot find the running executable:", "/proc/self/exe", errno));
    return res;
  }
  buf.resize(static_cast<size_t>(n));
  res.path = std::move(buf);
  return res;
}

}  // namespace dazuzed::cmd::update
