/*
 * Checks the CSS lexer by running one input through several routes and requiring the same tokens
 * from each: the inline fast path, the general rules alone, and readers that deliver the input in
 * pieces. A table of inputs fixes the expected tokens, while generated strings and style sheets
 * from disk have no expected list and are held to agreement between routes and to giving their
 * bytes back. The helpers collect tokens into owned strings, so results can be compared after
 * their lexers are gone. A reader that fails after its text covers the error end, which the other
 * inputs reach as ErrEOF.
 */
#include "parse/css/lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "buffer/reader.h"
#include "testutil/testutil.h"

namespace dazuzed::parse::css {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TokenType. Inside the unnamed namespace below it would not be found, and failures would show
// numbers instead of kind names.
void PrintTo(TokenType tt, std::ostream* os) { *os << String(tt); }

namespace {

using TT = TokenType;
using Toks = std::vector<std::pair<TT, std::string>>;

// All tokens up to (not including) the Error token, and the lexer's final error.
Toks lexAll(ByteReader& rd, Error* err = nullptr, bool general = false) {
  Lexer l = css::NewLexer(rd);
  // Has to come before the first Next, or the opening tokens would still be taken by the fast
  // path.
  if (general) UseGeneralRulesOnly(l);
  Toks out;
  for (;;) {
    Token t = l.Next();
    if (t.TokenType == TT::Error) {
      EXPECT_TRUE(t.Data.empty());
      if (err) *err = l.Err();
      // The end is sticky.
      EXPECT_EQ(l.Next().TokenType, TT::Error);
      return out;
    }
    // The text is copied because Data only views the lexer's buffer, and the result outlives l.
    // Nothing is freed in this loop, so a streaming lexer must keep the whole input here;
    // expectLossless covers the case with Free.
    out.emplace_back(t.TokenType, std::string(AsString(t.Data)));
    // A token returned without progress would repeat forever; the cap turns that into a failure
    // instead of a hang.
    if (out.size() > 10000000) {
      ADD_FAILURE() << "no end";
      return out;
    }
  }
}

// Lexes in memory and through a one-byte-at-a-time reader (a refill at every byte), each with
// the fast path and with the general rules alone; all must give the same tokens. The input is
// also lexed with 70 bytes appended, so that the bytes the inline paths look ahead at are there.
Toks lex(std::string in) {
  testutil::OneByteReader one(in);
  std::vector<uint8_t> bytes(in.begin(), in.end());
  // Reading uses a reader up, so each run gets its own over the same bytes.
  buffer::Reader mem(bytes), mem2(bytes);
  Error errMem, errOne;
  Toks a = lexAll(mem, &errMem), b = lexAll(one, &errOne), g = lexAll(mem2, nullptr, true);
  EXPECT_EQ(a, b) << "in memory and streaming differ for " << in;
  EXPECT_EQ(a, g) << "fast path and general rules differ for " << in;
  // nextCommon gives up when fewer than 20 bytes are buffered, and nameRun needs a whole 16-byte
  // block. "a{color:red}" is 12 bytes, so without the tail its names would go to the general rules
  // in both runs and the comparison would prove nothing about the fast path.
  const std::string tail(70, ';');
  std::vector<uint8_t> padded(in.begin(), in.end());
  padded.insert(padded.end(), tail.begin(), tail.end());
  buffer::Reader p1(padded), p2(padded);
  // These two are compared only with each other, not with a: an unclosed string, url( or comment
  // in the input swallows the semicolons, so its tokens differ from the unpadded ones.
  Toks pa = lexAll(p1), pg = lexAll(p2, nullptr, true);
  EXPECT_EQ(pa, pg) << "fast path and general rules differ for " << in << " with a tail";
  EXPECT_EQ(errMem, ErrEOF);
  EXPECT_EQ(errOne, ErrEOF);
  return a;
}

// The closing Error token is not part of want, since lexAll leaves it out; an empty want means
// that the input ends at once.
struct Case {
  std::string in;
  Toks want;
};

TEST(CSSLexer, Tokens) {
  // Rows that contain a NUL pass an explicit length, because a string built from the literal alone
  // would stop there. Some rows pin where a token gives up: "U+1234567" takes six hex digits and
  // leaves "7" as a Number, and "\\41\r\nx" closes its escape with the CR only, so the LF becomes
  // Whitespace and x a new Ident.
  const Case cases[] = {
      {"a{color:red}",
       {{TT::Ident, "a"}, {TT::LeftBrace, "{"}, {TT::Ident, "color"}, {TT::Colon, ":"},
        {TT::Ident, "red"}, {TT::RightBrace, "}"}}},
      {" \t\r\n x", {{TT::Whitespace, " \t\r\n "}, {TT::Ident, "x"}}},
      {"-webkit-box", {{TT::Ident, "-webkit-box"}}},
      {"-1.5e-3px", {{TT::Dimension, "-1.5e-3px"}}},
      {"+.5%", {{TT::Percentage, "+.5%"}}},
      {"1.5.3", {{TT::Number, "1.5"}, {TT::Number, ".3"}}},
      {"1.", {{TT::Number, "1"}, {TT::Delim, "."}}},
      {"1e3 1em 1e+ 1E-2", {{TT::Number, "1e3"}, {TT::Whitespace, " "}, {TT::Dimension, "1em"},
                            {TT::Whitespace, " "}, {TT::Dimension, "1e"}, {TT::Delim, "+"},
                            {TT::Whitespace, " "}, {TT::Number, "1E-2"}}},
      {"+ - . +a", {{TT::Delim, "+"}, {TT::Whitespace, " "}, {TT::Delim, "-"}, {TT::Whitespace, " "},
                    {TT::Delim, "."}, {TT::Whitespace, " "}, {TT::Delim, "+"}, {TT::Ident, "a"}}},
      {"--x: 1", {{TT::CustomPropertyName, "--x"}, {TT::Colon, ":"}, {TT::Whitespace, " "},
                  {TT::Number, "1"}}},
      {"-- ---x --1", {{TT::Delim, "-"}, {TT::Delim, "-"}, {TT::Whitespace, " "}, {TT::Delim, "-"},
                       {TT::CustomPropertyName, "--x"}, {TT::Whitespace, " "}, {TT::Delim, "-"},
                       {TT::Number, "-1"}}},
      {"--\\41", {{TT::CustomPropertyName, "--\\41"}}},
      {"-->", {{TT::CDC, "-->"}}},
      {"<!--", {{TT::CDO, "<!--"}}},
      {"<", {{TT::Delim, "<"}}},
      {"<!-", {{TT::Delim, "<"}, {TT::Delim, "!"}, {TT::Delim, "-"}}},
      {"url( a.png )", {{TT::URL, "url( a.png )"}}},
      {"URL(x)Url(y)", {{TT::URL, "URL(x)"}, {TT::URL, "Url(y)"}}},
      {"url(a b)", {{TT::BadURL, "url(a b)"}}},
      {"url('a", {{TT::URL, "url('a"}}},
      {"url('a' )", {{TT::URL, "url('a' )"}}},
      {"url('a' b)c", {{TT::BadURL, "url('a' b)"}, {TT::Ident, "c"}}},
      {"url('a\nb)c", {{TT::BadURL, "url('a\nb)"}, {TT::Ident, "c"}}},
      {"url(a\\)b)", {{TT::URL, "url(a\\)b)"}}},
      {"url(a", {{TT::URL, "url(a"}}},
      {"url(", {{TT::URL, "url("}}},
      {"url(a(b)c", {{TT::BadURL, "url(a(b)"}, {TT::Ident, "c"}}},
      {"url(a\"b\\)c)d", {{TT::BadURL, "url(a\"b\\)c)"}, {TT::Ident, "d"}}},
      {"url(a\\\nb)", {{TT::BadURL, "url(a\\\nb)"}}},
      {std::string("url(a\0b)", 8), {{TT::BadURL, std::string("url(a\0b)", 8)}}},
      {"u\\rl(x)", {{TT::URL, "u\\rl(x)"}}},
      {"\\75rl(x)", {{TT::Function, "\\75rl("}, {TT::Ident, "x"}, {TT::RightParenthesis, ")"}}},
      {"urls(x) rgb(", {{TT::Function, "urls("}, {TT::Ident, "x"}, {TT::RightParenthesis, ")"},
                        {TT::Whitespace, " "}, {TT::Function, "rgb("}}},
      {"'abc\ndef'", {{TT::BadString, "'abc\n"}, {TT::Ident, "def"}, {TT::String, "'"}}},
      {"\"a\\\"b\" 'c\\\r\nd' 'e", {{TT::String, "\"a\\\"b\""}, {TT::Whitespace, " "},
                                   {TT::String, "'c\\\r\nd'"}, {TT::Whitespace, " "},
                                   {TT::String, "'e"}}},
      {"'a\\", {{TT::String, "'a\\"}}},
      {"'a\rb'", {{TT::BadString, "'a\r"}, {TT::Ident, "b"}, {TT::String, "'"}}},
      {"#", {{TT::Delim, "#"}}},
      {"#-", {{TT::Hash, "#-"}}},
      {"#1a #\\41 #\\\n", {{TT::Hash, "#1a"}, {TT::Whitespace, " "}, {TT::Hash, "#\\41 "},
                           {TT::Delim, "#"}, {TT::Delim, "\\\n"}}},
      {"\\41 bc", {{TT::Ident, "\\41 bc"}}},
      {"\\41\r\nx", {{TT::Ident, "\\41\r"}, {TT::Whitespace, "\n"}, {TT::Ident, "x"}}},
      {"\\1234567", {{TT::Ident, "\\1234567"}}},
      {"\\\n", {{TT::Delim, "\\\n"}}},
      {"a\\\r\nb\\\rc", {{TT::Ident, "a"}, {TT::Delim, "\\\r\n"}, {TT::Ident, "b"},
                          {TT::Delim, "\\\r"}, {TT::Ident, "c"}}},
      {"\\", {{TT::Ident, "\\"}}},
      {"a\\\xc3\xa9z \\\xe2\x82\xac", {{TT::Ident, "a\\\xc3\xa9z"}, {TT::Whitespace, " "},
                                       {TT::Ident, "\\\xe2\x82\xac"}}},
      {"\\\xf0\x9f", {{TT::Ident, "\\\xf0\x9f"}}},
      {"\\\xf6}", {{TT::Ident, "\\\xf6"}, {TT::RightBrace, "}"}}},
      {"\xc3\xa9t\xc3\xa9", {{TT::Ident, "\xc3\xa9t\xc3\xa9"}}},
      {"u+1? U+00?? U+??????", {{TT::UnicodeRange, "u+1?"}, {TT::Whitespace, " "},
                               {TT::UnicodeRange, "U+00??"}, {TT::Whitespace, " "},
                               {TT::UnicodeRange, "U+??????"}}},
      {"U+26 u+0-7F U+4??", {{TT::UnicodeRange, "U+26"}, {TT::Whitespace, " "},
                            {TT::UnicodeRange, "u+0-7F"}, {TT::Whitespace, " "},
                            {TT::UnicodeRange, "U+4??"}}},
      {"U+1234567", {{TT::UnicodeRange, "U+123456"}, {TT::Number, "7"}}},
      {"U+???????", {{TT::UnicodeRange, "U+??????"}, {TT::Delim, "?"}}},
      // The range fails at "-x"; "+12" then takes "-x" as its unit.
      {"U+12-x", {{TT::Ident, "U"}, {TT::Dimension, "+12-x"}}},
      {"U+12- ", {{TT::Ident, "U"}, {TT::Number, "+12"}, {TT::Delim, "-"}, {TT::Whitespace, " "}}},
      {"U+x u+", {{TT::Ident, "U"}, {TT::Delim, "+"}, {TT::Ident, "x"}, {TT::Whitespace, " "},
                  {TT::Ident, "u"}, {TT::Delim, "+"}}},
      {std::string("a\0b", 3), {{TT::Ident, "a"}, {TT::Delim, std::string(1, '\0')}, {TT::Ident, "b"}}},
      {"/* open", {{TT::Comment, "/* open"}}},
      {"/**/a/*/*/", {{TT::Comment, "/**/"}, {TT::Ident, "a"}, {TT::Comment, "/*/*/"}}},
      // Comments, strings and "+" as the inline paths take them (lex pads the input for them).
      {"/*/ ** * / */+/", {{TT::Comment, "/*/ ** * / */"}, {TT::Delim, "+"}, {TT::Delim, "/"}}},
      {"+.5+1% +a", {{TT::Number, "+.5"}, {TT::Percentage, "+1%"}, {TT::Whitespace, " "},
                     {TT::Delim, "+"}, {TT::Ident, "a"}}},
      {"'a\"b'\"c'\"'\\'", {{TT::String, "'a\"b'"}, {TT::String, "\"c'\""}, {TT::String, "'\\'"}}},
      {"/ *", {{TT::Delim, "/"}, {TT::Whitespace, " "}, {TT::Delim, "*"}}},
      {"~= |= ^= $= *= || |", {{TT::IncludeMatch, "~="}, {TT::Whitespace, " "}, {TT::DashMatch, "|="},
                              {TT::Whitespace, " "}, {TT::PrefixMatch, "^="}, {TT::Whitespace, " "},
                              {TT::SuffixMatch, "$="}, {TT::Whitespace, " "},
                              {TT::SubstringMatch, "*="}, {TT::Whitespace, " "}, {TT::Column, "||"},
                              {TT::Whitespace, " "}, {TT::Delim, "|"}}},
      {"@media @-x @ @1 @--x", {{TT::AtKeyword, "@media"}, {TT::Whitespace, " "},
                               {TT::AtKeyword, "@-x"}, {TT::Whitespace, " "}, {TT::Delim, "@"},
                               {TT::Whitespace, " "}, {TT::Delim, "@"}, {TT::Number, "1"},
                               {TT::Whitespace, " "}, {TT::Delim, "@"},
                               {TT::CustomPropertyName, "--x"}}},
      {"([{}]);,!", {{TT::LeftParenthesis, "("}, {TT::LeftBracket, "["}, {TT::LeftBrace, "{"},
                     {TT::RightBrace, "}"}, {TT::RightBracket, "]"}, {TT::RightParenthesis, ")"},
                     {TT::Semicolon, ";"}, {TT::Comma, ","}, {TT::Delim, "!"}}},
      {"\v", {{TT::Delim, "\v"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.in), c.want) << "input: " << c.in;
}

TEST(CSSLexer, TokenTypeNames) {
  EXPECT_EQ(String(TT::Error), "Error");
  EXPECT_EQ(String(TT::UnicodeRange), "UnicodeRange");
  EXPECT_EQ(String(TT::CustomPropertyValue), "CustomPropertyValue");
  // CustomPropertyValue is 35, so 36 is the first value without a name; a kind added at the end of
  // the enum has to move this number.
  EXPECT_EQ(String(static_cast<TT>(36)), "Invalid(36)");
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((Token{TT::Comment, {}}.String()), "Comment");
}

TEST(CSSLexer, IsIdentAndIsURLUnquoted) {
  for (const char* s : {"", "a", "-a", "a1-b_c", "\\31 23", "\xc3\xa9", "a\\ b"}) {
    EXPECT_TRUE(IsIdent(AsBytes(s))) << s;
  }
  // "--a" is refused because it lexes as a CustomPropertyName, "-" because it is a Delim, and
  // "a\\\n" because a backslash before a newline does not begin an escape.
  for (const char* s : {"1a", "--a", "-", "a b", "a(", "a\\\n", "#a"}) {
    EXPECT_FALSE(IsIdent(AsBytes(s))) << s;
  }
  for (const char* s : {"", "a.png", "a\\)b", "a\\ b", "http://x/y?z=1#f", "\xc3\xa9"}) {
    EXPECT_TRUE(IsURLUnquoted(AsBytes(s))) << s;
  }
  for (const char* s : {"a)", ")", "a b", "a ", " a", "a'b", "a\"", "a(b", "a\x7f", "a\\\nb"}) {
    EXPECT_FALSE(IsURLUnquoted(AsBytes(s))) << s;
  }
  // Without escapes (the rows above have those), against the lexer: a body may stand unquoted
  // exactly when url(body) is one URL token that ends at its ")" (the lexer would also skip
  // white space around a body, or read a quoted one).
  const char alphabet[] = {'a', ' ', '"', '\'', '(', ')', '\t', '\n', '\x7f', '\xc3', '/', '\0'};
  // A fixed seed makes a failing body come back on every run, and unsigned overflow in the step
  // below wraps by definition.
  uint32_t seed = 1;
  for (int n = 0; n < 20000; n++) {
    std::string body;
    // Lengths run from 1 to 9, so body is never empty and body[0] and back() below are valid.
    for (int k = 0, len = 1 + n % 9; k < len; k++) {
      seed = seed * 1103515245 + 12345;
      // The high half is used because the low bits of such a generator repeat after short periods.
      // The array is a brace list without a terminator, so its NUL is a real entry and sizeof
      // counts exactly the choices.
      body += alphabet[(seed >> 16) % sizeof alphabet];
    }
    const std::string text = "url(" + body + ")";
    // The space after the ")" makes a good body give exactly two tokens, URL and Whitespace. It
    // also exposes a token that runs on: for the body "'a", the string is never closed and the URL
    // token takes the space too, so it no longer equals text.
    const std::string input = text + " ";
    std::vector<uint8_t> bytes(input.begin(), input.end());
    buffer::Reader rd(bytes);
    const Toks toks = lexAll(rd);
    const char first = body[0], last = body.back();
    // Only the white space in alphabet is tested at the two ends; CR or FF added there would have
    // to be added here as well.
    const bool one = toks.size() == 2 && toks[0].first == TT::URL && toks[0].second == text &&
                     first != '"' && first != '\'' && first != ' ' && first != '\n' &&
                     first != '\t' && last != ' ' && last != '\n' && last != '\t';
    EXPECT_EQ(IsURLUnquoted(AsBytes(body)), one) << testing::PrintToString(body);
  }
}

// The concatenated token texts give the input back, in memory and streaming, for every byte
// string the generator makes (biased towards bytes that steer the rules) and every corpus sheet,
// and all ways of lexing give the same tokens.
void expectLossless(const std::string& in, size_t chunk) {
  std::vector<uint8_t> bytes(in.begin(), in.end());
  buffer::Reader mem(bytes);
  testutil::StringReader stream(in, chunk);
  // The casts give both pointers one type, without which the braced list could not be deduced.
  for (ByteReader* rd : {static_cast<ByteReader*>(&mem), static_cast<ByteReader*>(&stream)}) {
    Lexer l = css::NewLexer(*rd);
    std::string out;
    for (;;) {
      Token t = l.Next();
      if (t.TokenType == TT::Error) break;
      // An empty token makes no progress, so going on would loop forever.
      ASSERT_FALSE(t.Data.empty()) << "empty token " << t.String();
      out.append(AsString(t.Data));
      // Freed only after the copy above, since a later refill may overwrite released bytes.
      // Releasing token by token lets the buffer shift while later tokens are still being read.
      l.Free(static_cast<ptrdiff_t>(t.Data.size()));
    }
    ASSERT_EQ(l.Err(), ErrEOF);
    ASSERT_EQ(out.size(), in.size());
    // Compared inside ASSERT_TRUE so that a failure does not print two whole style sheets.
    ASSERT_TRUE(out == in) << "lexing lost bytes";
  }
  // The tokens themselves, not only their texts: the fast path against the general rules, and
  // streaming (refills at the buffer's ends, in the middle of tokens) against in memory.
  buffer::Reader m1(bytes), m2(bytes);
  // The loop above has used up stream, so the comparison needs a new reader.
  testutil::StringReader s(in, chunk);
  const Toks fast = lexAll(m1);
  ASSERT_TRUE(fast == lexAll(m2, nullptr, true)) << "fast path and general rules differ";
  ASSERT_TRUE(fast == lexAll(s)) << "streaming and in memory differ";
}

TEST(CSSLexer, LosslessOnGeneratedInput) {
  // The explicit length carries the string past the NUL in its middle. It has to follow changes to
  // the literal: too small drops the last bytes, too large reads beyond it.
  const std::string alphabet = std::string("\\\"'()[]{}<>!-+.,;:@#$%^*~|/=?uUrlRL e9aF_\n\r\f\t\0\x80\xc3\xe2\xf0", 51);
  // The state of this xorshift generator must not be zero, since shifts and xors would keep it
  // zero forever.
  uint64_t s = 12345;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  for (int i = 0; i < 3000; i++) {
    std::string in;
    // From 0 to 255 bytes, so the empty input occurs too.
    const size_t n = next() % 256;
    // One byte in eight is drawn from all 256 values, the others from the alphabet.
    for (size_t k = 0; k < n; k++) {
      in += (next() % 8 == 0) ? char(next() & 0xff) : alphabet[next() % alphabet.size()];
    }
    // The chunk is 1 to 7, never 0.
    expectLossless(in, 1 + next() % 7);
    // A failed ASSERT leaves only expectLossless, not this test, so the loop has to ask and stop
    // itself.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "input: " << in;
      return;
    }
  }
}

TEST(CSSLexer, LosslessOnCorpus) {
  const std::filesystem::path dir = "/work/corpus/css";
  std::error_code ec;
  // The error_code overload reports a missing directory as false instead of throwing, and the test
  // is then skipped, not failed.
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    // Binary mode keeps CR LF pairs as they are on platforms that translate line ends.
    std::ifstream f(e.path(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(e.path().string());
    expectLossless(in, 1000);
    if (HasFatalFailure()) return;
    files++;
  }
  // Fails for a directory without regular files, and also when the iterator could not be opened,
  // since it then equals the end at once.
  EXPECT_GT(files, 0);
}

// A token far larger than the buffer arrives whole through the streaming path.
TEST(CSSLexer, LongTokens) {
  const std::string ident(20000, 'a');
  const std::string comment = "/*" + std::string(9000, '*') + "*/";
  EXPECT_EQ(lex(ident + " " + comment), (Toks{{TT::Ident, ident}, {TT::Whitespace, " "},
                                               {TT::Comment, comment}}));
}

}  // namespace
}  // namespace dazuzed::parse::css

namespace dazuzed::parse::css {
namespace {

// A reader that hands out its text and then fails.
class failingReader : public ByteReader {
 public:
  explicit failingReader(std::string s) : s_(std::move(s)) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (done_) return {0, err};
    // Set on the first read even if p took only part of the text; the rest is never delivered, so
    // the text must fit the first buffer offered.
    done_ = true;
    const size_t n = std::min(p.size(), s_.size());
    std::memcpy(p.data(), s_.data(), n);
    return {n, {}};
  }
  // Public so that a test can compare the lexer's error with this very value.
  const Error err = Error::New("disk on fire");

 private:
  std::string s_;
  bool done_ = false;
};

TEST(CSSLexer, ReadErrorEndsTheTokensAndIsReported) {
  failingReader rd("a{b:c");
  Lexer l = css::NewLexer(rd);
  std::string got;
  // The final "c" has nothing after it, so the lexer meets the failure while looking for the end
  // of that name; it must still hand the name out before the Error token.
  for (Token t = l.Next(); t.TokenType != TT::Error; t = l.Next()) got += AsString(t.Data);
  EXPECT_EQ(got, "a{b:c");
  EXPECT_EQ(l.Err(), rd.err);
  EXPECT_EQ(l.Next().TokenType, TT::Error);
}

}  // namespace
}  // namespace dazuzed::parse::css
