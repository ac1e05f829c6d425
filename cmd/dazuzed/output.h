#pragma once
// Writing a destination file so that no run ever costs the user a file. The output goes into a
// new temporary file in the destination's directory, and only a task that succeeded renames it
// over the destination, in one step: a failed, interrupted or killed run leaves the destination
// exactly as it was (or absent). Minifying in place needs nothing more, because the source stays
// open and readable while its replacement is written; no backup copy is made.
//
// A destination that exists and is not a regular file (a device such as /dev/null, a pipe) is
// written to directly: it has no content to lose.
//
// Symbolic links are followed to the file they name, which is replaced while the link stays a
// link. A file with several hard links is split from them as `sed -i` does: the destination path
// gets the new file, the other links keep the old content. (Keeping the inode would mean copying
// the output back over the original, and a crash during that copy would corrupt it.) The new
// file takes the permission bits, owner and group of the file it replaces, as far as the process
// may set them.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "error.h"

namespace dazuzed::cmd {

// What a file looked like right after the tool wrote it. Watch mode compares it with a file that
// reports a change, to tell the tool's own renames from a user's edits: an edit changes the
// modification time or makes a new inode.
struct FileSig {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  bool operator==(const FileSig&) const = default;
};
FileSig sigOf(const struct stat& st);

// The file a write to p lands on: p with symbolic links in its last element followed, also a
// dangling one (whose target is then created). At most 40 links, like the kernel.
dazuzed::Error resolveLinks(const std::string& p, std::string& out);

// Gives each destination a text that two spellings of one file share, existing or not: the
// absolute path with symbolic links resolved as far as it exists. Directories are resolved once
// each, so keying ten thousand destinations in a hundred directories costs a hundred lookups.
// Symbolic links among the destinations are found by listing each directory once, not by
// looking at every destination; the same listing tells which destinations do not exist yet.
class DestinationKeys {
 public:
  // absent, when given, is set when the listing of dst's directory showed no entry of its name
  // (or the directory does not exist): a new file, which needs no look at what it replaces.
  std::string Key(const std::string& dst, bool* absent = nullptr);

 private:
  struct listing {
    bool known = false;  // listed, or known not to exist
    std::unordered_map<std::string, bool> names;  // entry -> whether it is a symbolic link
  };
  std::string key(const std::string& dst, int depth, bool* absent);
  std::string dir(const std::string& abs);  // abs: absolute and clean
  const listing& list(const std::string& canonicalDir);
  std::string cwd_;
  std::unordered_map<std::string, std::string> dirs_;
  std::unordered_map<std::string, listing> lists_;  // node-based: references stay valid
  std::string lastAbsDir_, lastDir_;
  const listing* lastList_ = nullptr;
};

// Whether a file name is one of the tool's temporary files. Their extension is in no file-type
// table, so a directory walk never takes one for a source, even with hidden files included.
bool isTempName(std::string_view name);

// One destination being written, under a temporary name in the destination's directory. Open,
// write through Fd, then Commit; destroying it before Commit (or any failure on the way) removes
// the temporary file.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abort(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Resolves dst, creates its missing directories and the temporary file. Fails when dst is a
  // directory or an existing file that may not be written (the user's read-only mark holds).
  // absent says that dst was found missing a moment ago (DestinationKeys): it is then not
  // looked at now, and Commit renames only as long as nothing has taken the name since; should
  // something have, it is looked at then and replaced as an existing file would have been.
  dazuzed::Error Open(const std::string& dst, bool absent = false);
  int Fd() const { return fd_; }
  // Closes the temporary file and renames it over the destination; sig, when given, receives
  // what the new file looks like.
  dazuzed::Error Commit(FileSig* sig = nullptr);
  // Removes the temporary file; the destination is untouched.
  void Abort();

 private:
  std::string dst_;     // as the task names it, for messages
  std::string target_;  // the file that is replaced
  std::string tmp_;  // empty for direct_
  int fd_ = -1;
  int slot_ = -1;        // in the table of files removed on a fatal signal
  bool direct_ = false;  // a device or pipe, written to itself
  bool absent_ = false;  // dst was missing when the task list was checked
  dazuzed::Error replaceTaken();
};

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files being written before they
// end the process as they would have (a signal the process ignores stays ignored).
void installCleanupHandlers();

}  // namespace dazuzed::cmd
