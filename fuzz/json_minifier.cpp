// The JSON minifier over arbitrary bytes: in place and streaming in small chunks it gives the
// same bytes and the same error (every JSON error is a fixed value), it never writes more than
// it read (separators are only regenerated where the input had one), and a successful output
// minifies to itself, except that a dangling colon at the end has been dropped.

#include <algorithm>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "fuzz/fuzz.h"
#include "json/json.h"
#include "parse/json/parse.h"

namespace dazuzed::fuzz {

int FuzzJSONMinifier(const uint8_t* data, size_t size) {
  const M m;
  const json::Minifier min;
  std::vector<uint8_t> mem(data, data + size);
  buffer::Reader rd(mem);
  buffer::Writer w1;
  const Error err1 = min.Minify(m, w1, rd, nullptr);

  ChunkReader cr({data, size}, 1 + size % 5);
  buffer::Writer w2;
  const Error err2 = min.Minify(m, w2, cr, nullptr);

  FUZZ_CHECK(err1 == err2);
  FUZZ_CHECK(w1.Len() <= size);
  // Compared as strings: an empty writer has no storage, and memcmp must not see a null pointer.
  FUZZ_CHECK(AsString(w1.Bytes()) == AsString(w2.Bytes()));

  if (!err1) {
    std::vector<uint8_t> out(w1.Bytes().begin(), w1.Bytes().end());
    buffer::Reader again(out);
    buffer::Writer w3;
    const Error err3 = min.Minify(m, w3, again, nullptr);
    // An input ending right after a key's colon ends the output after the key, which on its
    // own is cut off before the colon.
    if (err3 == parse::json::ErrEOFAfterKey) return 0;
    FUZZ_CHECK(!err3);
    FUZZ_CHECK(AsString(w3.Bytes()) == AsString(w1.Bytes()));
  }
  return 0;
}

}  // namespace dazuzed::fuzz
