#include "cmd/dazuzed/registry.h"

#include <string>

#include "cmd/dazuzed/curl.h"

namespace dazuzed::cmd {

Error BuildRegistry(const Settings& s, Registry& r) {
  // The languages are registered where the C interface and the bindings register them too.
  if (Error err = languages::Register(r, s.minifiers)) return err;

  ParsedURL url;
  if (Error err = ParseSiteURL(s.siteurl, url)) return Error::New("--url: " + err.String());
  r.m.URL = std::move(url);
  return {};
}

namespace {

// Reads one part of a parsed URL; a part that is absent stays empty.
std::string urlPart(const curl::API& c, CURLU* h, CURLUPart part) {
  char* text = nullptr;
  if (c.url_get(h, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string s = text;
  c.free(text);
  return s;
}

}  // namespace

Error ParseSiteURL(std::string_view value, ParsedURL& url) {
  url = ParsedURL{};
  if (value.empty()) return {};
  Error loadErr;
  const curl::API* c = curl::Load(&loadErr);
  if (!c) return loadErr;
  CURLU* h = c->url();
  if (h == nullptr) return Error::New("cannot allocate a URL handle");
  std::string text(value);
  // Any scheme is accepted: only its name is read, nothing is fetched.
  CURLUcode rc = c->url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    c->url_cleanup(h);
    return Error::New(c->url_strerror(rc));
  }
  url.Scheme = urlPart(*c, h, CURLUPART_SCHEME);
  url.Host = urlPart(*c, h, CURLUPART_HOST);
  url.Port = urlPart(*c, h, CURLUPART_PORT);
  url.Path = urlPart(*c, h, CURLUPART_PATH);
  url.Query = urlPart(*c, h, CURLUPART_QUERY);
  url.Fragment = urlPart(*c, h, CURLUPART_FRAGMENT);
  c->url_cleanup(h);
  return {};
}

}  // namespace dazuzed::cmd
