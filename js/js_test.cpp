#include "js/js.h"

#include <gtest/gtest.h>

#include <string>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "cmd/dazuzed/registry.h"
#include "testutil/testutil.h"

namespace dazuzed::js {
namespace {

std::string minify(std::string_view in) {
  M m;
  Minifier js;
  m.Add("text/javascript", &js);
  testutil::MinifyResult r = testutil::minifyString(m, "text/javascript", in);
  EXPECT_FALSE(r.err) << in << ": " << r.err.Message();
  return r.out;
}

struct Case {
  std::string in;
  std::string want;
};

TEST(JSMinify, Separators) {
  const Case cases[] = {
      {"var  x = 1 ;", "var x=1;"},
      {"a + +b", "a+ +b"},
      {"a - -b", "a- -b"},
      {"a + -b", "a+-b"},
      {"a++ + b", "a++ +b"},
      {"a + ++b", "a+ ++b"},
      {"a - --b", "a- --b"},
      {"\"a\" in b", "\"a\"in b"},
      {"return \"a\"", "return \"a\""},
      {"return 'a'", "return 'a'"},
      {"x = 'a' + b", "x='a'+b"},
      {"/a/ instanceof RegExp", "/a/ instanceof RegExp"},
      {"typeof x === 'y'", "typeof x==='y'"},
      {"1 in x", "1 in x"},
      {"a = b ? c : d", "a=b?c:d"},
      {"  \n\tx = 1\n\n  ", "x=1"},
      {"", ""},
      {"   \n ", ""},
      {"a \xC2\xA0 b", "a b"},  // a no-break space is whitespace
      {"new  Foo ( )", "new Foo()"},
      {"a . b", "a.b"},
      {"x = 0x1F .toString()", "x=0x1F.toString()"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

TEST(JSMinify, LineBreaks) {
  const Case cases[] = {
      {"return\nx", "return\nx"},
      {"a\n(b)", "a\n(b)"},
      {"a;\nb", "a;b"},
      {"i\n++j", "i\n++j"},
      {"x++\ny", "x++\ny"},
      {"x--\n  y", "x--\ny"},
      {"a = b\n[c]", "a=b\n[c]"},
      {"a = 'b'\nc()", "a='b'\nc()"},
      {"f()\n{", "f()\n{"},
      {"}\nx", "}\nx"},
      {"a\n.b", "a.b"},
      {"a =\nb", "a=b"},
      {"a\n  \n  = b", "a=b"},
      {"a\n \tb", "a\nb"},  // the line break takes the place of the space
      {"if (a)\n!b", "if(a)\n!b"},
      {"x\n~y", "x\n~y"},
      {"x\r\ny", "x\ny"},
      {"x\xE2\x80\xA8y", "x\ny"},
      {"a // c\nb", "a\nb"},
      {"}\n/re/.test(s)", "}\n/re/.test(s)"},
      {"a = total\n  / 2 // half", "a=total/2"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

TEST(JSMinify, Comments) {
  const Case cases[] = {
      {"/*! a  b */", "/*!a b*/"},
      {"/*!\n * License\n *\tMIT\n */\nvar a", "/*!* License\n* MIT*/var a"},
      {"a /*! x */ b", "a/*!x*/ b"},
      {"/* a */ x // b", "x"},
      {"x <!-- y\nz", "x\nz"},
      {"x\n--> y\nz", "x\nz"},
      {"/*!*/x", "x"},  // too short to be kept
      {"/*! */x", "x"},  // nor kept when collapsing would make it so
      {"a/*!\n */\nb", "a\nb"},
      {"/*!a*/x", "/*!a*/x"},
      {"a / /*!b*/ c", "a/ /*!b*/c"},
      {"/**/", ""},
      {"a /* unclosed", "a"},
      // An important comment cut off by the end stands as it is, so the output minifies to
      // itself (collapsing would make "/*!unclosed", then dropped as too short to keep).
      {"/*! unclosed", "/*! unclosed"},
      {"/*! ke", "/*! ke"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

TEST(JSMinify, TemplatesAndUnknown) {
  const Case cases[] = {
      {"x = `a ${ b } c`", "x=`a ${b} c`"},
      {"f `x`", "f`x`"},
      {"return `x`", "return`x`"},
      {"a = # b", "a=#b"},
      {"@\n--x", "@\n--x"},
      {"x = \"\\ \\\"\n", "x=\"\\ \\\""},  // no string, and no string made of it
      {"x = \"\\\n]\n\"\n?", "x=\"\\\n]\n\"\n?"},  // through a line continuation
      {"x = \"\\\n\ny\"", "x=\"\\\n\ny\""},
      {"this . #x", "this.#x"},
      {"a = 'x\ny'", "a='x\ny'"},  // no string: the quotes are Unknown, the rest is code
      {"foo(.\n1 .toString()", "foo(. 1 .toString()"},  // not the number .1
      // nor HTML-like comments
      {"x\n-- > y", "x\n-- >y"},
      {"a <! --b", "a<! --b"},
      // the line break that ends the line of a quote or "/" that opens no literal stays, so
      // the output lexes as the input did
      {"x = \"a\n; b\";", "x=\"a\n;b\";"},
      {"/\n! k */ b / c", "/\n!k*/ b / c"},
      {"x = \"\xE2\n; \x80\xA8\";", "x=\"\xE2\n;\x80\xA8\";"},
      {"#!/usr/bin/env node\nrun( )", "#!/usr/bin/env node\nrun()"},  // a hashbang line survives
      {"\xEF\xBB\xBFx = 1", "x=1"},  // a byte order mark is whitespace
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

// Faults found on real scripts and conformance suites: each output means what the input does
// (js/regexp_property_test.mjs checks the same programs with acorn).
// Broken literals are written as they stand, up to the line terminator that keeps a quote or
// "/" from starting one (which stays), or to the end of the input that cuts off a template:
// lexed again, they break the same way, so that the output minifies to itself.
TEST(JSMinify, BrokenLiteralsStayWhole) {
  const Case cases[] = {
      {"x = 'a /*! b\n*/ c\nd", "x='a /*! b\n*/ c\nd"},
      {"x = \"a \\//c\n;\"b", "x=\"a \\//c\n;\"b"},
      {"x = 'a \\' /* c */ b\n;c", "x='a \\' /* c */ b\n;c"},
      {"x = a / /b [/* c */\nd", "x=a/ /b [/* c */\nd"},  // no "//" comment either
      {"x = 'a\\\r\rb", "x='a\\\r\rb"},  // no line feed that joins the line continuation
      {"x = /a \xE2\x80\xA8 b", "x=/a \nb"},
      {"x = `a \\\\\\/*! k */ ) \\' b", "x=`a \\\\\\/*! k */ ) \\' b"},
      {"x = `a${ b }c /* d */ e", "x=`a${b}c /* d */ e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minify(c.in), c.want) << c.in;
    EXPECT_EQ(minify(c.want), c.want) << c.in;
  }
}

TEST(JSMinify, LiteralsAndNames) {
  const Case cases[] = {
      // a regular expression after the ")" of a statement head keeps its text
      {"if (true) /a  =  b/.test(\"a  =  b\") && console.log(\"ok\")",
       "if(true)/a  =  b/.test(\"a  =  b\")&&console.log(\"ok\")"},
      {"while (i--) /a  b/g.exec(s)", "while(i--)/a  b/g.exec(s)"},
      {"x = {} / 2 // half", "x={}/2"},
      // raw U+2028 and U+2029 inside strings (ECMAScript 2019) and templates stay as they are
      {"x=\"a\xE2\x80\xA8" "b\"", "x=\"a\xE2\x80\xA8" "b\""},
      {"x = 'a\xE2\x80\xA9' + `\xE2\x80\xA8`", "x='a\xE2\x80\xA9'+`\xE2\x80\xA8`"},
      // identifiers outside the Basic Multilingual Plane
      {"var \xF0\xAB\xA0\x9E_=12", "var \xF0\xAB\xA0\x9E_=12"},                       // U+2B81E
      {"var \xF0\x90\x90\x80 = \xF0\x9D\x90\x80", "var \xF0\x90\x90\x80=\xF0\x9D\x90\x80"},  // U+10400, U+1D400
      {"a\xF0\x9D\x9F\x8E = 1", "a\xF0\x9D\x9F\x8E=1"},  // U+1D7CE, a digit, continues a name
      // a character the tables do not know stays apart from names, as a letter would
      {"var \xF0\xAB\xA0\x9F = 1", "var \xF0\xAB\xA0\x9F=1"},  // U+2B81F, unassigned
      // NUL bytes inside strings, regular expressions, templates and comments are content
      {std::string("x=\"\0a  b c\"", 11), std::string("x=\"\0a  b c\"", 11)},
      {std::string("x = /\0  a/ + `\0  ${y}` /*! \0 */", 31),
       std::string("x=/\0  a/+`\0  ${y}`/*!\0*/", 24)},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

// A ";" before "}" goes, but never an empty statement, so the syntax tree stays the same.
TEST(JSMinify, DropsSemicolonBeforeBrace) {
  const Case cases[] = {
      {"function f(){ a(); }", "function f(){a()}"},
      {"for(;;){ a; }", "for(;;){a}"},
      {"a = `${b}`; }", "a=`${b}`}"},
      {"a ;; }", "a;;}"},
      {"{ ; }", "{;}"},
      {"if(a){b};}", "if(a){b};}"},
      {"a;\n}", "a}"},
      {"class A { x = 1; }", "class A{x=1}"},
      // Empty statements: bodies, a label's statement, and ones standing alone.
      {"if (a) ; }", "if(a);}"},
      {"while(x);}", "while(x);}"},
      {"for (a of b) ;}", "for(a of b);}"},
      {"with (a) ;}", "with(a);}"},
      {"if(a)b;else;}", "if(a)b;else;}"},
      {"x: ; }", "x:;}"},
      {"if ((a)) ; }", "if((a));}"},
      // Only a "}" of its own drops it; at the end or before a comment that stays, it stays.
      {"x;", "x;"},
      {"a; /*! k */ }", "a;/*!k*/}"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

// Each word the rules look behind at, and names that share its length and first letter or
// start like it, which are plain names.
TEST(JSMinify, LookBehindWords) {
  const Case cases[] = {
      {"if (a) ;}", "if(a);}"},           {"ix (a) ;}", "ix(a)}"},
      {"iff (a) ;}", "iff(a)}"},          {"while (a) ;}", "while(a);}"},
      {"whilst (a) ;}", "whilst(a)}"},    {"for (;;) ;}", "for(;;);}"},
      {"fo (a) ;}", "fo(a)}"},            {"with (a) ;}", "with(a);}"},
      {"wish (a) ;}", "wish(a)}"},        {"catch (a) ;}", "catch(a);}"},
      {"catcher (a) ;}", "catcher(a)}"},  {"switch (a) ;}", "switch(a);}"},
      {"switches (a) ;}", "switches(a)}"}, {"await (a) ;}", "await(a);}"},
      {"awaits (a) ;}", "awaits(a)}"},    {"else ;}", "else;}"},
      {"elsa ;}", "elsa}"},               {"do {a}\nb()", "do{a}b()"},
      {"dot {a}\nb()", "dot{a}\nb()"},    {"try {a}\nb()", "try{a}b()"},
      {"tryst {a}\nb()", "tryst{a}\nb()"}, {"finally {a}\nb()", "finally{a}b()"},
      {"finale {a}\nb()", "finale{a}\nb()"}, {"return\n`x`", "return\n`x`"},
      {"retury\n`x`", "retury`x`"},      {"returns\n`x`", "returns`x`"},
      {"yield\n`x`", "yield\n`x`"},      {"yielded\n`x`", "yielded`x`"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

// After the "}" of a block of statements the next statement needs no line break; after any
// other "}" (an object, a function expression, an arrow body) the break may end the statement.
TEST(JSMinify, LineBreakAfterBlocks) {
  const Case cases[] = {
      {"if(a){b}\nc()", "if(a){b}c()"},
      {"if(a){b}\nelse{c}\nd()", "if(a){b}else{c}d()"},
      {"try{a}\ncatch(e){}\nfinally{}\nb()", "try{a}catch(e){}finally{}b()"},
      {"for(;;){a}\n(b)", "for(;;){a}(b)"},
      {"{a}\nb", "{a}b"},
      {"a;{b}\nc", "a;{b}c"},
      {"if(a){{b}\nc}\nd", "if(a){{b}c}d"},
      {"x={}\nc()", "x={}\nc()"},
      {"function f(){}\ng()", "function f(){}\ng()"},
      {"a=()=>{b}\nc()", "a=()=>{b}\nc()"},
      {"do{a}while(b)\nc()", "do{a}while(b)\nc()"},
      {"switch(x){case 1:{a}\nb}\nc", "switch(x){case 1:{a}\nb}c"},
      {"if(a){b}\n++c", "if(a){b}++c"},
      // but where the lexer takes the "}" for the end of an expression (here a class body),
      // after which the line break tells whether the "/" divides
      {"x = class ;{ }\n++/a  b/", "x=class;{}\n++/a  b/"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

// Where the plain separator rules would change what the program means.
TEST(JSMinify, KeepsProgramsIntact) {
  const Case cases[] = {
      // A closing template part ends an operand like a string: the statement must end here.
      {"x = `a`\nfoo()", "x=`a`\nfoo()"},
      {"x = `a${b}c`\nfoo()", "x=`a${b}c`\nfoo()"},
      {"x = `a` in b", "x=`a`in b"},
      // A line break after "return" or "yield" ends the statement; joined, the template
      // would become the value.
      {"return\n`x`", "return\n`x`"},
      {"yield\n`x`", "yield\n`x`"},
      {"f\n`x`", "f`x`"},
      // Substitutions hold blocks and templates; their text must stay code, the template text
      // must stay as written.
      {"x = `a ${ f( `b ${ c }` ) } d`", "x=`a ${f(`b ${c}`)} d`"},
      {"x = `a ${ { b: 1 }.b } c`", "x=`a ${{b:1}.b} c`"},
      // A private name starts a class element like an identifier does.
      {"class A { a = 1\n  #b = 2\n  static #c }", "class A{a=1\n#b=2\nstatic #c}"},
      {"#x in obj", "#x in obj"},
      // "1.toString()" would read "1." as the number.
      {"1 .toString()", "1 .toString()"},
      {"x = 10\n.toString()", "x=10 .toString()"},
      {"1.5 .toFixed()", "1.5.toFixed()"},
      {"1e3 .toFixed()", "1e3.toFixed()"},
      // A block comment across lines counts as a line break.
      {"a/*\n*/b", "a\nb"},
      {"return /*\n*/ x", "return\nx"},
      {"a /*\xE2\x80\xA8*/ b", "a\nb"},
      // A comment separates tokens as whitespace does.
      {"a/**/b", "a b"},
      {"a/**/in/**/b", "a in b"},
      {"a+/**/+b", "a+ +b"},
      {"a /*! x\n*/ b", "a/*!x*/\nb"},
      // A dropped space must not open a comment.
      {"a = b / /c/", "a=b/ /c/"},
      {"x = /a/ / 2", "x=/a/ /2"},
      {"x = /a/ * 2", "x=/a/ *2"},
      {"a /\n/b/", "a/ /b/"},
      {"a < !--b", "a< !--b"},
      {"a < !b", "a< !b"},
  };
  for (const Case& c : cases) EXPECT_EQ(minify(c.in), c.want) << c.in;
}

constexpr ErrorInfo errWrite{"write failed"};
constinit const Error ErrWrite{&errWrite};
constexpr ErrorInfo errRead{"read failed"};
constinit const Error ErrRead{&errRead};

TEST(JSMinify, InToolRegistry) {
  cmd::Settings s;
  cmd::Registry r;
  ASSERT_FALSE(BuildRegistry(s, r));
  for (const char* mediatype : {"text/javascript", "text/javascript; charset=utf-8"}) {
    auto got = testutil::minifyString(r.m, mediatype, "var  a = 1 ;\n b ( )");
    EXPECT_FALSE(got.err) << mediatype << ": " << got.err.Message();
    EXPECT_EQ(got.out, "var a=1;b()") << mediatype;
  }
}

class failWriter : public ByteWriter {
 public:
  WriteResult Write(std::span<const uint8_t>) override { return {0, ErrWrite}; }
};

class failReader : public ByteReader {
 public:
  explicit failReader(std::string_view s) : s_(s) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (done_) return {0, ErrRead};
    done_ = true;
    const size_t n = std::min(p.size(), s_.size());
    std::copy_n(s_.begin(), n, p.begin());
    return {n, {}};
  }

 private:
  std::string s_;
  bool done_ = false;
};

TEST(JSMinify, Errors) {
  M m;
  Minifier js;
  {
    failReader r("var  a = 1;\nvar b");
    buffer::Writer w;
    EXPECT_EQ(js.Minify(m, w, r, nullptr), ErrRead);
    EXPECT_EQ(AsString(w.Bytes()), "var a=1;var b");  // what was read stays written
  }
  {
    std::string in = "var a = 1;";
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader r(buf);
    failWriter w;
    EXPECT_EQ(js.Minify(m, w, r, nullptr), ErrWrite);
  }
}

TEST(JSMinify, LargeInputStreams) {
  // Tokens of every kind over many buffer refills and output flushes: the streamed result must
  // equal the in-memory one (minifyString checks both), and a token larger than the output
  // buffer goes through whole.
  std::string in;
  for (int i = 0; i < 3000; i++) {
    in += "var  x" + std::to_string(i) + " = 'str\\'ing' + /re[/]/g.source // c\n";
    in += "/* block */ f(`t${i}u`)\n";
  }
  in += "s = '" + std::string(300000, 'a') + "'";
  std::string want;
  for (int i = 0; i < 3000; i++) {
    want += "var x" + std::to_string(i) + "='str\\'ing'+/re[/]/g.source\n";
    want += "f(`t${i}u`)\n";
  }
  want += "s='" + std::string(300000, 'a') + "'";
  testutil::StringReader r(in, 1000);
  buffer::Writer w;
  M m;
  Minifier js;
  EXPECT_FALSE(js.Minify(m, w, r, nullptr));
  EXPECT_EQ(AsString(w.Bytes()), want);
  EXPECT_EQ(minify(in), want);
}

}  // namespace
}  // namespace dazuzed::js
