#include "css/css.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "parse/css/parser.h"
#include "testutil/testutil.h"

namespace dazuzed::css {
namespace {

using testutil::minifyString;

struct Case {
  std::string_view in, want;
};

// Every case runs through a registry by mediatype, in memory and one byte at a time, and its
// output minifies to itself.
void expectAll(const M& m, std::string_view mediatype, std::span<const Case> cases) {
  for (const Case& c : cases) {
    testutil::MinifyResult r = minifyString(m, mediatype, c.in);
    EXPECT_FALSE(r.err) << "input: \"" << c.in << "\": " << r.err.Message();
    EXPECT_EQ(r.out, c.want) << "input: \"" << c.in << '"';
    testutil::MinifyResult again = minifyString(m, mediatype, r.out);
    EXPECT_FALSE(again.err) << "output: \"" << r.out << "\": " << again.err.Message();
    EXPECT_EQ(again.out, r.out) << "output of \"" << c.in << "\" minified again";
  }
}

class CSSMinify : public ::testing::Test {
 protected:
  void SetUp() override { m.Add("text/css", &min); }
  Minifier min;
  M m;
};

TEST_F(CSSMinify, RulesAndAtRules) {
  const Case cases[] = {
      {"a { color : red ; }", "a{color:red}"},
      {"a{color:red;;}", "a{color:red}"},
      {"a{}", "a{}"},
      {"a{color:red}b{x:y;z:w}", "a{color:red}b{x:y;z:w}"},
      {"@charset 'x';a{}", "@charset 'x';a{}"},
      {"@import url(a.css) screen;", "@import url(a.css) screen"},
      {"@import 'a';@import 'b';", "@import 'a';@import 'b'"},
      {"@import 'a'; /* c */", "@import 'a'"},
      {"@x/**/y;@x/**/(y);@media/**/(a:b){}", "@x y;@x(y);@media(a:b){}"},
      {"@import 'a'; /*! c */", "@import 'a';/*!c*/"},
      {"@MEDIA screen{A{color:red}}", "@media screen{a{color:red}}"},
      {"@media screen and (max-width:100px){a{b:c}}",
       "@media screen and (max-width:100px){a{b:c}}"},
      // Preludes are written as gathered: numbers in them are not shortened.
      {"@media (min-width:0.50px){}", "@media(min-width:0.50px){}"},
      {"@font-feature-values F { @swash { x : 1 } }", "@font-feature-values F{@swash{x :1}}"},
      {"@font-face{font-family:'A B';src:url('a.woff')}",
       "@font-face{font-family:a b;src:url(a.woff)}"},
      {"@page :first{margin:0px}", "@page:first{margin:0}"},
      // Blocks of unknown at-rules are passed token by token. They may hold selectors, where a
      // space is a combinator, so it stays unless punctuation beside it makes it idle; and a
      // space stays where two tokens would otherwise run together.
      {"@x-unknown x { @keyframes ping { from { a : b } } }", "@x-unknown x{@keyframes ping{from{a :b}}}"},
      {"@x-unknown x { .a .b { c: d } .e :hover{} }", "@x-unknown x{.a .b{c:d}.e :hover{}}"},
      {"@container (min-width: 4px) { .card h2 { margin: 0 auto } }",
       "@container(min-width:4px){.card h2{margin:0 auto}}"},
      {"@x-unknown x{a{width:calc( 1px + 2px )}}", "@x-unknown x{a{width:calc(1px + 2px)}}"},
      {"@x-unknown x{a b{c:1 px}d{e:- 1;f:1 %;g:1 .5;h:# x}}",
       "@x-unknown x{a b{c:1 px}d{e:- 1;f:1 %;g:1 .5;h:# x}}"},
      {"@x-unknown x{a{b:c(d)e f}}", "@x-unknown x{a{b:c(d)e f}}"},
      {"a{--x: 1px ;}", "a{--x: 1px }"},
      {"a{--x:{ a /* c */ };color:red}", "a{--x:{ a /* c */ };color:red}"},
      {"a{1px;color:red}", "a{1px;color:red}"},
      {"a{color}b{c:d}", "a{color}b{c:d}"},
      {"<!-- a{} -->", "<!--a{}-->"},
      {"a{color:red", "a{color:red}"},
      {"@media screen{a{color:red", "@media screen{a{color:red}}"},
      {"a{b:}", "a{b:}"},
      {"", ""},
  };
  expectAll(m, "text/css", cases);
}

// Input cut off inside brackets. In the block of an unknown at-rule, which is passed through
// token by token, the brackets are closed, innermost first, before the blocks the minifier
// closes, so the output minifies to itself. In a declaration value or an at-rule prelude, and
// inside a string or url(, closing them would change what the rewriting made of the value (an
// unquoted font name, a colour function): that is an error.
TEST_F(CSSMinify, CutOffInsideBrackets) {
  const Case cases[] = {
      {"@x{a{", "@x{a{}}"},
      {"@x{a(b{", "@x{a(b{})}"},
      {"@x{a[", "@x{a[]}"},
      {"@media x{@x{a(", "@media x{@x{a()}}"},
  };
  expectAll(m, "text/css", cases);
  for (const Case& c : cases) {
    testutil::MinifyResult again = minifyString(m, "text/css", c.want);
    EXPECT_FALSE(again.err) << c.want;
    EXPECT_EQ(again.out, c.want);
  }
  for (const char* in : {"a{b:f(", "a{b:(c", "a{b:[", "a{color:hsl(0,0%,50%", "a{font-family:\"abc",
                         "a{b:'x\\", "a{b:url(x", "a{b:url(\"x", "@x \"a", "@media (a", "a{--v:(x",
                         "a{background:url('abcdefgh.png", "a{background:url( abcdefgh.png",
                         "a{content:'ab\\\n", "a{--v:/*", "a{{", "a{{b", "a{b[c", "a{.b(", "a{b:url(\"x\n"}) {
    EXPECT_EQ(minifyString(m, "text/css", in).err, parse::css::ErrEOFInToken) << in;
  }
}

// A declaration value, selector or prelude is held whole until it ends: one with more tokens
// than any style sheet has is refused, in bounded memory, instead of growing without bound.
TEST_F(CSSMinify, TooManyTokensInOneItem) {
  const std::string parens = std::string(300000, '(') + std::string(300000, ')');
  for (const std::string& in : {"a{b:" + parens + "}", parens + "{}", "@media " + parens + "{}"}) {
    testutil::MinifyResult r = testutil::minifyWith(min, in);
    EXPECT_EQ(r.err, parse::css::ErrTooManyTokens) << in.substr(0, 12);
  }
  const std::string many = "a{b:" + std::string(200000, '(') + std::string(200000, ')') + "}";
  EXPECT_FALSE(testutil::minifyWith(min, many).err);
}

// Comments and runs of white space longer than the lexer's buffer are dropped as they stream
// past (minifyString also reads one byte at a time); what they separate stays separated.
TEST_F(CSSMinify, LongCommentsAndWhitespace) {
  const std::string ws(10000, ' '), body(10000, '*');
  const std::string in = "a{b:c" + ws + "d;e:f/*" + body + "*/g}" + ws + "/*" + body + "x*/h{i:j}" +
                         "/*!" + body + "*/";
  const std::string want = "a{b:c d;e:f g}h{i:j}/*!" + body + "*/";
  testutil::MinifyResult r = minifyString(m, "text/css", in);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.out, want);
}

TEST_F(CSSMinify, Comments) {
  const Case cases[] = {
      {"/* note */a{}", "a{}"},
      {"/*!  Keep   this  */a{}", "/*!Keep this*/a{}"},
      {"/*!*/a{}", "a{}"},
      {"/*! */a{}/*!\n*/", "a{}"},
      {"/*! a\n\n  b */a{}", "/*!a\nb*/a{}"},
      // one cut off by the end of the input stays so: its last bytes are no "*/"
      {"a{}/*! x ** /", "a{}/*!x ** /"},
      {"a{/*x*/color:/*y*/red/*z*/}", "a{color:red}"},
  };
  expectAll(m, "text/css", cases);
}

TEST_F(CSSMinify, Selectors) {
  const Case cases[] = {
      {"A:HOVER > .Foo , DIV#Bar{}", "a:hover>.Foo,div#Bar{}"},
      {"input[ TYPE = \"text\" ]{}", "input[TYPE=text]{}"},
      {"[x=\"1\"]{}", "[x=\"1\"]{}"},
      {"[x='a b']{}", "[x='a b']{}"},
      {"[x=\"\"]{}", "[x=\"\"]{}"},
      {"a  b   c{}", "a b c{}"},
      {"a + b ~ c{}", "a+b~c{}"},
      {"UL LI.Item:First-Child{}", "ul li.Item:first-child{}"},
      {"@keyframes x{FROM{a:b}50%{a:c}}", "@keyframes x{from{a:b}50%{a:c}}"},
      // a space that goes, and a comment, still keep apart tokens that would run together
      {"[t url(x)]{}", "[t url(x)]{}"},
      {"a/**/b{}.c{d/**/e{}}", "a/**/b{}.c{d/**/e{}}"},
      {"a/**/.b/**/:hover{}", "a.b:hover{}"},
      {"li:nth-child( 2n + 1 ){}", "li:nth-child(2n+1){}"},
  };
  expectAll(m, "text/css", cases);
}

TEST_F(CSSMinify, Declarations) {
  const Case cases[] = {
      {"margin:0px", "margin:0"},
      {"margin:0px 0px 0px 0px", "margin:0"},
      {"margin:1px 2px 1px 2px", "margin:1px 2px"},
      {"padding:1px 2px 3px 2px", "padding:1px 2px 3px"},
      {"margin:1px 2px 1px", "margin:1px 2px"},
      {"margin:1px 1px", "margin:1px"},
      {"margin:1px 2px 3px 4px", "margin:1px 2px 3px 4px"},
      {"margin:0 auto", "margin:0 auto"},
      {"margin:1px 1px !important", "margin:1px!important"},
      {"border-width:2px 2px 2px", "border-width:2px"},
      // values that meet without a space are as many sides: written apart, they say the same
      {"margin:0p.0p", "margin:0"},
      {"margin:1px.5px 1px .5px", "margin:1px.5px"},
      {"width:0%", "width:0"},
      {"width:50.0%", "width:50%"},
      {"width:1.50PX", "width:1.5px"},
      {"margin:-0.0px", "margin:0"},
      {"transition-duration:0s", "transition-duration:0s"},
      {"transition-duration:0.0MS", "transition-duration:0ms"},
      {"z-index:010", "z-index:010"},
      {"opacity:0.50", "opacity:.5"},
      {"width:1000px", "width:1e3px"},
      // a unit that would read as an exponent once the number is shortened stays as written
      {"a:0e55E5;b:0e5px", "a:0e55E5;b:0"},
      {"color:#FF0000", "color:red"},
      {"color:#AABBCC", "color:#abc"},
      {"color:#aabbcd", "color:#aabbcd"},
      {"color:white", "color:#fff"},
      {"color:White", "color:White"},
      {"font-weight:bold", "font-weight:700"},
      {"font-weight:normal", "font-weight:400"},
      {"font:bold 12px arial", "font:700 12px arial"},
      {"font:normal 12px arial", "font:normal 12px arial"},
      {"font-family:'Times New Roman',serif", "font-family:times new roman,serif"},
      {"font-family:\"Serif\"", "font-family:\"serif\""},
      {"font-family:'a  b'", "font-family:'a  b'"},
      {"font-family:'1a'", "font-family:'1a'"},
      {"font:\"A\"url(x)", "font:a url(x)"},
      {"border:none", "border:0"},
      {"outline:none!important", "outline:0!important"},
      {"background:none", "background:0 0"},
      {"background:none !important", "background:0 0!important"},
      {"background:url('a.png')", "background:url(a.png)"},
      {"background:url( \"a.png\" )", "background:url(a.png)"},
      {"background:url(\"a b.png\")", "background:url(\"a b.png\")"},
      {"background:url('a.b')", "background:url('a.b')"},
      {"background:URL('abcdef.png')", "background:url(abcdef.png)"},
      {"background:url('a b c.png')", "background:url('a b c.png')"},
      {"content:\"a\\\nb\"", "content:\"ab\""},
      {"content:\"a\\\r\nb\\\rc\"", "content:\"abc\""},
      {"content:\"a\\\\\"", "content:\"a\\\\\""},
      {"filter:progid:DXImageTransform.Microsoft.Alpha(Opacity=80)", "filter:alpha(opacity=80)"},
      {"filter:progid:DXImageTransform.Microsoft.Alpha(Opacity 80)",
       "filter:progid:DXImageTransform.Microsoft.Alpha(Opacity 80)"},
      {"-ms-filter:\"progid:DXImageTransform.Microsoft.Alpha(Opacity=80)\"",
       "-ms-filter:\"alpha(opacity=80)\""},
      {"filter:progid:DXImageTransform.Microsoft.gradient(startColorstr='#FFFFFF',x=1)",
       "filter:progid:DXImageTransform.Microsoft.gradient(startColorstr='#FFFFFF',x=1)"},
      {"x:1 !important", "x:1!important"},
      {"x: a , b", "x:a,b"},
      {"counter-reset:a 01", "counter-reset:a 01"},
  };
  for (const Case& c : cases) {
    const std::string in = "a{" + std::string(c.in) + "}";
    const std::string want = "a{" + std::string(c.want) + "}";
    const Case wrapped[] = {{in, want}};
    expectAll(m, "text/css", wrapped);
  }
}

TEST_F(CSSMinify, ColorFunctions) {
  const Case cases[] = {
      // a zero that loses its unit is a number: shortened as it will be when minified again
      {"color:hsl(0px,0%,50%)", "color:gray"},
      {"color:rgb(255,0,0)", "color:red"},
      {"color:rgb(0,0,0)", "color:#000"},
      {"color:rgb(300,-5,50%)", "color:#ff0080"},
      {"color:rgb(1.5,0,0)", "color:rgb(1.5,0,0)"},
      {"color:rgb(255.0,0,0)", "color:red"},
      {"color:rgb(100%,100%,100%)", "color:#fff"},
      {"color:rgba(0,0,0,0)", "color:transparent"},
      {"color:rgba(0,0,0,-1)", "color:transparent"},
      {"color:rgba(255,255,255,1)", "color:#fff"},
      {"color:rgba(1.5,0,0,1)", "color:rgb(1.5,0,0)"},
      {"color:rgba(0,0,0,0.5)", "color:rgba(0,0,0,.5)"},
      {"color:rgba(0,0,0,50%)", "color:rgba(0,0,0,50%)"},
      {"color:hsl(0,100%,50%)", "color:red"},
      {"color:hsl(0,0%,50%)", "color:gray"},
      {"color:hsla(120,100%,25%,1)", "color:green"},
      {"color:hsla(120,100%,25%,0)", "color:transparent"},
      {"color:hsl(360,100%,50%)", "color:red"},
      {"color:hsl(-240,100%,50%)", "color:#0f0"},
      {"color:hsl(0,100%,150%)", "color:#fff"},
      {"color:hsl(120deg,100%,50%)", "color:hsl(120deg,100%,50%)"},
      {"color:RGB(255,0,0)", "color:RGB(255,0,0)"},
      {"color:rgb( 255,0,0 )", "color:red"},  // no space stays just inside the parentheses
      {"color:rgb(255 0 0)", "color:rgb(255 0 0)"},
      {"color:rgb(255,0)", "color:rgb(255,0)"},
      {"color:rgb(99999999999,0,0)", "color:rgb(99999999999,0,0)"},
      {"background:linear-gradient(rgb(1,2,3),red)", "background:linear-gradient(rgb(1,2,3),red)"},
      {"background:rgba(0,0,0,0) url(x.png)", "background:transparent url(x.png)"},
      {"border:1px solid rgb(255,255,255)", "border:1px solid #fff"},
      // Inside a function a zero percentage keeps its "%", so the colour is still read.
      {"background:hsl(0,0%,50%)", "background:gray"},
      {"background:hsl(0,0%,50%) url(x.png)", "background:gray url(x.png)"},
  };
  for (const Case& c : cases) {
    const std::string in = "a{" + std::string(c.in) + "}";
    const std::string want = "a{" + std::string(c.want) + "}";
    const Case wrapped[] = {{in, want}};
    expectAll(m, "text/css", wrapped);
  }
}

// Rewrites the published rules leave open or would get wrong: each keeps the value valid.
TEST_F(CSSMinify, KeepsValuesValid) {
  const Case cases[] = {
      // A unitless zero is a number, not a length, inside math functions.
      {"a{width:calc(0px + 1em)}", "a{width:calc(0px + 1em)}"},
      {"a{width:-webkit-calc(100% - 0px)}", "a{width:-webkit-calc(100% - 0px)}"},
      {"a{width:max(0px,1em) 0px}", "a{width:max(0px,1em) 0}"},
      {"a{transform:translate(0px,0px)}", "a{transform:translate(0,0)}"},
      {"a{width:calc(0% + 1px)}", "a{width:calc(0% + 1px)}"},
      {"a{background:linear-gradient(red 0%,blue 100%)}",
       "a{background:linear-gradient(red 0%,blue 100%)}"},
      // A zero percentage flex basis is not a zero length either.
      {"a{flex:1 1 0%;-webkit-flex-basis:0%;width:0%}",
       "a{flex:1 1 0%;-webkit-flex-basis:0%;width:0}"},
      // A zero flexible track is not a zero length, and a unit with an escape is a hack.
      {"a{grid-template-columns:0fr 1fr}", "a{grid-template-columns:0fr 1fr}"},
      {"a{width:0\\9;height:0px\\9}", "a{width:0\\9;height:0px\\9}"},
      // "0" beside a width would be a second width.
      {"a{border:1px none red}", "a{border:1px none red}"},
      // A hash glued to the previous token must not turn into a name that joins it.
      {"a{border:1px solid#f00}", "a{border:1px solid red}"},
      {"a{box-shadow:0 0 1px rgba(0,0,0,1)0 1px}", "a{box-shadow:0 0 1px #000 0 1px}"},
      {"a{background:rgba(0,0,0,0)url(abcdefgh.png)}",
       "a{background:transparent url(abcdefgh.png)}"},
      {"a{margin:0px.5em}", "a{margin:0 .5em}"},
      {"a{x:1-5}", "a{x:1-5}"},
      {"[x='a'i]{}", "[x='a'i]{}"},
      {"[x='a'] b{}", "[x=a] b{}"},
      {"a{border:1px solid #f00}", "a{border:1px solid red}"},
      // Quoted CSS-wide keywords and generic families name fonts; bare, they would not.
      {"a{font-family:'unset','system-ui','Inherit'}",
       "a{font-family:'unset','system-ui','inherit'}"},
  };
  expectAll(m, "text/css", cases);
}

TEST_F(CSSMinify, DataURIs) {
  const Case cases[] = {
      {"a{background:url(data:text/plain;charset=us-ascii,hello)}",
       "a{background:url(data:,hello)}"},
      // In a data URI "+" is a plus sign and a space must be escaped as "%20".
      {"a{background:url('data:text/plain,a b')}", "a{background:url(data:,a%20b)}"},
      {"a{background:url(data:,1+1)}", "a{background:url(data:,1+1)}"},
      {"a{background:url(data:text/plain,1+1)}", "a{background:url(data:,1%2B1)}"},
      {"a{background:url(data:;base64,Pz4+)}", "a{background:url(data:,%3F%3E%3E)}"},
      // With every space three bytes long, base64 can win.
      {"a{background:url(data:,a%20b%20c%20d%20e%20f%20g%20h)}",
       "a{background:url(data:;base64,YSBiIGMgZCBlIGYgZyBo)}"},
      // A rewrite that is not shorter than the text as written is not taken.
      {"a{background:url('data:,a b c d')}", "a{background:url('data:,a b c d')}"},
      {"a{background:url('data:text/plain,\xe2\x82\xac')}", "a{background:url(data:,%E2%82%AC)}"},
      {"a{background:url('data:text/plain;base64,aGVsbG8=')}", "a{background:url(data:,hello)}"},
      // The payload goes through the registry again: the embedded style sheet is minified.
      {"a{background:url(\"data:text/css,a%20%7B%20color%3A%20red%20%7D\")}",
       "a{background:url(data:text/css,a%7Bcolor%3Ared%7D)}"},
      // A CSS escape inside the URL is not part of the payload: the URI is left as written.
      {"a{background:url(\"data:text/plain,<a b=\\\"c\\\"/>\")}",
       "a{background:url(\"data:text/plain,<a b=\\\"c\\\"/>\")}"},
  };
  expectAll(m, "text/css", cases);
}

// Nested style rules and nested conditional rules, as the CSS Nesting module defines them: the
// same items as at the top level, at any depth, minified the same way.
// An escape left open at the end of what was written is closed before a hex digit or a space
// that follows, also where what follows is a later item (a token of an unknown at-rule's block,
// the next declaration) and is read by the lexer's inline paths: the rule text after each case
// keeps enough bytes ahead for them.
TEST_F(CSSMinify, OpenEscapeBeforeInlineTokens) {
  const std::string tail = " .zzzzzzzzzzzzzzzzzzzzzzzzzzzz{yyy:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}";
  const std::string tailOut = ".zzzzzzzzzzzzzzzzzzzzzzzzzzzz{yyy:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}";
  const std::pair<const char*, const char*> cases[] = {
      {"@x{a\\4/**/1}", "@x{a\\4  1}"},
      {"@x{a\\4/**/b 1}", "@x{a\\4  b 1}"},
      {"@x{a\\4 }", "@x{a\\4 }"},
      {"a{b:x\\4/**/1}", "a{b:x\\4  1}"},
      {"a{b:x\\4 1px;c:d}", "a{b:x\\4 1px;c:d}"},
      {"a{b:1\\4 2 !important}", "a{b:1\\4 2!important}"},
      {"@x a\\4/**/1{b:c}", "@x a\\4  1{b:c}"},
      {".a\\31 0 .b{c:d}", ".a\\31 0 .b{c:d}"},
      {"a{--v:x\\4;b:1}", "a{--v:x\\4;b:1}"},
      {"/*! x\\4*/.a{b:c}", "/*!x\\4*/.a{b:c}"},
      {"a{b:url(x\\4)1}", "a{b:url(x\\4)1}"},
  };
  std::vector<Case> padded;
  std::vector<std::string> texts;
  texts.reserve(2 * std::size(cases));
  for (const auto& [in, want] : cases) {
    texts.push_back(in + tail);
    texts.push_back(want + tailOut);
  }
  for (size_t i = 0; i < texts.size(); i += 2) padded.push_back({texts[i], texts[i + 1]});
  expectAll(m, "text/css", padded);
}

TEST_F(CSSMinify, Nesting) {
  const Case cases[] = {
      // with and without "&", relative selectors, type selectors
      {"a{&:hover{color:red}}", "a{&:hover{color:red}}"},
      {"a{color:red;.b{color:blue}}", "a{color:red;.b{color:blue}}"},
      {"a{color:red;.b &{color:blue}}", "a{color:red;.b &{color:blue}}"},
      {"a { & .b { c : d } &.e { f : g } }", "a{& .b{c:d}&.e{f:g}}"},
      {"a { > p { x : y } + b { x : y } ~ i { x : y } }", "a{>p{x:y}+b{x:y}~i{x:y}}"},
      {"a { div { e : f } DIV P , span { g : h } }", "a{div{e:f}div p,span{g:h}}"},
      // a name and a colon: a declaration unless a "{" comes after the value
      {"a { b:hover { c : d } e : f }", "a{b:hover{c:d}e:f}"},
      {"a { input:focus , b:not( .c ) { d : e } }", "a{input:focus,b:not(.c){d:e}}"},
      {"a { div :hover { x : y } }", "a{div :hover{x:y}}"},  // the space is a combinator
      {"a { b : c { d : e } }", "a{b :c{d:e}}"},  // the space before ":" is a combinator
      // a comment that parts two tokens is a space in a value, and none in a selector
      {"a{b:c/**/d;b:c/**/d{}}", "a{b:c d;b:c/**/d{}}"},
      {"a { #x { b : c } [type=\"text\"] { d : e } * { f : g } }",
       "a{#x{b:c}[type=text]{d:e}*{f:g}}"},
      // nested conditional rules with declarations directly inside
      {"a { color : red ; @media ( min-width : 40em ) { color : white ; .b { c : d } } }",
       "a{color:red;@media(min-width:40em){color:#fff;.b{c:d}}}"},
      {"a{@supports (display:grid){display:grid;&>b{margin:0px}}}",
       "a{@supports(display:grid){display:grid;&>b{margin:0}}}"},
      {"a{@container (width > 1px){color:white}@layer x{color:white}}",
       "a{@container(width > 1px){color:#fff}@layer x{color:#fff}}"},
      {"@layer x { a { b { color : white } } }", "@layer x{a{b{color:#fff}}}"},
      {"@scope (.a) { img { margin : 0px } }", "@scope(.a){img{margin:0}}"},
      {"@media screen { a { & b { c : d } } }", "@media screen{a{& b{c:d}}}"},
      // three levels, and values shortened at every depth
      {".a { .b { .c { margin : 0px 0px ; color : #FF0000 } } }", ".a{.b{.c{margin:0;color:red}}}"},
      {"a{b{c{d{e:f}}}g:h}", "a{b{c{d{e:f}}}g:h}"},
      // comments and whitespace everywhere
      {"a { /* c */ & /* c */ .b /* c */ { /* c */ c /* c */ : /* c */ d /* c */ } /* c */ }",
       "a{& .b{c:d}}"},
      {"a\n{\n\t&:hover\n\t{\n\t\tcolor:\n\t\tred\n\t}\n}\n", "a{&:hover{color:red}}"},
      // a declaration after a nested rule needs no ";", one before it does
      {"a{.b{c:d}e:f;.g{h:i}}", "a{.b{c:d}e:f;.g{h:i}}"},
      // bad declarations stay what they were
      {"a{color}b{c:d}", "a{color}b{c:d}"},
      {"a{div;b:c}", "a{div;b:c}"},
      {"a{*zoom:1;_height:1px}", "a{*zoom:1;_height:1px}"},
      // ... and read back as the same tokens: spaces stay between tokens that whitespace or a
      // comment kept apart where they would run together
      {"a{ew Romand:x}", "a{ew Romand:x}"},
      {"a{ew/**/Romand:x}", "a{ew Romand:x}"},
      {"a{b / *c;d:e}", "a{b/ *c;d:e}"},
      // "u", "+" and a hex digit or "?" are a unicode range: the u element's sibling keeps a space
      {"u + a{}U +1J{}u+ 1J{}", "u+ a{}u +1J{}u+ 1J{}"},
      {"a{b:U+/**/c;d:u+/**/?}", "a{b:U+ c;d:u+ ?}"},
      {"@i{U+/**/co}", "@i{U+ co}"},
      {"a{o:4\\44.4;p:4\\44/**/.4}", "a{o:4\\44.4;p:4\\44.4}"},
      // a custom property's name is a name too
      {"a{--x\\(\nb;--y (c);--z(d)}", "a{--x\\( b;--y (c);--z(d)}"},
      // a unit may end in a digit, which "-" continues ("3x2-5" is one token)
      {"a{b:!3x2/**/-5y}", "a{b:!3x2 -5y}"},
      {"a{b:3x2/**/-5y;c:1e3/**/-2}", "a{b:3x2 -5y;c:1e3-2}"},
      // a space after a hex escape is the escape's own: one that keeps tokens apart is a second
      {"a{c:x\\4/**/b;d:8\\4 +4.4;e:x\\4 +b}", "a{c:x\\4  b;d:8\\4  4.4;e:x\\4 +b}"},
      {"a{c:x\\4+4.4;d:x\\\\4/**/b}", "a{c:x\\4  4.4;d:x\\\\4 b}"},
      // ... and a name that ends in any escape goes on with a name byte after it
      {"a{c:x\\(/**/b;d:x\\:/**/b}.a\\(/**/b{}@x a\\:/**/b;", "a{c:x\\( b;d:x\\: b}.a\\(/**/b{}@x a\\: b"},
      // a stray "{" is a bad declaration up to the "}" that closes it
      {"a{{--v: { b } ;c:d}}e{f:g}", "a{{--v:{ b } ;c:d}}e{f:g}"},
      // a ")" or "]" that closes nothing is a token like any other
      {"a{b)c;d:e}f{g:h}", "a{b)c;d:e}f{g:h}"},
      {"a{b:c)d;e:f}g{h:i}", "a{b:c)d;e:f}g{h:i}"},
      {"a{--v:a)b;c:d}", "a{--v:a)b;c:d}"},
      {"a{)}b{c:d}", "a{)}b{c:d}"},
      {"@x{)}b{c:d}", "@x{)}b{c:d}"},
      // unclosed blocks are closed at the end of the input
      {"a{.b{c:d}", "a{.b{c:d}}"},
      {"a{@media print{.b{c:d", "a{@media print{.b{c:d}}}"},
      {"a{.b", "a{.b}"},
  };
  expectAll(m, "text/css", cases);
  // A stray "}" ends with the error of a rule without a block, after what came before it.
  for (const char* in : {"a{.b{}}}", "a{&{b:c}}}d{e:f}"}) {
    testutil::MinifyResult r = testutil::minifyString(m, "text/css", in);
    EXPECT_EQ(r.err, parse::css::ErrBadQualifiedRule) << in;
  }
}

// Faults found on real style sheets.
// A value that turns into a nested rule's selector keeps the space before a colon however many
// tokens come before it ("r :x" is not "r:x").
TEST_F(CSSMinify, LongValueThatTurnsIntoASelector) {
  std::string in = "a{c:", want = "a{c:";
  for (int i = 0; i < 300; i++) {
    in += "- ";
    want += i + 1 < 300 ? "- " : "-";
  }
  in += " r :x{}}";
  want += " r :x{}}";
  const Case cases[] = {{in, want}};
  expectAll(m, "text/css", cases);
}

TEST_F(CSSMinify, RealWorldFaults) {
  const Case cases[] = {
      // a declaration whose name is no identifier keeps the spaces between its value's tokens
      {"a{#background:#fff url(\"x.gif\") repeat-x top left}",
       "a{#background:#fff url(\"x.gif\") repeat-x top left}"},
      {"a{ *zoom : 1 ; #width : 1px 2px }", "a{*zoom:1;#width:1px 2px}"},
      // no space just inside the parentheses of functions and pseudo-classes
      {"a{transform:translate( -50% , -50% )}", "a{transform:translate(-50%,-50%)}"},
      {"li:nth-child( 2n + 1 ){}", "li:nth-child(2n+1){}"},
      {"a{width:calc( 1px + ( 2px * 3 ) )}", "a{width:calc(1px + (2px * 3))}"},
      {"a:not( .b .c ){}", "a:not(.b .c){}"},
  };
  expectAll(m, "text/css", cases);
}

TEST_F(CSSMinify, Decimals) {
  min.Decimals = 2;
  const Case cases[] = {
      {"a{width:1.005px;height:12.345%;x:0.004;y:-0.004em;z:99.999}",
       "a{width:1.01px;height:12.35%;x:0;y:0;z:100}"},
      {"a{opacity:0.0999}", "a{opacity:.1}"},
      // a value that rounds to zero is 0, with its unit only where the unit must stay
      {"a{width:1e-7px;margin:-0.001px 1E-9EM;transition:-0.004s}",
       "a{width:0;margin:0;transition:0s}"},
      {"a{width:calc(-0.001px + 1em)}", "a{width:calc(0px + 1em)}"},
  };
  expectAll(m, "text/css", cases);
  min.Decimals = 0;
  const Case zero[] = {{"a{width:2.5px;height:0.4px}", "a{width:3px;height:0}"},
                       {"a{margin:-0.0049em;top:-0.4%}", "a{margin:0;top:0}"}};
  expectAll(m, "text/css", zero);
}

TEST_F(CSSMinify, Inline) {
  const Case cases[] = {
      {"color: red ; background: blue ;", "color:red;background:blue"},
      {"color:red;/* c */background:#FFFFFF", "color:red;background:#fff"},
      // a stray "}" starts a bad declaration, written token by token
      {"}a b;c:d", "}a b;c:d"},
      {"}a/**/b / *c;d:e", "}a b/ *c;d:e"},
      {"", ""},
      // An escape that ends in white space keeps the ";" after it: the value of a style
      // attribute is trimmed.
      {"font-family:a\\ ;", "font-family:a\\ ;"},
      {"a:b\\41 ;c:d\\ ;", "a:b\\41 ;c:d\\ ;"},
      {"a:b\\ !important;", "a:b\\ !important"},
      {"\\ ;", "\\ ;"},
      {"--x:a\\ ;", "--x:a\\ ;"},
      {"@x a\\ ;", "@x a\\ ;"},
  };
  expectAll(m, "text/css;inline=1", cases);
  // Any other value means a whole style sheet.
  const Case sheet[] = {{"a { color : red }", "a{color:red}"}};
  expectAll(m, "text/css;inline=0", sheet);
  expectAll(m, "text/css;inline=", sheet);
}

TEST_F(CSSMinify, BadQualifiedRule) {
  testutil::MinifyResult r = testutil::minifyWith(min, "a{}b");
  EXPECT_EQ(r.out, "a{}");
  EXPECT_EQ(r.err, parse::css::ErrBadQualifiedRule);
  r = testutil::minifyWith(min, "}a{x:y}");
  EXPECT_EQ(r.err, parse::css::ErrBadQualifiedRule);
}

class failingWriter : public ByteWriter {
 public:
  WriteResult Write(std::span<const uint8_t>) override { return {0, err}; }
  Error err = Error::New("disk full");
};

TEST_F(CSSMinify, WriteErrorIsReturned) {
  std::vector<uint8_t> in{'a', '{', 'b', ':', 'c', '}'};
  buffer::Reader r(in);
  failingWriter w;
  EXPECT_EQ(min.Minify(m, w, r, nullptr), w.err);
}

class failingReader : public ByteReader {
 public:
  ReadResult Read(std::span<uint8_t> p) override {
    if (!sent) {
      sent = true;
      const std::string_view s = "a{b:c}d{";
      std::copy(s.begin(), s.end(), p.begin());
      return {s.size(), {}};
    }
    return {0, err};
  }
  bool sent = false;
  Error err = Error::New("read failed");
};

// A read error ends minification with that error; what came before is written.
TEST_F(CSSMinify, ReadErrorIsReturned) {
  failingReader r;
  buffer::Writer w;
  EXPECT_EQ(min.Minify(m, w, r, nullptr), r.err);
  EXPECT_EQ(AsString(w.Bytes()).substr(0, 6), "a{b:c}");
}

// A long style sheet read in small chunks: tokens span refills and the output is flushed in
// pieces, and both must give the same bytes as the in-memory run.
TEST_F(CSSMinify, LongStreamMatchesInMemory) {
  std::string in, want;
  for (int i = 0; i < 3000; i++) {
    in += ".c" + std::to_string(i) + " { margin : 0px 0px ; color : #FFFFFF ; }\n";
    want += ".c" + std::to_string(i) + "{margin:0;color:#fff}";
  }
  testutil::StringReader r(in, 7);
  buffer::Writer w;
  ASSERT_FALSE(min.Minify(m, w, r, nullptr));
  EXPECT_EQ(AsString(w.Bytes()), want);
}

// One minifier and one registry serve concurrent tasks; the tables are shared read-only.
TEST_F(CSSMinify, ConcurrentUse) {
  min.Decimals = 1;
  const std::string in =
      "a{color:white;margin:0px 0px;background:url('data:text/plain,a b') rgb(255,0,0)}";
  const std::string want = "a{color:#fff;margin:0;background:url(data:,a%20b) red}";
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> buf(in.begin(), in.end());
        auto [out, err] = m.Bytes("text/css", std::move(buf));
        if (err || AsString(out) != want) bad++;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace dazuzed::css
