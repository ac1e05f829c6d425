// Memory bound of the HTML minifier: a 1 GiB generated page streamed through the tool's standard
// input keeps the tool's peak resident memory under 32 MiB, and the output is what the page
// minifies to. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "testutil/tool.h"
#include "cmd/dazuzed/registry.h"

namespace dazuzed::html {
namespace {

const std::string head =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Generated</title>\n"
    "<style type=\"text/css\">\n  body { margin : 0px ; color : #ff0000 }\n</style>\n</head>\n<body>\n";
const std::string tail = "</body>\n</html>\n";

// One unit of the body: nested sections, a long text, many attributes with style and event
// handlers, a style and a script element, a list and a table. Its script (20 kB) outgrows the
// lexer's default 4096-byte buffer, so one token spans refills.
std::string unit() {
  std::string u =
      "<section class=\" outer \" id=\"s1\">\n  <div class=\"inner\" data-x='1' style=\"color : red ; margin : 0px\">\n"
      "    <h2 title=\"Heading\">  A   heading  </h2>\n    <p onclick=\"javascript:go( 1 )\" style=\"padding : 1px\">";
  for (int i = 0; i < 40; i++) u += "Some long   running text with <b>bold</b> and <a href=\"HTTP://example.com/x\">links</a>. ";
  u += "</p>\n    <ul>\n";
  for (int i = 0; i < 20; i++)
    u += "      <li class=\"item\" style=\"font-weight : bold\" onmouseover=\"hover( this )\">item " + std::to_string(i) + "</li>\n";
  u += "    </ul>\n    <table><tr><td colspan=\"1\">1</td><td>2</td></tr></table>\n"
       "    <style>\n      .a { color : blue ; }\n    </style>\n    <script>\n";
  while (u.size() < 30000) u += "      if (a < b && c) { d( 1 , 2 ) ; }\n";
  u += "    </script>\n  </div>\n</section>\n";
  return u;
}

std::string minify(const cmd::Registry& r, const std::string& in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader rd(buf);
  buffer::Writer w;
  EXPECT_FALSE(r.m.Minify("text/html", w, rd));
  return std::string(AsString(w.Bytes()));
}

TEST(HTMLHeavy, OneGiBThroughStandardInput) {
  cmd::Settings s;
  cmd::Registry reg;
  ASSERT_FALSE(cmd::BuildRegistry(s, reg));
  const std::string u = unit();
  const uint64_t total = uint64_t{1} << 30;
  const uint64_t units = (total - head.size() - tail.size()) / u.size();
  // The output for any number of units, from the in-memory result for one and for two.
  const std::string one = minify(reg, head + u + tail), two = minify(reg, head + u + u + tail);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  testutil::ExpectStreamedWithin(DAZUZED_BINARY, "html", head, u, units, tail, wantOut, 32 * 1024);
}

}  // namespace
}  // namespace dazuzed::html
