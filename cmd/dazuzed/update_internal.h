#pragma once
// What the files of the update client share: the manifest's limits, the parsing of the numbers
// and lists in versions, manifests and hosts, URL checks, deferred signals and the download.
// Only cmd/dazuzed/update*.cpp include it; the interface is update.h.

#include <signal.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/dazuzed/crypto.h"
#include "cmd/dazuzed/update.h"
#include "parse/bytes.h"

namespace dazuzed::cmd::update::detail {

inline constexpr std::string_view manifestFormat = "dazuzed-release 1";
inline constexpr size_t maxManifestSize = 64 * 1024;
inline constexpr uint64_t maxReleaseSize = uint64_t(1) << 30;

inline bool isDigit(char c) { return parse::IsDigit(static_cast<uint8_t>(c)); }
inline bool isAlnum(char c) { return isDigit(c) || parse::IsLetter(static_cast<uint8_t>(c)); }

// Splits s at every sep.
inline std::vector<std::string_view> split(std::string_view s, char sep) {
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

inline bool numericIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// A numeric part without leading zeros; compared by length, then by digits, it needs no range.
inline bool validNumber(std::string_view s) {
  return numericIdentifier(s) && (s.size() == 1 || s[0] != '0');
}

// The value of a numeric identifier that fits 64 bits (callers check both first), without the
// exceptions of the standard conversions.
inline uint64_t parseNumber(std::string_view s) {
  uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// "what path: strerror(errnum)".
std::string errnoMessage(std::string_view what, std::string_view path, int errnum);

inline Error malformed(std::string_view why) {
  return Error::New("malformed release manifest: " + std::string(why));
}

// libcrypto's functions; callers have loaded it (SetPublicKeyPEM and Apply do, and everything
// else runs only after them).
inline const crypto::API& C() { return *crypto::Load(nullptr); }

// Lower-case hexadecimal, as the release tool writes digests.
std::string hex(std::span<const uint8_t> b);

bool isLoopbackHost(std::string_view host);

struct URLParts {
  std::string url, scheme, host;
  Error err;
};

// Parses url, resolved against base when base is not empty.
URLParts parseURL(std::string_view url, std::string_view base);
// https anywhere, plain http only on a loopback host.
Error checkParsed(const URLParts& p);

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

// Downloads release from url (checked) into the open file fd at path, at most release.size bytes,
// with the SHA-256 of what arrived in digest; stops early with ErrInterrupted once signals has
// one pending.
Error download(const Release& release, const URLParts& url, const Options& opts, int fd,
               const std::string& path, const DeferredSignals& signals, std::array<uint8_t, 32>& digest);

}  // namespace dazuzed::cmd::update::detail
