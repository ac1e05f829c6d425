// Memory bound of the JavaScript minifier: 512 MiB of generated code streamed through it keep
// the peak resident memory within a few MiB of where it started, and the output is what the
// code minifies to. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "js/js.h"
#include "testutil/streams.h"

namespace dazuzed::js {
namespace {

// One unit of input: the tokens the minifier spends its time on, and a 100 kB string, so one
// token outgrows the lexer's default 4096-byte buffer.
std::string unit() {
  std::string u =
      "/* block\n comment */\nfunction f(a, b) {\n  // line comment\n"
      "  const re = /[/\\]]+/g, t = `x ${ a + `y${b}` } z`;\n"
      "  if (a < b && re.test(t)) return 'str' + \"ing\" + 0x1F + .5e-3;\n"
      "  x = a\n  ++b\n}\ns = '";
  u += std::string(100000, 'a');
  u += "'\n";
  return u;
}

std::string minify(const std::string& in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Minifier min;
  M m;
  EXPECT_FALSE(min.Minify(m, w, r, nullptr));
  return std::string(AsString(w.Bytes()));
}

TEST(JSHeavy, HalfGiBStreamed) {
  const std::string u = unit();
  const uint64_t units = (uint64_t{512} << 20) / u.size();
  // Each further unit adds the same output: the difference between two units and one.
  const std::string one = minify(u), two = minify(u + u);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  const long before = testutil::PeakRSSKiB();
  testutil::RepeatReader r(u, units * u.size());
  testutil::CountingWriter w;
  Minifier min;
  M m;
  ASSERT_FALSE(min.Minify(m, w, r, nullptr));
  const long grown = testutil::PeakRSSKiB() - before;
  std::printf("%llu bytes in, %llu out, peak memory grew by %ld KiB\n",
              static_cast<unsigned long long>(units * u.size()),
              static_cast<unsigned long long>(w.n), grown);
  EXPECT_EQ(w.n, wantOut);
  EXPECT_EQ(w.first, one.substr(0, w.first.size()));
  EXPECT_LT(grown, 8 << 10);
}

}  // namespace
}  // namespace dazuzed::js
