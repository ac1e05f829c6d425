// The C interface over the registry of every language. A handle is a languages::Registry made
// once and only read afterwards, so calls on one handle from many threads share nothing mutable.
// Nothing below lets an exception out: allocation failures become DAZUZED_ERR_MEMORY.

#include "dazuzed/dazuzed_c.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "buffer/reader.h"
#include "capi/inplace.h"
#include "capi/locate.h"
#include "dazuzed.h"
#include "io.h"
#include "languages/languages.h"

// Turns C calls into minifier runs and every outcome into a status code plus an optional error
// record. An exported function runs its work inside guarded, picks a reader and a writer for the
// kind of input and output, and hands both to the registry's Minify. On failure classify picks the
// code and setError resets the record. Only then may placeGiven or locate fill in offset, line and
// column, because setError would wipe them. The retries that search for a place read the original
// input again, so it must still be unchanged at that point.
struct dazuzed_handle {
  dazuzed::languages::Registry r;
};

namespace dazuzed::capi {
namespace {

// Overwrites the whole record, so nothing from an earlier call survives in it; offset -1 with line
// and column 0 means no place is known. A message too long for the array is cut to leave room for
// the NUL. A null e is allowed and makes this a no-op.
void setError(dazuzed_error* e, int code, std::string_view message) {
  if (!e) return;
  e->code = code;
  e->offset = -1;
  e->line = 0;
  e->column = 0;
  size_t n = std::min(message.size(), sizeof e->message - 1);
  std::memcpy(e->message, message.data(), n);
  e->message[n] = '\0';
}

// Clears the record too, so a caller that reuses one sees DAZUZED_OK and an empty message after a
// success.
int ok(dazuzed_error* e) {
  setError(e, DAZUZED_OK, "");
  return DAZUZED_OK;
}

// Returns the code it stores, so that a caller can report and leave in one return statement.
int fail(dazuzed_error* e, int code, std::string_view message) {
  setError(e, code, message);
  return code;
}

// Builds "what path: reason". The error number is a parameter because calls made in between, such
// as close, may change errno.
std::string sysError(std::string_view what, std::string_view path, int errnum) {
  std::string s(what);
  if (!path.empty()) {
    s += ' ';
    s += path;
  }
  s += ": ";
  s += std::error_code(errnum, std::generic_category()).message();
  return s;
}

// Remembers the last error its stream returned, so that a failed call can tell an input or
// output failure from the minifier's own verdict on the input.
class watchedReader : public ByteReader {
 public:
  explicit watchedReader(ByteReader& r) : r_(r) {}
  ReadResult Read(std::span<uint8_t> p) override {
    ReadResult res = r_.Read(p);
    // The end of input is normal and is not kept, so err_ stays empty unless reading really
    // failed.
    if (res.err && res.err != ErrEOF) err_ = res.err;
    // minifyFd uses this total as the input length when it searches for the place of an error.
    count_ += res.n;
    return res;
  }
  std::optional<std::span<uint8_t>> WholeContent() override { return r_.WholeContent(); }
  Error err_;
  size_t count_ = 0;

 private:
  ByteReader& r_;
};

// The output side of the same idea: classify compares the minifier's error with err_ to recognize
// a failed write.
class watchedWriter : public ByteWriter {
 public:
  explicit watchedWriter(ByteWriter& w) : w_(w) {}
  WriteResult Write(std::span<const uint8_t> p) override {
    WriteResult res = w_.Write(p);
    if (res.err) err_ = res.err;
    return res;
  }
  Error err_;

 private:
  ByteWriter& w_;
};

// Writes into the caller's buffer; past its end it only counts, so a short buffer still learns
// the size it needs.
class spanWriter : public ByteWriter {
 public:
  spanWriter(uint8_t* p, size_t cap) : p_(p), cap_(cap) {}
  WriteResult Write(std::span<const uint8_t> b) override {
    // The first test keeps cap_ - n_ from wrapping around below zero once n_ has passed the
    // capacity. With a capacity of 4 and writes of 3, 2 and 1 bytes, the first is copied, the
    // second does not fit and sets cap_ to 0, and the third is only counted, giving n_ = 6.
    if (n_ <= cap_ && b.size() <= cap_ - n_) {
      CopySmall(p_ + n_, b.data(), b.size());
    } else {
      cap_ = 0;  // stays short: later, smaller writes must not land after a gap
    }
    n_ += b.size();
    // Reports success even when nothing was copied, so the minifier runs to its end and n_ becomes
    // the full size.
    return {b.size(), {}};
  }
  size_t n_ = 0;
  bool Short() const { return n_ > cap_; }

 private:
  uint8_t* p_;
  size_t cap_;
};

// The error is set up at compile time from a static message, so reporting that memory ran out does
// not depend on building a new one. classify recognizes it by comparison.
inline constexpr ErrorInfo errNoMemoryInfo{"out of memory"};
inline constinit const Error errNoMemory{&errNoMemoryInfo};

// Grows a malloc'd buffer, so the caller can own the result without another copy.
class mallocWriter : public ByteWriter {
 public:
  // The hint is the input length, which is enough whenever the output is no longer than the input;
  // the extra byte is for the NUL. If malloc fails, cap_ becomes 0 and the next reserve tries
  // again, since realloc of a null pointer acts as malloc.
  explicit mallocWriter(size_t hint) : cap_(hint + 1) {
    p_ = static_cast<uint8_t*>(std::malloc(cap_));
    if (!p_) cap_ = 0;
  }
  ~mallocWriter() override { std::free(p_); }
  WriteResult Write(std::span<const uint8_t> b) override {
    if (!reserve(b.size())) [[unlikely]]
      return {0, errNoMemory};
    CopySmall(p_ + n_, b.data(), b.size());
    n_ += b.size();
    return {b.size(), {}};
  }
  // The bytes with a NUL after them; the writer lets go of them.
  uint8_t* Take() {
    // With nothing written and no block yet, this allocates one, so even an empty result is a real
    // pointer. On failure the writer still owns what it has and the destructor frees it.
    if (!reserve(0)) return nullptr;
    p_[n_] = 0;
    uint8_t* p = p_;
    // The destructor now frees null, which does nothing. No Write may follow, because cap_ still
    // describes the block given away.
    p_ = nullptr;
    return p;
  }
  size_t n_ = 0;

 private:
  // Room for n more bytes and the final NUL.
  bool reserve(size_t n) {
    // Strictly less, so one byte stays free for the NUL. With cap_ 11 and n_ 10, reserve(0)
    // succeeds at once, while reserve(1) grows the block to max(22, 12) = 22 bytes.
    if (n_ + n < cap_) [[likely]]
      return true;
    size_t cap = std::max(cap_ * 2, n_ + n + 1);
    auto* p = static_cast<uint8_t*>(std::realloc(p_, cap));
    // A failed realloc leaves the old block valid, so p_ and cap_ must not change before this
    // check.
    if (!p) return false;
    p_ = p;
    cap_ = cap;
    return true;
  }
  uint8_t* p_ = nullptr;
  size_t cap_ = 0;
};

// Reads [start, start + limit) of a file with pread, leaving the descriptor's position alone.
class fileRangeReader : public ByteReader {
 public:
  // The limit makes the file appear to end early, which is how minifyFd feeds a prefix of it to
  // the minifier again.
  fileRangeReader(int fd, off_t start, size_t limit) : fd_(fd), off_(start), left_(limit) {}
  ReadResult Read(std::span<uint8_t> p) override {
    // An empty request is not the end of the input, so it returns neither bytes nor ErrEOF.
    if (p.empty()) return {};
    if (left_ == 0) return {0, ErrEOF};
    ssize_t n;
    do n = ::pread(fd_, p.data(), std::min(p.size(), left_), off_);
    while (n < 0 && errno == EINTR);
    if (n < 0) return {0, Error::New(sysError("cannot read", "", errno))};
    // The file may end before the limit; that is an ordinary end of input too.
    if (n == 0) return {0, ErrEOF};
    off_ += n;
    left_ -= static_cast<size_t>(n);
    return {static_cast<size_t>(n), {}};
  }

 private:
  int fd_;
  off_t off_;
  size_t left_;
};

// Hands the search to Locate and copies its result. Without an error record the search is skipped,
// as the result would have nowhere to go; when Locate finds nothing the record keeps its "no
// place" values.
template <class MinifyPrefix, class Scan>
void locate(size_t n, const Error& original, MinifyPrefix minifyPrefix, Scan scan,
            dazuzed_error* e) {
  Place p;
  if (!e || !Locate(n, original, minifyPrefix, scan, p)) return;
  e->offset = p.offset;
  e->line = p.line;
  e->column = p.column;
}

// Fills in the position a minifier gave its error (line and byte column) and the offset of that
// place, found by counting line feeds in the input. read(offset, buf) reads input bytes from
// offset (0 at the end). False when the error has no position.
template <class Read>
bool placeGiven(const Error& err, Read read, dazuzed_error* e) {
  Position at = err.Where();
  // Without a record there is nothing to fill in, but the answer still tells whether a position
  // exists, so the caller does not start a needless search.
  if (at.line <= 0 || !e) return at.line > 0;
  uint8_t buf[65536];
  size_t off = 0, lineStart = 0;
  int64_t line = 1;
  while (line < at.line) {
    size_t n = read(off, std::span<uint8_t>(buf, sizeof buf));
    // The input ended early or cannot be read again; lineStart stays at the last line start found.
    if (n == 0) break;
    const uint8_t* p = buf;
    const uint8_t* end = buf + n;
    while (line < at.line) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (!nl) break;
      p = static_cast<const uint8_t*>(nl) + 1;
      line++;
      lineStart = off + static_cast<size_t>(p - buf);
    }
    off += n;
  }
  e->line = at.line;
  e->column = at.col > 0 ? at.col : 1;
  e->offset = static_cast<long long>(lineStart) + e->column - 1;
  return true;
}

// The status of a failed minification and its message.
int classify(const Error& err, const Error& readErr, const Error& writeErr) {
  if (err == ErrNotExist) return DAZUZED_ERR_NO_MINIFIER;
  if (err == errNoMemory || err == ErrOutOfMemory) return DAZUZED_ERR_MEMORY;
  if ((readErr && err == readErr) || (writeErr && err == writeErr)) return DAZUZED_ERR_IO;
  return DAZUZED_ERR_INPUT;
}

// Minifies a copy of the input (the lexers may rewrite bytes in place) into w.
int minifyMemory(const dazuzed_handle* h, const char* mediatype, const void* in, size_t inLen,
                 ByteWriter& w, dazuzed_error* e) {
  if (!h || !mediatype || (!in && inLen > 0)) return fail(e, DAZUZED_ERR_ARGUMENT, "null argument");
  const auto* src = static_cast<const uint8_t*>(in);
  // The caller's bytes are const and are needed again below to find the place of an error, so only
  // this copy is given to the minifier.
  std::vector<uint8_t> v(src, src + inLen);
  buffer::Reader r(v);
  // Straight to w, without a watching writer between: the minifiers write token by token, and
  // in memory the only writer failure is errNoMemory, known by identity.
  if (Error err = h->r.m.Minify(mediatype, w, r)) {
    int code = classify(err, {}, {});
    setError(e, code, err.Message());
    // Reads from src, not from v, since the failed run may have changed v and moved or removed
    // line feeds.
    auto read = [&](size_t off, std::span<uint8_t> b) {
      size_t n = off < inLen ? std::min(b.size(), inLen - off) : 0;
      if (n) std::memcpy(b.data(), src + off, n);
      return n;
    };
    if (code == DAZUZED_ERR_INPUT && !placeGiven(err, read, e)) {
      std::vector<uint8_t> prefix;
      auto minifyPrefix = [&](size_t k) {
        // Filled afresh for each try, because the previous one may have rewritten the bytes;
        // reusing the vector saves allocations.
        prefix.assign(src, src + k);
        buffer::Reader pr(prefix);
        discardWriter dw;
        return h->r.m.Minify(mediatype, dw, pr);
      };
      locate(inLen, err, minifyPrefix, [&](size_t k, lineCounter& lc) { lc({src, k}); }, e);
    }
    return code;
  }
  return ok(e);
}

int minifyFd(const dazuzed_handle* h, const char* mediatype, int inFd, int outFd, dazuzed_error* e) {
  if (!h || !mediatype) return fail(e, DAZUZED_ERR_ARGUMENT, "null argument");
  struct stat st;
  off_t start = -1;
  // Remembers where the input begins, as the caller may have moved the offset. It stays -1 for
  // pipes and other input that cannot be read twice, and that value switches off the search below.
  if (::fstat(inFd, &st) == 0 && S_ISREG(st.st_mode)) start = ::lseek(inFd, 0, SEEK_CUR);
  FileReader fr(inFd);
  // The watchers sit directly on the descriptors, below the read-ahead and the output buffer, so
  // they see the errors of the system calls themselves.
  watchedReader wr(fr);
  ReadAhead ra(wr);
  FileWriter fw(outFd);
  watchedWriter ww(fw);
  BufferedWriter bw(ww, 65536);
  Error err = h->r.m.Minify(mediatype, bw, ra);
  // Flushed after a failed run as well, so outFd may hold partial output. A flush error counts
  // only if the minifier succeeded; ww has kept it, so classify reports it as I/O.
  Error flushErr = bw.Flush();
  if (!err && flushErr) err = flushErr;
  if (err) {
    int code = classify(err, wr.err_, ww.err_);
    setError(e, code, err.Message());
    auto read = [&](size_t off, std::span<uint8_t> b) -> size_t {
      if (start < 0) return 0;
      ssize_t n;
      // pread leaves the descriptor's offset alone, and adding start makes the places relative to
      // where the call began.
      do n = ::pread(inFd, b.data(), b.size(), start + static_cast<off_t>(off));
      while (n < 0 && errno == EINTR);
      return n > 0 ? static_cast<size_t>(n) : 0;
    };
    bool placed = code == DAZUZED_ERR_INPUT && placeGiven(err, read, e);
    if (placed && start < 0) e->offset = -1;  // a pipe: the line and column only
    if (code == DAZUZED_ERR_INPUT && !placed && start >= 0) {
      auto minifyPrefix = [&](size_t k) {
        fileRangeReader part(inFd, start, k);
        ReadAhead pra(part);
        discardWriter dw;
        return h->r.m.Minify(mediatype, dw, pra);
      };
      auto scan = [&](size_t k, lineCounter& lc) {
        std::vector<uint8_t> b(65536);
        fileRangeReader part(inFd, start, k);
        for (;;) {
          // A read error ends the scan just as the end of the range does; the position is then
          // based on the bytes seen so far.
          ReadResult res = part.Read(b);
          if (res.n == 0) return;
          lc({b.data(), res.n});
        }
      };
      locate(wr.count_, err, minifyPrefix, scan, e);
    }
    return code;
  }
  return ok(e);
}

// On success the caller owns fd and must close it; on failure there is nothing to close.
int openRead(const char* path, dazuzed_error* e, int& fd) {
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(e, DAZUZED_ERR_IO, sysError("cannot open", path, errno));
  return DAZUZED_OK;
}

// A name for a temporary file beside path: ".<base>.<random>.dazuzed-tmp".
std::string tempName(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  // The counter separates calls within one process, the process id and clock separate processes. A
  // clash is still possible, so the caller must create the file exclusively and try again.
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9e3779b97f4a7c15ull);
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 29;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string rnd;
  for (int i = 0; i < 10; i++, x /= 36) rnd += digits[x % 36];
  return dir + "." + base + "." + rnd + ".dazuzed-tmp";
}

// Writes to a temporary file and renames it over the destination only after success. That lets src
// and dst be the same file, since the input stays open under its old contents, and leaves an
// existing destination untouched on failure.
int minifyFile(const dazuzed_handle* h, const char* mediatype, const char* src, const char* dst,
               dazuzed_error* e) {
  if (!h || !src || !dst) return fail(e, DAZUZED_ERR_ARGUMENT, "null argument");
  if (!mediatype) {
    std::string_view mt = languages::MimetypeOfPath(src);
    if (mt.empty())
      return fail(e, DAZUZED_ERR_NO_MINIFIER,
                  "cannot infer mimetype from extension in " + std::string(src));
    mediatype = mt.data();  // the table's strings end in a NUL
  }
  int in;
  // The source is opened before anything is done about the destination, so a missing source
  // creates no file.
  if (int code = openRead(src, e, in)) return code;

  // A symbolic link stays one: its target is replaced.
  std::string target = dst;
  struct stat dstStat;
  // stat follows links, so both the type and the mode are those of the final target.
  bool exists = ::stat(dst, &dstStat) == 0;
  // Renaming over such a path would replace the device or pipe itself with a regular file.
  if (exists && !S_ISREG(dstStat.st_mode)) {
    // A device or a pipe (/dev/null) is written directly.
    int out;
    do out = ::open(dst, O_WRONLY | O_CLOEXEC);
    while (out < 0 && errno == EINTR);
    if (out < 0) {
      ::close(in);
      return fail(e, DAZUZED_ERR_IO, sysError("cannot open", dst, errno));
    }
    int code = minifyFd(h, mediatype, in, out, e);
    ::close(in);
    // A write error may show up only at close. It replaces a success but not an earlier failure,
    // which says more.
    if (::close(out) != 0 && code == DAZUZED_OK)
      return fail(e, DAZUZED_ERR_IO, sysError("cannot write", dst, errno));
    return code;
  }
  if (exists) {
    if (char* real = ::realpath(dst, nullptr)) {
      target = real;
      std::free(real);
    }
  }

  std::string tmp;
  int out = -1;
  for (int tries = 0; out < 0 && tries < 100; tries++) {
    tmp = tempName(target);
    out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A name already taken or an interrupted call is worth another try with a new name; other
    // errors would only repeat.
    if (out < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (out < 0) {
    // Saved before close can overwrite it.
    int errnum = errno;
    ::close(in);
    return fail(e, DAZUZED_ERR_IO, sysError("cannot create a temporary file for", dst, errnum));
  }
  // Keeps the permissions of the file being replaced; a new file gets 0666 less the umask. Failure
  // to set them is ignored.
  if (exists) (void)::fchmod(out, dstStat.st_mode & 07777);
  int code = minifyFd(h, mediatype, in, out, e);
  ::close(in);
  if (::close(out) != 0 && code == DAZUZED_OK)
    code = fail(e, DAZUZED_ERR_IO, sysError("cannot write", dst, errno));
  // Comes after the close, so that a late write error is known before the old contents are
  // replaced.
  if (code == DAZUZED_OK && ::rename(tmp.c_str(), target.c_str()) != 0)
    code = fail(e, DAZUZED_ERR_IO, sysError("cannot rename over", dst, errno));
  if (code != DAZUZED_OK) ::unlink(tmp.c_str());
  return code;
}

// An exception must not cross into C callers. The handlers pass plain literals to fail, which
// copies them into the record without allocating.
template <class F>
int guarded(dazuzed_error* e, F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(e, DAZUZED_ERR_MEMORY, "out of memory");
  } catch (...) {
    return fail(e, DAZUZED_ERR_MEMORY, "unexpected failure");
  }
}

}  // namespace

// The minifier works directly on the caller's bytes, which may be changed afterwards, even on
// failure. For that reason no place is searched for, and the record keeps offset -1.
int MinifyInPlace(const dazuzed_handle* h, const char* mediatype, void* in, size_t in_len, ByteWriter& w,
                  dazuzed_error* err) {
  return guarded(err, [&]() -> int {
    if (!h || !mediatype || (!in && in_len > 0)) return fail(err, DAZUZED_ERR_ARGUMENT, "null argument");
    buffer::Reader r(std::span<uint8_t>(static_cast<uint8_t*>(in), in_len));
    if (Error e = h->r.m.Minify(mediatype, w, r)) return fail(err, classify(e, {}, {}), e.Message());
    return ok(err);
  });
}

// Leaves the input unchanged by minifying a copy, and can therefore also report the place of an
// error.
int MinifyTo(const dazuzed_handle* h, const char* mediatype, const void* in, size_t in_len, ByteWriter& w,
             dazuzed_error* err) {
  return guarded(err, [&]() -> int { return minifyMemory(h, mediatype, in, in_len, w, err); });
}

// On success the caller owns *out and must release it with free. Both results are cleared first,
// so they are null and 0 after a failed run.
int MinifyAllocInPlace(const dazuzed_handle* h, const char* mediatype, void* in, size_t in_len,
                       void** out, size_t* out_len, dazuzed_error* err) {
  return guarded(err, [&]() -> int {
    if (!out || !out_len) return fail(err, DAZUZED_ERR_ARGUMENT, "null argument");
    *out = nullptr;
    *out_len = 0;
    mallocWriter w(in_len);
    if (int code = MinifyInPlace(h, mediatype, in, in_len, w, err); code != DAZUZED_OK) return code;
    size_t n = w.n_;
    uint8_t* p = w.Take();
    if (!p) return fail(err, DAZUZED_ERR_MEMORY, "out of memory");
    *out = p;
    *out_len = n;
    return ok(err);
  });
}
}  // namespace dazuzed::capi

using namespace dazuzed::capi;

extern "C" {

// Options come as name and value pointers in turn, ended by a null name; a null list means the
// defaults. On failure the result is null and the reason is in err.
dazuzed_handle* dazuzed_new(const char* const* options, dazuzed_error* err) {
  dazuzed_handle* h = nullptr;
  guarded(err, [&]() -> int {
    dazuzed::languages::Options o;
    for (const char* const* p = options; p && *p; p += 2) {
      // Must be checked before the step of two: in {"css-decimals", NULL} the missing value is the
      // terminator, and the loop would step past it.
      if (!p[1]) return fail(err, DAZUZED_ERR_ARGUMENT, std::string("option ") + *p + " has no value");
      if (dazuzed::Error e = dazuzed::languages::SetOption(o, p[0], p[1]))
        return fail(err, DAZUZED_ERR_ARGUMENT, e.Message());
    }
    // Owned here until registration succeeds, so a failure or an exception frees the half-made
    // handle.
    auto made = std::make_unique<dazuzed_handle>();
    if (dazuzed::Error e = dazuzed::languages::Register(made->r, o))
      return fail(err, DAZUZED_ERR_ARGUMENT, e.Message());
    h = made.release();
    return ok(err);
  });
  return h;
}

void dazuzed_free(dazuzed_handle* h) { delete h; }

// A null out with capacity 0 is allowed as a way to ask for the size. No NUL is added after the
// output.
int dazuzed_minify(const dazuzed_handle* h, const char* mediatype, const void* in, size_t in_len,
                   void* out, size_t out_cap, size_t* out_len, dazuzed_error* err) {
  return guarded(err, [&]() -> int {
    if (!out_len || (!out && out_cap > 0)) return fail(err, DAZUZED_ERR_ARGUMENT, "null argument");
    *out_len = 0;
    spanWriter w(static_cast<uint8_t*>(out), out_cap);
    int code = minifyMemory(h, mediatype, in, in_len, w, err);
    if (code != DAZUZED_OK) return code;
    *out_len = w.n_;
    // *out_len already holds the full size, so the caller can allocate that much and call again.
    if (w.Short())
      return fail(err, DAZUZED_ERR_SHORT_BUFFER,
                  "output buffer too small: " + std::to_string(w.n_) + " bytes needed");
    return DAZUZED_OK;
  });
}

// Like dazuzed_minify, but the library allocates: *out gets a NUL after its *out_len bytes, is
// non-null even for empty output, and goes back through dazuzed_buffer_free.
int dazuzed_minify_alloc(const dazuzed_handle* h, const char* mediatype, const void* in, size_t in_len,
                         void** out, size_t* out_len, dazuzed_error* err) {
  return guarded(err, [&]() -> int {
    if (!out || !out_len) return fail(err, DAZUZED_ERR_ARGUMENT, "null argument");
    *out = nullptr;
    *out_len = 0;
    mallocWriter w(in_len);
    int code = minifyMemory(h, mediatype, in, in_len, w, err);
    if (code != DAZUZED_OK) return code;
    size_t n = w.n_;
    uint8_t* p = w.Take();
    if (!p) return fail(err, DAZUZED_ERR_MEMORY, "out of memory");
    *out = p;
    *out_len = n;
    return DAZUZED_OK;
  });
}

void dazuzed_buffer_free(void* p) { std::free(p); }

int dazuzed_minify_fd(const dazuzed_handle* h, const char* mediatype, int in_fd, int out_fd,
                      dazuzed_error* err) {
  return guarded(err, [&]() -> int { return minifyFd(h, mediatype, in_fd, out_fd, err); });
}

int dazuzed_minify_file(const dazuzed_handle* h, const char* mediatype, const char* src, const char* dst,
                        dazuzed_error* err) {
  return guarded(err, [&]() -> int { return minifyFile(h, mediatype, src, dst, err); });
}

// The result points into the language table and must not be freed; it is null when the extension
// is unknown.
const char* dazuzed_mimetype_of_path(const char* path) {
  if (!path) return nullptr;
  std::string_view mt = dazuzed::languages::MimetypeOfPath(path);
  return mt.empty() ? nullptr : mt.data();
}

const char* dazuzed_version(void) { return dazuzed::Version.data(); }

}  // extern "C"
