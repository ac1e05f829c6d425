#include "parse/js/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "parse/js/hash.h"
#include "parse/js/unicode.h"
#include "testutil/testutil.h"

namespace dazuzed::parse::js {
namespace {

using TT = TokenType;

struct Tok {
  TT TokenType;
  std::string text;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << String(t.TokenType) << "(" << t.text << ")";
}

// What Each (and NextAfterGap) should give for the tokens of Next: the leading ASCII
// whitespace and line terminators of each whitespace or line terminator token fold into the gap
// flags of the next token, and what remains of such a token stays a token.
struct GapTok {
  unsigned gap;
  Tok tok;
  bool operator==(const GapTok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GapTok& t) {
  return os << "gap" << t.gap << " " << t.tok;
}

std::vector<GapTok> folded(const std::vector<Tok>& tokens) {
  std::vector<GapTok> out;
  unsigned gap = 0;
  for (const Tok& t : tokens) {
    size_t n = 0;
    if (t.TokenType == TT::Whitespace || t.TokenType == TT::LineTerminator) {
      while (n < t.text.size() && gapTable[static_cast<uint8_t>(t.text[n])]) {
        gap |= gapTable[static_cast<uint8_t>(t.text[n++])];
      }
      if (n == t.text.size()) continue;
    }
    out.push_back({gap, {t.TokenType, t.text.substr(n)}});
    gap = 0;
  }
  return out;
}

// With DropComments: each comment but the "/*!" ones folds into the gap as well, as a space or,
// for a block comment that holds a line terminator, a line break.
std::vector<GapTok> foldedDropped(const std::vector<Tok>& tokens) {
  unsigned pending = 0;  // of dropped comments, for the next token
  std::vector<GapTok> out;
  for (const GapTok& t : folded(tokens)) {
    const std::string& c = t.tok.text;
    if (t.tok.TokenType == TT::Comment && c.compare(0, 3, "/*!") != 0) {
      unsigned g = spaceGap;
      if (c.compare(0, 2, "/*") == 0 &&
          (c.find_first_of("\n\r") != std::string::npos || c.find("\xE2\x80\xA8") != std::string::npos ||
           c.find("\xE2\x80\xA9") != std::string::npos)) {
        g |= lineGap;
      }
      pending |= t.gap | g;
      continue;
    }
    out.push_back({t.gap | pending, t.tok});
    pending = 0;
  }
  return out;
}

// The tokens of Each over r; in memory (whole non-empty), checks that a wide token has 16
// bytes of the input from its start.
std::vector<GapTok> lexEach(ByteReader& r, std::span<const uint8_t> whole = {}, bool drop = false,
                            bool general = false) {
  std::vector<GapTok> out;
  Lexer l(r);
  if (drop) l.DropComments();
  if (general) UseGeneralRulesOnly(l);
  l.Each([&](Token t, unsigned gap, bool wide) {
    if (wide && !whole.empty()) {
      EXPECT_LE(t.Data.data() + 16, whole.data() + whole.size());
    }
    out.push_back({gap & (spaceGap | lineGap), {t.TokenType, std::string(AsString(t.Data))}});
    return true;
  });
  EXPECT_EQ(l.Err(), ErrEOF);
  return out;
}

// Each gives the tokens of Next, gaps folded, in memory and streamed in one-byte and odd-sized
// reads.
void checkEach(std::string_view in, const std::vector<Tok>& tokens) {
  const std::vector<GapTok> want = folded(tokens);
  testutil::OneByteReader one(in);
  EXPECT_EQ(lexEach(one), want) << in;
  testutil::StringReader chunks(in, 7);
  EXPECT_EQ(lexEach(chunks), want) << in;
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader mr(buf);
  EXPECT_EQ(lexEach(mr, buf), want) << in;

  // Dropping comments, in memory (where Each passes over them itself), streamed, and through
  // the general rules alone (NextAfterGap).
  const std::vector<GapTok> dropped = foldedDropped(tokens);
  buffer::Reader mr2(buf);
  EXPECT_EQ(lexEach(mr2, buf, true), dropped) << "dropping comments: " << in;
  testutil::OneByteReader one2(in);
  EXPECT_EQ(lexEach(one2, {}, true), dropped) << "dropping comments: " << in;
  testutil::StringReader chunks2(in, 7);
  EXPECT_EQ(lexEach(chunks2, {}, true, true), dropped) << "dropping comments: " << in;
}

// Lexes in through a reader that hands out one byte at a time, so every look-ahead crosses a
// refill, and checks that the in-memory path gives the same tokens.
std::vector<Tok> lex(std::string_view in) {
  std::vector<Tok> out;
  testutil::OneByteReader r(in);
  Lexer l(r);
  for (;;) {
    Token t = l.Next();
    if (t.TokenType == TT::Error) break;
    out.push_back({t.TokenType, std::string(AsString(t.Data))});
  }
  EXPECT_EQ(l.Err(), ErrEOF) << in;

  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader mr(buf);
  Lexer ml(mr);
  std::vector<Tok> mem;
  for (;;) {
    Token t = ml.Next();
    if (t.TokenType == TT::Error) break;
    mem.push_back({t.TokenType, std::string(AsString(t.Data))});
  }
  EXPECT_EQ(out, mem) << in;
  checkEach(in, out);
  return out;
}

// Tokens without the whitespace and line terminators, to keep the tables short.
std::vector<Tok> lexSignificant(std::string_view in) {
  std::vector<Tok> out;
  for (Tok& t : lex(in)) {
    if (t.TokenType != TT::Whitespace && t.TokenType != TT::LineTerminator) out.push_back(std::move(t));
  }
  return out;
}

TEST(JSLexer, Tokens) {
  struct Case {
    std::string in;
    std::vector<Tok> want;
  };
  const Case cases[] = {
      {" \t\v\f", {{TT::Whitespace, " \t\v\f"}}},
      {"\xC2\xA0\xEF\xBB\xBF\xE3\x80\x80x", {{TT::Whitespace, "\xC2\xA0\xEF\xBB\xBF\xE3\x80\x80"}, {TT::Identifier, "x"}}},
      {"\n\r\n\xE2\x80\xA8\xE2\x80\xA9 ", {{TT::LineTerminator, "\n\r\n\xE2\x80\xA8\xE2\x80\xA9"}, {TT::Whitespace, " "}}},
      {"\xE2\x80\xA8x", {{TT::LineTerminator, "\xE2\x80\xA8"}, {TT::Identifier, "x"}}},
      // comments of all four kinds
      {"a// c\nb", {{TT::Identifier, "a"}, {TT::Comment, "// c"}, {TT::LineTerminator, "\n"}, {TT::Identifier, "b"}}},
      {"/* a\nb */c", {{TT::Comment, "/* a\nb */"}, {TT::Identifier, "c"}}},
      {"x<!-- c\ny", {{TT::Identifier, "x"}, {TT::Comment, "<!-- c"}, {TT::LineTerminator, "\n"}, {TT::Identifier, "y"}}},
      {"--> c", {{TT::Comment, "--> c"}}},
      {"x\n  --> c", {{TT::Identifier, "x"}, {TT::LineTerminator, "\n"}, {TT::Whitespace, "  "}, {TT::Comment, "--> c"}}},
      {"x /*\n*/ --> c", {{TT::Identifier, "x"}, {TT::Whitespace, " "}, {TT::Comment, "/*\n*/"}, {TT::Whitespace, " "}, {TT::Comment, "--> c"}}},
      {"a-->b", {{TT::Identifier, "a"}, {TT::Punctuator, "--"}, {TT::Punctuator, ">"}, {TT::Identifier, "b"}}},
      {"a<!b", {{TT::Identifier, "a"}, {TT::Punctuator, "<"}, {TT::Punctuator, "!"}, {TT::Identifier, "b"}}},
      // punctuators, longest match
      {"!==!=!", {{TT::Punctuator, "!=="}, {TT::Punctuator, "!="}, {TT::Punctuator, "!"}}},
      {"====>=", {{TT::Punctuator, "==="}, {TT::Punctuator, "=>"}, {TT::Punctuator, "="}}},
      {">>>=>>=>>>", {{TT::Punctuator, ">>>="}, {TT::Punctuator, ">>="}, {TT::Punctuator, ">>>"}}},
      {"<<=<=<", {{TT::Punctuator, "<<="}, {TT::Punctuator, "<="}, {TT::Punctuator, "<"}}},
      {"&&=||+++-=", {{TT::Punctuator, "&&"}, {TT::Punctuator, "="}, {TT::Punctuator, "||"}, {TT::Punctuator, "++"}, {TT::Punctuator, "+"}, {TT::Punctuator, "-="}}},
      {"**=...", {{TT::Punctuator, "*"}, {TT::Punctuator, "*="}, {TT::Punctuator, "."}, {TT::Punctuator, "."}, {TT::Punctuator, "."}}},
      {"a%=b^c", {{TT::Identifier, "a"}, {TT::Punctuator, "%="}, {TT::Identifier, "b"}, {TT::Punctuator, "^"}, {TT::Identifier, "c"}}},
      // numbers
      {"0x1F,0b101,0o17,.5,1e-3,2E5,1.5e+10", {{TT::Numeric, "0x1F"}, {TT::Punctuator, ","}, {TT::Numeric, "0b101"}, {TT::Punctuator, ","}, {TT::Numeric, "0o17"}, {TT::Punctuator, ","}, {TT::Numeric, ".5"}, {TT::Punctuator, ","}, {TT::Numeric, "1e-3"}, {TT::Punctuator, ","}, {TT::Numeric, "2E5"}, {TT::Punctuator, ","}, {TT::Numeric, "1.5e+10"}}},
      {"0x", {{TT::Numeric, "0"}, {TT::Identifier, "x"}}},
      {"0b2", {{TT::Numeric, "0"}, {TT::Identifier, "b2"}}},
      {"012", {{TT::Numeric, "0"}, {TT::Numeric, "12"}}},
      {"1.e5", {{TT::Numeric, "1"}, {TT::Punctuator, "."}, {TT::Identifier, "e5"}}},
      {"1e+x", {{TT::Numeric, "1e+"}, {TT::Identifier, "x"}}},  // an exponent without digits
      {"1ex", {{TT::Numeric, "1e"}, {TT::Identifier, "x"}}},
      {"a.b", {{TT::Identifier, "a"}, {TT::Punctuator, "."}, {TT::Identifier, "b"}}},
      // strings
      {"'a\\'b' \"c\\\"\"", {{TT::String, "'a\\'b'"}, {TT::Whitespace, " "}, {TT::String, "\"c\\\"\""}}},
      {"'a\\\nb'", {{TT::String, "'a\\\nb'"}}},
      {"'a\\\r\nb'", {{TT::String, "'a\\\r\nb'"}}},
      {"'a\\\xE2\x80\xA8" "b'", {{TT::String, "'a\\\xE2\x80\xA8" "b'"}}},
      // a quote that starts no string is one token up to the line terminator; the closing quote
      // opens a string cut off by the end
      {"\"a\nb\"", {{TT::Unknown, "\"a"}, {TT::LineTerminator, "\n"}, {TT::Identifier, "b"}, {TT::String, "\""}}},
      {"'a /* \\' \\\n*/ b\r\n'", {{TT::Unknown, "'a /* \\' \\\n*/ b"}, {TT::LineTerminator, "\r\n"}, {TT::String, "'"}}},
      // U+2028 and U+2029 are content of a string (ECMAScript 2019), NUL bytes too
      {"'a\xE2\x80\xA9' \"\xE2\x80\xA8\"", {{TT::String, "'a\xE2\x80\xA9'"}, {TT::Whitespace, " "}, {TT::String, "\"\xE2\x80\xA8\""}}},
      {"'ab", {{TT::String, "'ab"}}},
      {"'ab\\", {{TT::String, "'ab\\"}}},
      {std::string("'a\0b  c'", 8), {{TT::String, std::string("'a\0b  c'", 8)}}},
      {std::string("'\\\0'", 4), {{TT::String, std::string("'\\\0'", 4)}}},
      {std::string("/a\0 b/g /*\0*/ `\0${x}\0` // \0 \n", 29), {{TT::Regexp, std::string("/a\0 b/g", 7)}, {TT::Whitespace, " "}, {TT::Comment, std::string("/*\0*/", 5)}, {TT::Whitespace, " "}, {TT::Template, std::string("`\0${", 4)}, {TT::Identifier, "x"}, {TT::Template, std::string("}\0`", 3)}, {TT::Whitespace, " "}, {TT::Comment, std::string("// \0 ", 5)}, {TT::LineTerminator, "\n"}}},
      // identifiers
      {"$_a1 \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD", {{TT::Identifier, "$_a1"}, {TT::Whitespace, " "}, {TT::Identifier, "\xC3\xA9t\xC3\xA9"}, {TT::Whitespace, " "}, {TT::Identifier, "\xE4\xB8\xAD"}}},
      {"a\xE2\x80\x8C" "b\xCC\x81", {{TT::Identifier, "a\xE2\x80\x8C" "b\xCC\x81"}}},  // ZWNJ, a combining mark
      {"\\u0061b \\u{1F}c", {{TT::Identifier, "\\u0061b"}, {TT::Whitespace, " "}, {TT::Identifier, "\\u{1F}c"}}},
      {"ab\\u0063", {{TT::Identifier, "ab"}, {TT::Identifier, "\\u0063"}}},
      {"\\u00g", {{TT::Unknown, "\\u00"}, {TT::Identifier, "g"}}},
      {"\\u{}", {{TT::Unknown, "\\u{"}, {TT::Punctuator, "}"}}},  // with what the escape took
      {"\\u{2a \n}", {{TT::Unknown, "\\u{2a"}, {TT::Whitespace, " "}, {TT::LineTerminator, "\n"}, {TT::Punctuator, "}"}}},
      // Unknown: one character, a malformed sequence byte by byte
      {"#a@", {{TT::Unknown, "#"}, {TT::Identifier, "a"}, {TT::Unknown, "@"}}},
      {"\xE2\x82\xAC", {{TT::Unknown, "\xE2\x82\xAC"}}},  // the euro sign is no identifier
      {"\xE4\xB8", {{TT::Unknown, "\xE4"}, {TT::Unknown, "\xB8"}}},
      {"\xAA", {{TT::Unknown, "\xAA"}}},
      {"\xF0\x82\x80\xA9x", {{TT::Unknown, "\xF0"}, {TT::Unknown, "\x82"}, {TT::Unknown, "\x80"}, {TT::Unknown, "\xA9"}, {TT::Identifier, "x"}}},  // overlong U+2029
      {"\xC1\xA1", {{TT::Unknown, "\xC1"}, {TT::Unknown, "\xA1"}}},  // overlong "a"
      {"\xF4\x90\x80\x80", {{TT::Unknown, "\xF4"}, {TT::Unknown, "\x90"}, {TT::Unknown, "\x80"}, {TT::Unknown, "\x80"}}},  // above U+10FFFF
      // templates
      {"`a${b}c`", {{TT::Template, "`a${"}, {TT::Identifier, "b"}, {TT::Template, "}c`"}}},
      {"`a${b}c${d}`", {{TT::Template, "`a${"}, {TT::Identifier, "b"}, {TT::Template, "}c${"}, {TT::Identifier, "d"}, {TT::Template, "}`"}}},
      {"`a\\`b` `\\${x}`", {{TT::Template, "`a\\`b`"}, {TT::Whitespace, " "}, {TT::Template, "`\\${x}`"}}},
      {"`a\nb`", {{TT::Template, "`a\nb`"}}},
      {"x}", {{TT::Identifier, "x"}, {TT::Punctuator, "}"}}},
      {"`ab", {{TT::Template, "`ab"}}},
      {"`a \\` /* \\", {{TT::Template, "`a \\` /* \\"}}},
      {"`a${b}c", {{TT::Template, "`a${"}, {TT::Identifier, "b"}, {TT::Template, "}c"}}},
      // braces and templates nested in substitutions
      {"`a${{b}}c`", {{TT::Template, "`a${"}, {TT::Punctuator, "{"}, {TT::Identifier, "b"}, {TT::Punctuator, "}"}, {TT::Template, "}c`"}}},
      {"`a${`b${c}`}d`", {{TT::Template, "`a${"}, {TT::Template, "`b${"}, {TT::Identifier, "c"}, {TT::Template, "}`"}, {TT::Template, "}d`"}}},
      {"`${f(()=>{x})}`}", {{TT::Template, "`${"}, {TT::Identifier, "f"}, {TT::Punctuator, "("}, {TT::Punctuator, "("}, {TT::Punctuator, ")"}, {TT::Punctuator, "=>"}, {TT::Punctuator, "{"}, {TT::Identifier, "x"}, {TT::Punctuator, "}"}, {TT::Punctuator, ")"}, {TT::Template, "}`"}, {TT::Punctuator, "}"}}},
      {"{`a`}", {{TT::Punctuator, "{"}, {TT::Template, "`a`"}, {TT::Punctuator, "}"}}},
      // gaps longer than 16 bytes, with and without a line break (Each's gap flags)
      {"a" + std::string(20, ' ') + "\t\v\f" + std::string(20, ' ') + "b", {{TT::Identifier, "a"}, {TT::Whitespace, std::string(20, ' ') + "\t\v\f" + std::string(20, ' ')}, {TT::Identifier, "b"}}},
      {"a" + std::string(17, ' ') + "\r\n" + std::string(30, '\t') + "b", {{TT::Identifier, "a"}, {TT::Whitespace, std::string(17, ' ')}, {TT::LineTerminator, "\r\n"}, {TT::Whitespace, std::string(30, '\t')}, {TT::Identifier, "b"}}},
      // block comments long enough for the wide scan: a line break in them (and only a
      // line break) puts "-->" at the start of a line
      {"a/* a*b ** c\nd e f g h i j k */-->x", {{TT::Identifier, "a"}, {TT::Comment, "/* a*b ** c\nd e f g h i j k */"}, {TT::Comment, "-->x"}}},
      {"a/* a*b ** c\xE2\x80\xA8" "d e f g h i j */-->x", {{TT::Identifier, "a"}, {TT::Comment, "/* a*b ** c\xE2\x80\xA8" "d e f g h i j */"}, {TT::Comment, "-->x"}}},
      {"a/* a*b ** c d e f g h i j k l */-->x", {{TT::Identifier, "a"}, {TT::Comment, "/* a*b ** c d e f g h i j k l */"}, {TT::Punctuator, "--"}, {TT::Punctuator, ">"}, {TT::Identifier, "x"}}},
      {"a/* a*b ** c\xE2\x80\xA7" "d e f g h i j */-->x", {{TT::Identifier, "a"}, {TT::Comment, "/* a*b ** c\xE2\x80\xA7" "d e f g h i j */"}, {TT::Punctuator, "--"}, {TT::Punctuator, ">"}, {TT::Identifier, "x"}}},
      {std::string("a/* a") + '\0' + " b c d e f g h i j k l m */x", {{TT::Identifier, "a"}, {TT::Comment, std::string("/* a") + '\0' + " b c d e f g h i j k l m */"}, {TT::Identifier, "x"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.in), c.want) << c.in;
}

TEST(JSLexer, RegexpOrDivision) {
  struct Case {
    std::string in;
    std::vector<Tok> want;  // without whitespace and line terminators
  };
  const Case cases[] = {
      {"a = b / c / d", {{TT::Identifier, "a"}, {TT::Punctuator, "="}, {TT::Identifier, "b"}, {TT::Punctuator, "/"}, {TT::Identifier, "c"}, {TT::Punctuator, "/"}, {TT::Identifier, "d"}}},
      {"a = /b/g.test(c)", {{TT::Identifier, "a"}, {TT::Punctuator, "="}, {TT::Regexp, "/b/g"}, {TT::Punctuator, "."}, {TT::Identifier, "test"}, {TT::Punctuator, "("}, {TT::Identifier, "c"}, {TT::Punctuator, ")"}}},
      {"return /x/", {{TT::Identifier, "return"}, {TT::Regexp, "/x/"}}},
      {"typeof /x/", {{TT::Identifier, "typeof"}, {TT::Regexp, "/x/"}}},
      {"this /x/", {{TT::Identifier, "this"}, {TT::Punctuator, "/"}, {TT::Identifier, "x"}, {TT::Punctuator, "/"}}},
      {"a /x/", {{TT::Identifier, "a"}, {TT::Punctuator, "/"}, {TT::Identifier, "x"}, {TT::Punctuator, "/"}}},
      // a line break after an operand does not end the expression ("total\n / 2 // half")
      {"a\n/ 2 // c /", {{TT::Identifier, "a"}, {TT::Punctuator, "/"}, {TT::Numeric, "2"}, {TT::Comment, "// c /"}}},
      {"}\n/re/.test(s)", {{TT::Punctuator, "}"}, {TT::Regexp, "/re/"}, {TT::Punctuator, "."}, {TT::Identifier, "test"}, {TT::Punctuator, "("}, {TT::Identifier, "s"}, {TT::Punctuator, ")"}}},
      {"a < /x y/.b", {{TT::Identifier, "a"}, {TT::Punctuator, "<"}, {TT::Regexp, "/x y/"}, {TT::Punctuator, "."}, {TT::Identifier, "b"}}},
      {"a[0] / 2", {{TT::Identifier, "a"}, {TT::Punctuator, "["}, {TT::Numeric, "0"}, {TT::Punctuator, "]"}, {TT::Punctuator, "/"}, {TT::Numeric, "2"}}},
      {"(a) / 2", {{TT::Punctuator, "("}, {TT::Identifier, "a"}, {TT::Punctuator, ")"}, {TT::Punctuator, "/"}, {TT::Numeric, "2"}}},
      {"1 /a/", {{TT::Numeric, "1"}, {TT::Punctuator, "/"}, {TT::Identifier, "a"}, {TT::Punctuator, "/"}}},
      {"/x/.test(s)", {{TT::Regexp, "/x/"}, {TT::Punctuator, "."}, {TT::Identifier, "test"}, {TT::Punctuator, "("}, {TT::Identifier, "s"}, {TT::Punctuator, ")"}}},
      {"/[/]/", {{TT::Regexp, "/[/]/"}}},
      {"/a\\/b/gi.x", {{TT::Regexp, "/a\\/b/gi"}, {TT::Punctuator, "."}, {TT::Identifier, "x"}}},
      {"/[\\]/]/", {{TT::Regexp, "/[\\]/]/"}}},
      {"a /= 2", {{TT::Identifier, "a"}, {TT::Punctuator, "/="}, {TT::Numeric, "2"}}},
      {"x = /=/", {{TT::Identifier, "x"}, {TT::Punctuator, "="}, {TT::Regexp, "/=/"}}},
      // whitespace and comments leave the state as it was
      {"return /* c */ /x/", {{TT::Identifier, "return"}, {TT::Comment, "/* c */"}, {TT::Regexp, "/x/"}}},
      // no line terminator in a regular expression, also not after a backslash
      // (the "/" and what follows it up to the line terminator are one token, as for a quote)
      {"/a\nb/", {{TT::Unknown, "/a"}, {TT::Identifier, "b"}, {TT::Punctuator, "/"}}},
      {"/a\\\nb/", {{TT::Unknown, "/a\\"}, {TT::Identifier, "b"}, {TT::Punctuator, "/"}}},
      {"/[a/*]\xE2\x80\xA8" "b/", {{TT::Unknown, "/[a/*]"}, {TT::Identifier, "b"}, {TT::Punctuator, "/"}}},
      // an unclosed one ends with the input
      {"/ab", {{TT::Regexp, "/ab"}}},
      {"/ab\\", {{TT::Regexp, "/ab\\"}}},
      {"/[ab", {{TT::Regexp, "/[ab"}}},
      {"/", {{TT::Regexp, "/"}}},
      {"x /", {{TT::Identifier, "x"}, {TT::Punctuator, "/"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lexSignificant(c.in), c.want) << c.in;
}

// What comes before a "/" decides, through the brackets around it: for each case, whether the
// first "/" of the input starts a regular expression.
TEST(JSLexer, RegexpAfterBrackets) {
  struct Case {
    const char* in;
    bool regexp;
  };
  const Case cases[] = {
      // the ")" of a statement head, and of a call or a group
      {"if (true) /a  =  b/.test('a  =  b')", true},
      {"while (x) /a/g.exec(s)", true},
      {"for (;;) /a/", true},
      {"for (k in o) /a/", true},
      {"with (o) /a/", true},
      {"for await (k of o) /a/", true},
      {"do x(); while (c) /a/", true},
      {"if (f(a)) /a/", true},
      {"if (a) if (b) /a/", true},
      {"f(x) / 2 / 1", false},
      {"(a) / 2 / 1", false},
      {"if (a) f(x) / 2 / 1", false},
      {"switch (x) {} /a/", true},
      // "}" of blocks and declarations, of object literals and of expressions
      {"{} /a/", true},
      {"{ x() } /a/", true},
      {"function f() {} /a/", true},
      {"async function f() {} /a/", true},
      {"class A extends B { m() {} } /a/", true},
      {"try {} catch (e) {} /a/", true},
      {"x = () => {}\n/a/", true},
      {"x = {} / 2 / 1", false},
      {"x = { a: 1, b: { c: 2 } } / 2 / 1", false},
      {"x = function () {} / 2 / 1", false},
      {"x = function f(a = {}) { return 1 } / 2 / 1", false},
      {"x = (function () {}) / 2 / 1", false},
      {"x = class {} / 2 / 1", false},
      {"x = class A extends B { m() {} } / 2 / 1", false},
      {"x = [class {} / 2 / 1]", false},
      {"x = { a: function () {} / 2 / 1 }", false},
      {"return {} / 2 / 1", false},
      {"export default {} / 2 / 1", false},
      {"x = `a${b}` / 2 / 1", false},
      {"x = `${ {} / 2 / 1 }`", false},
      // keywords, names, numbers, "++" and "--"
      {"return /a/", true},
      {"x = await /a/", true},
      {"yield /a/", true},
      {"x = this / 2 / 1", false},
      {"x = o.if / 2 / 1", false},
      {"x = o.return / 2 / 1", false},
      {"x = { if: 1 }.if / 2 / 1", false},
      {"x = { class: 1, a: {} / 2 / 1 }", false},
      {"a++ / 2 / 1", false},
      {"a[0]-- / 2 / 1", false},
      {"++/a/.lastIndex", true},
      {"x\n++/a/.lastIndex", true},
      {"x = a++\n/ 2 / 1", false},
      {"return\n/a/", true},
      // a block comment that holds a line terminator counts for one
      {"return /*\n*/ {}\n/a/", true},
      {"return /* */ {}\n/a/", false},
      {"x = a /*\n*/ ++/a/.lastIndex", true},
  };
  for (const Case& c : cases) {
    TT first = TT::Error;
    for (const Tok& t : lexSignificant(c.in)) {
      if (t.TokenType == TT::Regexp || (t.TokenType == TT::Punctuator && t.text == "/")) {
        first = t.TokenType;
        break;
      }
    }
    EXPECT_EQ(first, c.regexp ? TT::Regexp : TT::Punctuator) << c.in;
  }
}

// Runs f on a lexer over in four ways: in memory or in reads of 3 bytes, each with the fast paths
// or with the general rules only.
template <typename F>
void eachWay(const std::string& in, F f) {
  for (int way = 0; way < 4; way++) {
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader mr(buf);
    testutil::StringReader chunks(in, 3);
    Lexer l = way < 2 ? Lexer(mr) : Lexer(chunks);
    if (way % 2) UseGeneralRulesOnly(l);
    f(l, way);
  }
}

// The first line terminator after a quote or "/" that a line terminator keeps from starting a
// literal is marked keptLineGap, on the token after it, whichever way Each lexes.
TEST(JSLexer, KeptLineBreaks) {
  struct Case {
    std::string in;
    std::vector<std::string> kept;  // the tokens whose gap has keptLineGap
  };
  const Case cases[] = {
      {"x = \"a\n; b\";", {";"}},
      {"x = 'a b\n\n  c\nd'", {"c"}},
      {"/\n! k */ b / c", {"!"}},
      {"x = /a\n/ b", {"/"}},
      {"x = /a[ /*\n*/ b]\nc", {"*", "c"}},  // "/*" is part of the first one, "/ b]" another
      {"x = /a\xE2\x80\xA8 b", {"b"}},
      {"x = \"a\" /\n b", {}},  // a division is no regular expression
      {"x = 'a\\\nb'\nc", {}},  // a line continuation
      {"'a\nb\nc'", {"b"}},  // the first line terminator only
      // a line continuation stays whole (as one Unknown token): the line terminator after it
      {"'a\\\nb\nc'", {"c"}},
      {"'a\\\n\nc'", {"c"}},
  };
  for (const Case& c : cases) {
    eachWay(c.in, [&](Lexer& l, int way) {
      l.DropComments();
      std::vector<std::string> kept;
      l.Each([&](Token t, unsigned gap, bool) {
        if (gap & keptLineGap) kept.emplace_back(AsString(t.Data));
        return true;
      });
      EXPECT_EQ(kept, c.kept) << c.in << " way " << way;
    });
  }
}

// Each "}" tells whether the lexer took it for the end of a block of statements, whichever
// way Each lexes (and across refills).
TEST(JSLexer, ClosesBlock) {
  struct Case {
    std::string in;
    std::string want;  // per "}" punctuator: b for a block, e for the end of an expression
  };
  const Case cases[] = {
      {"if (a) { b } {} function f() {}", "bbb"},
      {"x = {}; y = function () { if (a) {} return {} }", "ebee"},
      {"x = class ;{ }", "e"},  // the body of the class expression
      {"`${ {} }` }", "eb"},     // an object literal in a substitution; a "}" closing nothing
  };
  for (const Case& c : cases) {
    eachWay(c.in, [&](Lexer& l, int way) {
      std::string got;
      l.Each([&](Token t, unsigned, bool) {
        if (t.TokenType == TT::Punctuator && AsString(t.Data) == "}") got += t.ClosesBlock ? 'b' : 'e';
        return true;
      });
      EXPECT_EQ(got, c.want) << c.in << " way " << way;
    });
  }
}

TEST(JSLexer, UnclosedAtEndOfInput) {
  // Every construct cut off at every byte: the tokens still cover the input exactly and the
  // lexer ends with ErrEOF (under ASan this is also the out-of-bounds check).
  const std::string full =
      "/*c*/ 'a\\'' \"b\" `t${x}u\\`` /r[/]\\//g <!-- h\n--> h\n// l\n0x1F .5e+3 \\u{61} "
      "\xE4\xB8\xAD \xE2\x80\xA8";
  for (size_t n = 0; n <= full.size(); n++) {
    const std::string in = full.substr(0, n);
    std::string joined;
    for (const Tok& t : lex(in)) joined += t.text;
    EXPECT_EQ(joined, in);
  }
}

TEST(JSLexer, LosslessOnGeneratedInput) {
  // Random soup of the bytes and fragments that steer the lexer: concatenating the token texts
  // must give the input back, through both reading paths.
  const std::vector<std::string> pieces = {
      "/", "*", "/*", "*/", "//", "\n", "\r", " ", "'", "\"", "`", "${", "}", "{", "\\", "[",
      "]", "(", ")", "<!--", "-->", "-", "<", ">", "=", "!", "0", "1", ".", "e", "x", "a",
      "return", "this", "u", "\\u0041", "\xE2\x80\xA8", "\xC2\xA0", "\xE4\xB8\xAD", "\xE4",
      "\xAA", std::string(1, '\0'), "#", "+", "++", "0x", "0b1", "\v"};
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 2000; iter++) {
    std::string in;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) in += pieces[rng() % pieces.size()];
    std::string joined;
    for (const Tok& t : lex(in)) {
      EXPECT_FALSE(t.text.empty()) << String(t.TokenType);
      joined += t.text;
    }
    ASSERT_EQ(joined, in);
  }
}

// Corpus files, when present: they are not in the repository (DAZUZED_CORPUS overrides where
// to look). Each file is lexed in place and streamed in odd-sized chunks; both must give the
// file back token by token.
TEST(JSLexer, LosslessOnCorpus) {
  const char* root = std::getenv("DAZUZED_CORPUS");
  const std::filesystem::path dir = std::filesystem::path(root ? root : "/work/corpus") / "js";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> buf(in.begin(), in.end());
    buffer::Reader mr(buf);
    testutil::StringReader sr(in, 1021);
    Lexer inPlace(mr), streaming(sr);
    size_t pos = 0;
    std::vector<Tok> tokens;
    for (;;) {
      const Token a = inPlace.Next();
      if (a.TokenType != TT::Error) tokens.push_back({a.TokenType, std::string(AsString(a.Data))});
      const Token b = streaming.Next();
      ASSERT_EQ(a.TokenType, b.TokenType) << e.path() << " at " << pos;
      if (a.TokenType == TT::Error) break;
      ASSERT_TRUE(!a.Data.empty() && pos + a.Data.size() <= in.size()) << e.path() << " at " << pos;
      ASSERT_EQ(AsString(a.Data), in.substr(pos, a.Data.size())) << e.path() << " at " << pos;
      ASSERT_EQ(AsString(b.Data), AsString(a.Data)) << e.path() << " at " << pos;
      pos += a.Data.size();
      streaming.Free(static_cast<ptrdiff_t>(b.Data.size()));
    }
    EXPECT_EQ(pos, in.size()) << e.path();
    testutil::StringReader each(in, 1021);
    EXPECT_EQ(lexEach(each), folded(tokens)) << e.path();
    files++;
  }
  EXPECT_GT(files, 0);
}

TEST(JSLexer, TokenTypeString) {
  EXPECT_EQ(String(TT::Error), "Error");
  EXPECT_EQ(String(TT::LineTerminator), "LineTerminator");
  EXPECT_EQ(String(TT::Template), "Template");
  EXPECT_EQ(String(static_cast<TT>(11)), "Invalid(11)");
}

TEST(JSLexer, Keywords) {
  const char* words[] = {"break", "case", "catch", "class", "const", "continue", "debugger",
                         "default", "delete", "do", "else", "enum", "export", "extends",
                         "false", "finally", "for", "function", "if", "implements", "import",
                         "in", "instanceof", "interface", "let", "new", "null", "package",
                         "private", "protected", "public", "return", "static", "super",
                         "switch", "this", "throw", "true", "try", "typeof", "var", "void",
                         "while", "with", "yield"};
  std::vector<Hash> seen;
  for (const char* w : words) {
    const Hash h = ToHash(AsBytes(w));
    EXPECT_NE(h, Hash{}) << w;
    EXPECT_EQ(String(h), w);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), h), seen.end()) << w;
    seen.push_back(h);
  }
  for (const char* w : {"", "Return", "retur", "returns", "await", "of", "instanceofx"})
    EXPECT_EQ(ToHash(AsBytes(w)), Hash{}) << w;
  EXPECT_EQ(ToHash("this"), Hash::This);
  EXPECT_EQ(String(Hash::Instanceof), "instanceof");
  EXPECT_EQ(String(Hash{}), "");
}

TEST(JSLexer, RegexpAfterEveryKeyword) {
  // Every keyword of the word list but the four operands lets a regular expression follow.
  std::ifstream f(DAZUZED_SOURCE_DIR "/parse/js/hash.txt");
  ASSERT_TRUE(f) << "parse/js/hash.txt";
  int n = 0;
  for (std::string w; std::getline(f, w);) {
    if (w.empty() || w[0] == '#') continue;
    n++;
    const bool operand = w == "this" || w == "null" || w == "true" || w == "false";
    std::vector<Tok> toks = lexSignificant(w + " /x/g");
    ASSERT_GE(toks.size(), 2u) << w;
    EXPECT_EQ(toks[1].TokenType, operand ? TT::Punctuator : TT::Regexp) << w;
    // The same name one letter longer or shorter is no keyword.
    EXPECT_EQ(lexSignificant(w + "s /x/g")[1].TokenType, TT::Punctuator) << w;
    EXPECT_EQ(lexSignificant(w.substr(1) + " /x/g")[1].TokenType,
              w.substr(1) == "do" || w.substr(1) == "in" ? TT::Regexp : TT::Punctuator)
        << w;
  }
  EXPECT_EQ(n, 45);
}

TEST(JSLexer, UnicodeClasses) {
  // A few code points of each class and their neighbours, against the database.
  EXPECT_TRUE(IsIDStart(U'\u00AA'));  // Lo
  EXPECT_TRUE(IsIDStart(U'\u01C5'));  // Lt
  EXPECT_TRUE(IsIDStart(U'\u02B0'));  // Lm
  EXPECT_TRUE(IsIDStart(U'\u2160'));  // Nl
  EXPECT_TRUE(IsIDStart(U'\u2118'));  // Other_ID_Start
  EXPECT_TRUE(IsIDStart(U'\U00020000'));  // CJK extension B, a range in the database
  EXPECT_TRUE(IsIDStart(U'\U0002A6DF'));
  EXPECT_FALSE(IsIDStart(U'\U0002A6E0'));
  EXPECT_FALSE(IsIDStart(U'\u0300'));  // Mn
  EXPECT_FALSE(IsIDStart(U'\u0660'));  // Nd
  EXPECT_FALSE(IsIDStart(U'\u20AC'));  // Sc
  EXPECT_TRUE(IsIDContinue(U'\u0300'));
  EXPECT_TRUE(IsIDContinue(U'\u0660'));
  EXPECT_TRUE(IsIDContinue(U'\u203F'));  // Pc
  EXPECT_TRUE(IsIDContinue(U'\u00B7'));  // Other_ID_Continue
  EXPECT_TRUE(IsIDContinue(U'\u200C'));
  EXPECT_TRUE(IsIDContinue(U'\u200D'));
  EXPECT_FALSE(IsIDContinue(U'\u200E'));
  EXPECT_TRUE(IsIDContinue('_'));
  EXPECT_TRUE(IsIDContinue('7'));
  EXPECT_FALSE(IsIDStart('7'));
  EXPECT_TRUE(IsSpaceNonASCII(U'\u00A0'));
  EXPECT_TRUE(IsSpaceNonASCII(U'\u1680'));
  EXPECT_TRUE(IsSpaceNonASCII(U'\u3000'));
  EXPECT_TRUE(IsSpaceNonASCII(U'\uFEFF'));
  EXPECT_FALSE(IsSpaceNonASCII(U'\u200B'));  // Cf, not a space
  EXPECT_FALSE(IsSpaceNonASCII(U'\u2028'));  // a line terminator
}

}  // namespace
}  // namespace dazuzed::parse::js
