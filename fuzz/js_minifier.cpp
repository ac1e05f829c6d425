// The JavaScript minifier over arbitrary bytes: it succeeds (the lexer has no errors of its own),
// never writes more than it read (every dropped run becomes at most one separator byte), and
// gives the same bytes in place and streaming in small chunks.

#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "fuzz/fuzz.h"
#include "js/js.h"

namespace dazuzed::fuzz {

int FuzzJSMinifier(const uint8_t* data, size_t size) {
  const M m;
  const js::Minifier min;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  buffer::Writer w1;
  FUZZ_CHECK(!min.Minify(m, w1, rd, nullptr));

  ChunkReader cr({data, size}, 1 + size % 5);
  buffer::Writer w2;
  FUZZ_CHECK(!min.Minify(m, w2, cr, nullptr));

  FUZZ_CHECK(w1.Len() <= size);
  FUZZ_CHECK(w1.Len() == w2.Len());
  FUZZ_CHECK(w1.Len() == 0 || std::memcmp(w1.Bytes().data(), w2.Bytes().data(), w1.Len()) == 0);
  return 0;
}

}  // namespace dazuzed::fuzz
