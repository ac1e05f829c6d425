// HTTP: the manifest request of Check and the release download of Apply, through libcurl.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <string>
#include <string_view>

#include "cmd/dazuzed/curl.h"
#include "cmd/dazuzed/update_internal.h"

namespace dazuzed::cmd::update {

using namespace detail;

namespace {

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

// libcurl calls this at least once a second, also while nothing arrives.
int abortWhenSignalled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const DeferredSignals*>(user)->pending() ? 1 : 0;
}

}  // namespace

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
  // The signature covers the release's bytes, but a download from anywhere would still tell
  // whoever serves it that this host updates, and fetch what they choose to send: the release
  // comes from the manifest's own host or one the build allows.
  const URLParts found = parseURL(foundAt.empty() ? manifestURL.url : foundAt, {});
  const URLParts download = parseURL(r.url, {});
  auto sameHost = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  bool allowed = !download.err && !found.err && sameHost(download.host, found.host);
  for (const std::string& h : opts.downloadHosts) allowed = allowed || (!download.err && sameHost(download.host, h));
  if (!allowed) {
    res.err = Error::New("the release's download host " + download.host +
                         " is neither the manifest's host " + found.host + " nor an allowed download host");
    return res;
  }
  res.release = std::move(r);
  return res;
}

Error detail::download(const Release& release, const URLParts& url, const Options& opts, int fd,
                       const std::string& path, const DeferredSignals& signals,
                       std::array<uint8_t, 32>& digest) {
  EVP_MD_CTX* sha = C().EVP_MD_CTX_new();
  if (!sha || C().EVP_DigestInit_ex(sha, C().EVP_sha256(), nullptr) != 1) {
    C().EVP_MD_CTX_free(sha);
    return Error::New("cannot start SHA-256");
  }
  Error err;
  {
    Transfer t(opts);
    DownloadSink sink{&t, fd, release.size, 0, sha, &path};
    if (t.handle()) {
      t.setopt(CURLOPT_WRITEFUNCTION, writeDownload);
      t.setopt(CURLOPT_WRITEDATA, &sink);
      t.setopt(CURLOPT_TIMEOUT, opts.downloadTimeoutSeconds);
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
  return err;
}

}  // namespace dazuzed::cmd::update
