// URL policy: https anywhere, plain http only on loopback hosts; URLs parsed by libcurl.
#include "cmd/dazuzed/curl.h"
#include <string>
#include <string_view>

#include "cmd/dazuzed/update_internal.h"

namespace dazuzed::cmd::update {

using namespace detail;

// Accepts three spellings: localhost in either letter case, the exact bracketed IPv6 form, and a
// full dotted quad starting with 127. A short form such as 127.1 splits into two parts and is
// refused.
bool detail::isLoopbackHost(std::string_view host) {
  if (host.size() == 9) {
    std::string lower(host);
    // Setting bit 0x20 lowercases ASCII letters, and no non-letter byte turns into a letter by it,
    // so only case variants of the name can match.
    for (char& c : lower) c = static_cast<char>(c | 0x20);
    if (lower == "localhost") return true;
  }
  if (host == "[::1]") return true;
  std::vector<std::string_view> octets = split(host, '.');
  if (octets.size() != 4 || octets[0] != "127") return false;
  for (std::string_view o : octets)
    if (o.empty() || o.size() > 3 || !numericIdentifier(o) || parseNumber(o) > 255)
      return false;
  return true;
}

// Parses url, resolved against base when base is not empty.
URLParts detail::parseURL(std::string_view url, std::string_view base) {
  URLParts p;
  const curl::API* c = curl::Load(&p.err);
  if (!c) return p;
  CURLU* u = c->url();
  if (!u) {
    p.err = Error::New("out of memory");
    return p;
  }
  // libcurl needs a terminated string, which a string_view does not promise; the copy also serves
  // the error message.
  std::string text(url);
  CURLUcode rc = CURLUE_OK;
  if (!base.empty()) rc = c->url_set(u, CURLUPART_URL, std::string(base).c_str(), 0);
  if (rc == CURLUE_OK) rc = c->url_set(u, CURLUPART_URL, text.c_str(), 0);
  // These start null because a failed step skips the later ones, yet all three are freed below.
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

Error detail::checkParsed(const URLParts& p) {
  // The parse error comes first because the other fields are filled only on success.
  if (p.err) return p.err;
  if (p.scheme == "https") return {};
  if (p.scheme == "http") {
    if (isLoopbackHost(p.host)) return {};
    return Error::New("refusing plain http for " + p.url + ": only https is allowed off loopback");
  }
  return Error::New("refusing " + p.url + ": only https URLs are allowed");
}

Error CheckURL(std::string_view url) { return checkParsed(parseURL(url, {})); }


}  // namespace dazuzed::cmd::update
