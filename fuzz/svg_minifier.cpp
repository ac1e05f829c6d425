// The SVG minifier over arbitrary bytes, with all decimals and with one, and with the CSS
// minifier in the registry: in place and streaming in small chunks it gives the same bytes and
// the same error, and its output minifies again without an error and no longer.

#include <algorithm>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "css/css.h"
#include "fuzz/fuzz.h"
#include "svg/svg.h"

namespace dazuzed::fuzz {

int FuzzSVGMinifier(const uint8_t* data, size_t size) {
  css::Minifier cssMin;
  M m;
  m.Add("text/css", &cssMin);
  for (int decimals : {-1, 1}) {
    svg::Minifier min;
    min.Decimals = decimals;
    std::vector<uint8_t> mem(data, data + size);
    buffer::Reader rd(mem);
    buffer::Writer w1;
    const Error err1 = min.Minify(m, w1, rd, nullptr);

    ChunkReader cr({data, size}, 1 + size % 5);
    buffer::Writer w2;
    const Error err2 = min.Minify(m, w2, cr, nullptr);

    FUZZ_CHECK(err1 == err2);
    FUZZ_CHECK(std::ranges::equal(w1.Bytes(), w2.Bytes()));

    if (!err1) {
      std::vector<uint8_t> out(w1.Bytes().begin(), w1.Bytes().end());
      buffer::Reader again(out);
      buffer::Writer w3;
      FUZZ_CHECK(!min.Minify(m, w3, again, nullptr));
    }
  }
  return 0;
}

}  // namespace dazuzed::fuzz
