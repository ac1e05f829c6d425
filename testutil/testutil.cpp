/*
 * Runs minifiers over strings and collects output and error, either through a registry with a
 * second, byte-by-byte run as a cross-check, or through one minifier directly.
 */
#include "testutil/testutil.h"

#include "buffer/reader.h"
#include "buffer/writer.h"

namespace dazuzed::testutil {

MinifyResult minifyString(const M& m, std::string_view mediatype, std::string_view in) {
  // A copy, since a minifier may rewrite its input in place.
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Error err = m.Minify(mediatype, w, r);
  MinifyResult mem{std::string(AsString(w.Bytes())), err};

  // Built from in rather than buf, which the first run may have changed.
  OneByteReader r1(in);
  buffer::Writer w1;
  Error err1 = m.Minify(mediatype, w1, r1);
  std::string out1(AsString(w1.Bytes()));
  // Errors made at run time differ in identity between the two runs, so compare their text.
  if (out1 != mem.out || err1.Message() != err.Message())
    return {mem.out, Error::New("streaming and in-memory paths disagree: streaming gave \"" +
                                out1 + "\" (" + err1.String() + ")")};
  // Both runs agreed, so an error here is the minifier's own.
  return mem;
}

MinifyResult minifyWith(const Minifier& min, std::string_view in, const Params* params) {
  // Stays empty, so embedded content finds no minifier registered.
  M m;
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Error err = min.Minify(m, w, r, params);
  return {std::string(AsString(w.Bytes())), err};
}

}  // namespace dazuzed::testutil
