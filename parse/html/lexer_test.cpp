#include "parse/html/lexer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "testutil/testutil.h"

namespace dazuzed::parse::html {
namespace {

using TT = TokenType;
using namespace std::string_literals;

struct Tok {
  TT tt;
  std::string data, text, val;
  bool hasVal = false;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  os << String(t.tt) << " data=" << testing::PrintToString(t.data) << " text=" << testing::PrintToString(t.text);
  if (t.hasVal) os << " val=" << testing::PrintToString(t.val);
  return os;
}

struct Lexing {
  std::vector<Tok> toks;  // the Error at the end left out
  Error err;
};

Lexing lexAll(ByteReader& r) {
  Lexer l = html::NewLexer(r);
  Lexing res;
  for (;;) {
    const Lexed lx = l.Next();
    if (lx.tt == TT::Error) {
      EXPECT_TRUE(lx.data.empty());
      EXPECT_TRUE(l.Text().empty());
      res.err = l.Err();
      // Once stopped, the lexer stays stopped.
      EXPECT_EQ(l.Next().tt, TT::Error);
      EXPECT_EQ(l.Err(), res.err);
      return res;
    }
    Tok t{lx.tt, std::string(AsString(lx.data)), std::string(AsString(l.Text())), {}, false};
    if (lx.tt == TT::Attribute && l.AttrVal().data() != nullptr) {
      t.val = std::string(AsString(l.AttrVal()));
      t.hasVal = true;
    } else {
      EXPECT_TRUE(l.AttrVal().empty()) << t;
    }
    res.toks.push_back(std::move(t));
  }
}

// Lexes in memory (in place, no refill) and one byte per read (a refill at every byte); both
// must agree.
Lexing lex(std::string_view in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  Lexing mem = lexAll(r);
  testutil::OneByteReader r1(in);
  Lexing streamed = lexAll(r1);
  EXPECT_EQ(mem.toks, streamed.toks) << "in-memory and streaming lexing differ for: " << testing::PrintToString(std::string(in));
  EXPECT_EQ(mem.err, streamed.err);
  return mem;
}

Tok tok(TT tt, std::string data, std::string text = "") { return {tt, data, text, {}, false}; }
Tok text(std::string data) { return tok(TT::Text, data); }
Tok start(std::string name) { return tok(TT::StartTag, "<" + name, name); }
Tok attr(std::string data, std::string name, std::string val) { return {TT::Attribute, data, name, val, true}; }
Tok bare(std::string data, std::string name) { return tok(TT::Attribute, data, name); }
Tok close(std::string data = ">") { return tok(TT::StartTagClose, data, ">"); }
Tok closeVoid(std::string data = "/>") { return tok(TT::StartTagVoid, data, "/>"); }
Tok end(std::string data, std::string text) { return tok(TT::EndTag, data, text); }

struct Case {
  std::string in;
  std::vector<Tok> want;
};


template <size_t N>
void run(const Case (&cases)[N], Error want) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    Lexing got = lex(c.in);
    EXPECT_EQ(got.toks, c.want);
    EXPECT_EQ(got.err, want);
  }
}

TEST(HTMLLexer, Tags) {
  const Case cases[] = {
      // Names are lower-cased, values keep their case.
      {"<DIV Class=X>", {start("div"), attr(" class=X", "class", "X"), close()}},
      {"<A HREF='X' b = \"c d\" >", {start("a"), attr(" href='X'", "href", "'X'"), attr(" b = \"c d\"", "b", "\"c d\""), close(" >")}},
      {"<br/>", {start("br"), closeVoid()}},
      {"<br />", {start("br"), closeVoid(" />")}},
      // A "/" belongs to an unquoted value, and to an attribute's name unless ">" follows; it
      // ends a tag's name, as to a browser, and what follows is attributes, quotes and all.
      {"<a href=x/>", {start("a"), attr(" href=x/", "href", "x/"), close()}},
      {"<a/b c/d=e/>", {start("a"), bare("/b", "/b"), attr(" c/d=e/", "c/d", "e/"), close()}},
      {"<u/v=\">\">", {start("u"), attr("/v=\">\"", "/v", "\">\""), close()}},
      {"<a / b>", {start("a"), bare(" /", "/"), bare(" b", "b"), close()}},
      // A lone name leaves the white space after it to the next token.
      {"<a b c>", {start("a"), bare(" b", "b"), bare(" c", "c"), close()}},
      {"<a b=>", {start("a"), attr(" b=", "b", ""), close()}},
      {"<a b= >", {start("a"), attr(" b= ", "b", ""), close()}},
      {"<a b=\"1\"c='2'>", {start("a"), attr(" b=\"1\"", "b", "\"1\""), attr("c='2'", "c", "'2'"), close()}},
      {"<a b='x\"y>'>", {start("a"), attr(" b='x\"y>'", "b", "'x\"y>'"), close()}},
      // A "=" where a name would begin gives an attribute with an empty name.
      {"<a =x>", {start("a"), attr(" =x", "", "x"), close()}},
      // Form feed separates; vertical tab belongs to names.
      {"<a\fb\vc\r\n=\td>", {start("a"), attr("\fb\vc\r\n=\td", "b\vc", "d"), close()}},
      {"</DIV >", {end("</div >", "div")}},
      {"</div foo >", {end("</div foo >", "div foo")}},
      // an end tag's attributes are read as a start tag's: a ">" in a quoted value ends nothing
      {"</a b=\">\" c='>'>x", {end("</a b=\">\" c='>'>", "a b=\">\" c='>'"), text("x")}},
      {"</a\n\t>x", {end("</a\n\t>", "a"), text("x")}},
      {"</>", {end("</>", "")}},
      {"<a>&amp;</a>", {start("a"), close(), text("&amp;"), end("</a>", "a")}},
      // Long names are lowered whole.
      {"<ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ>", {start("abcdefghijklmnopqrstuvwxyz"), bare(" abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"), close()}},
  };
  run(cases, ErrEOF);
}

TEST(HTMLLexer, TextAndMarkup) {
  const Case cases[] = {
      {"a < b", {text("a < b")}},
      {"a<b", {text("a"), start("b")}},
      {"a <3 b<", {text("a <3 b<")}},
      {"a </", {text("a </")}},
      {"x</3>y", {text("x"), tok(TT::Comment, "</3>", "3"), text("y")}},
      {"</ x>", {tok(TT::Comment, "</ x>", " x")}},
      {"<?xml version?>", {tok(TT::Comment, "<?xml version?>", "xml version?")}},
      {"<!x>", {tok(TT::Comment, "<!x>", "x")}},
      {"<!>", {tok(TT::Comment, "<!>", "")}},
      {"<!-x->", {tok(TT::Comment, "<!-x->", "-x-")}},
      {"<!---->", {tok(TT::Comment, "<!---->", "")}},
      {"<!-- a -- b -->x", {tok(TT::Comment, "<!-- a -- b -->", " a -- b "), text("x")}},
      {"<!-- a --->", {tok(TT::Comment, "<!-- a --->", " a -")}},
      {"<!-- x --!>y", {tok(TT::Comment, "<!-- x --!>", " x "), text("y")}},
      // Complete, empty comments.
      {"<!-->x-->", {tok(TT::Comment, "<!-->", ""), text("x-->")}},
      {"<!--->x-->", {tok(TT::Comment, "<!--->", ""), text("x-->")}},
      {"<!DOCTYPE html>", {tok(TT::Doctype, "<!DOCTYPE html>", " html")}},
      {"<!doctype html PUBLIC \"a>b\">", {tok(TT::Doctype, "<!doctype html PUBLIC \"a>", " html PUBLIC \"a"), text("b\">")}},
      {"<!DocType>", {tok(TT::Doctype, "<!DocType>", "")}},
      {"<!doctypehtml>", {tok(TT::Doctype, "<!doctypehtml>", "html")}},
      {"<![CDATA[x<y]]]>z", {text("<![CDATA[x<y]]]>"), text("z")}},
      {"<![cdata[x]]>", {tok(TT::Comment, "<![cdata[x]]>", "[cdata[x]]")}},
  };
  run(cases, ErrEOF);
}

TEST(HTMLLexer, RawText) {
  const Case cases[] = {
      {"<style>a<b>c</STYLE >d", {start("style"), close(), text("a<b>c"), end("</style >", "style"), text("d")}},
      // The end tag's name must end there.
      {"<style>a</styles>b</style>", {start("style"), close(), text("a</styles>b"), end("</style>", "style")}},
      {"<title>a</title1>b</title x>", {start("title"), close(), text("a</title1>b"), end("</title x>", "title x")}},
      {"<textarea><b></textarea>", {start("textarea"), close(), text("<b>"), end("</textarea>", "textarea")}},
      {"<xmp><p></xmp>", {start("xmp"), close(), text("<p>"), end("</xmp>", "xmp")}},
      {"<iframe><p>x</iframe>", {start("iframe"), close(), text("<p>x"), end("</iframe>", "iframe")}},
      {"<plaintext a>x</plaintext>y", {start("plaintext"), bare(" a", "a"), close(), text("x</plaintext>y")}},
      // An empty raw text gives no token.
      {"<textarea></textarea>", {start("textarea"), close(), end("</textarea>", "textarea")}},
      // A self-closing tag opens raw text all the same.
      {"<style/>a</style>", {start("style"), closeVoid(), text("a"), end("</style>", "style")}},
      {"<script>x='</scr'+'ipt>'</script>", {start("script"), close(), text("x='</scr'+'ipt>'"), end("</script>", "script")}},
      {"<script>a</SCRIPT\n>", {start("script"), close(), text("a"), end("</script\n>", "script")}},
      {"<script>a</script/>", {start("script"), close(), text("a"), end("</script/>", "script/")}},
      // Escaped and double-escaped script text.
      {"<script><!-- <script> </script> --></script>", {start("script"), close(), text("<!-- <script> </script> -->"), end("</script>", "script")}},
      {"<script><!-- </script>x", {start("script"), close(), text("<!-- "), end("</script>", "script"), text("x")}},
      {"<script><!--<script></script>x</script>", {start("script"), close(), text("<!--<script></script>x"), end("</script>", "script")}},
      {"<script><!--<script>--></script>", {start("script"), close(), text("<!--<script>-->"), end("</script>", "script")}},
      {"<script><!--></script>", {start("script"), close(), text("<!-->"), end("</script>", "script")}},
      {"<script><!--<scripts></script>", {start("script"), close(), text("<!--<scripts>"), end("</script>", "script")}},
      {"<script>'<!--'</script>", {start("script"), close(), text("'<!--'"), end("</script>", "script")}},
      // Only script has escaped text.
      {"<style><!--</style>-->", {start("style"), close(), text("<!--"), end("</style>", "style"), text("-->")}},
  };
  run(cases, ErrEOF);
}

TEST(HTMLLexer, EmbeddedElements) {
  const Case cases[] = {
      {"<svg><a title=\"</svg>\"></a></svg>", {tok(TT::Svg, "<svg><a title=\"</svg>\"></a></svg>", "svg")}},
      {"<svg><a title='</svg>'/></svg>x", {tok(TT::Svg, "<svg><a title='</svg>'/></svg>", "svg"), text("x")}},
      // Only the outer name is lower-cased.
      {"<SVG viewBox=\"0 0 1 1\"><Path/></SVG>x", {tok(TT::Svg, "<svg viewBox=\"0 0 1 1\"><Path/></SVG>", "svg"), text("x")}},
      // Nested svg elements nest; a self-closing one opens nothing.
      {"<svg><svg></svg><circle r=\"5\"/></svg>x", {tok(TT::Svg, "<svg><svg></svg><circle r=\"5\"/></svg>", "svg"), text("x")}},
      {"<svg><svg/><g/></svg>x", {tok(TT::Svg, "<svg><svg/><g/></svg>", "svg"), text("x")}},
      {"<svg/>x", {tok(TT::Svg, "<svg/>", "svg"), text("x")}},
      {"<svg a=1 />x", {tok(TT::Svg, "<svg a=1 />", "svg"), text("x")}},
      // Quotes count only inside tags.
      {"<svg><text>12\" ruler</text></svg><p>", {tok(TT::Svg, "<svg><text>12\" ruler</text></svg>", "svg"), start("p"), close()}},
      {"<svg><text>it's</text></svg>x", {tok(TT::Svg, "<svg><text>it's</text></svg>", "svg"), text("x")}},
      // Comments and CDATA sections are passed over whole.
      {"<svg><!-- </svg> --></svg>x", {tok(TT::Svg, "<svg><!-- </svg> --></svg>", "svg"), text("x")}},
      {"<svg><!--></svg>x", {tok(TT::Svg, "<svg><!--></svg>", "svg"), text("x")}},
      {"<svg><![CDATA[</svg>]]></svg>x", {tok(TT::Svg, "<svg><![CDATA[</svg>]]></svg>", "svg"), text("x")}},
      // A processing instruction is a bogus comment, to the first ">".
      {"<svg><?pi </svg> ?></svg>x", {tok(TT::Svg, "<svg><?pi </svg> ?></svg>", "svg"), text("x")}},
      {"<svg><style>a</svg>b</style>", {tok(TT::Svg, "<svg><style>a</svg>", "svg"), text("b"), end("</style>", "style")}},
      {"<svg></svgx></svg >x", {tok(TT::Svg, "<svg></svgx></svg >", "svg"), text("x")}},
      {"<svg></svg a=\">\">x", {tok(TT::Svg, "<svg></svg a=\">\">", "svg"), text("x")}},
      {"<math><mi>x</mi><math></math></math>y", {tok(TT::Math, "<math><mi>x</mi><math></math></math>", "math"), text("y")}},
      {"<math><svg></math>y", {tok(TT::Math, "<math><svg></math>", "math"), text("y")}},
      {"<math/>", {tok(TT::Math, "<math/>", "math")}},
      {"<svgx>", {start("svgx"), close()}},
      // HTML markup that closes foreign content ends the element before it...
      {"<svg><circle/><p>x</svg>", {tok(TT::Svg, "<svg><circle/>", "svg"), start("p"), close(), text("x"), end("</svg>", "svg")}},
      {"<svg><g><SPAN>", {tok(TT::Svg, "<svg><g>", "svg"), start("span"), close()}},
      {"<svg></p></svg>", {tok(TT::Svg, "<svg>", "svg"), end("</p>", "p"), end("</svg>", "svg")}},
      {"<svg><font Face=x>", {tok(TT::Svg, "<svg>", "svg"), start("font"), attr(" face=x", "face", "x"), close()}},
      {"<svg><font horiz-adv-x=1/></svg>", {tok(TT::Svg, "<svg><font horiz-adv-x=1/></svg>", "svg")}},
      {"<math><mi><b>x</b></mi><b>y</b></math>", {tok(TT::Math, "<math><mi><b>x</b></mi>", "math"), start("b"), close(), text("y"), end("</b>", "b"), end("</math>", "math")}},
      // ... but not inside the elements that hold HTML, where raw text is HTML's.
      {"<svg><foreignObject><div><p>x</p></div></foreignObject></svg>y", {tok(TT::Svg, "<svg><foreignObject><div><p>x</p></div></foreignObject></svg>", "svg"), text("y")}},
      {"<svg><Title><B>x</B></Title><desc><p>d</p></desc></svg>y", {tok(TT::Svg, "<svg><Title><B>x</B></Title><desc><p>d</p></desc></svg>", "svg"), text("y")}},
      // As in a browser, end tags there close only HTML elements: with the p open, neither the
      // desc nor the svg ends.
      {"<svg><desc><p>d</desc></svg>y", {tok(TT::Svg, "<svg><desc><p>d</desc></svg>y", "svg")}},
      {"<svg><foreignObject><div><span></div></foreignObject></svg>y", {tok(TT::Svg, "<svg><foreignObject><div><span></div></foreignObject></svg>", "svg"), text("y")}},
      // End tags in foreign content close the nearest element of their name.
      {"<svg><g><a><text></g></svg>y", {tok(TT::Svg, "<svg><g><a><text></g></svg>", "svg"), text("y")}},
      // An end tag that nothing inside is open for closes an element around the svg, if one
      // of that name was left open before it; else it is passed over.
      {"<div><svg><g></div>y", {start("div"), close(), tok(TT::Svg, "<svg><g>", "svg"), end("</div>", "div"), text("y")}},
      {"<li><svg><path/></li>y", {start("li"), close(), tok(TT::Svg, "<svg><path/>", "svg"), end("</li>", "li"), text("y")}},
      {"<div></div><svg><g></div>y", {start("div"), close(), end("</div>", "div"), tok(TT::Svg, "<svg><g></div>y", "svg")}},
      {"<svg><g></x-card>y</svg>", {tok(TT::Svg, "<svg><g></x-card>y</svg>", "svg")}},
      {"<svg><foreignObject><![CDATA[</svg>]]></svg>", {tok(TT::Svg, "<svg><foreignObject><![CDATA[</svg>]]></svg>", "svg")}},
      // In HTML content a CDATA section is a bogus comment, to the first ">".
      {"<svg><foreignObject><p><![CDATA[</svg>]]></p></foreignObject></svg>x", {tok(TT::Svg, "<svg><foreignObject><p><![CDATA[</svg>]]></p></foreignObject></svg>", "svg"), text("x")}},
      {"<svg><foreignObject><p><![CDATA[</svg>]]></svg>", {tok(TT::Svg, "<svg><foreignObject><p><![CDATA[</svg>]]></svg>", "svg")}},
      {"<svg><foreignObject><script>a='</svg>'</script><style></svg></style></foreignObject></svg>y", {tok(TT::Svg, "<svg><foreignObject><script>a='</svg>'</script><style></svg></style></foreignObject></svg>", "svg"), text("y")}},
      {"<svg><script>a='</svg>'</script>", {tok(TT::Svg, "<svg><script>a='</svg>", "svg"), text("'"), end("</script>", "script")}},
  };
  run(cases, ErrEOF);
}

// Whether an svg or math element ended at its own end tag (or "/>"), and whether it broke off
// inside a construct at the end of the input: a minifier needs both to write it so that what
// follows stays out of it.
TEST(HTMLLexer, EmbeddedElementsTellHowTheyEnded) {
  struct {
    std::string_view in;
    bool closed, cut;
  } cases[] = {
      {"<svg></svg>x", true, false},
      {"<svg/>x", true, false},
      {"<math><mi>x</mi></math>", true, false},
      {"<svg><svg></svg><p>", false, false},  // ended by the p, after a nested svg's end tag
      {"<div><svg><g></div>", false, false},
      {"<svg><g>", false, false},
      {"<svg><g a=\"x", false, true},
      {"<svg><!-- x", false, true},
      {"<svg><foreignObject><style>x", false, true},
      {"<svg a=\"", false, true},
      {"<svg><c</svg></svg>", true, false},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{4096}}) {
      testutil::StringReader r(c.in, chunk);
      Lexer l = html::NewLexer(r);
      Lexed lx = l.Next();
      while (lx.tt != TT::Svg && lx.tt != TT::Math && lx.tt != TT::Error) lx = l.Next();
      ASSERT_NE(lx.tt, TT::Error) << c.in;
      EXPECT_EQ(l.AttrVal().data() != nullptr, c.closed) << c.in;
      EXPECT_TRUE(l.AttrVal().empty()) << c.in;
      EXPECT_EQ(l.EmbeddedCutOff(), c.cut) << c.in;
    }
  }
}

// Input that ends inside a construct ends that token at the end, and the lexer then reports the
// end of input; nothing reads past the input (the sanitizer build checks, with exact-size
// buffers).
TEST(HTMLLexer, UnterminatedAtEnd) {
  const Case cases[] = {
      {"<!-- x", {tok(TT::Comment, "<!-- x")}},
      {"<!--", {tok(TT::Comment, "<!--")}},
      {"<!-- x --", {tok(TT::Comment, "<!-- x --")}},
      {"<!-- x --!", {tok(TT::Comment, "<!-- x --!")}},
      {"<!-", {tok(TT::Comment, "<!-", "-")}},
      {"<!", {tok(TT::Comment, "<!")}},
      {"<![CDATA[x]]", {text("<![CDATA[x]]")}},
      {"<![CDA", {tok(TT::Comment, "<![CDA", "[CDA")}},
      {"<!doctype", {tok(TT::Doctype, "<!doctype")}},
      {"<!doctype ", {tok(TT::Doctype, "<!doctype ", " ")}},
      {"<!doctype html", {tok(TT::Doctype, "<!doctype html", " html")}},
      {"<!docty", {tok(TT::Comment, "<!docty", "docty")}},
      {"<?x", {tok(TT::Comment, "<?x", "x")}},
      {"<?", {tok(TT::Comment, "<?")}},
      {"<a b='x", {start("a"), attr(" b='x", "b", "'x")}},
      {"<a b=", {start("a"), attr(" b=", "b", "")}},
      {"<a b =  ", {start("a"), attr(" b =  ", "b", "")}},
      {"<a b", {start("a"), bare(" b", "b")}},
      {"<a ", {start("a")}},  // the white space belongs to no token
      {"<a/", {start("a"), bare("/", "/")}},
      {"<a", {start("a")}},
      {"<", {text("<")}},
      {"</", {text("</")}},
      {"</a ", {end("</a ", "a")}},
      {"</ x", {tok(TT::Comment, "</ x", " x")}},
      {"<script>x", {start("script"), close(), text("x")}},
      {"<script><!--<script>x</script", {start("script"), close(), text("<!--<script>x</script")}},
      {"<script>x</scr", {start("script"), close(), text("x</scr")}},
      {"<script>x</script", {start("script"), close(), text("x"), end("</script", "script")}},
      {"<title>x<", {start("title"), close(), text("x<")}},
      {"<plaintext>", {start("plaintext"), close()}},
      {"<svg", {tok(TT::Svg, "<svg", "svg")}},
      {"<svg a='>", {tok(TT::Svg, "<svg a='>", "svg")}},
      {"<svg><g>", {tok(TT::Svg, "<svg><g>", "svg")}},
      {"<svg><g a=\"", {tok(TT::Svg, "<svg><g a=\"", "svg")}},
      {"<svg><!--", {tok(TT::Svg, "<svg><!--", "svg")}},
      {"<svg></svg", {tok(TT::Svg, "<svg></svg", "svg")}},
      {"<math><![CDATA[", {tok(TT::Math, "<math><![CDATA[", "math")}},
      {"", {}},
  };
  run(cases, ErrEOF);
}

TEST(HTMLLexer, NulStops) {
  const Case cases[] = {
      {"a\0b"s, {text("a")}},
      {"\0"s, {}},
      {"<a \0>"s, {start("a")}},
      {"<a\0>"s, {start("a")}},
      {"<a b\0>"s, {start("a"), bare(" b", "b")}},
      {"<a b='x\0'>"s, {start("a"), attr(" b='x", "b", "'x")}},
      {"<a b=x\0>"s, {start("a"), attr(" b=x", "b", "x")}},
      {"<!-- \0 -->"s, {tok(TT::Comment, "<!-- ")}},
      {"<![CDATA[x\0]]>"s, {text("<![CDATA[x")}},
      {"<!doctype\0>"s, {tok(TT::Doctype, "<!doctype")}},
      {"</a\0>"s, {end("</a", "a")}},
      {"<\0"s, {text("<")}},
      {"</\0"s, {text("</")}},
      {"<script>a\0</script>"s, {start("script"), close(), text("a")}},
      {"<script>\0</script>"s, {start("script"), close()}},
      {"<script><!--\0"s, {start("script"), close(), text("<!--")}},
      {"<svg>\0</svg>"s, {tok(TT::Svg, "<svg>", "svg")}},
      {"<svg a='\0'></svg>"s, {tok(TT::Svg, "<svg a='", "svg")}},
  };
  run(cases, ErrBadNull);
  EXPECT_EQ(ErrBadNull.Message(), "unexpected null character");
}

TEST(HTMLLexer, NulPosition) {
  testutil::StringReader r("<p>\nab\0"s, 2);
  Lexer l = html::NewLexer(r);
  while (l.Next().tt != TT::Error) {
  }
  EXPECT_EQ(l.Err(), ErrBadNull);
  EXPECT_EQ(l.Here().line, 2);
  EXPECT_EQ(l.Here().col, 3);
}

TEST(HTMLLexer, ReadErrorIsReported) {
  static constexpr ErrorInfo info{"disk on fire"};
  static constinit const Error errFire{&info};
  struct FailingReader : ByteReader {
    bool done = false;
    ReadResult Read(std::span<uint8_t> p) override {
      if (done) return {0, errFire};
      done = true;
      const std::string_view s = "<a>text";
      std::copy(s.begin(), s.end(), p.begin());
      return {s.size(), {}};
    }
  } r;
  Lexing got = lexAll(r);
  ASSERT_EQ(got.toks.size(), 3u);
  EXPECT_EQ(got.toks[2], text("text"));
  EXPECT_EQ(got.err, errFire);
}

// The length and first letter that pass a name on to the byte comparison: every keyword, and
// names next to the special ones, must get the answer of the comparison alone.
TEST(HTMLLexer, SpecialTagFilterMissesNoName) {
  std::ifstream words(std::string(DAZUZED_SOURCE_DIR) + "/parse/html/hash.txt");
  ASSERT_TRUE(words) << "parse/html/hash.txt";
  std::vector<std::string> names = {"", "s", "sv", "svgs", "pr", "prex", "x", "scrip", "scripts", "plaintex",
                                    "plaintexts", "textare", "listin", "mat", "maths", "iframes", "a/", "svg/"};
  for (std::string w; std::getline(words, w);)
    if (!w.empty() && w[0] != '#') names.push_back(w);
  int special = 0;
  for (const std::string& n : names) {
    const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(n.data()), n.size());
    const Hash want = n.empty() ? Hash{} : detail::specialTagBytes(b);
    EXPECT_EQ(detail::specialTag(b), want) << n;
    special += want != Hash{};
  }
  EXPECT_EQ(special, 11);  // svg pre xmp math style title script iframe listing textarea plaintext
}

TEST(HTMLLexer, TokenTypeString) {
  EXPECT_EQ(String(TT::Error), "Error");
  EXPECT_EQ(String(TT::Doctype), "Doctype");
  EXPECT_EQ(String(TT::StartTagVoid), "StartTagVoid");
  EXPECT_EQ(String(TT::Svg), "Svg");
  EXPECT_EQ(String(TT::Math), "Math");
  EXPECT_EQ(String(static_cast<TT>(11)), "Invalid(11)");
}

TEST(HTMLLexer, EscapeAttrVal) {
  struct EscapeCase {
    std::string orig, b, want;
  };
  const EscapeCase cases[] = {
      {"x", "x", "x"},
      {"\"x\"", "x", "x"},
      {"a b", "a b", "\"a b\""},
      // The quotes as written serve an unchanged value.
      {"'a b'", "a b", "'a b'"},
      {"'a\"b'", "a\"b", "'a\"b'"},
      // ... but not a changed one of the same length.
      {"'A B'", "a b", "\"a b\""},
      {"\"a\"\"", "a\"", "'a\"'"},
      // More doubles than singles: single quotes, the single quote escaped.
      {"", "\"a\" 'b'\"", "'\"a\" &#39;b&#39;\"'"},
      {"", "a'b", "\"a'b\""},
      {"", "a\"b'", "\"a&#34;b'\""},  // a tie gives the double quote
      // "&" forces quoting only where it begins a reference to a quote.
      {"", "x&amp;y", "x&amp;y"},
      {"\"x&amp;y\"", "x&amp;y", "x&amp;y"},
      {"", "a&quot;b", "'a\"b'"},
      {"", "a&#34; &#x27;&#39;", "\"a&#34; ''\""},
      {"", "a&#0039;&QUOT;&#x22;", "'a&#39;\"\"'"},
      {"\"a&#39;\"", "a&#39;", "\"a'\""},
      {"", "a=b", "\"a=b\""},
      {"", "a`b", "\"a`b\""},
      {"", "a<b>", "\"a<b>\""},
      {"", "a\vb", "\"a\vb\""},
      {"", "a/b", "a/b"},
      // An empty value keeps its quotes.
      {"", "", "\"\""},
      {"''", "", "''"},
  };
  std::vector<uint8_t> buf(4);  // smaller than most results: it grows
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.b);
    const auto orig = std::span(reinterpret_cast<const uint8_t*>(c.orig.data()), c.orig.size());
    const auto b = std::span(reinterpret_cast<const uint8_t*>(c.b.data()), c.b.size());
    const std::span<const uint8_t> got = EscapeAttrVal(buf, orig, b);
    EXPECT_EQ(AsString(got), c.want);
    if (got.data() != orig.data() && got.data() != b.data()) {
      EXPECT_EQ(got.data(), buf.data());
    }
  }
}

// The ranges of a token's data that the lexer lower-cases.
bool lowered(TT tt, size_t i, const Lexed& lx, std::span<const uint8_t> text) {
  switch (tt) {
    case TT::StartTag:
    case TT::EndTag:
      return true;
    case TT::Attribute:
    case TT::Svg:
    case TT::Math: {
      const size_t from = static_cast<size_t>(text.data() - lx.data.data());
      return i >= from && i < from + text.size();
    }
    default:
      return false;
  }
}

// Lossless lexing: the tokens' data, concatenated, is the input, except that names are
// lower-cased, that white space inside a tag that the input ends in belongs to no token, and that
// a NUL byte stops the lexer.
void checkLossless(std::string_view in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  Lexer l = html::NewLexer(r);
  std::string joined;
  std::vector<bool> mayLower;
  for (;;) {
    const Lexed lx = l.Next();
    if (lx.tt == TT::Error) break;
    ASSERT_FALSE(lx.data.empty()) << testing::PrintToString(std::string(in));
    for (size_t i = 0; i < lx.data.size(); i++) mayLower.push_back(lowered(lx.tt, i, lx, l.Text()));
    joined += AsString(lx.data);
  }
  size_t end = in.find('\0');
  if (end == std::string_view::npos) {
    end = in.size();
    EXPECT_EQ(l.Err(), ErrEOF);
  } else {
    EXPECT_EQ(l.Err(), ErrBadNull);
  }
  ASSERT_LE(joined.size(), end) << testing::PrintToString(std::string(in));
  for (size_t i = joined.size(); i < end; i++)
    ASSERT_TRUE(in[i] == ' ' || in[i] == '\t' || in[i] == '\n' || in[i] == '\f' || in[i] == '\r')
        << "byte " << i << " belongs to no token in: " << testing::PrintToString(std::string(in));
  for (size_t i = 0; i < joined.size(); i++) {
    if (joined[i] == in[i]) continue;
    ASSERT_TRUE(mayLower[i] && in[i] >= 'A' && in[i] <= 'Z' && joined[i] == in[i] + 32)
        << "byte " << i << " changed in: " << testing::PrintToString(std::string(in));
  }
}

TEST(HTMLLexer, LosslessOnGeneratedInput) {
  static const char* const pieces[] = {
      "<", ">", "/", "?", "!", "-", "--", "-->", "<!--", "<!-->", "[CDATA[", "<![CDATA[", "]]>", "]",
      "<!DOCTYPE", "\"", "'", "=", " ", "\n", "\t", "\f", "a", "Bc", "&quot;", "/>", "<?", "</",
      "x=\"y\"", "<script>", "</script>", "<SCRIPT>", "</Script ", "<style>", "</style>", "<title>",
      "</title>", "<textarea>", "<plaintext>", "<svg>", "</svg>", "<SVG/>", "<math>", "</math>",
      "<svg a='", "<p", "</p>", "<iframe>", "</iframe>", "<xmp>", "\0"};
  std::mt19937 rng(14);
  for (int n = 0; n < 4000; n++) {
    std::string in;
    const int len = static_cast<int>(rng() % 30);
    for (int i = 0; i < len; i++) {
      const size_t p = rng() % std::size(pieces);
      if (p == std::size(pieces) - 1) {
        if (rng() % 4 == 0) in.push_back('\0');  // rarer than the rest
        continue;
      }
      in += pieces[p];
    }
    checkLossless(in);
    lex(in);  // the streaming path agrees with the in-memory one
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A document with every construct, cut off after every byte: each prefix ends at the end of
// the input, with nothing read beyond it (the sanitizer build checks, with exact-size buffers).
TEST(HTMLLexer, CutOffAnywhere) {
  const std::string doc =
      "<!DOCTYPE html><html lang=en><head><title>T &amp; t</title>"
      "<style media=\"all\">a{b:c}</style><script>if(a<b)x='</scr'+'ipt>'</script>"
      "<script><!--<script>y</script>--></script></head>"
      "<body class='c d' data-x=1 hidden><!-- c --><!--><!---><p>x<br/>y</p>"
      "<svg viewBox=\"0 0 1 1\"><svg/><text>12\" ruler</text><!-- </svg> --><![CDATA[</svg>]]></svg>"
      "<math><mi>x</mi></math><![CDATA[z]]><?pi?></ x><textarea><b></textarea>"
      "<a href=x/>q</a ><plaintext>rest</plaintext>";
  for (size_t n = 0; n <= doc.size(); n++) {
    const std::string in = doc.substr(0, n);
    checkLossless(in);
    if (testing::Test::HasFatalFailure()) return;
  }
  for (size_t n = 0; n <= doc.size(); n += 7) lex(doc.substr(0, n));
}

// Corpus pages, when present: they are not in the repository (DAZUZED_CORPUS overrides where
// to look). Lossless in memory, and streamed in small chunks like in memory.
TEST(HTMLLexer, LosslessOnCorpus) {
  const char* root = std::getenv("DAZUZED_CORPUS");
  const std::filesystem::path dir = std::filesystem::path(root ? root : "/work/corpus") / "html";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string in = ss.str();
    SCOPED_TRACE(e.path().string());
    checkLossless(in);
    if (testing::Test::HasFatalFailure()) return;
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader mem(buf);
    testutil::StringReader chunks(in, 61);
    const Lexing a = lexAll(mem), b = lexAll(chunks);
    ASSERT_EQ(a.toks.size(), b.toks.size());
    EXPECT_TRUE(a.toks == b.toks);
    files++;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace dazuzed::parse::html

namespace dazuzed::parse::html {
namespace {

// With the drops a minifier asks for, streamed one byte per read: dropped comments keep only
// their end and an empty text, kept ones stay whole; a run of white space that starts a text
// keeps one byte (a carriage return where the run held a line break), one later in a text ends
// it, and one in a tag is gone; text in pre stays whole.
TEST(HTMLLexer, DropsForAMinifier) {
  struct DropCase {
    std::string in;
    bool keepConditional;
    std::vector<std::pair<TT, std::string>> want;  // type and Text, or data for Text tokens
  };
  const std::string ws(9000, ' ');
  const std::string body(9000, 'x');
  const DropCase cases[] = {
      {"<!--" + body + "-->a", false, {{TT::Comment, ""}, {TT::Text, "a"}}},
      {"<!--#" + body + "-->", false, {{TT::Comment, "#" + body}}},
      {"<!--[if IE]>" + body + "<![endif]-->", true, {{TT::Comment, "[if IE]>" + body + "<![endif]"}}},
      {"<!--[if IE]>" + body + "<![endif]-->", false, {{TT::Comment, ""}}},
      {"<?" + body + ">", false, {{TT::Comment, ""}}},
      {"<p>" + ws + "\n" + ws + "a", false, {{TT::StartTag, "p"}, {TT::StartTagClose, ">"}, {TT::Text, "\ra"}}},
      {"a" + ws + "b", false, {{TT::Text, "a"}, {TT::Text, " b"}}},
      {"<p" + ws + "class=x" + ws + ">", false,
       {{TT::StartTag, "p"}, {TT::Attribute, "class"}, {TT::StartTagClose, ">"}}},
      {"<pre>" + ws + "</pre>", false,
       {{TT::StartTag, "pre"}, {TT::StartTagClose, ">"}, {TT::Text, ws}, {TT::EndTag, "pre"}}},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    testutil::OneByteReader r(c.in);
    Lexer l = html::NewLexer(r);
    l.DropComments(c.keepConditional);
    l.DropWhitespaceRuns();
    std::vector<std::pair<TT, std::string>> got;
    for (;;) {
      const Lexed lx = l.Next();
      if (lx.tt == TT::Error) break;
      got.emplace_back(lx.tt, std::string(AsString(lx.tt == TT::Text ? lx.data : l.Text())));
      l.Free(static_cast<ptrdiff_t>(lx.data.size()));
    }
    EXPECT_EQ(l.Err(), ErrEOF);
    EXPECT_TRUE(got == c.want) << testing::PrintToString(got);
  }
}

}  // namespace
}  // namespace dazuzed::parse::html
