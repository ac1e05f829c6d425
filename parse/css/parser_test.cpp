/*
 * Feeds CSS text to the parser and compares the items that come out, rendered as lines of text,
 * with tables of expected lines. A table row goes through parse, which has parseAll collect the
 * items once from memory and once byte by byte, requires the two lists to agree and hands back the
 * in-memory one for comparison with the row. Two tests call Next by hand instead, because token
 * types, rewriting in place and a reader that fails midway do not show in the rendered lines.
 * Wherever Next is called, the item, its values and its error have to be read before the following
 * call, which releases them.
 */
#include "parse/css/parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "testutil/testutil.h"

namespace dazuzed::parse::css {
namespace {

using GT = GrammarType;

// One line per item: the grammar type, the token text, the values joined by "|", and for Error
// items what Err says.
std::vector<std::string> parseAll(ByteReader& rd, bool isInline) {
  Parser p = NewParser(rd, isInline);
  std::vector<std::string> out;
  // The cap turns a parser that stops advancing into a test failure instead of a hang.
  for (int i = 0; i < 10000; i++) {
    const Item it = p.Next();
    // The text is copied here because the item's bytes go stale at the next call of Next. An empty
    // token leaves its separator behind: "BeginRuleset  [a]" has two spaces, and a block closed by
    // the end of the input reads "EndRuleset " where a real brace gives "EndRuleset }".
    std::string s = String(it.GrammarType) + " " + std::string(AsString(it.Data));
    // No brackets means no value tokens at all, while "[]" means one token without bytes, as
    // "CustomProperty --w []" for the input "--w:".
    if (!p.Values().empty()) {
      s += " [";
      for (size_t k = 0; k < p.Values().size(); k++) {
        if (k) s += "|";
        s += AsString(p.Values()[k].Data);
      }
      s += "]";
    }
    if (it.GrammarType == GT::Error) {
      // Err belongs to the current item, so it is asked for before Next moves on.
      const Error e = p.Err();
      s += e == ErrEOF                ? " (EOF)"
           : e == ErrBadDeclaration   ? " (bad declaration)"
           : e == ErrBadQualifiedRule ? " (bad qualified rule)"
                                      : " (" + e.String() + ")";
      // A bad declaration does not stop the loop, since parsing resumes after it: "a{color}b{c:d}"
      // still yields the whole rule for b. These two errors end the list, and the closing Error
      // line is stored first, so the expected lists have to contain it.
      if (e == ErrEOF || e == ErrBadQualifiedRule) {
        out.push_back(s);
        // The end is sticky.
        if (e == ErrEOF) {
          EXPECT_EQ(p.Next().GrammarType, GT::Error);
        }
        return out;
      }
    }
    out.push_back(s);
  }
  ADD_FAILURE() << "no end";
  return out;
}

// Parses in memory and through a one-byte reader; both must agree.
std::vector<std::string> parse(const std::string& in, bool isInline = false) {
  // The parser lower-cases names inside the buffer it is given, so it works on a copy; the
  // untouched string still serves the second reader and the failure message.
  std::vector<uint8_t> bytes(in.begin(), in.end());
  buffer::Reader mem(bytes);
  testutil::OneByteReader one(in);
  std::vector<std::string> a = parseAll(mem, isInline), b = parseAll(one, isInline);
  // The tables are compared with the in-memory list alone, so this check is what extends them to
  // streamed input, where a token arrives over several reads.
  EXPECT_EQ(a, b) << "in memory and streaming differ for " << in;
  return a;
}

// An input and its complete list of items. The vectors are compared whole, so a surplus or missing
// item fails the row just as a wrong one does.
struct Case {
  std::string in;
  std::vector<std::string> want;
};

TEST(CSSParser, Rules) {
  // Rows with cut or broken input fix how far an error reaches. "a{" still gets its EndRuleset,
  // with an empty token, before the end. In "}a{x:y}" the stray brace begins a qualified rule that
  // takes in everything after it, so all seven tokens land in one Error item. In "a{x:(;);y:z}"
  // the semicolon inside the parentheses does not end the declaration.
  const Case cases[] = {
      {"a > b , c{x:y}",
       {"BeginRuleset  [a|>|b|,|c]", "Declaration x [y]", "EndRuleset }", "Error  (EOF)"}},
      {"a b{}", {"BeginRuleset  [a| |b]", "EndRuleset }", "Error  (EOF)"}},
      {"a  /* c */  b{}", {"BeginRuleset  [a| |b]", "EndRuleset }", "Error  (EOF)"}},
      // a comment that keeps two tokens apart stays: a space would be a combinator
      {"a/**/b{}", {"BeginRuleset  [a|/**/|b]", "EndRuleset }", "Error  (EOF)"}},
      {"a/**/.b/**/:c{}", {"BeginRuleset  [a|.|b|:|c]", "EndRuleset }", "Error  (EOF)"}},
      {" a + b ~ c , d{}", {"BeginRuleset  [a|+|b|~|c|,|d]", "EndRuleset }", "Error  (EOF)"}},
      {"[ href = 'x' ]{}", {"BeginRuleset  [[|href|=|'x'|]]", "EndRuleset }", "Error  (EOF)"}},
      {"a [x] :hover{}", {"BeginRuleset  [a| |[|x|]| |:|hover]", "EndRuleset }", "Error  (EOF)"}},
      {"a:not( b ){}", {"BeginRuleset  [a|:|not(|b|)]", "EndRuleset }", "Error  (EOF)"}},
      {"a{color}b{c:d}",
       {"BeginRuleset  [a]", "Error color (bad declaration)", "EndRuleset }", "BeginRuleset  [b]",
        "Declaration c [d]", "EndRuleset }", "Error  (EOF)"}},
      {"a{;;x:y;;}", {"BeginRuleset  [a]", "Declaration x [y]", "EndRuleset }", "Error  (EOF)"}},
      {"a{x:1 !important}",
       {"BeginRuleset  [a]", "Declaration x [1|!|important]", "EndRuleset }", "Error  (EOF)"}},
      {"a{x: 1 , 2}", {"BeginRuleset  [a]", "Declaration x [1|,|2]", "EndRuleset }", "Error  (EOF)"}},
      {"a{X:1px  solid /* c */ red;Font: 12px / 1.5 a=b}",
       {"BeginRuleset  [a]", "Declaration x [1px| |solid| |red]",
        "Declaration font [12px|/|1.5| |a|=|b]", "EndRuleset }", "Error  (EOF)"}},
      {"a{x:f( 1 , 2 ) }", {"BeginRuleset  [a]", "Declaration x [f(|1|,|2|)]", "EndRuleset }",
                            "Error  (EOF)"}},
      {"a{x:(;);y:z}", {"BeginRuleset  [a]", "Declaration x [(|;|)]", "Declaration y [z]",
                        "EndRuleset }", "Error  (EOF)"}},
      {"a{--v: { b } ;}",
       {"BeginRuleset  [a]", "CustomProperty --v [ { b } ]", "EndRuleset }", "Error  (EOF)"}},
      {"a{--v:/* c */x}",
       {"BeginRuleset  [a]", "CustomProperty --v [/* c */x]", "EndRuleset }", "Error  (EOF)"}},
      {"a{--v;--w:}", {"BeginRuleset  [a]", "Error --v (bad declaration)", "CustomProperty --w []",
                       "EndRuleset }", "Error  (EOF)"}},
      {"a{--v w:x;y:z}", {"BeginRuleset  [a]", "Error --v [ |w|:|x] (bad declaration)",
                          "Declaration y [z]", "EndRuleset }", "Error  (EOF)"}},
      {"a{1x:y;z:w}", {"BeginRuleset  [a]", "Error 1x [:|y] (bad declaration)", "Declaration z [w]",
                       "EndRuleset }", "Error  (EOF)"}},
      {"a{:x}", {"BeginRuleset  [a]", "Error : [x] (bad declaration)", "EndRuleset }", "Error  (EOF)"}},
      // a bad declaration's tokens as they are written: spaced where they stood apart, also
      // after the first, and where a comment or a dropped space kept two from joining
      {"a{b c;d/**/e / *f}", {"BeginRuleset  [a]", "Error b [ |c] (bad declaration)",
                              "Error d [ |e|/| |*|f] (bad declaration)", "EndRuleset }",
                              "Error  (EOF)"}},
      // a ")" with nothing open is an ordinary token
      {"a{b)c;d:e)f;g:h}", {"BeginRuleset  [a]", "Error b [)|c] (bad declaration)",
                            "Declaration d [e|)|f]", "Declaration g [h]", "EndRuleset }",
                            "Error  (EOF)"}},
      {"a{", {"BeginRuleset  [a]", "EndRuleset ", "Error  (EOF)"}},
      {"a{x:y", {"BeginRuleset  [a]", "Declaration x [y]", "EndRuleset ", "Error  (EOF)"}},
      {"a", {"Error  [a] (bad qualified rule)"}},
      {"}a{x:y}", {"Error  [}|a|{|x|:|y|}] (bad qualified rule)"}},
      {"", {"Error  (EOF)"}},
      {"/* c */<!-- a{} -->",
       {"Comment /* c */", "Token <!--", "BeginRuleset  [a]", "EndRuleset }", "Token -->",
        "Error  (EOF)"}},
      {"a{/* c */x:y/* d */}", {"BeginRuleset  [a]", "Declaration x [y]", "EndRuleset }",
                                "Error  (EOF)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.want) << "input: " << c.in;
}

// Nested rules and nested conditional rules come as the same items as at the top level.
TEST(CSSParser, Nesting) {
  // Inside a block, "b:c" and "DIV :hover" both begin with a name and a colon, and what tells them
  // apart is whether a "{" follows. The spacing depends on that choice: the rule keeps the space
  // in "div| |:", whereas the bad declaration "#b : c  d " loses the one before its colon and
  // keeps the one between c and d.
  const Case cases[] = {
      {"a{&:hover{b:c}}",
       {"BeginRuleset  [a]", "BeginRuleset  [&|:|hover]", "Declaration b [c]", "EndRuleset }",
        "EndRuleset }", "Error  (EOF)"}},
      {"a{b:c;.d &{e:f}}",
       {"BeginRuleset  [a]", "Declaration b [c]", "BeginRuleset  [.|d| |&]", "Declaration e [f]",
        "EndRuleset }", "EndRuleset }", "Error  (EOF)"}},
      {"a{ > b ~ c { } }",
       {"BeginRuleset  [a]", "BeginRuleset  [>|b|~|c]", "EndRuleset }", "EndRuleset }",
        "Error  (EOF)"}},
      // a name, a colon and a value that meets a "{": a rule, spaced as a selector
      {"a{ DIV :hover , p:not( .x ) {b:c} }",
       {"BeginRuleset  [a]", "BeginRuleset  [div| |:|hover|,|p|:|not(|.|x|)]",
        "Declaration b [c]", "EndRuleset }", "EndRuleset }", "Error  (EOF)"}},
      {"a{b{c:d}}",
       {"BeginRuleset  [a]", "BeginRuleset  [b]", "Declaration c [d]", "EndRuleset }",
        "EndRuleset }", "Error  (EOF)"}},
      // declarations right inside a nested @media, and rules inside a top-level one
      {"a{@media x{b:c;d{e:f}}}",
       {"BeginRuleset  [a]", "BeginAtRule @media [ |x]", "Declaration b [c]",
        "BeginRuleset  [d]", "Declaration e [f]", "EndRuleset }", "EndAtRule }", "EndRuleset }",
        "Error  (EOF)"}},
      {"@layer x{a{b:c}}",
       {"BeginAtRule @layer [ |x]", "BeginRuleset  [a]", "Declaration b [c]", "EndRuleset }",
        "EndAtRule }", "Error  (EOF)"}},
      // a bad declaration keeps the spaces of a value
      {"a{#b : c  d ;e:f}",
       {"BeginRuleset  [a]", "Error #b [:|c| |d] (bad declaration)", "Declaration e [f]",
        "EndRuleset }", "Error  (EOF)"}},
      // cut off: the open blocks close, with the end of the input
      {"a{.b{c:d",
       {"BeginRuleset  [a]", "BeginRuleset  [.|b]", "Declaration c [d]", "EndRuleset ",
        "EndRuleset ", "Error  (EOF)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.want) << "input: " << c.in;
}

TEST(CSSParser, AtRules) {
  // The at-rule's name decides how its block is read: @media yields rules, @font-face
  // declarations, and @font-feature-values bare Token items. A prelude opens with a space token
  // before a name, string or URL, as in "[ |x]", but not before "(" or ":", as in "[(|x|)]" and
  // "[:|first]". Spaces just inside parentheses go, those inside square brackets stay. In "@x y}"
  // the brace ends the at-rule and is then read again as the start of a bad rule.
  const Case cases[] = {
      {"@media screen and (max-width:100px){a{b:c}}",
       {"BeginAtRule @media [ |screen| |and| |(|max-width|:|100px|)]", "BeginRuleset  [a]",
        "Declaration b [c]", "EndRuleset }", "EndAtRule }", "Error  (EOF)"}},
      {"@MEDIA (x){}", {"BeginAtRule @media [(|x|)]", "EndAtRule }", "Error  (EOF)"}},
      {"@media ( a ) , [ b ]{}",
       {"BeginAtRule @media [(|a|)|,|[| |b| |]]", "EndAtRule }", "Error  (EOF)"}},
      {"@import url(a.css) print;", {"AtRule @import [ |url(a.css)| |print]", "Error  (EOF)"}},
      {"@import 'a'", {"AtRule @import [ |'a']", "Error  (EOF)"}},
      {"@charset \"x\";a{}", {"AtRule @charset [ |\"x\"]", "BeginRuleset  [a]", "EndRuleset }",
                             "Error  (EOF)"}},
      {"@font-feature-values F{@swash{a:1}}",
       {"BeginAtRule @font-feature-values [ |F]", "Token @swash", "Token {", "Token a", "Token :",
        "Token 1", "Token }", "EndAtRule }", "Error  (EOF)"}},
      {"@font-face{font-family:x;;src:url(a)}",
       {"BeginAtRule @font-face", "Declaration font-family [x]", "Declaration src [url(a)]",
        "EndAtRule }", "Error  (EOF)"}},
      {"@page :first{margin:1in}",
       {"BeginAtRule @page [:|first]", "Declaration margin [1in]", "EndAtRule }", "Error  (EOF)"}},
      {"@-webkit-keyframes x{0%{a:b}to{c:d}}",
       {"BeginAtRule @-webkit-keyframes [ |x]", "BeginRuleset  [0%]", "Declaration a [b]",
        "EndRuleset }", "BeginRuleset  [to]", "Declaration c [d]", "EndRuleset }", "EndAtRule }",
        "Error  (EOF)"}},
      {"@-moz-document url-prefix(){a{b:c}}",
       {"BeginAtRule @-moz-document [ |url-prefix(|)]", "BeginRuleset  [a]", "Declaration b [c]",
        "EndRuleset }", "EndAtRule }", "Error  (EOF)"}},
      {"@supports (a:b){@media x{}}",
       {"BeginAtRule @supports [(|a|:|b|)]", "BeginAtRule @media [ |x]", "EndAtRule }",
        "EndAtRule }", "Error  (EOF)"}},
      {"@media x{a{b:c}", {"BeginAtRule @media [ |x]", "BeginRuleset  [a]", "Declaration b [c]",
                           "EndRuleset }", "EndAtRule ", "Error  (EOF)"}},
      {"@x y}", {"AtRule @x [ |y]", "Error  [}] (bad qualified rule)"}},
      {"a{@media x{}b:c}", {"BeginRuleset  [a]", "BeginAtRule @media [ |x]", "EndAtRule }",
                            "Declaration b [c]", "EndRuleset }", "Error  (EOF)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.want) << "input: " << c.in;
}

// A style attribute has no enclosing block, so no Begin or End items appear and comments vanish
// instead of becoming Comment items. A "}" has nothing to close here: in "x:y}z:w" it ends the
// first declaration and then becomes the token of a bad one holding z:w.
TEST(CSSParser, Inline) {
  const Case cases[] = {
      {"color:red;/* c */background:blue",
       {"Declaration color [red]", "Declaration background [blue]", "Error  (EOF)"}},
      {"/* a *//* b */x:y", {"Declaration x [y]", "Error  (EOF)"}},
      {"x:y}z:w", {"Declaration x [y]", "Error } [z|:|w] (bad declaration)", "Error  (EOF)"}},
      {"", {"Error  (EOF)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in, true), c.want) << "input: " << c.in;
}

TEST(CSSParser, ValueTokensAndNames) {
  std::string in = "A{B:URL( x ) #FFF 1PX;--X:Y}";
  std::vector<uint8_t> bytes(in.begin(), in.end());
  buffer::Reader rd(bytes);
  Parser p = NewParser(rd, false);
  EXPECT_EQ(p.Next().GrammarType, GT::BeginRuleset);
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run on an empty
  // one.
  ASSERT_EQ(p.Values().size(), 1u);
  EXPECT_EQ(p.Values()[0].TokenType, TokenType::Ident);
  const Item d = p.Next();
  EXPECT_EQ(d.GrammarType, GT::Declaration);
  EXPECT_EQ(d.TokenType, TokenType::Ident);
  EXPECT_EQ(AsString(d.Data), "b");  // lower-cased in place
  // The five tokens are the URL with its inner spaces, a space, #FFF, a space and 1PX, so indexes
  // 1 and 3 are the separators.
  ASSERT_EQ(p.Values().size(), 5u);
  EXPECT_EQ(p.Values()[0].TokenType, TokenType::URL);
  EXPECT_EQ(p.Values()[1].TokenType, TokenType::Whitespace);
  EXPECT_EQ(p.Values()[2].TokenType, TokenType::Hash);
  EXPECT_EQ(p.Values()[4].TokenType, TokenType::Dimension);
  EXPECT_EQ(AsString(p.Values()[4].Data), "1PX");  // values keep their case
  const Item c = p.Next();
  EXPECT_EQ(c.GrammarType, GT::CustomProperty);
  EXPECT_EQ(AsString(c.Data), "--X");  // custom property names are case-sensitive
  ASSERT_EQ(p.Values().size(), 1u);
  EXPECT_EQ(p.Values()[0].TokenType, TokenType::CustomPropertyValue);
  EXPECT_EQ(AsString(p.Values()[0].Data), "Y");
  // The in-memory reader lets the parser work directly on this vector, so the change shows up
  // here. Only the property name B changed; the selector A kept its case.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "A{b:");  // rewritten in place
}

TEST(CSSParser, GrammarTypeNames) {
  EXPECT_EQ(String(GT::Error), "Error");
  EXPECT_EQ(String(GT::CustomProperty), "CustomProperty");
  // CustomProperty is the last enumerator, with value 9, so 10 is the first number without a name.
  // A new kind added at the end would need this value raised.
  EXPECT_EQ(String(static_cast<GT>(10)), "Invalid(10)");
}

}  // namespace
}  // namespace dazuzed::parse::css

namespace dazuzed::parse::css {
namespace {

// Delivers one piece of CSS and then fails on each later Read, so the error strikes while a block
// and a declaration are open.
class failingReader : public ByteReader {
 public:
  ReadResult Read(std::span<uint8_t> p) override {
    // The failure comes with a count of zero, so no bytes arrive together with the error.
    if (done_) return {0, err};
    done_ = true;
    const std::string_view s = "a{b:c;d:e";
    std::memcpy(p.data(), s.data(), s.size());
    return {s.size(), {}};
  }
  // Public so that the test can compare it with what Err returns.
  const Error err = Error::New("disk on fire");

 private:
  bool done_ = false;
};

// A read error closes the open block like the end of the input, and Err reports the reader's
// error, not the end of input, so the minifier fails the task.
TEST(CSSParser, ReadError) {
  failingReader rd;
  Parser p = NewParser(rd, false);
  EXPECT_EQ(p.Next().GrammarType, GT::BeginRuleset);
  EXPECT_EQ(p.Next().GrammarType, GT::Declaration);
  // The text stops after "d:e" with neither a semicolon nor a brace, yet the declaration is still
  // delivered. The error surfaces two calls later, once the block has been closed.
  EXPECT_EQ(p.Next().GrammarType, GT::Declaration);
  EXPECT_EQ(p.Next().GrammarType, GT::EndRuleset);
  EXPECT_EQ(p.Next().GrammarType, GT::Error);
  EXPECT_EQ(p.Err(), rd.err);
}

}  // namespace
}  // namespace dazuzed::parse::css
