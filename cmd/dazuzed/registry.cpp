#include "cmd/dazuzed/registry.h"

#include "cmd/dazuzed/curl.h"


#include <string>

#include "css/css.h"
#include "html/html.h"
#include "js/js.h"
#include "json/json.h"
#include "svg/svg.h"
#include "xml/xml.h"

namespace dazuzed::cmd {

Error BuildRegistry(const Settings& s, Registry& r) {
  // Exact mimetypes first, then the patterns, in the order they are tried. Each language adds its
  // line here when its minifier exists:
  //   text/css (css::Minifier, Decimals = s.minifiers.cssDecimals)
  //   text/html (html::Minifier, the five html Keep settings)
  //   text/javascript (js::Minifier)
  //   image/svg+xml (svg::Minifier, Decimals = s.minifiers.svgDecimals)
  //   pattern [/+]json$ (json::Minifier)
  //   pattern [/+]xml$ (xml::Minifier, KeepWhitespace = s.minifiers.xmlKeepWhitespace)
  auto css = std::make_unique<css::Minifier>();
  css->Decimals = s.minifiers.cssDecimals;
  r.m.Add("text/css", r.Own(std::move(css)));
  auto htmlMin = std::make_unique<html::Minifier>();
  htmlMin->KeepConditionalComments = s.minifiers.htmlKeepConditionalComments;
  htmlMin->KeepDefaultAttrVals = s.minifiers.htmlKeepDefaultAttrVals;
  htmlMin->KeepDocumentTags = s.minifiers.htmlKeepDocumentTags;
  htmlMin->KeepEndTags = s.minifiers.htmlKeepEndTags;
  htmlMin->KeepWhitespace = s.minifiers.htmlKeepWhitespace;
  r.m.Add("text/html", r.Own(std::move(htmlMin)));
  js::Minifier* js = r.Own(std::make_unique<js::Minifier>());
  // JavaScript's registered mimetype and the older names servers and tools still send.
  for (const char* mt : {"text/javascript", "application/javascript", "application/x-javascript",
                         "text/x-javascript", "text/ecmascript", "application/ecmascript"})
    r.m.Add(mt, js);
  auto svgMin = std::make_unique<svg::Minifier>();
  svgMin->Decimals = s.minifiers.svgDecimals;
  r.m.Add("image/svg+xml", r.Own(std::move(svgMin)));
  if (Error err = r.m.AddRegexp("[/+]json$", r.Own(std::make_unique<json::Minifier>()))) return err;
  auto xmlMin = std::make_unique<xml::Minifier>();
  xmlMin->KeepWhitespace = s.minifiers.xmlKeepWhitespace;
  if (Error err = r.m.AddRegexp("[/+]xml$", r.Own(std::move(xmlMin)))) return err;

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
