#include "parse/xml/util.h"

#include <gtest/gtest.h>

#include <string>

#include "io.h"

namespace dazuzed::parse::xml {
namespace {

std::string escapeAttr(std::vector<uint8_t>& buf, std::string_view in) {
  return std::string(AsString(EscapeAttrVal(buf, AsBytes(in))));
}

TEST(XMLEscape, AttrVal) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b", "'a\"b'"},
      {"a'b", "\"a'b\""},
      {"a\"b'c", "\"a&#34;b'c\""},  // a tie goes to double quotes
      {"&quot;'", "\"&#34;'\""},
      {"a&#39;b", "\"a'b\""},
      {"&#x22;&#X22;", "'\"&#X22;'"},   // only the lower-case "x" form is a quote entity
      {"\"\"'", "'\"\"&#39;'"},
      {"&QUOT;&apos;&#0039;", "\"&#34;''\""},
      {"&amp;&lt;&", "\"&amp;&lt;&\""},  // other entities stay
      {"&#34", "\"&#34\""},
  };
  std::vector<uint8_t> buf(4);  // too small for most: it must grow
  for (const auto& c : cases) EXPECT_EQ(escapeAttr(buf, c.in), c.want) << c.in;
}

TEST(XMLEscape, AttrValScratchBuffer) {
  // The worst case, every byte a chosen quote, fits exactly.
  std::vector<uint8_t> buf;
  EXPECT_EQ(escapeAttr(buf, "\"'\"'"), "\"&#34;'&#34;'\"");
  EXPECT_EQ(buf.size(), 4 + 2 * 4 + 2u);
  // A buffer that is large enough is reused, not replaced.
  const uint8_t* data = buf.data();
  EXPECT_EQ(escapeAttr(buf, "x"), "\"x\"");
  EXPECT_EQ(buf.data(), data);
}

TEST(XMLEscape, CDATAVal) {
  const struct {
    std::string_view in, want;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"a<b", "a&lt;b", true},
      {"<<<<", "&lt;&lt;&lt;&lt;", true},  // exactly as long as the section: text wins
      {"&&&", "&amp;&amp;&amp;", true},
      {"&&&&", "&&&&", false},
      {"<<<<<", "<<<<<", false},
      {"a>b]]", "a>b]]", true},
  };
  std::vector<uint8_t> buf;
  for (const auto& c : cases) {
    std::string in(c.in);
    std::span<uint8_t> b(reinterpret_cast<uint8_t*>(in.data()), in.size());
    EscapedCDATA e = EscapeCDATAVal(buf, b);
    EXPECT_EQ(AsString(e.text), c.want) << c.in;
    EXPECT_EQ(e.ok, c.ok) << c.in;
  }
}

}  // namespace
}  // namespace dazuzed::parse::xml
