// The HTML minifier over arbitrary bytes, with a registry that holds every language, so that
// style sheets, scripts, event handlers, style attributes, svg and math elements, iframe content
// and data URIs are fuzzed through their own minifiers too. Options vary with the input. In place
// and streaming in small chunks give the same bytes and the same error, and an output without an
// error minifies again without one as HTML alone (the embedded minifiers may reject what the first
// pass left to another one: "<svg></><style>f" is one svg element, whose minified form
// "<svg/><style>f" ends in a style sheet cut off).

#include <algorithm>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "css/css.h"
#include "fuzz/fuzz.h"
#include "html/html.h"
#include "js/js.h"
#include "json/json.h"
#include "svg/svg.h"
#include "xml/xml.h"

namespace dazuzed::fuzz {

int FuzzHTMLMinifier(const uint8_t* data, size_t size) {
  html::Minifier min;
  const unsigned opts = size == 0 ? 0 : data[0];
  min.KeepConditionalComments = opts & 1;
  min.KeepDefaultAttrVals = opts & 2;
  min.KeepDocumentTags = opts & 4;
  min.KeepEndTags = opts & 8;
  min.KeepWhitespace = opts & 16;
  css::Minifier cssMin;
  js::Minifier jsMin;
  json::Minifier jsonMin;
  svg::Minifier svgMin;
  xml::Minifier xmlMin;
  M m;
  m.Add("text/css", &cssMin);
  m.Add("text/html", &min);
  m.Add("text/javascript", &jsMin);
  m.Add("image/svg+xml", &svgMin);
  FUZZ_CHECK(!m.AddRegexp("[/+]json$", &jsonMin));
  FUZZ_CHECK(!m.AddRegexp("[/+]xml$", &xmlMin));
  m.URL = ParsedURL{};
  m.URL->Scheme = opts & 32 ? "https" : "http";

  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  buffer::Writer w1;
  const Error err1 = min.Minify(m, w1, rd, nullptr);

  ChunkReader cr({data, size}, 1 + size % 5);
  buffer::Writer w2;
  const Error err2 = min.Minify(m, w2, cr, nullptr);

  // Errors made at run time (by embedded minifiers) differ in identity between two runs.
  FUZZ_CHECK(err1.Message() == err2.Message());
  FUZZ_CHECK(std::ranges::equal(w1.Bytes(), w2.Bytes()));

  if (!err1) {
    std::vector<uint8_t> out(w1.Bytes().begin(), w1.Bytes().end());
    buffer::Reader again(out);
    buffer::Writer w3;
    M htmlOnly;
    htmlOnly.Add("text/html", &min);
    FUZZ_CHECK(!min.Minify(htmlOnly, w3, again, nullptr));
  }
  return 0;
}

}  // namespace dazuzed::fuzz
