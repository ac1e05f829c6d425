/*
 * Turns named text settings into an Options record, builds a registry of configured minifiers from
 * such a record, splits absolute URLs and maps file extensions to mimetypes. SetOption looks a
 * name up in a constant table whose member pointers say which field to write and which parser
 * reads the value. Register copies those fields into new minifiers, gives the registry their
 * ownership and adds them under their mimetypes. A url is parsed twice: SetOption checks it and
 * keeps the text, and Register parses that text again for the registry.
 */
#include "languages/languages.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "css/css.h"
#include "html/html.h"
#include "js/js.h"
#include "json/json.h"
#include "svg/svg.h"
#include "xml/xml.h"

namespace dazuzed::languages {

namespace {

// Exactly one of the three member pointers is set in each row, and it decides how the value is
// parsed. A row with none would reach the boolean branch of SetOption and go through a null member
// pointer.
struct option {
  std::string_view name;
  int Options::*intField;
  bool Options::*boolField;
  std::string Options::*urlField = nullptr;
};

constexpr option options[] = {
    {"css-decimals", &Options::cssDecimals, nullptr},
    {"html-keep-conditional-comments", nullptr, &Options::htmlKeepConditionalComments},
    {"html-keep-default-attrvals", nullptr, &Options::htmlKeepDefaultAttrVals},
    {"html-keep-document-tags", nullptr, &Options::htmlKeepDocumentTags},
    {"html-keep-end-tags", nullptr, &Options::htmlKeepEndTags},
    {"html-keep-whitespace", nullptr, &Options::htmlKeepWhitespace},
    {"svg-decimals", &Options::svgDecimals, nullptr},
    {"url", nullptr, nullptr, &Options::url},
    {"xml-keep-whitespace", nullptr, &Options::xmlKeepWhitespace},
};

constexpr std::string_view optionNames[] = {
    options[0].name, options[1].name, options[2].name, options[3].name, options[4].name,
    options[5].name, options[6].name, options[7].name, options[8].name,
};
// Fails the build when a row is added to options without its name above. Only the counts are
// compared, so the indexes must still be distinct.
static_assert(std::size(optionNames) == std::size(options));

bool parseBool(std::string_view v, bool& b) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return b = true, true;
  // The comma expression stores false in b but returns true, since the word was understood. The
  // return value tells only whether v was a boolean.
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return b = false, true;
  return false;
}

bool parseInt(std::string_view v, int& n) {
  // from_chars takes no "+"; after one, only digits may follow.
  if (!v.empty() && v[0] == '+') {
    v.remove_prefix(1);
    // Without this test "+-2" would lose its plus and be read as -2.
    if (v.empty() || v[0] < '0' || v[0] > '9') return false;
  }
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Both conditions are needed: ec reports missing digits and values outside int, such as
  // 99999999999, while "2x" is no error to from_chars, which just stops after the 2.
  return ec == std::errc() && end == v.data() + v.size();
}

struct filetype {
  std::string_view ext;
  std::string_view mimetype;
};

// The file types, sorted by file type: the tool's (its --list prints them) and the bindings'.
constexpr filetype filetypes[] = {
    {"atom", "application/atom+xml"},
    {"cjs", "text/javascript"},
    {"css", "text/css"},
    {"geojson", "application/geo+json"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"map", "application/json"},  // source maps
    {"mjs", "text/javascript"},
    {"rss", "application/rss+xml"},
    {"svg", "image/svg+xml"},
    {"webmanifest", "application/manifest+json"},
    {"xhtml", "application/xhtml+xml"},
    {"xml", "text/xml"},
    {"xsd", "application/xml"},
    {"xsl", "application/xslt+xml"},
};

}  // namespace

Error SetOption(Options& o, std::string_view name, std::string_view value) {
  for (const option& opt : options) {
    if (opt.name != name) continue;
    if (opt.urlField) {
      // The parts are thrown away, as Options keeps the text. An empty value passes, because
      // ParseURL accepts it, and so clears the url.
      ParsedURL parsed;
      if (Error err = ParseURL(value, parsed))
        return Error::New("option " + std::string(name) + ": " + std::string(err.Message()));
      o.*opt.urlField = std::string(value);
    } else if (opt.intField) {
      if (!parseInt(value, o.*opt.intField))
        return Error::New("option " + std::string(name) + " needs an integer, not \"" +
                          std::string(value) + "\"");
    } else if (!parseBool(value, o.*opt.boolField)) {
      return Error::New("option " + std::string(name) + " needs a boolean, not \"" +
                        std::string(value) + "\"");
    }
    return {};
  }
  return Error::New("unknown option " + std::string(name));
}

std::span<const std::string_view> OptionNames() { return optionNames; }

Error Register(Registry& r, const Options& o) {
  // Exact mimetypes first, then the patterns, in the order they are tried. Each language adds its
  // line here when its minifier exists:
  //   text/css (css::Minifier, Decimals = o.cssDecimals)
  //   text/html (html::Minifier, the five html Keep settings)
  //   text/javascript (js::Minifier)
  //   image/svg+xml (svg::Minifier, Decimals = o.svgDecimals)
  //   pattern [/+]json$ (json::Minifier)
  //   pattern [/+]xml$ (xml::Minifier, KeepWhitespace = o.xmlKeepWhitespace)
  auto css = std::make_unique<css::Minifier>();
  css->Decimals = o.cssDecimals;
  // Own moves the unique_ptr into the registry and returns the raw pointer. That pointer stays
  // good when the vector grows, because the minifier itself does not move.
  r.m.Add("text/css", r.Own(std::move(css)));
  auto htmlMin = std::make_unique<html::Minifier>();
  htmlMin->KeepConditionalComments = o.htmlKeepConditionalComments;
  htmlMin->KeepDefaultAttrVals = o.htmlKeepDefaultAttrVals;
  htmlMin->KeepDocumentTags = o.htmlKeepDocumentTags;
  htmlMin->KeepEndTags = o.htmlKeepEndTags;
  htmlMin->KeepWhitespace = o.htmlKeepWhitespace;
  r.m.Add("text/html", r.Own(std::move(htmlMin)));
  // One object serves all the mimetypes below, so it is owned once. The variable hides the
  // namespace, but a name before :: is looked up only among namespaces and types, so js::Minifier
  // still means the class.
  js::Minifier* js = r.Own(std::make_unique<js::Minifier>());
  // JavaScript's registered mimetype and the older names servers and tools still send.
  for (const char* mt : {"text/javascript", "application/javascript", "application/x-javascript",
                         "text/x-javascript", "text/ecmascript", "application/ecmascript"})
    r.m.Add(mt, js);
  auto svgMin = std::make_unique<svg::Minifier>();
  svgMin->Decimals = o.svgDecimals;
  // This mimetype also matches the xml pattern below; the exact entry is what gives SVG its own
  // minifier.
  r.m.Add("image/svg+xml", r.Own(std::move(svgMin)));
  if (Error err = r.m.AddRegexp("[/+]json$", r.Own(std::make_unique<json::Minifier>()))) return err;
  auto xmlMin = std::make_unique<xml::Minifier>();
  xmlMin->KeepWhitespace = o.xmlKeepWhitespace;
  if (Error err = r.m.AddRegexp("[/+]xml$", r.Own(std::move(xmlMin)))) return err;
  // The empty text parses without error, so without this test the registry would get a URL that is
  // present but empty.
  if (!o.url.empty()) {
    ParsedURL url;
    if (Error err = ParseURL(o.url, url)) return Error::New("option url: " + std::string(err.Message()));
    r.m.URL = std::move(url);
  }
  return {};
}

namespace {

// Setting bit 0x20 maps A-Z onto a-z: 'S' is 0x53 and becomes 0x73, 's'. The neighbours stay
// outside the range, as '@' becomes 0x60 and '[' becomes 0x7b.
bool isAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
  return t;
}

}  // namespace

// Takes the scheme off the front, then the fragment and the query off the back, which leaves
// authority and path. The parts gather in u and reach url only at the end, so an error leaves url
// empty, not half filled. Since url is cleared first, text must not point into its strings.
Error ParseURL(std::string_view text, ParsedURL& url) {
  url = ParsedURL{};
  if (text.empty()) return {};
  const auto bad = [&](std::string_view why) {
    return Error::New("bad URL \"" + std::string(text) + "\": " + std::string(why));
  };
  for (char c : text)
    if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7f) return bad("holds a byte no URL holds");

  size_t colon = 0;
  while (colon < text.size() && (isAlpha(text[colon]) ||
                                 (colon > 0 && (isDigit(text[colon]) || text[colon] == '+' ||
                                                text[colon] == '-' || text[colon] == '.'))))
    colon++;
  if (colon == 0 || colon == text.size() || text[colon] != ':') return bad("no scheme");
  ParsedURL u;
  u.Scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because a "?" after "#" belongs to it. In "urn:x-y+z.1:a?b#c#d" the
  // first "#" splits off "c#d", then "?" splits off "b".
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    u.Query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The npos case needs its own branch, since substr throws when its start lies past the end.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);  // user information is not kept
    std::string_view port;
    // Handled apart because the colons inside the brackets would be taken for the port separator
    // below. The host keeps its brackets, as in "[::1]".
    if (authority.starts_with('[')) {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return bad("unclosed IPv6 address");
      for (char c : authority.substr(1, close - 1))
        if (!isDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'f') && c != ':' && c != '.')
          return bad("bad IPv6 address");
      u.Host = lower(authority.substr(0, close + 1));
      std::string_view after = authority.substr(close + 1);
      if (!after.empty() && after[0] != ':') return bad("bytes after the IPv6 address");
      if (!after.empty()) port = after.substr(1);
    } else {
      const size_t c = authority.rfind(':');
      u.Host = lower(authority.substr(0, c));
      if (c != std::string_view::npos) port = authority.substr(c + 1);
    }
    // At most five digits keep n at or below 99999, so it cannot overflow; 65536 passes here and
    // is refused after the loop. An empty port is accepted.
    if (port.size() > 5) return bad("bad port");
    unsigned n = 0;
    for (char c : port) {
      if (!isDigit(c)) return bad("bad port");
      n = n * 10 + unsigned(c - '0');
    }
    if (n > 65535) return bad("bad port");
    u.Port = std::string(port);
    // Done only after an authority, so a text such as "urn:" keeps its empty path.
    if (rest.empty()) rest = "/";
  }
  u.Path = std::string(rest);
  url = std::move(u);
  return {};
}

// The pairs are copied from filetypes once, on the first call, which the language makes
// thread-safe for a static local. The span stays valid until the program ends.
std::span<const std::pair<std::string_view, std::string_view>> Filetypes() {
  static const auto table = [] {
    std::array<std::pair<std::string_view, std::string_view>, std::size(filetypes)> t;
    for (size_t i = 0; i < t.size(); i++) t[i] = {filetypes[i].ext, filetypes[i].mimetype};
    return t;
  }();
  return table;
}

std::string_view MimetypeOf(std::string_view filetype) {
  for (const auto& f : filetypes)
    if (f.ext == filetype) return f.mimetype;
  return {};
}

// Searching only after the last slash keeps "a.css/b" from having an extension. The last dot
// counts, so "a.min.js" looks up "js", and "a." looks up the empty type and finds none.
std::string_view MimetypeOfPath(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return MimetypeOf(base.substr(dot + 1));
}

}  // namespace dazuzed::languages
