// The CSS minifier over arbitrary bytes, as a style sheet or a declaration list: it always ends,
// and minifying in place and streaming in small chunks give the same output and the same error.

#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "css/css.h"
#include "fuzz/fuzz.h"

namespace dazuzed::fuzz {

int FuzzCSSMinify(const uint8_t* data, size_t size) {
  css::Minifier min;
  min.Decimals = size % 3 == 0 ? 2 : -1;
  M m;
  m.Add("text/css", &min);  // data URIs of type text/css come back through the registry
  Params inlineParams{{"inline", "1"}};
  const Params* params = size % 2 == 0 ? &inlineParams : nullptr;

  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  buffer::Writer w1;
  const Error err1 = min.Minify(m, w1, rd, params);

  ChunkReader cr({data, size}, 1 + size % 5);
  buffer::Writer w2;
  const Error err2 = min.Minify(m, w2, cr, params);

  FUZZ_CHECK(err1 == err2);
  FUZZ_CHECK(AsString(w1.Bytes()) == AsString(w2.Bytes()));
  return 0;
}

}  // namespace dazuzed::fuzz
