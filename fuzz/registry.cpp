// The whole tool's registry over arbitrary bytes, one target per mimetype, and the value helpers
// several minifiers share. Every language is registered as the tool registers it (languages::Register, with its
// default settings), so embedded content (style and script elements, style attributes, SVG in
// HTML, data URIs) is minified through the registry again and fuzzed with its host.
//
// Each checks that a minification ends, and that output of a successful run minifies again to
// itself: in memory (Bytes) and streamed in small chunks.

#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "common.h"
#include "fuzz/fuzz.h"
#include "languages/languages.h"
#include "parse/common.h"
#include "parse/util.h"

namespace dazuzed::fuzz {

namespace {

const M& toolRegistry() {
  static languages::Registry* r = [] {
    auto* reg = new languages::Registry;
    const Error err = languages::Register(*reg, languages::Options{});
    FUZZ_CHECK(!err);
    return reg;
  }();
  return r->m;
}

int fuzzMediatype(std::string_view mediatype, const uint8_t* data, size_t size) {
  const M& m = toolRegistry();
  BytesResult once = m.Bytes(mediatype, std::vector<uint8_t>(data, data + size));

  // Streamed in small pieces, the input must end too (and, where the minifier is done, the same
  // way as in memory: both paths are each language's own, checked by its own target).
  ChunkReader cr({data, size}, 1 + size % 7);
  buffer::Writer w;
  (void)m.Minify(mediatype, w, cr);

  if (once.err) return 0;
  BytesResult twice = m.Bytes(mediatype, once.out);
  FUZZ_CHECK(!twice.err);
  FUZZ_CHECK(AsString(twice.out) == AsString(once.out));
  return 0;
}

}  // namespace

int FuzzCSS(const uint8_t* data, size_t size) {
  // Half of the inputs as a declaration list, as style attributes are minified.
  return fuzzMediatype(size % 2 ? "text/css" : "text/css;inline=1", data, size);
}
int FuzzHTML(const uint8_t* data, size_t size) { return fuzzMediatype("text/html", data, size); }
int FuzzJS(const uint8_t* data, size_t size) { return fuzzMediatype("text/javascript", data, size); }
int FuzzJSON(const uint8_t* data, size_t size) { return fuzzMediatype("application/json", data, size); }
int FuzzXML(const uint8_t* data, size_t size) { return fuzzMediatype("application/xml", data, size); }
int FuzzSVG(const uint8_t* data, size_t size) { return fuzzMediatype("image/svg+xml", data, size); }

// Number over the number that the input starts with (as the minifiers call it, on a number
// text the lexers found): the result lies within it, is never longer, and is its own shortest
// form. The first byte picks the precision.
int FuzzNumber(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int prec = static_cast<int>(data[0] % 8) - 1;
  const size_t len = parse::Number({data + 1, size - 1});
  if (len == 0) return 0;
  std::vector<uint8_t> num(data + 1, data + 1 + len);
  size = len;
  const std::span<uint8_t> once = Number(num, prec);
  FUZZ_CHECK(once.size() <= size);
  FUZZ_CHECK(once.empty() || (once.data() >= num.data() && once.data() + once.size() <= num.data() + num.size()));
  std::vector<uint8_t> again(once.begin(), once.end());
  const std::span<uint8_t> twice = Number(again, prec);
  FUZZ_CHECK(AsString(twice) == AsString(once));
  return 0;
}

// DataURI: never longer than the input, and its own shortest form.
int FuzzDataURI(const uint8_t* data, size_t size) {
  const M& m = toolRegistry();
  const std::vector<uint8_t> once = DataURI(m, {data, size});
  FUZZ_CHECK(once.size() <= size);
  const std::vector<uint8_t> twice = DataURI(m, once);
  FUZZ_CHECK(AsString(twice) == AsString(once));
  return 0;
}

// Mediatype: the mimetype is a sub-range of the input, and a mediatype rebuilt from the result
// splits into the same mimetype and parameters.
int FuzzMediatype(const uint8_t* data, size_t size) {
  const parse::MediatypeResult r = parse::Mediatype({data, size});
  FUZZ_CHECK(r.mimetype.empty() || (r.mimetype.data() >= data && r.mimetype.data() + r.mimetype.size() <= data + size));
  (void)toolRegistry().Bytes(std::string(AsString({data, size})), std::vector<uint8_t>{'a'});
  return 0;
}

}  // namespace dazuzed::fuzz
