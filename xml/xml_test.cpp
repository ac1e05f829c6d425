#include "xml/xml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "cmd/dazuzed/registry.h"
#include "parse/util.h"
#include "parse/xml/lexer.h"
#include "testutil/testutil.h"

namespace dazuzed::xml {
namespace {

using namespace std::string_literals;

struct Registry {
  Minifier plain, keep;
  M m, mKeep;
  Registry() {
    keep.KeepWhitespace = true;
    EXPECT_FALSE(m.AddRegexp("[/+]xml$", &plain));
    EXPECT_FALSE(mKeep.AddRegexp("[/+]xml$", &keep));
  }
};

// Each case runs through the registry, in memory and one byte per read (minifyString checks
// that both agree), without and with KeepWhitespace; each output minifies to itself.
TEST(XMLMinify, Cases) {
  const struct {
    std::string in, want, wantKeep;
  } cases[] = {
      {"<a>\n  <b></b>\n</a>", "<a><b/></a>", "<a>\n<b/>\n</a>"},
      {"<a  x = 'y' >text</a>", "<a x=\"y\">text</a>", "<a x=\"y\">text</a>"},
      {"<a x='a\"b'/>", "<a x='a\"b'/>", "<a x='a\"b'/>"},
      {"<a x=\"&quot;&apos;\"\n   y=\"&#39;\"/>", "<a x=\"&#34;'\" y=\"'\"/>",
       "<a x=\"&#34;'\" y=\"'\"/>"},
      {"<?xml version='1.0' encoding=\"UTF-8\" ?>\n<a/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      {"<!-- c --><a/>", "<a/>", "<a/>"},
      {"<a></a>", "<a/>", "<a/>"},
      {"<a> </a>", "<a/>", "<a/>"},
      // nothing inside but what goes: white space, comments, sections of white space
      {"<a> <!-- c --> </a><b><![CDATA[]]></b><c><![CDATA[ ]]>\n</c>", "<a/><b/><c/>",
       "<a/><b/><c/>"},
      {"<a> x </a>", "<a>x</a>", "<a> x </a>"},
      {"<a>x <b>y</b></a>", "<a>x<b>y</b></a>", "<a>x <b>y</b></a>"},
      {"<a>x<b> y</b></a>", "<a>x<b> y</b></a>", "<a>x<b> y</b></a>"},
      {"<r>t<a>  x\t\n y  <!-- c -->  </a></r>", "<r>t<a> x\ny</a></r>",
       "<r>t<a> x\ny </a></r>"},
      {"<a>x <!--c--> y</a>", "<a>x y</a>", "<a>x y</a>"},
      {"<a>x<!--c--> y</a>", "<a>x y</a>", "<a>x y</a>"},
      {"<a><![CDATA[x<y]]></a>", "<a>x&lt;y</a>", "<a>x&lt;y</a>"},
      {"<a><![CDATA[<<<<<]]></a>", "<a><![CDATA[<<<<<]]></a>", "<a><![CDATA[<<<<<]]></a>"},
      {"<a>x <![CDATA[ y]]></a>", "<a>x y</a>", "<a>x y</a>"},
      // An empty section writes nothing and leaves omitSpace set: the space after it goes.
      {"<a><![CDATA[]]> x</a>", "<a>x</a>", "<a>x</a>"},
      // A section that ends in a word keeps the space after it.
      {"<a><![CDATA[<<<<<x]]> y</a>", "<a><![CDATA[<<<<<x]]> y</a>",
       "<a><![CDATA[<<<<<x]]> y</a>"},
      {"<a><![CDATA[<<<<< ]]> y</a>", "<a><![CDATA[<<<<< ]]>y</a>", "<a><![CDATA[<<<<< ]]>y</a>"},
      {"</a   >", "</a>", "</a>"},
      {"<a>x</a \n>", "<a>x</a>", "<a>x</a>"},
      {"<!DOCTYPE a [\n  <!ENTITY e \"x\">\n]>\n<a>&e;</a>\n",
       "<!DOCTYPE a [\n  <!ENTITY e \"x\">\n]><a>&e;</a>", "<!DOCTYPE a [\n  <!ENTITY e \"x\">\n]><a>&e;</a>"},
      {"<?pi  some   data ?><a/>", "<?pi some data?><a/>", "<?pi some data?><a/>"},
      {"  \n<a/>  \n", "<a/>", "<a/>"},
      {"text  ", "text", "text"},
      {"<a>\r\n\r\n</a>", "<a/>", "<a/>"},
      {"<a b c='d'>x</a>", "<a b c=\"d\">x</a>", "<a b c=\"d\">x</a>"},
      {"<a b=xyz c=>x</a>", "<a b=xyz c=>x</a>", "<a b=xyz c=>x</a>"},
      {"<a b=\"1\"c='2'/>", "<a b=\"1\" c=\"2\"/>", "<a b=\"1\" c=\"2\"/>"},
      {"<a b=\"x\ny\"/>", "<a b=\"x y\"/>", "<a b=\"x y\"/>"},
      // Malformed input is passed through token by token: a "/" or "?" that ends a name or an
      // unquoted value keeps the space before ">", which would otherwise close the tag as "/>"
      // or "?>".
      {"a < b", "a< b", "a < b"},
      {"<e /\t>x</e>", "<e / >x</e>", "<e / >x</e>"},
      {"<e a/ b? >x</e>", "<e a/ b? >x</e>", "<e a/ b? >x</e>"},
      {"<e a=b/ >x</e><f a=b? >y</f>", "<e a=b/ >x</e><f a=b? >y</f>",
       "<e a=b/ >x</e><f a=b? >y</f>"},
      {"<e/ >x</e><?p a/ >", "<e/ >x</e><?p a/ >", "<e/ >x</e><?p a/ >"},
      {"<e /\t></e>", "<e //>", "<e //>"},
      // A start tag without a name: "</>" would be an end tag.
      {"<g><></a>", "<g><></a>", "<g><></a>"},
      {"<g>< /></g>", "<g>< /></g>", "<g>< /></g>"},
      {"< ?><?><? ?><?/>", "< ?><?><?\?><?/>", "< ?><?><?\?><?/>"},
      {"<a>x</b>", "<a>x</b>", "<a>x</b>"},
      {"", "", ""},
  };
  Registry reg;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    testutil::MinifyResult got = testutil::minifyString(reg.m, "application/xml", c.in);
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.out, c.want);
    testutil::MinifyResult keep = testutil::minifyString(reg.mKeep, "image/x+xml", c.in);
    EXPECT_FALSE(keep.err) << keep.err.Message();
    EXPECT_EQ(keep.out, c.wantKeep);
    EXPECT_EQ(testutil::minifyString(reg.m, "application/xml", got.out).out, got.out);
    EXPECT_EQ(testutil::minifyString(reg.mKeep, "image/x+xml", keep.out).out, keep.out);
  }
}

// An element that holds many comments and white space between them is empty all the same.
TEST(XMLMinify, ManyCommentsInsideAnEmptyElement) {
  std::string in = "<a>";
  for (int i = 0; i < 300; i++) in += "<!-- c -->\n  ";
  in += "</a>";
  Registry reg;
  EXPECT_EQ(testutil::minifyString(reg.m, "text/xml", in).out, "<a/>");
  EXPECT_EQ(testutil::minifyString(reg.mKeep, "text/xml", in).out, "<a/>");
}

// Text between two words collapses exactly as the general pass of ReplaceMultipleWhitespace
// does, whatever the mix and position of white space (the scan for the part that needs no
// rewriting works 16 bytes at a time, so lengths around and past 16 matter).
TEST(XMLMinify, TextWhitespaceCollapses) {
  static const char alphabet[] = {' ', ' ', ' ', '\t', '\n', '\r', '\f', '\v', 'x', 'y', 'z', '&'};
  std::mt19937 rng(7);
  Minifier min;
  for (int n = 0; n < 3000; n++) {
    std::string mid;
    const size_t len = rng() % 50;
    for (size_t i = 0; i < len; i++) mid.push_back(alphabet[rng() % std::size(alphabet)]);
    std::string text = "w" + mid + "w";
    std::string want = text;
    std::span<uint8_t> b(reinterpret_cast<uint8_t*>(want.data()), want.size());
    want.resize(parse::detail::replaceWhitespaceRuns(b).size());
    testutil::MinifyResult got = testutil::minifyWith(min, "<a>" + text + "</a>");
    ASSERT_EQ(got.out, "<a>" + want + "</a>") << testing::PrintToString(text);
  }
}

// Generated documents larger than the lexer's buffer, so that its storage is recycled while the
// token queue holds tokens: streaming one byte per read must give what in-memory minifying
// gives (minifyString checks), for every mix of constructs.
TEST(XMLMinify, StreamingAgreesOnGeneratedDocuments) {
  // With runs of white space and comments longer than the buffer, which the minifier has the
  // lexer drop as they stream past.
  const std::string pieces[] = {
      "<a>", "</a>", "<b x='1' y = \"2\">", "</b >", "<c/>", "<?pi a='b'?>", "<!-- c -->",
      "<![CDATA[x<y]]>", "<![CDATA[<<<<<]]>", "<![CDATA[]]>", " ", "\n  ", "\t", "text",
      "&amp;", "<d z='&quot;\"'>", "<e\n  f='g'\n/>", "<!DOCTYPE r [<!ENTITY e \">\">]>", "w  w",
      std::string(5000, ' '), std::string(3000, ' ') + "\r" + std::string(3000, '\t'),
      "<!--" + std::string(9000, '-') + "-->", "<!--" + std::string(5000, 'x') + "- -->",
      "<f" + std::string(6000, ' ') + "g='1'" + std::string(5000, '\n') + "/>",
      // white space dropped as it streams past still keeps "/" and ">" apart
      "<h i/" + std::string(6000, ' ') + ">", "<" + std::string(6000, ' ') + "/>"};
  std::mt19937 rng(11);
  Registry reg;
  for (int n = 0; n < 60; n++) {
    std::string in;
    while (in.size() < 40000) in += pieces[rng() % std::size(pieces)];
    testutil::MinifyResult got = testutil::minifyString(reg.m, "text/xml", in);
    ASSERT_FALSE(got.err) << got.err.Message();
    testutil::MinifyResult keep = testutil::minifyString(reg.mKeep, "text/xml", in);
    ASSERT_FALSE(keep.err) << keep.err.Message();
    // and the output minifies to itself
    ASSERT_EQ(testutil::minifyString(reg.m, "text/xml", got.out).out, got.out);
    ASSERT_EQ(testutil::minifyString(reg.mKeep, "text/xml", keep.out).out, keep.out);
  }
}

// Input that ends inside a construct is minified up to there and counts as success, in output
// that minifies to itself; nothing reads past the input (the sanitizer build checks).
TEST(XMLMinify, UnterminatedAtEnd) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"<a>x<!-- y", "<a>x"},
      {"<a>x <![CDATA[y", "<a>x y"},
      {"<![CDATA[<<<<<", "<![CDATA[<<<<<"},
      {"<!DOCTYPE a [ \">", "<!DOCTYPE a [ \">"},
      {"<a b='x", "<a b='x"},
      {"<a b='x'", "<a b=\"x\""},
      {"<a b=", "<a b="},
      {"<a b  ", "<a b"},
      {"<a ", "<a"},
      {"<", "<"},
      {"<a></a ", "<a/>"},
      {"<a>x</a ", "<a>x</a "},
      {"<a>x</", "<a>x</"},
  };
  Registry reg;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    testutil::MinifyResult got = testutil::minifyString(reg.m, "text/xml", c.in);
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.out, c.want);
    EXPECT_EQ(testutil::minifyString(reg.m, "text/xml", got.out).out, got.out);
  }
}

TEST(XMLMinify, NulEndsAfterEverythingBefore) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"<a>x \0y</a>"s, "<a>x"},
      {"<a  b='c'\0/>"s, "<a b=\"c\""},
      {"<a>x</a>\0"s, "<a>x</a>"},
      {"\0<a/>"s, ""},
  };
  Registry reg;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    testutil::MinifyResult got = testutil::minifyString(reg.m, "text/xml", c.in);
    EXPECT_EQ(got.err, parse::xml::ErrBadNull) << got.err.Message();
    EXPECT_EQ(got.out, c.want);
  }
}

// An error's position counts the lines of texts whose white space collapsed before it, in
// memory and streamed (the lexer counts what its buffer holds once the minifier had the bytes).
TEST(XMLMinify, ErrorLineAfterCollapsedTexts) {
  std::string in = "<a>";
  for (int i = 0; i < 100; i++) in += "x  \n  y\n  \n  <b/>";
  in += "<c d=\"\0\"/></a>"s;
  Registry reg;
  const testutil::MinifyResult got = testutil::minifyString(reg.m, "text/xml", in);
  EXPECT_EQ(got.err.Where().line, 301) << got.err.String();
  testutil::OneByteReader r(in);
  buffer::Writer w;
  const Error err = reg.m.Minify("text/xml", w, r);
  EXPECT_EQ(err.Where().line, 301) << err.String();
}

constexpr ErrorInfo infoFull{"disk full"};
constinit const Error errFull{&infoFull};

// A writer that fails on its n-th write.
class FailingWriter : public ByteWriter {
 public:
  explicit FailingWriter(int n) : n_(n) {}
  WriteResult Write(std::span<const uint8_t> p) override {
    if (--n_ == 0) return {0, errFull};
    out.append(AsString(p));
    return {p.size(), {}};
  }
  std::string out;

 private:
  int n_;
};

TEST(XMLMinify, WriteErrorEndsAtOnce) {
  // Long enough for the output to reach the writer in several pieces.
  std::string in = "<?xml version='1.0'?><r>";
  std::string want = "<?xml version=\"1.0\"?><r>";
  for (int i = 0; i < 3000; i++) {
    in += "<a x='" + std::to_string(i) + "'>\n <b>text</b><![CDATA[<<<<<]]></a>";
    want += "<a x=\"" + std::to_string(i) + "\"><b>text</b><![CDATA[<<<<<]]></a>";
  }
  in += "</r>";
  want += "</r>";
  Minifier min;
  M m;
  auto run = [&](int n, std::string& out) {
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader r(buf);
    FailingWriter w(n);
    Error err = min.Minify(m, w, r, nullptr);
    out = w.out;
    return err;
  };
  std::string full;
  ASSERT_FALSE(run(-1, full));
  EXPECT_EQ(full, want);
  // Whichever write fails, Minify stops there with that error, and what reached the writer
  // before is the start of the output.
  int n = 1;
  for (;; n++) {
    std::string out;
    Error err = run(n, out);
    if (!err) break;
    EXPECT_EQ(err, errFull);
    EXPECT_EQ(full.substr(0, out.size()), out) << n;
    EXPECT_LT(out.size(), full.size());
    ASSERT_LT(n, 1000);
  }
  EXPECT_GT(n, 2);
}

TEST(XMLMinify, ReadErrorIsReturned) {
  static constexpr ErrorInfo info{"disk on fire"};
  static constinit const Error errFire{&info};
  struct FailingReader : ByteReader {
    bool done = false;
    ReadResult Read(std::span<uint8_t> p) override {
      if (done) return {0, errFire};
      done = true;
      const std::string_view s = "<a> x ";
      std::copy(s.begin(), s.end(), p.begin());
      return {s.size(), {}};
    }
  } r;
  Minifier min;
  M m;
  buffer::Writer w;
  EXPECT_EQ(min.Minify(m, w, r, nullptr), errFire);
  EXPECT_EQ(AsString(w.Bytes()), "<a>x");
}

// The tool's registry sends every "...xml" mimetype here, with the --xml-keep-whitespace setting.
TEST(XMLMinify, ToolRegistry) {
  const std::string in = "<a>\n  <b></b>\n</a>";
  for (bool keep : {false, true}) {
    cmd::Settings s;
    s.minifiers.xmlKeepWhitespace = keep;
    cmd::Registry r;
    ASSERT_FALSE(cmd::BuildRegistry(s, r));
    for (std::string_view mediatype : {"text/xml", "application/atom+xml; charset=utf-8"}) {
      testutil::MinifyResult got = testutil::minifyString(r.m, mediatype, in);
      EXPECT_FALSE(got.err) << mediatype;
      EXPECT_EQ(got.out, keep ? "<a>\n<b/>\n</a>" : "<a><b/></a>") << mediatype;
    }
  }
}

}  // namespace
}  // namespace dazuzed::xml
