#include "cmd/dazuzed/update.h"

#include "cmd/dazuzed/crypto.h"
#include "cmd/dazuzed/curl.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "dazuzed.h"
#include "parse/bytes.h"
#include "parse/common.h"

namespace dazuzed::cmd::update {

// Defined in the file CMake generates from the build settings.
extern const std::string_view builtinPublicKeyPEM;
extern const std::string_view builtinAppID;
extern const std::string_view builtinBaseURL;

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

constexpr std::string_view manifestFormat = "dazuzed-release 1";
constexpr size_t maxManifestSize = 64 * 1024;
constexpr uint64_t maxReleaseSize = uint64_t(1) << 30;

bool isDigit(char c) { return parse::IsDigit(static_cast<uint8_t>(c)); }
bool isAlnum(char c) { return isDigit(c) || parse::IsLetter(static_cast<uint8_t>(c)); }

std::string errnoMessage(std::string_view what, std::string_view path, int errnum) {
  std::string msg(what);
  msg += ' ';
  msg += path;
  msg += ": ";
  msg += std::strerror(errnum);
  return msg;
}

// Splits s at every sep.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}

bool numericIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// A numeric part without leading zeros; compared by length, then by digits, it needs no range.
bool validNumber(std::string_view s) { return numericIdentifier(s) && (s.size() == 1 || s[0] != '0'); }

struct ParsedVersion {
  std::string_view core[3];
  std::vector<std::string_view> pre;
};

bool parseVersion(std::string_view v, ParsedVersion& out) {
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    std::string_view build = v.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (id.empty()) return false;
      for (char c : id)
        if (!isAlnum(c) && c != '-') return false;
    }
    v = v.substr(0, plus);
  }
  std::string_view core = v;
  out.pre.clear();
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    core = v.substr(0, dash);
    for (std::string_view id : split(v.substr(dash + 1), '.')) {
      if (id.empty()) return false;
      for (char c : id)
        if (!isAlnum(c) && c != '-') return false;
      if (numericIdentifier(id) && !validNumber(id)) return false;
      out.pre.push_back(id);
    }
  }
  std::vector<std::string_view> parts = split(core, '.');
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; i++) {
    if (!validNumber(parts[i])) return false;
    out.core[i] = parts[i];
  }
  return true;
}

int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isLoopbackHost(std::string_view host) {
  if (host.size() == 9) {
    std::string lower(host);
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    if (lower == "localhost") return true;
  }
  if (host == "[::1]") return true;
  std::vector<std::string_view> octets = split(host, '.');
  if (octets.size() != 4 || octets[0] != "127") return false;
  for (std::string_view o : octets)
    if (o.empty() || o.size() > 3 || !numericIdentifier(o) || std::stoi(std::string(o)) > 255)
      return false;
  return true;
}

struct URLParts {
  std::string url, scheme, host;
  Error err;
};

// Parses url, resolved against base when base is not empty.
URLParts parseURL(std::string_view url, std::string_view base) {
  URLParts p;
  const curl::API* c = curl::Load(&p.err);
  if (!c) return p;
  CURLU* u = c->url();
  if (!u) {
    p.err = Error::New("out of memory");
    return p;
  }
  std::string text(url);
  CURLUcode rc = CURLUE_OK;
  if (!base.empty()) rc = c->url_set(u, CURLUPART_URL, std::string(base).c_str(), 0);
  if (rc == CURLUE_OK) rc = c->url_set(u, CURLUPART_URL, text.c_str(), 0);
  char *full = nullptr, *scheme = nullptr, *host = nullptr;
  if (rc == CURLUE_OK) rc = c->url_get(u, CURLUPART_URL, &full, 0);
  if (rc == CURLUE_OK) rc = c->url_get(u, CURLUPART_SCHEME, &scheme, 0);
  if (rc == CURLUE_OK) rc = c->url_get(u, CURLUPART_HOST, &host, 0);
  if (rc == CURLUE_OK) {
    p.url = full;
    p.scheme = scheme;
    p.host = host;
  } else {
    p.err = Error::New("invalid URL \"" + text + "\": " + c->url_strerror(rc));
  }
  c->free(full);
  c->free(scheme);
  c->free(host);
  c->url_cleanup(u);
  return p;
}

Error checkParsed(const URLParts& p) {
  if (p.err) return p.err;
  if (p.scheme == "https") return {};
  if (p.scheme == "http") {
    if (isLoopbackHost(p.host)) return {};
    return Error::New("refusing plain http for " + p.url + ": only https is allowed off loopback");
  }
  return Error::New("refusing " + p.url + ": only https URLs are allowed");
}

std::string hex(std::span<const uint8_t> b) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

bool parseHex(std::string_view s, std::span<uint8_t> out) {
  if (s.size() != out.size() * 2) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // lower case only, as the release tool writes it
  };
  for (size_t i = 0; i < out.size(); i++) {
    int hi = val(s[2 * i]), lo = val(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// libcrypto's functions; callers have loaded it (SetPublicKeyPEM and Apply do, and everything
// else runs only after them).
const crypto::API& C() { return *crypto::Load(nullptr); }

Error malformed(std::string_view why) {
  return Error::New("malformed release manifest: " + std::string(why));
}

// One transfer: its handle, error text and the settings every request shares.
class Transfer {
 public:
  explicit Transfer(const Options& opts) {
    c_ = curl::Load(&loadErr_);
    if (!c_) return;
    h_ = c_->easy_init();
    errbuf_[0] = 0;
    if (!h_) return;
    c_->easy_setopt(h_, CURLOPT_ERRORBUFFER, errbuf_);
    c_->easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    c_->easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may only lead to https, so plain http never leaves loopback.
    c_->easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    c_->easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
    c_->easy_setopt(h_, CURLOPT_MAXREDIRS, 5L);
    c_->easy_setopt(h_, CURLOPT_CONNECTTIMEOUT, opts.connectTimeoutSeconds);
    std::string agent = "dazuzed/" + opts.currentVersion;
    c_->easy_setopt(h_, CURLOPT_USERAGENT, agent.c_str());  // copied by libcurl
  }
  ~Transfer() {
    if (h_) c_->easy_cleanup(h_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return h_; }
  template <class T>
  void setopt(CURLoption option, T value) {
    if (h_) c_->easy_setopt(h_, option, value);
  }

  // Runs the request for url (already checked) and wants a 200 answer.
  Error perform(const URLParts& url) {
    if (!c_) return loadErr_;
    if (!h_) return Error::New("cannot start an HTTP transfer");
    c_->easy_setopt(h_, CURLOPT_URL, url.url.c_str());
    // A proxy from the environment must not see loopback traffic.
    if (isLoopbackHost(url.host)) c_->easy_setopt(h_, CURLOPT_PROXY, "");
    CURLcode rc = c_->easy_perform(h_);
    if (callbackErr_) return callbackErr_;
    if (rc != CURLE_OK) {
      std::string detail = errbuf_[0] ? errbuf_ : c_->easy_strerror(rc);
      return Error::New("cannot fetch " + url.url + ": " + detail);
    }
    long status = 0;
    c_->easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
      return Error::New("cannot fetch " + url.url + ": the server answered HTTP " +
                        std::to_string(status));
    return {};
  }

  // Where the request ended up after redirects.
  std::string effectiveURL() const {
    char* url = nullptr;
    if (!h_ || c_->easy_getinfo(h_, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    return url;
  }

  // A write callback stops the transfer with this error.
  void fail(Error err) { callbackErr_ = std::move(err); }

 private:
  const curl::API* c_ = nullptr;
  Error loadErr_;
  CURL* h_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
  Error callbackErr_;
};

struct ManifestSink {
  Transfer* t;
  std::string text;
};

size_t collectManifest(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<ManifestSink*>(user);
  size_t len = size * n;
  if (s->text.size() + len > maxManifestSize) {
    s->t->fail(malformed("larger than " + std::to_string(maxManifestSize) + " bytes"));
    return 0;
  }
  s->text.append(data, len);
  return len;
}

struct DownloadSink {
  Transfer* t;
  int fd;
  uint64_t want, got = 0;
  EVP_MD_CTX* sha;
  const std::string* path;
};

size_t writeDownload(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadSink*>(user);
  size_t len = size * n;
  if (s->got + len > s->want) {
    s->t->fail(ErrChecksumMismatch);  // longer than the signed size
    return 0;
  }
  C().EVP_DigestUpdate(s->sha, data, len);
  s->got += len;
  for (size_t off = 0; off < len;) {
    ssize_t w = ::write(s->fd, data + off, len - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      s->t->fail(Error::New(errnoMessage("cannot write", *s->path, errno)));
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  return len;
}

// Holds back interrupt, terminate and hang-up while a temporary file exists, so that it can be
// removed first; once the mask is restored the signal acts as it would have.
class DeferredSignals {
 public:
  DeferredSignals() {
    sigemptyset(&set_);
    for (int sig : signals) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~DeferredSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

  // Whether one of them arrived (and was not already blocked by the caller).
  bool pending() const {
    sigset_t p;
    if (sigpending(&p) != 0) return false;
    for (int sig : signals)
      if (sigismember(&p, sig) == 1 && sigismember(&old_, sig) != 1) return true;
    return false;
  }

 private:
  static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t set_, old_;
};

// libcurl calls this at least once a second, also while nothing arrives.
int abortWhenSignalled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const DeferredSignals*>(user)->pending() ? 1 : 0;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const Settings& BuiltinSettings() {
  static const Settings s{builtinPublicKeyPEM, builtinAppID, builtinBaseURL, Version, "linux",
                          buildArch};
  return s;
}

bool ValidAppID(std::string_view id) {
  if (id.size() != 15 || id.substr(0, 4) != "upd_") return false;
  for (char c : id.substr(4))
    if (!isAlnum(c)) return false;
  return true;
}

bool ValidVersion(std::string_view v) {
  ParsedVersion p;
  return parseVersion(v, p);
}

int CompareVersions(std::string_view a, std::string_view b) {
  ParsedVersion pa, pb;
  parseVersion(a, pa);
  parseVersion(b, pb);
  for (int i = 0; i < 3; i++)
    if (int c = compareNumbers(pa.core[i], pb.core[i])) return c;
  // A pre-release orders before its release.
  if (pa.pre.empty() != pb.pre.empty()) return pa.pre.empty() ? 1 : -1;
  for (size_t i = 0; i < pa.pre.size() && i < pb.pre.size(); i++) {
    std::string_view x = pa.pre[i], y = pb.pre[i];
    bool nx = numericIdentifier(x), ny = numericIdentifier(y);
    int c;
    if (nx && ny) c = compareNumbers(x, y);
    else if (nx != ny) c = nx ? -1 : 1;  // numeric identifiers order before alphanumeric ones
    else c = x.compare(y) < 0 ? -1 : (x.compare(y) > 0 ? 1 : 0);
    if (c) return c;
  }
  if (pa.pre.size() != pb.pre.size()) return pa.pre.size() < pb.pre.size() ? -1 : 1;
  return 0;
}

Error CheckURL(std::string_view url) { return checkParsed(parseURL(url, {})); }

std::string Statement(const Release& r, const std::array<uint8_t, 32>& sha256) {
  std::string s(manifestFormat);
  s += "\napp " + r.app;
  s += "\nversion " + r.version;
  s += "\nos " + r.os;
  s += "\narch " + r.arch;
  s += "\nsize " + std::to_string(r.size);
  s += "\nsha256 " + hex(sha256);
  s += '\n';
  return s;
}

ParseResult ParseManifest(std::string_view text, std::string_view manifestURL) {
  ParseResult res;
  Release& r = res.release;
  if (text.empty() || text.back() != '\n') {
    res.err = malformed("it does not end with a line feed");
    return res;
  }
  std::vector<std::string_view> lines = split(text.substr(0, text.size() - 1), '\n');
  if (lines[0] != manifestFormat) {
    res.err = malformed("it does not start with \"" + std::string(manifestFormat) + "\"");
    return res;
  }
  constexpr std::string_view keys[] = {"app", "version", "os", "arch", "size", "sha256", "url",
                                       "signature"};
  std::string_view values[std::size(keys)];
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view line = lines[i];
    size_t sp = line.find(' ');
    std::string_view key = line.substr(0, sp);
    std::string_view value = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    bool printable = !value.empty();
    for (char c : value)
      if (c <= ' ' || c > '~') printable = false;
    size_t k = 0;
    while (k < std::size(keys) && keys[k] != key) k++;
    if (k == std::size(keys)) {
      res.err = malformed("unknown line \"" + std::string(line.substr(0, 40)) + "\"");
      return res;
    }
    if (!values[k].empty()) {
      res.err = malformed("\"" + std::string(key) + "\" appears twice");
      return res;
    }
    if (!printable) {
      res.err = malformed("\"" + std::string(key) + "\" needs one value of printable characters");
      return res;
    }
    values[k] = value;
  }
  for (size_t k = 0; k < std::size(keys); k++) {
    if (values[k].empty()) {
      res.err = malformed("\"" + std::string(keys[k]) + "\" is missing");
      return res;
    }
  }
  r.app = values[0];
  r.version = values[1];
  r.os = values[2];
  r.arch = values[3];
  if (!ValidVersion(r.version)) {
    res.err = malformed("\"" + r.version + "\" is not a semantic version");
    return res;
  }
  std::string_view size = values[4];
  if (!validNumber(size) || size.size() > 12 || (r.size = std::stoull(std::string(size))) == 0 ||
      r.size > maxReleaseSize) {
    res.err = malformed("bad size \"" + std::string(size) + "\"");
    return res;
  }
  if (!parseHex(values[5], r.sha256)) {
    res.err = malformed("sha256 needs 64 lower-case hexadecimal digits");
    return res;
  }
  URLParts u = parseURL(values[6], manifestURL);
  if (u.err) {
    res.err = malformed(u.err.Message());
    return res;
  }
  r.url = u.url;
  if (Error err = parse::DecodeBase64(AsBytes(values[7]), r.signature); err || r.signature.empty()) {
    res.err = malformed("the signature is not base64");
    return res;
  }
  return res;
}

Options::Options() = default;

Options::~Options() {
  if (key_) C().EVP_PKEY_free(key_);
}

Error Options::SetPublicKeyPEM(std::string_view pem) {
  Error loadErr;
  if (!crypto::Load(&loadErr)) return loadErr;
  if (key_) C().EVP_PKEY_free(key_);
  key_ = nullptr;
  if (pem.empty() || pem.size() > INT_MAX) return ErrBadPublicKey;
  BIO* bio = C().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* k = bio ? C().PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  C().BIO_free(bio);
  bool ok = k && C().EVP_PKEY_get_base_id(k) == EVP_PKEY_EC;
  if (ok) {
    char group[64];
    size_t len = 0;
    ok = C().EVP_PKEY_get_group_name(k, group, sizeof group, &len) == 1 &&
         std::string_view(group, len) == "prime256v1";
  }
  C().ERR_clear_error();
  if (!ok) {
    C().EVP_PKEY_free(k);
    return ErrBadPublicKey;
  }
  key_ = k;
  return {};
}

bool Options::Verify(std::string_view message, std::span<const uint8_t> sig) const {
  if (!key_) return false;
  EVP_MD_CTX* ctx = C().EVP_MD_CTX_new();
  bool ok = ctx && C().EVP_DigestVerifyInit(ctx, nullptr, C().EVP_sha256(), nullptr, key_) == 1 &&
            C().EVP_DigestVerify(ctx, sig.data(), sig.size(),
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1;
  C().EVP_MD_CTX_free(ctx);
  C().ERR_clear_error();
  return ok;
}

CheckResult Check(std::string_view appID, std::string_view baseURL, const Options& opts) {
  CheckResult res;
  if (!opts.HasPublicKey()) {
    res.err = ErrNoPublicKey;
    return res;
  }
  if (!ValidAppID(appID)) {
    res.err = Error::New("invalid application identifier \"" + std::string(appID) + "\"");
    return res;
  }
  if (!ValidVersion(opts.currentVersion)) {
    res.err = Error::New("the running version \"" + opts.currentVersion +
                         "\" is not a semantic version");
    return res;
  }
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.remove_suffix(1);
  std::string version = opts.currentVersion;
  if (size_t plus = version.find('+'); plus != std::string::npos) version.replace(plus, 1, "%2B");
  std::string url = std::string(baseURL) + "/" + std::string(appID) + "/" + opts.os + "-" +
                    opts.arch + "/manifest?current=" + version;
  URLParts manifestURL = parseURL(url, {});
  if (Error err = checkParsed(manifestURL)) {
    res.err = err;
    return res;
  }

  Transfer t(opts);
  ManifestSink sink{&t, {}};
  if (t.handle()) {
    t.setopt(CURLOPT_TIMEOUT, opts.manifestTimeoutSeconds);
    t.setopt(CURLOPT_WRITEFUNCTION, collectManifest);
    t.setopt(CURLOPT_WRITEDATA, &sink);
  }
  if (Error err = t.perform(manifestURL)) {
    res.err = err;
    return res;
  }

  // A relative download URL means relative to where the manifest was finally found.
  std::string foundAt = t.effectiveURL();
  ParseResult parsed = ParseManifest(sink.text, foundAt.empty() ? manifestURL.url : foundAt);
  if (parsed.err) {
    res.err = parsed.err;
    return res;
  }
  Release& r = parsed.release;
  if (r.app != appID || r.os != opts.os || r.arch != opts.arch) {
    res.err = Error::New("the manifest is for " + r.app + " on " + r.os + "-" + r.arch + ", not " +
                         std::string(appID) + " on " + opts.os + "-" + opts.arch);
    return res;
  }
  // The version is only trusted once signed: only then may it say "newer" or "not newer".
  if (!opts.Verify(Statement(r, r.sha256), r.signature)) {
    res.err = ErrBadSignature;
    return res;
  }
  if (CompareVersions(r.version, opts.currentVersion) <= 0) {
    res.err = ErrNoUpdateAvailable;
    return res;
  }
  if (Error err = CheckURL(r.url)) {
    res.err = err;
    return res;
  }
  res.release = std::move(r);
  return res;
}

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

  // The new file is made beside the executable so the final rename stays on one file system.
  std::string tmp = directoryOf(target) + "/." + baseOf(target) + ".update-XXXXXX";
  DeferredSignals signals;
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    return Error::New(errnoMessage("cannot create a temporary file in", directoryOf(target), errno));
  auto discard = [&](Error err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };

  Error loadErr;
  if (!crypto::Load(&loadErr)) return loadErr;
  EVP_MD_CTX* sha = C().EVP_MD_CTX_new();
  if (!sha || C().EVP_DigestInit_ex(sha, C().EVP_sha256(), nullptr) != 1) {
    C().EVP_MD_CTX_free(sha);
    return discard(Error::New("cannot start SHA-256"));
  }
  std::array<uint8_t, 32> digest{};
  Error err;
  {
    Transfer t(opts);
    DownloadSink sink{&t, fd, release.size, 0, sha, &tmp};
    if (t.handle()) {
      t.setopt(CURLOPT_WRITEFUNCTION, writeDownload);
      t.setopt(CURLOPT_WRITEDATA, &sink);
      t.setopt(CURLOPT_LOW_SPEED_LIMIT, opts.lowSpeedBytes);
      t.setopt(CURLOPT_LOW_SPEED_TIME, opts.lowSpeedSeconds);
      t.setopt(CURLOPT_NOPROGRESS, 0L);
      t.setopt(CURLOPT_XFERINFOFUNCTION, abortWhenSignalled);
      t.setopt(CURLOPT_XFERINFODATA, &signals);
    }
    err = t.perform(url);
    if (signals.pending()) err = ErrInterrupted;
    unsigned int len = 0;
    if (!err && C().EVP_DigestFinal_ex(sha, digest.data(), &len) != 1)
      err = Error::New("cannot finish SHA-256");
    if (!err && sink.got != release.size) err = ErrChecksumMismatch;
  }
  C().EVP_MD_CTX_free(sha);
  if (err) return discard(err);
  if (digest != release.sha256) return discard(ErrChecksumMismatch);
  if (!opts.Verify(Statement(release, digest), release.signature)) return discard(ErrBadSignature);

  if (::fchmod(fd, st.st_mode & 07777) != 0)
    return discard(Error::New(errnoMessage("cannot set the permissions of", tmp, errno)));
  if (::fsync(fd) != 0) return discard(Error::New(errnoMessage("cannot sync", tmp, errno)));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return discard(Error::New(errnoMessage("cannot close", tmp, errno)));
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    return discard(Error::New(errnoMessage("cannot replace", target, errno)));
  // The rename is done; syncing the directory makes it survive a crash, and its failure cannot
  // undo it, so it is not an error.
  if (int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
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
