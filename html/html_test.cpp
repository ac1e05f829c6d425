#include "html/html.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "cmd/dazuzed/registry.h"
#include "parse/css/parser.h"
#include "parse/html/lexer.h"
#include "testutil/testutil.h"

namespace dazuzed::html {
namespace {

using namespace std::string_literals;

// The tool's registry (CSS, JavaScript, JSON, XML and this minifier) with the given options.
struct Tool {
  cmd::Registry r;
  explicit Tool(void (*set)(cmd::MinifierSettings&) = nullptr, std::string_view scheme = "") {
    cmd::Settings s;
    if (set) set(s.minifiers);
    EXPECT_FALSE(cmd::BuildRegistry(s, r));
    r.m.URL->Scheme = scheme;
  }
};

struct Case {
  std::string in, want;
};

// Each case through the registry, in memory and one byte per read (minifyString checks that
// both agree).
void run(const Tool& tool, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const testutil::MinifyResult got = testutil::minifyString(tool.r.m, "text/html", c.in);
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.out, c.want);
  }
}

TEST(HTMLMinify, TextAndTags) {
  run(Tool(), {
      {"<p>Hello   world</p>", "<p>Hello world"},
      {"a <b> c </b> d", "a <b>c</b> d"},
      {"<div> x </div> <div> y </div>", "<div>x</div><div>y</div>"},
      {"x <img> y", "x <img> y"},
      {" \n\t ", ""},
      {"", ""},
      {"a\n\n  b", "a\nb"},
      {"<br/>", "<br>"},
      {"</DIV >", "</div>"},
      {"<DIV Class=X>y</DIV>", "<div class=X>y</div>"},
      {"<div x>a</div x>", "<div x>a</div x>"},
      {"<span> a </span> b", "<span>a</span> b"},
      {"a<!-- c --> b", "a b"},
      {"<pre>  a  b </pre>  c", "<pre>  a  b </pre>c"},
      {"<pre> <pre> a </pre> b  c </pre>", "<pre> <pre> a </pre> b  c </pre>"},
      {"<textarea> a  b </textarea>", "<textarea> a  b </textarea>"},
      {"<title> a  b </title>", "<title>a b</title>"},
      {"<template><p>x</p></template> y", "<template><p>x</template>y"},
      {"a <template>t</template> b", "a <template>t</template>b"},
      {"a<template>t</template> <canvas></canvas>", "a<template>t</template> <canvas></canvas>"},
      // Start tags cut off by the end of input stay open, as a browser sees them (dropped).
      {"<div class=x", "<div class=x"},
      {"a <b", "a <b"},
  });
}

TEST(HTMLMinify, RawContent) {
  run(Tool(), {
      {"<script></script><style></style>x", "x"},
      {"<script> \n </script><style>\n</style>x", "x"},
      {"<script src=x></script>", "<script src=x></script>"},
      {"<script>  f ( 1 ) ;  </script>", "<script>f(1);</script>"},
      {"<script type=module>  f ( 1 )  </script>", "<script type=module>f(1)</script>"},
      {"<script type=text/template> a  b </script>", "<script type=text/template> a  b </script>"},
      // Minified content that would end the element early, or open the parser's escaped
      // states, is written as it stands.
      {"<script>if (a < /script>/.test(b)) c()</script>x", "<script>if (a < /script>/.test(b)) c()</script>x"},
      {"<script>b = \"<!--\" ;</script>", "<script>b = \"<!--\" ;</script>"},
      {"<script><!--\nf ( 1 )\n//--></script>", "<script>f(1)</script>"},
      {"<script type=application/ld+json> { \"a\" : 1 } </script>",
       "<script type=application/ld+json>{\"a\":1}</script>"},
      {"<style> a { color : red ; } </style>", "<style>a{color:red}</style>"},
      {"<style media=all type=text/css>a{}</style>", "<style>a{}</style>"},
      {"<iframe><p>a  b</p></iframe>", "<iframe><p>a b</iframe>"},
      {"x <math><mi> x </mi></math> y", "x <math><mi>x</mi></math> y"},
      // Inline svg goes through the SVG minifier: an empty g goes, and the svg, left empty,
      // closes itself.
      {"x <svg><g> </g></svg> y", "x <svg/> y"},
      {"<svg><rect width=\"10\" height=\"20\"/></svg>", "<svg><path d=\"M0 0h10v20H0z\"/></svg>"},
  });
}

TEST(HTMLMinify, Attributes) {
  run(Tool(), {
      {"<input type=\"text\" disabled=\"disabled\" value=\"\">", "<input type=text disabled>"},
      {"<a id=x name=x href=HTTP://e.com/>a</a>", "<a id=x href=http://e.com/>a</a>"},
      {"<a href='HTTPS://e.com'>a</a>", "<a href=https://e.com>a</a>"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", "<meta charset=utf-8>"},
      {"<meta name=viewport content=\"width=device-width, initial-scale=1.0\">",
       "<meta name=viewport content=\"width=device-width,initial-scale=1\">"},
      {"<meta name=keywords content=\"a, b, c\">", "<meta name=keywords content=a,b,c>"},
      {"<div style=\"color : red ;\">x</div>", "<div style=color:red>x</div>"},
      {"<div style=\"\">x</div>", "<div>x</div>"},
      {"<div style=\"font-family:&quot;A&quot;\">x</div>", "<div style='font-family:\"A\"'>x</div>"},
      {"<button onclick=\"javascript:go( 1 )\">b</button>", "<button onclick=go(1)>b</button>"},
      // ... also where the rest is written as it stands (a character reference in it)
      {"<button onclick=\"javascript: a&amp;&amp;b\">b</button>", "<button onclick=a&amp;&amp;b>b</button>"},
      {"<a onclick=\"javascript\f:f()\">x</a><a onclick=\"javascript:javascript:g()\">y</a>",
       "<a onclick=f()>x</a><a onclick=g()>y</a>"},
      {"<div class=\"\">x</div><div class>y</div>", "<div>x</div><div>y</div>"},
      {"<img alt=\"\">", "<img alt>"},
      {"<script type=\"text/javascript\" language=\"javascript\" src=x charset=utf-8></script>",
       "<script src=x></script>"},
      {"<script language=VBScript>x</script>", "<script language=vbscript>x</script>"},
      {"<form method=GET action=\"\">x</form>", "<form>x</form>"},
      {"<table><tr><td colspan=1 rowspan=2>x</table>", "<table><tr><td rowspan=2>x</table>"},
      {"<a title=\"a b\" data-x='a\"\"b'>x</a>", "<a title=\"a b\" data-x='a\"\"b'>x</a>"},
      {"<a title=\"a&quot;&quot;'b\">x</a>", "<a title='a\"\"&#39;b'>x</a>"},
      {"<a title=\"x&amp;y\">x</a>", "<a title=x&amp;y>x</a>"},
      {"<a href=x/>y</a>", "<a href=x/>y</a>"},
      {"<img src=\"data:text/plain;charset=US-ASCII,hi\">", "<img src=data:,hi>"},
      {"<link rel=StyleSheet type=TEXT/CSS href=a.css>", "<link rel=stylesheet href=a.css>"},
  });
}

TEST(HTMLMinify, BaseURL) {
  run(Tool(nullptr, "http"), {
      {"<a href=HTTP://e.com/>a</a>", "<a href=//e.com/>a</a>"},
      {"<a href=https://e.com/>a</a>", "<a href=https://e.com/>a</a>"},
      {"<img src=http://e.com/i.png>", "<img src=//e.com/i.png>"},
  });
  run(Tool(nullptr, "https"), {{"<a href=HTTPS://e.com/>a</a>", "<a href=//e.com/>a</a>"}});
}

TEST(HTMLMinify, Options) {
  run(Tool([](cmd::MinifierSettings& s) { s.htmlKeepDefaultAttrVals = true; }),
      {{"<form method=GET>x</form>", "<form method=get>x</form>"}});
  run(Tool([](cmd::MinifierSettings& s) { s.htmlKeepDocumentTags = true; }),
      {{"<html><head></head><body>x</body></html>", "<html><head></head><body>x</body></html>"}});
  run(Tool([](cmd::MinifierSettings& s) { s.htmlKeepEndTags = true; }),
      {{"<ul><li>a</li><li>b</li></ul><p>x</p>", "<ul><li>a</li><li>b</li></ul><p>x</p>"}});
  run(Tool([](cmd::MinifierSettings& s) { s.htmlKeepWhitespace = true; }),
      {{"<div> x </div> <div> y </div>", "<div> x </div> <div> y </div>"}});
  run(Tool([](cmd::MinifierSettings& s) { s.htmlKeepConditionalComments = true; }),
      {
          {"<!--[if IE]> <p>a  b</p> <![endif]-->", "<!--[if IE]><p>a b<![endif]-->"},
          {"<![if !IE]>x<![endif]>", "<![if !IE]>x<![endif]>"},
          // Shapes other than "<!--[if ...]>" HTML "<![endif]-->" are written as they stand.
          {"<!--[if !IE]><!--> x <!--<![endif]-->", "<!--[if !IE]><!--> x <!--<![endif]-->"},
          {"<!--[if IE]>-->x", "<!--[if IE]>-->x"},
          {"<!-- x -->", ""},
      });
  run(Tool(), {{"<!--[if IE]> <p>a</p> <![endif]-->x", "x"}});
}

// One row per fault that the plain rules had, with the page it breaks.
TEST(HTMLMinify, RulesThatBreakPages) {
  run(Tool(), {
      // Optional end tags go only where what follows closes the element.
      {"<ruby>漢<rt>kan</rt>字<rt>ji</rt></ruby>", "<ruby>漢<rt>kan</rt>字<rt>ji</ruby>"},
      {"<select><optgroup label=A disabled><option>1</option></optgroup><option>2</select>",
       "<select><optgroup label=A disabled><option>1</optgroup><option>2</select>"},
      {"<table><thead><tr><th>H</tr></thead><tr><td>1</table>",
       "<table><thead><tr><th>H</thead><tr><td>1</table>"},
      {"<table><colgroup><col></colgroup><colgroup><col></colgroup><tr><td>1</table>",
       "<table><col><colgroup><col><tr><td>1</table>"},
      {"<table><colgroup><col><colgroup><col><tr><td>1</table>", "<table><col><colgroup><col><tr><td>1</table>"},
      {"<table><colgroup span=2><colgroup><col></table>", "<table><colgroup span=2><colgroup><col></table>"},
      {"<table><colgroup span=2></colgroup><colgroup><col></table>", "<table><colgroup span=2><colgroup><col></table>"},
      {"<dl><dt>a</dt>x<dd>b</dd></dl>", "<dl><dt>a</dt>x<dd>b</dl>"},
      {"<ul><li>a</li>b</ul>", "<ul><li>a</li>b</ul>"},
      {"<li>a </li> <li>b", "<li>a<li>b"},
      {"<x-card><li>a</li></x-card><menu>", "<x-card><li>a</li></x-card><menu>"},
      {"<ul><li>a</li></ul><b><li>c</li></b>", "<ul><li>a</ul><b><li>c</li></b>"},
      {"<select><option>a</option></select><datalist><option>b</option></datalist>",
       "<select><option>a</select><datalist><option>b</datalist>"},
      // End tags that go leave the one before them next to what follows them.
      {"<select><option>a</option></option></select>", "<select><option>a</select>"},
      {"<ul><li>a</li></li><li>b</ul>x</option></option>", "<ul><li>a<li>b</ul>x"},
      {"<dl><dt>A<dl><dt>B</dt></dt></dl>x", "<dl><dt>A<dl><dt>B</dt></dt></dl>x"},
      // A p end tag stays before end tags that do not close it.
      {"<x-card><p>a</p></x-card><x-card>b</x-card>", "<x-card><p>a</p></x-card><x-card>b</x-card>"},
      {"<canvas><p>x</p></canvas><button>b</button>", "<canvas><p>x</p></canvas><button>b</button>"},
      {"<span><p>a</p></span>b", "<span><p>a</p></span>b"},
      {"<div><p>a</p></div>", "<div><p>a</div>"},
      {"<p>a</p><a>b</a>", "<p>a</p><a>b</a>"},
      {"<p>a</p> <div>b</div>", "<p>a<div>b</div>"},
      // A p end tag where no p is open makes an empty paragraph.
      {"<p>a<p>b</p>\n</p>\n<p>c</p>", "<p>a<p>b</p></p><p>c"},
      {"<div><p>a</div></p>x", "<div><p>a</div></p>x"},
      {"<p><li>a</li>\n</p><div>", "<p><li>a</li></p><div>"},
      {"<p>a</p><table></table>", "<p>a</p><table></table>"},
      {"<!doctype html><p>a</p><table></table>", "<!doctype html><p>a<table></table>"},
      // body content that could be head content keeps the body start tag.
      {"<html><head></head><body><script>f()</script></body></html>", "<body><script>f()</script>"},
      {"<html><head><title>t</title></head><body><p>x</p></body></html>", "<title>t</title><p>x"},
      {"<head><title>t</title></head>\n<noscript>n</noscript>", "<title>t</title></head><noscript>n</noscript>"},
      // Values are not trimmed where white space means something; meaningful empty values stay.
      {"<option value=\" \">x</option>", "<option value=\" \">x"},
      {"<div data-sep=\", \" class=\" a  b \">x</div>", "<div data-sep=\", \" class=\"a  b\">x</div>"},
      {"<input type=submit value=\"\"><input type=checkbox value=\"\"><input value=\"\">",
       "<input type=submit value><input type=checkbox value><input>"},
      {"<abbr title=\"\">x</abbr><p lang=\"\">y", "<abbr title>x</abbr><p lang>y"},
      // Legacy doctypes keep the mode they select.
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
       "<!doctype html>"},
      {"<!DOCTYPE html PUBLIC \"x\">", "<!doctype html>"},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", "<!doctype html>"},
      {"<!doctype html5>", "<!doctype html5>"},
      {"<!doctype html", "<!doctype html"},
      // hidden=until-found is its own state.
      {"<div hidden=\"until-found\">a</div><div hidden=HIDDEN>b</div>",
       "<div hidden=until-found>a</div><div hidden>b</div>"},
      // Style sheets select on the type of inputs and buttons.
      {"<input type=\"text\"><button type=\"submit\">b</button>", "<input type=text><button type=submit>b</button>"},
      // meta, noscript and style sit inside running text.
      {"Price: <meta itemprop=priceCurrency content=EUR> 12 €", "Price: <meta itemprop=priceCurrency content=EUR>12 €"},
      {"a <noscript>b</noscript> c", "a <noscript>b</noscript> c"},
      // Comments that servers and authors act on stay.
      {"a<!--#include virtual=\"x.html\" --> <!--! (c) me --> <!-- gone -->b",
       "a<!--#include virtual=\"x.html\" --> <!--! (c) me --> b"},
      {"a <!--#echo var=\"X\" --> b", "a <!--#echo var=\"X\" --> b"},
      // Preformatted elements besides pre.
      {"<xmp>  a  b </xmp> <listing>  c  d </listing>", "<xmp>  a  b </xmp><listing>  c  d </listing>"},
      {"<plaintext>  a  </b>  b", "<plaintext>  a  </b>  b"},
      // Values keep their case on elements that the tables do not know.
      {"<my-button text=\"Sign Up\" type=BIG>x</my-button>", "<my-button text=\"Sign Up\" type=BIG>x</my-button>"},
      {"<body text=RED>x", "<body text=red>x"},
  });
}

// The choices made where the rules leave room or err.
TEST(HTMLMinify, SoundChoices) {
  run(Tool(), {
      // Quotes as written stay for a value written unchanged.
      {"<a title='a b'>x</a>", "<a title='a b'>x</a>"},
      // A refresh URL keeps its case and spaces.
      {"<meta http-equiv=refresh content=\"5; URL=HTTP://E.com/A\">",
       "<meta http-equiv=refresh content=\"5; URL=HTTP://E.com/A\">"},
      {"<ol type=A><li type=I>x</ol>", "<ol type=A><li type=I>x</ol>"},
      {"<a target=_BLANK>x</a><a target=MyFrame>y</a>", "<a target=_blank>x</a><a target=MyFrame>y</a>"},
      {"<input type=radio value=\"\">", "<input type=radio value>"},
      {"a <output>1</output> b <embed> c", "a <output>1</output> b <embed> c"},
      {"x <svg><circle r=\"5\"/></svg> y", "x <svg><circle r=\"5\"/></svg> y"},
  });
}

// Values are written as EscapeAttrVal writes them, also where the minifier skips the call (no
// quote or "&" in the value): random values over the bytes that matter, in either quote.
TEST(HTMLMinify, ValuesAsEscapeAttrValWritesThem) {
  static const char alphabet[] = {'a', 'b', ' ', '\t', '\n', '"', '\'', '&', '<', '=', '>', '`', '/', '\v'};
  static const char* const entities[] = {"&quot;", "&#39;", "&#x22;", "&amp;", "&apos;"};
  std::mt19937 rng(9);
  Tool tool;
  std::vector<uint8_t> buf;
  for (int n = 0; n < 3000; n++) {
    const char q = n % 2 ? '"' : '\'';
    std::string val;
    const size_t len = 1 + rng() % 24;
    while (val.size() < len) {
      if (rng() % 8 == 0) {
        val += entities[rng() % std::size(entities)];
      } else if (const char c = alphabet[rng() % std::size(alphabet)]; c != q) {
        val += c;
      }
    }
    // The lexer ends an unquoted value at white space; trimming does not apply to title.
    const std::string raw = q + val + q;
    const std::span<const uint8_t> esc =
        parse::html::EscapeAttrVal(buf, AsBytes(raw), AsBytes(val));
    const std::string want = "<p title=" + std::string(AsString(esc)) + ">x";
    const testutil::MinifyResult got = testutil::minifyString(tool.r.m, "text/html", "<p title=" + raw + ">x");
    ASSERT_FALSE(got.err) << got.err.Message();
    ASSERT_EQ(got.out, want) << raw;
  }
}

TEST(HTMLMinify, NulEndsAfterEverythingBefore) {
  const Case cases[] = {
      {"<p>a  b\0c"s, "<p>a b"},
      {"<div  class=x\0>"s, "<div class=x"},
      {"x</p>\0"s, "x</p>"},
      {"\0<p>"s, ""},
  };
  Tool tool;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const testutil::MinifyResult got = testutil::minifyString(tool.r.m, "text/html", c.in);
    EXPECT_EQ(got.err, parse::html::ErrBadNull) << got.err.Message();
    EXPECT_EQ(got.err.Message(), "unexpected null character");
    EXPECT_EQ(got.out, c.want);
  }
}

// Input cut off inside every construct is minified up to there; nothing reads past the input
// (the sanitizer build checks). A style sheet or script cut off may be an error of its minifier,
// which ends the page with that error; streaming still agrees with memory.
TEST(HTMLMinify, CutOffEverywhere) {
  const std::string doc =
      "<!DOCTYPE html><html><head><meta http-equiv=content-type content='text/html; charset=utf-8'>"
      "<style>a { color : red }</style><script>if (a < b) f('</scr' + 'ipt>')</script></head>"
      "<body><!-- c --><p class=\"a b\" style='color: red' onclick=\"go()\">x &amp; y</p>"
      "<svg><a title=\"</svg>\"></a></svg><math><mi>x</mi></math><![CDATA[z]]><pre> p </pre>"
      "<textarea> t </textarea><iframe><p>i</p></iframe><table><tr><td>1</table></body></html>";
  Tool tool;
  // Only the style sheet and the script may be cut where their own minifiers fail.
  const size_t embeddedFrom = doc.find("<style>"), embeddedTo = doc.find("</head>");
  for (size_t n = 0; n <= doc.size(); n++) {
    const testutil::MinifyResult got = testutil::minifyString(tool.r.m, "text/html", doc.substr(0, n));
    ASSERT_FALSE(got.err.Message().starts_with("streaming")) << n << ": " << got.err.Message();
    // A style attribute cut off inside its quotes is a style sheet cut off inside a string,
    // which the CSS minifier refuses.
    if ((n <= embeddedFrom || n >= embeddedTo) && got.err != parse::css::ErrEOFInToken) {
      EXPECT_FALSE(got.err) << n << ": " << got.err.Message();
    }
  }
}

// Output minifies again to itself: a tag whose attributes all go is one without attributes to
// the rules that drop tags, an element whose content minifies to nothing is an empty one (and
// the space before it waits for what follows it), and names and values read as a browser and
// the lexer read them again.
TEST(HTMLMinify, OutputMinifiesToItself) {
  const std::vector<Case> cases = {
      {"<body class=\"\">x", "x"},
      {"<head id=\"\"></head>x", "x"},
      {"<colgroup class=\"\"><col>", "<col>"},
      {"<html lang=\"\"><p>x", "<html lang><p>x"},
      {"<div class=\"\">x", "<div>x"},
      {"<script type=\"text/javascript\"></script>x", "x"},
      {"<style media=\"all\"></style>x", "x"},
      {"<script><!-- x --></script>x", "x"},
      {"<style>/* c */</style>x", "x"},
      {"<script type=module><!-- x --></script>", "<script type=module></script>"},
      {"a \n<script></script>", "a"},
      {"a \n<!-- c --><script></script> b", "a b"},
      {"a <script></script><b>c</b>", "a <b>c</b>"},
      {"a </b><script></script> c", "a</b> c"},
      {"a <script>f()</script> b", "a <script>f()</script>b"},
      // Cut off by the end of the input: a tag without attributes that stay is one without any.
      {"<body style", ""},
      {"<div class=\"\"", "<div"},
      {"<meta name=viewport content=\"= i", "<meta name=viewport content=\"=i\""},
      {"<a title=\"x y", "<a title=\"x y\""},
      // An end tag cut off is none: what is after it decides whether the one before goes.
      {"x</option></option", "x"},
      {"<li>a</li></ul", "<li>a</ul"},
      // A "/" ends a name to a browser, and alone is none.
      {"<t//>", "<t>"},
      {"<t / >", "<t>"},
      {"<t a/ >", "<t a>"},
      {"<p//>x", "<p>x"},
      {"<style//>a b{}", "<style>a b{}"},
      // ... and what follows it is attributes: a ">" in a quoted value ends no tag.
      {"<u/v=\">\"</\x0e>x", "<u v=\">\" </\x0e>x"},
      {"<svg><u/v=\"\r\x0e>\"</\x0e>", "<svg><u v=\"\r\x0e>\" </\x0e>"},
      {"<a =\"\">", "<a =\"\">"},
      // A "<" before markup that goes does not join what follows into a tag.
      {"<<!>C", "&lt;C"},
      {"a<<!-- c -->b", "a&lt;b"},
      // A tag that ended an svg element it did not close stays, or what follows would go in.
      {"<option><svg></option><optgroup c>", "<option><svg></option><optgroup c>"},
      {"<svg><head>x", "<svg><head>x"},
      // An iframe's content written minified must not end it: an svg inside closes an iframe
      // element of its own with an end tag.
      {"<iframe><svg><<><iframe>g</svg", "<iframe><svg><<><iframe>g</svg"},
      // An end tag's quoted value may hold a ">", as an svg's end tag of another name may.
      {"<c><svg></svg:<img s=\"> ><!\">", "<c><svg></svg:<img s=\"> ><!\">"},
      // An svg element that its end tag closed is written minified only when that closes it
      // again; one whose element closes itself needs no tag after it kept.
      {"<svg></svg><body>", "<svg/>"},
      {"<svg><g></g></svg><body>x", "<svg/>x"},
      // An end tag without a name closes nothing for the SVG minifier, which keeps it.
      {"<svg></><body>", "<svg></><body>"},
      // Decisions look through the document tags that go.
      {"<p></p><!><body>", "<p>"},
      {"<li>x</li><body>", "<li>x"},
      // And through those whose attributes all go, as empty ones.
      {"</rt><body style", ""},
      {"<li>x</li><body class style onload= >", "<li>x"},
      {"<li>x</li><body class=a>", "<li>x</li><body class=a>"},
      // A browser keeps the first of two attributes with one name: the later one goes, also
      // when the first goes itself, and the rules of the element look at the first.
      {"<a name=x id=x name", "<a id=x"},
      {"<a name=x id=x name=y>a</a>", "<a id=x>a</a>"},
      {"<a name=y id=x name=x>a</a>", "<a name=y id=x>a</a>"},
      {"<div ID=1 id=2 data-a=1 DATA-A=2 x X=3 class=\"\" class=b>x</div>", "<div id=1 data-a=1 x>x</div>"},
      {"<script src=a src=b charset=x charset=y></script>", "<script src=a></script>"},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\" content=x>", "<meta charset=utf-8>"},
      {"<meta name=viewport content==.0 http-equiv=\"Content-Type\"content=text/html;charset=UTF-8",
       "<meta name=viewport content=\"=0\" http-equiv=content-type"},
      // Where an unclosed svg or math element ends must not change with the tags that go: html,
      // head and body tags close none, and an element whose end tag may go stays counted as
      // open once started.
      {"<head><svg></head><g", "<svg></head><g"},
      {"<head><svg></hcad> c", "<svg></hcad>c"},
      {"<head><math></x>", "<math/>"},
      {"<tr></tr></pre><svg></tr><", "<tr></pre><svg></tr>&lt;"},
      {"<li>a</li><li>b</li><svg><g></li>x", "<li>a<li>b</li><svg><g></li>x"},
      // A space before a script element that goes stays before the end tags between, or goes
      // with the script.
      {"a </x><script> </script>", "a</x>"},
      {"a </x></y><script> </script>b", "a </x></y>b"},
      {"a </x><script> </script> <b>c</b>", "a</x> <b>c</b>"},
      {"a </x><script> </script><script>f()</script>", "a </x><script>f()</script>"},
      // An svg element whose minified form would break off inside a tag when anything follows
      // is written as it came.
      {"<svg>< r=\"<v y=\"\"><b> s", "<svg>< r=\"<v y=\"\"><b> s"},
      // So is one that the lexer closed and whose minified form it would not: where the lexer
      // ends an element, not how its bytes end, tells.
      {"<svg>/><a></svg> <]", "<svg>/></svg> <]"},
      {"<svg><c</svg></svg> >", "<svg><c</svg/></svg> >"},
      // The minified form is read again where the element stands: an end tag in it closes an
      // element open around it.
      {"<a><math><a></></a><", "<a><math><a></></a><"},
      // One left open leaves open what the input did: an HTML element in a token element, which
      // the end tag after the math element closes.
      {"<a><math><mi><a></a></a> i", "<a><math><mi><a></a></a> i"},
      {"<select><svg><select><></select><></select>", "<select><svg><select><></></select><></select>"},
      {"<pre><<!>p ", "<pre>&lt;p "},
      // Slashes before a name are none of it; a name ending in one keeps its "=".
      {"<m /=x>", "<m =x>"},
      {"<m /a=1 b/=>", "<m a=1 b/=>"},
      {"<m /=", "<m ="},
      // An escaped space at the end of a style value is no white space to trim.
      {"<p style=\"font-family:a\\ \">x", "<p style=\"font-family:a\\ ;\">x"},
      {"<p style=\" a:b\\\\ \">x", "<p style=a:b\\\\>x"},
      {"<p style=\"\\ ;\">x", "<p style=\"\\ ;\">x"},
      // A viewport number that a "." or digit follows would take it in when shortened.
      {"<meta name=viewport content=\"a=1.0.5,b=.0.0,c=0.50\">",
       "<meta name=viewport content=\"a=1.0.5,b=.0.0,c=.5\">"},
  };
  Tool tool;
  run(tool, cases);
  for (const Case& c : cases) {
    const testutil::MinifyResult again = testutil::minifyString(tool.r.m, "text/html", c.want);
    EXPECT_EQ(again.out, c.want) << "minified again: " << c.want;
  }

  // With white space kept: the texts on the two sides of a tag that goes are one text when read
  // again, and white space before the end tags of body and html ends the document.
  const std::vector<Case> kept = {
      {"<html lang=en>\n<head>\n<title>t</title>", "<html lang=en>\n<title>t</title>"},
      {"<p>a </p>\n<h3>b</h3>", "<p>a <h3>b</h3>"},
      {"<div>x</div>\n</body>\n</html>\n", "<div>x</div>"},
      {"<div>x</div>\n</body>\n<!-- c -->\n", "<div>x</div>"},
  };
  Tool keep([](cmd::MinifierSettings& s) { s.htmlKeepWhitespace = true; });
  run(keep, kept);
  for (const Case& c : kept) {
    const testutil::MinifyResult again = testutil::minifyString(keep.r.m, "text/html", c.want);
    EXPECT_EQ(again.out, c.want) << "minified again: " << c.want;
  }
}

// Past a few dozen attributes the names seen are looked up in sets: duplicates go there too.
TEST(HTMLMinify, DuplicatesAmongManyAttributes) {
  std::string in = "<div id=a", want = "<div id=a";
  for (int i = 0; i < 80; i++) {
    const std::string a = " d" + std::to_string(i) + "=" + std::to_string(i);
    in += a;
    want += a;
    if (i % 20 == 10) in += " D" + std::to_string(i / 2) + "=x id=b class";
  }
  run(Tool(), {{in + ">", want + ">"}});
}

// Generated pages larger than the lexer's buffer, so that its storage is recycled while the queue
// holds tokens: streaming one byte per read gives what minifying in memory gives.
TEST(HTMLMinify, StreamingAgreesOnGeneratedPages) {
  static const char* const pieces[] = {
      "<div>", "</div>", "<p class=x>", "</p>", "<li>", "</li>", "<ul>", "</ul>", "<br/>", " ", "\n  ",
      "text", "&amp;", "<a href='HTTP://x' id=a name=a>", "</a>", "<!-- c -->", "<!--#ssi-->",
      "<script>var a = 1 ;</script>", "<style>p { color : red }</style>", "<pre> a  b </pre>",
      "<svg><g> </g></svg>", "<input type=text value='' disabled=disabled>", "<td>", "<tr>",
      "<table>", "</table>", "<b style='color : red'>", "</b>", "<span onclick='f ( )'>", "</span>"};
  std::mt19937 rng(5);
  Tool tool;
  for (int n = 0; n < 40; n++) {
    std::string in;
    while (in.size() < 12000) in += pieces[rng() % std::size(pieces)];
    const testutil::MinifyResult got = testutil::minifyString(tool.r.m, "text/html", in);
    ASSERT_FALSE(got.err) << got.err.Message();
  }
}

// Comments that go and runs of white space longer than the lexer's buffer, which the lexer
// passes over as they stream (in a text, a tag, a pre, and with the options that keep some of
// them): one byte per read gives what minifying in memory gives, for every mix.
TEST(HTMLMinify, StreamingAgreesWithLongDroppedContent) {
  const std::string ws = std::string(3000, ' ') + "\r" + std::string(3000, '\t'), lf = std::string(5000, '\n');
  const std::string pieces[] = {
      "<p>", "</p>", "<pre>", "</pre>", "<listing>", "</listing >", "<b>", "</b>", "<div>", "</div>", "x", "y z",
      " ", "<!-- c -->", "<!--#ssi-->", "<!--! keep -->", "<?pi?>", "<!--[if IE]><b>i</b><![endif]-->",
      "<![if !IE]>", "<![endif]>", "<textarea>" + ws + "</textarea>", "<title>" + ws + "t</title>",
      "<script>" + ws + "f()</script>", std::string(5000, ' '), ws, lf, "a" + ws + "b", "<!--" + std::string(9000, '-') + "-->",
      "<!--" + std::string(5000, 'x') + "- -!>-->", "<!--" + std::string(5000, 'x') + "--!>", "<?" + std::string(6000, 'q') + ">",
      "<!--#" + std::string(5000, 'k') + "-->", "<!--[if x]>" + ws + "<![endif]-->",
      "<i" + ws + "class=a" + lf + "id=b" + ws + "/>", "<u" + ws + ">", "</u" + ws + ">",
      // Tags whose attributes all go, or stay after the tag's bytes were released.
      "<x-y a=1 b=2 c=3>", "<x-z class=''>", "<span class='' id=''>", "<body class=''>", "<s title=" + ws + "x>",
      "x<" + ws + "<!-- c -->", "<" + lf};
  std::mt19937 rng(7);
  const Tool tools[] = {Tool(), Tool([](cmd::MinifierSettings& s) { s.htmlKeepConditionalComments = true; }),
                        Tool([](cmd::MinifierSettings& s) { s.htmlKeepWhitespace = true; })};
  for (int n = 0; n < 45; n++) {
    std::string in;
    while (in.size() < 40000) in += pieces[rng() % std::size(pieces)];
    const testutil::MinifyResult got = testutil::minifyString(tools[n % 3].r.m, "text/html", in);
    ASSERT_FALSE(got.err) << got.err.Message();
  }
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

TEST(HTMLMinify, WriteErrorEndsAtOnce) {
  std::string in, want;
  for (int i = 0; i < 3000; i++) {
    in += "<div id='" + std::to_string(i) + "'>\n <b>text</b><style>a { color : red }</style></div>";
    want += "<div id=" + std::to_string(i) + "><b>text</b><style>a{color:red}</style></div>";
  }
  Tool tool;
  const Minifier min;
  auto run = [&](int n, std::string& out) {
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader r(buf);
    FailingWriter w(n);
    const Error err = min.Minify(tool.r.m, w, r, nullptr);
    out = w.out;
    return err;
  };
  std::string full;
  ASSERT_FALSE(run(-1, full));
  EXPECT_EQ(full, want);
  int n = 1;
  for (;; n++) {
    std::string out;
    const Error err = run(n, out);
    if (!err) break;
    EXPECT_EQ(err, errFull);
    EXPECT_EQ(full.substr(0, out.size()), out) << n;
    ASSERT_LT(n, 1000);
  }
  EXPECT_GT(n, 2);
}

// The tool sends .html, .htm, --type html and iframe content here, with the --html-keep-*
// settings; embedded content goes through the same registry.
TEST(HTMLMinify, ToolRegistry) {
  Tool tool;
  const testutil::MinifyResult got =
      testutil::minifyString(tool.r.m, "text/html; charset=utf-8", "<p> a </p> <p style='color : red'> b");
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.out, "<p>a<p style=color:red>b");
}

}  // namespace
}  // namespace dazuzed::html
