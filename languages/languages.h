#pragma once
// Every language of this build in one registry, with the minifiers' settings taken from one
// record. The command-line tool, the C interface and the Python and Node.js bindings all build
// their registry here, so a language registered once is reachable from each of them with the
// same options.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dazuzed.h"

namespace dazuzed::languages {

// The language minifiers' settings; the defaults are the minifiers' own. Named as the tool's
// options are, in camel case ("css-decimals" is cssDecimals).
struct Options {
  int cssDecimals = -1;
  int svgDecimals = -1;
  bool htmlKeepConditionalComments = false;
  bool htmlKeepDefaultAttrVals = false;
  bool htmlKeepDocumentTags = false;
  bool htmlKeepEndTags = false;
  bool htmlKeepWhitespace = false;
  bool xmlKeepWhitespace = false;
  // The document's own URL ("url"), which minifiers that shorten URLs read (the HTML minifier
  // drops "http:" from links when the document is served over http). Empty: none.
  std::string url;
};

// Sets one option by the tool's long option name ("css-decimals", "xml-keep-whitespace").
// Integers are optionally signed decimals in int range; booleans 1, t, T, TRUE, true, True or 0,
// f, F, FALSE, false, False; "url" an absolute URL as ParseURL reads it, or empty. An unknown
// name or a bad value is an error naming it.
Error SetOption(Options& o, std::string_view name, std::string_view value);

// The option names SetOption knows, in the order of the tool's listing.
std::span<const std::string_view> OptionNames();

// A registry that owns its minifiers. Not movable: m refers to the objects in minifiers.
struct Registry {
  M m;
  std::vector<std::unique_ptr<Minifier>> minifiers;  // owned here, referenced by m

  template <class T>
  T* Own(std::unique_ptr<T> minifier) {
    T* p = minifier.get();
    minifiers.push_back(std::move(minifier));
    return p;
  }
};

// Adds every language minifier that this build has, in lookup order, with the settings of o.
// A non-empty o.url becomes the registry's URL; otherwise the URL is left alone. The errors are
// a mimetype pattern that does not compile and a url that does not parse.
Error Register(Registry& r, const Options& o);

// Splits an absolute URL into its parts by the generic syntax of RFC 3986 (scheme ":" ["//"
// authority] path ["?" query] ["#" fragment]); the scheme and host are lower-cased, an empty path
// after an authority is "/". Nothing is decoded or fetched. The empty text is the empty URL. A
// text without a scheme, with a byte that no URL holds (controls, space, non-ASCII), an unclosed
// IPv6 literal or a port that is not a number up to 65535 is an error.
Error ParseURL(std::string_view text, ParsedURL& url);

// The file types (file-name extensions without their dot) and their mimetypes, as the tool
// knows them, sorted by file type.
std::span<const std::pair<std::string_view, std::string_view>> Filetypes();

// The mimetype of a file type, compared exactly ("css", "js", "svg", ...; "CSS" is none); empty
// for a type not in Filetypes.
std::string_view MimetypeOf(std::string_view filetype);

// The mimetype of a path by its extension; empty when it has none or an unknown one.
std::string_view MimetypeOfPath(std::string_view path);

}  // namespace dazuzed::languages
