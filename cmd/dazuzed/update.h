#pragma once
// Self-update: replaces the running executable with a newer signed release from the update
// service.
//
// The protocol (described for publishers in the README): one GET of
//   <base URL>/<application id>/<os>-<arch>/manifest?current=<running version>
// answers a short text manifest. It names the release's version, platform, size, SHA-256 and
// download URL, and carries an ECDSA P-256 signature made with the release-signing key over the
// manifest's statement: every field except the URL and the signature, the digest of the
// release's bytes included. So the signature covers both the bytes and the version: a replayed
// or edited manifest cannot pair an old binary with a newer-looking version, and a release is
// only "newer" when its signed version orders after the running one.
//
// Apply downloads into a temporary file next to the executable, checks size, digest and
// signature before anything else, copies the executable's permission bits, syncs, and renames
// over the executable in one step. On every failure the executable is untouched and the
// temporary file is gone; one that a SIGKILL left behind is removed by a later update once it is
// stale. Downloaded bytes are never run, and come only from the manifest's own host or a host
// the build allows.
//
// Plain http is refused except for loopback hosts; https certificates are verified.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "io.h"

struct evp_pkey_st;  // OpenSSL's EVP_PKEY, kept out of this header

namespace dazuzed::cmd::update {

inline constexpr ErrorInfo errNoUpdateAvailable{"no newer release is available"};
// The service's newest release is not newer than the running version. Not a failure.
inline constinit const Error ErrNoUpdateAvailable{&errNoUpdateAvailable};

inline constexpr ErrorInfo errBadPublicKey{
    "the release-signing public key is not a PEM ECDSA P-256 public key"};
inline constinit const Error ErrBadPublicKey{&errBadPublicKey};

inline constexpr ErrorInfo errNoPublicKey{"no release-signing public key is set"};
inline constinit const Error ErrNoPublicKey{&errNoPublicKey};

inline constexpr ErrorInfo errBadSignature{
    "the release's signature does not verify with the release-signing key"};
inline constinit const Error ErrBadSignature{&errBadSignature};

inline constexpr ErrorInfo errChecksumMismatch{
    "the downloaded release does not match its size and SHA-256 checksum"};
inline constinit const Error ErrChecksumMismatch{&errChecksumMismatch};

inline constexpr ErrorInfo errInterrupted{"the update was interrupted"};
// A signal arrived while downloading; the temporary file is removed before it takes effect.
inline constinit const Error ErrInterrupted{&errInterrupted};

// What a build compiles in (see BuiltinSettings), or what a test points at a loopback server.
struct Settings {
  std::string_view publicKeyPEM;
  std::string_view appID;    // 4-character prefix and 11 letters and digits
  std::string_view baseURL;  // without a trailing slash
  std::string_view version;  // the running version
  std::string_view os;
  std::string_view arch;
  // Hosts besides the manifest's own that a release may be downloaded from, comma-separated.
  std::string_view downloadHosts = {};
};

// The settings this build was configured with.
const Settings& BuiltinSettings();

// Checks the form of an application identifier: "upd_" and 11 ASCII letters and digits.
bool ValidAppID(std::string_view id);

// Semantic versions: MAJOR.MINOR.PATCH, optionally "-" and dot-separated pre-release
// identifiers, optionally "+" and build metadata (ignored in comparisons).
bool ValidVersion(std::string_view v);
// <0, 0 or >0 as a orders before, with or after b. Both must be valid.
int CompareVersions(std::string_view a, std::string_view b);

// Whether a URL may be fetched: https anywhere, plain http only on a loopback host.
Error CheckURL(std::string_view url);

// One release as the service's manifest describes it.
struct Release {
  std::string app, version, os, arch;
  uint64_t size = 0;
  std::array<uint8_t, 32> sha256{};
  std::string url;  // absolute, resolved against the manifest's URL
  std::vector<uint8_t> signature;  // DER ECDSA-Sig-Value
};

// The signed statement of a release, given the digest of its bytes.
std::string Statement(const Release& r, const std::array<uint8_t, 32>& sha256);

// Parses a manifest fetched from manifestURL (relative download URLs resolve against it).
struct ParseResult {
  Release release;
  Error err;
};
ParseResult ParseManifest(std::string_view text, std::string_view manifestURL);

// The client's options. Apart from the key they start from usable defaults.
class Options {
 public:
  Options();
  ~Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // Sets the release-signing key from PEM text; ErrBadPublicKey unless it is an EC P-256 key.
  Error SetPublicKeyPEM(std::string_view pem);
  bool HasPublicKey() const { return key_ != nullptr; }
  // Whether sig is a valid signature of message under the key.
  bool Verify(std::string_view message, std::span<const uint8_t> sig) const;

  std::string targetPath;      // the executable to replace
  std::string currentVersion;  // the version the target runs
  std::string os, arch;
  long connectTimeoutSeconds = 30;
  // Overall deadlines: a server that trickles its answer cannot keep the update going for long.
  long manifestTimeoutSeconds = 60;
  long downloadTimeoutSeconds = 600;
  // A download that moves fewer than lowSpeedBytes per second for lowSpeedSeconds is aborted.
  long lowSpeedBytes = 1024;
  long lowSpeedSeconds = 60;
  // The release must come from the host the manifest was finally fetched from, or one of these
  // (compared without regard to case).
  std::vector<std::string> downloadHosts;
  // A temporary file of an earlier update that was killed before it could remove it is removed
  // by the next update once it is this old (no update still running can be writing it then).
  long staleTemporarySeconds = 3600;

 private:
  evp_pkey_st* key_ = nullptr;
};

struct CheckResult {
  Release release;
  Error err;
};
// Fetches and verifies the manifest for appID under baseURL. ErrNoUpdateAvailable when the signed
// release is not newer than opts.currentVersion.
CheckResult Check(std::string_view appID, std::string_view baseURL, const Options& opts);

// Downloads, verifies and installs the release over opts.targetPath.
Error Apply(const Release& release, const Options& opts);

// The update operation of the tool: sets the key, checks, applies, and writes the outcome lines
// on out. Returns null after an update or when there is nothing newer; the caller reports any
// other error.
Error Run(ByteWriter& out, const Settings& settings, const std::string& executable);
// The same with the built-in settings.
Error Run(ByteWriter& out, const std::string& executable);

// The path of the running executable, symbolic links resolved.
struct PathResult {
  std::string path;
  Error err;
};
PathResult RunningExecutable();

}  // namespace dazuzed::cmd::update
