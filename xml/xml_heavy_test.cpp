// Memory bound of the XML minifier: a 2 GiB generated document streamed through the tool's
// standard input keeps the tool's peak resident memory under 32 MiB, and the output is what the
// document minifies to. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "testutil/tool.h"
#include "xml/xml.h"

namespace dazuzed::xml {
namespace {

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<root>\n";
const std::string tail = "</root>\n";

// One unit of the body: the constructs the minifier spends its time on, and a CDATA section of
// 10 kB that stays a section, so one token outgrows the lexer's default 4096-byte buffer.
std::string unit() {
  std::string u =
      "  <item id=\"42\"  kind = 'thing' >\n"
      "    <name>  Some   text &amp; more  </name>\n"
      "    <empty></empty>  <!-- a comment -->\n"
      "    <data><![CDATA[x < y]]></data>\n"
      "    <code><![CDATA[";
  while (u.size() < 10000) u += "if (a < b && c) { d(); }\n";
  u += "]]></code>\n  </item>\n";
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

TEST(XMLHeavy, TwoGiBThroughStandardInput) {
  const std::string u = unit();
  const uint64_t total = uint64_t{2} << 30;
  const uint64_t units = (total - head.size() - tail.size()) / u.size();
  // The output for any number of units, from the in-memory result for one and for two.
  const std::string one = minify(head + u + tail), two = minify(head + u + u + tail);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  testutil::ExpectStreamedWithin(DAZUZED_BINARY, "xml", head, u, units, tail, wantOut, 32 * 1024);
}

}  // namespace
}  // namespace dazuzed::xml
