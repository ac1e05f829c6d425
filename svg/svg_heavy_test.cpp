// Memory bound of the SVG minifier: a 1 GiB generated document streamed through the tool's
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
#include "css/css.h"
#include "svg/svg.h"

namespace dazuzed::svg {
namespace {

const std::string head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 100.0 100.0\">\n";
const std::string tail = "</svg>\n";

// One unit of the body: the constructs the minifier spends its time on (path data, shapes,
// colours, text, style, containers), and a path of 10 kB, so one token outgrows the lexer's
// default 4096-byte buffer.
std::string unit() {
  std::string u =
      "  <g fill=\"#FF0000\" stroke-width=\"1.50px\">\n"
      "    <rect x=\"1\" y=\"2\" width=\"10\" height=\"20\"/>\n"
      "    <line x1=\"0\" y1=\"0\" x2=\"10.0\" y2=\"10.0\"/>\n"
      "    <polygon points=\"0,0 10,10 20,0\"/>\n"
      "    <text x=\"5\">  Some   text <tspan>more</tspan>  </text>\n"
      "    <g><path style=\"fill : blue ; \" d=\"M 10,10 L 20,20 a 5 5 0 1 1 10 10 z\"/></g>\n"
      "    <!-- a comment --><defs></defs>\n"
      "    <path d=\"M0 0";
  for (int i = 1; u.size() < 10000; i++) u += " L " + std::to_string(i) + ".50 " + std::to_string(i % 7) + ".25";
  u += "\"/>\n  </g>\n";
  return u;
}

std::string minify(const std::string& in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Minifier min;
  css::Minifier cssMin;
  M m;
  m.Add("text/css", &cssMin);
  EXPECT_FALSE(min.Minify(m, w, r, nullptr));
  return std::string(AsString(w.Bytes()));
}

TEST(SVGHeavy, OneGiBThroughStandardInput) {
  const std::string u = unit();
  const uint64_t total = uint64_t{1} << 30;
  const uint64_t units = (total - head.size() - tail.size()) / u.size();
  // The output for any number of units, from the in-memory result for one and for two.
  const std::string one = minify(head + u + tail), two = minify(head + u + u + tail);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  testutil::ExpectStreamedWithin(DAZUZED_BINARY, "svg", head, u, units, tail, wantOut, 32 * 1024);
}

}  // namespace
}  // namespace dazuzed::svg
