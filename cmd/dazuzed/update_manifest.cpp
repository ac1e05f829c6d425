// The release manifest: its statement, its parsing, and the release-signing key that verifies it.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>

#include "parse/common.h"
#include <string>
#include <string_view>

#include "cmd/dazuzed/update_internal.h"

namespace dazuzed::cmd::update {

using namespace detail;

std::string detail::hex(std::span<const uint8_t> b) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

namespace {

// s in double quotes; built by appending, as g++ 12 warns falsely (-Wrestrict, GCC bug 105329)
// on "literal" + std::string here.
std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q += s;
  q += '"';
  return q;
}

// False on a wrong length or any other character, and then out may be partly overwritten. "a7"
// gives 10 << 4 | 7 = 167.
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

}  // namespace

// The exact bytes that are signed: field order, single spaces and the final line feed all count,
// so a change here invalidates existing signatures. The url is not among them and has to be
// checked on its own, as Check does.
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

// Stops at the first fault with res.err set, when res.release may be half filled. The signature is
// only decoded here; whether it matches is for Verify.
ParseResult ParseManifest(std::string_view text, std::string_view manifestURL) {
  ParseResult res;
  Release& r = res.release;
  if (text.empty() || text.back() != '\n') {
    res.err = malformed("it does not end with a line feed");
    return res;
  }
  // Without the final line feed, split yields no empty last line. It returns at least one part, so
  // lines[0] exists even for a text of just a line feed.
  std::vector<std::string_view> lines = split(text.substr(0, text.size() - 1), '\n');
  if (lines[0] != manifestFormat) {
    res.err = malformed("it does not start with \"" + std::string(manifestFormat) + "\"");
    return res;
  }
  // A key's index here is also its index in values, so the reads by number below depend on this
  // order. The lines themselves may come in any order.
  constexpr std::string_view keys[] = {"app", "version", "os", "arch", "size", "sha256", "url",
                                       "signature"};
  std::string_view values[std::size(keys)];
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view line = lines[i];
    size_t sp = line.find(' ');
    std::string_view key = line.substr(0, sp);
    std::string_view value = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    // A missing or empty value fails too. The loop refuses a space as well, so a second word on
    // the line is an error.
    bool printable = !value.empty();
    for (char c : value)
      if (c <= ' ' || c > '~') printable = false;
    size_t k = 0;
    while (k < std::size(keys) && keys[k] != key) k++;
    if (k == std::size(keys)) {
      res.err = malformed("unknown line \"" + std::string(line.substr(0, 40)) + "\"");
      return res;
    }
    // An empty value never gets stored, so a non-empty one means the key was seen before.
    if (!values[k].empty()) {
      res.err = malformed(quoted(key) + " appears twice");
      return res;
    }
    if (!printable) {
      res.err = malformed(quoted(key) + " needs one value of printable characters");
      return res;
    }
    values[k] = value;
  }
  for (size_t k = 0; k < std::size(keys); k++) {
    if (values[k].empty()) {
      res.err = malformed(quoted(keys[k]) + " is missing");
      return res;
    }
  }
  r.app = values[0];
  r.version = values[1];
  r.os = values[2];
  r.arch = values[3];
  if (!ValidVersion(r.version)) {
    res.err = malformed(quoted(r.version) + " is not a semantic version");
    return res;
  }
  std::string_view size = values[4];
  // The length is checked before converting: 12 digits always fit 64 bits. After that 1 to
  // 1073741824 pass, and 0 and 1073741825 do not.
  if (!validNumber(size) || size.size() > 12 || (r.size = parseNumber(size)) == 0 ||
      r.size > maxReleaseSize) {
    res.err = malformed("bad size \"" + std::string(size) + "\"");
    return res;
  }
  if (!parseHex(values[5], r.sha256)) {
    res.err = malformed("sha256 needs 64 lower-case hexadecimal digits");
    return res;
  }
  // Resolved but not yet judged: Check applies CheckURL and the host rule once the signature
  // holds.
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
  // The old key goes before the new text is read, so a refused key leaves none in place. Only a
  // failed load of libcrypto, above, keeps the old one.
  if (key_) C().EVP_PKEY_free(key_);
  key_ = nullptr;
  if (pem.empty() || pem.size() > INT_MAX) return ErrBadPublicKey;
  BIO* bio = C().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* k = bio ? C().PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  C().BIO_free(bio);
  bool ok = k && C().EVP_PKEY_get_base_id(k) == EVP_PKEY_EC;
  if (ok) {
    // An EC key may be on another curve; prime256v1 is OpenSSL's name for P-256.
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

// EVP_DigestVerify hashes message with SHA-256 and checks the signature against it. Just 1 means a
// match; 0 and negative results are refused alike, as is a missing key.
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

}  // namespace dazuzed::cmd::update
