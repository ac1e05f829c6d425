/*
 * Turns XML inputs into lists of owned tokens and compares them with hand-written lists, or joins
 * the token data and compares that with the input. The table tests go through lex, which runs
 * lexAll over a buffer in memory and again over a reader giving one byte at a time, so a row
 * covers both the buffered and the refilling route through the lexer. checkLossless drives a lexer
 * of its own and needs no expected tokens, which lets it take random and corpus inputs. Its
 * assertions end only the function they stand in, so its callers test for a fatal failure before
 * they go on.
 */
#include "parse/xml/lexer.h"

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

namespace dazuzed::parse::xml {
namespace {

using TT = TokenType;

// Owns its strings, since the lexer's spans point into a buffer that may not outlive lexAll, and
// since two runs over different buffers must compare by content.
struct Tok {
  TT tt;
  std::string data, text, val;
  // Tells a lone name from an empty value: "<a b>" gives false, "<a b=>" gives true with val
  // empty.
  bool hasVal = false;
  bool operator==(const Tok&) const = default;
};

// Found by gtest through the namespace of Tok when a comparison fails. The val part is left out
// for a lone name, so " b" and " b=" print differently.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  os << String(t.tt) << " data=\"" << t.data << "\" text=\"" << t.text << "\"";
  if (t.hasVal) os << " val=\"" << t.val << "\"";
  return os;
}

struct Lexing {
  std::vector<Tok> toks;  // the Error at the end left out
  Error err;
};

// The Error token is the only way out of the loop. Nothing is released with Free, and each token
// is copied before the following Next replaces Text and AttrVal.
Lexing lexAll(ByteReader& r) {
  Lexer l = xml::NewLexer(r);
  Lexing res;
  for (;;) {
    const Lexed lx = l.Next();
    if (lx.tt == TT::Error) {
      EXPECT_TRUE(lx.data.empty());
      // Taken before the extra Next below, so that the second comparison would notice an error
      // that changes after the stop.
      res.err = l.Err();
      // Once stopped, the lexer stays stopped at the same place.
      EXPECT_EQ(l.Next().tt, TT::Error);
      EXPECT_EQ(l.Err(), res.err);
      return res;
    }
    Tok t{lx.tt, std::string(AsString(lx.data)), std::string(AsString(l.Text())), {}, false};
    // The test is on the pointer, not the size: after "=" with nothing behind it the value is an
    // empty span that still points into the buffer.
    if (lx.tt == TT::Attribute && l.AttrVal().data() != nullptr) {
      t.val = std::string(AsString(l.AttrVal()));
      t.hasVal = true;
    }
    res.toks.push_back(std::move(t));
  }
}

// Lexes in memory (in place, no refill) and one byte per read (a refill at every byte); both
// must agree.
Lexing lex(std::string_view in) {
  // A writable copy, because the lexer overwrites tabs and line breaks in quoted values in place.
  // The second run reads from in, so it meets the original bytes and must make the same
  // replacements itself.
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  Lexing mem = lexAll(r);
  testutil::OneByteReader r1(in);
  Lexing streamed = lexAll(r1);
  EXPECT_EQ(mem.toks, streamed.toks) << "in-memory and streaming lexing differ for: " << in;
  EXPECT_EQ(mem.err, streamed.err);
  // Callers compare only the in-memory result with their table; the expectations above tie the
  // streamed one to it.
  return mem;
}

Tok tok(TT tt, std::string data, std::string text = "") { return {tt, data, text, {}, false}; }
// Sets hasVal even when val is empty. An attribute without "=" is written with tok instead.
Tok attr(std::string data, std::string name, std::string val) {
  return {TT::Attribute, data, name, val, true};
}

TEST(XMLLexer, Tokens) {
  struct Case {
    std::string in;
    std::vector<Tok> want;
  };
  // The data strings of a row join up to its input, apart from replaced white space. In
  // "<![CDATA[a<b]]]>" the "]" at offset 12 is followed by "]]", not "]>", so the search moves on
  // to 13 and the text is bytes 9 to 12, "a<b]".
  const Case cases[] = {
      {"<a x = 'b'  />",
       {tok(TT::StartTag, "<a", "a"), attr(" x = 'b'", "x", "'b'"),
        tok(TT::StartTagCloseVoid, "  />", "/>")}},
      {"<a b>", {tok(TT::StartTag, "<a", "a"), tok(TT::Attribute, " b", "b"),
                 tok(TT::StartTagClose, ">", ">")}},
      {"<a b =c/>", {tok(TT::StartTag, "<a", "a"), attr(" b =c", "b", "c"),
                     tok(TT::StartTagCloseVoid, "/>", "/>")}},
      {"<a b=>", {tok(TT::StartTag, "<a", "a"), attr(" b=", "b", ""),
                  tok(TT::StartTagClose, ">", ">")}},
      // A lone name leaves its trailing white space to the next token.
      {"<a b c>", {tok(TT::StartTag, "<a", "a"), tok(TT::Attribute, " b", "b"),
                   tok(TT::Attribute, " c", "c"), tok(TT::StartTagClose, ">", ">")}},
      {"<a b=\"1\"c='2'>", {tok(TT::StartTag, "<a", "a"), attr(" b=\"1\"", "b", "\"1\""),
                            attr("c='2'", "c", "'2'"), tok(TT::StartTagClose, ">", ">")}},
      // "/" and "?" end a name only before ">".
      {"<a/b c/d=e/f/>", {tok(TT::StartTag, "<a/b", "a/b"), attr(" c/d=e/f", "c/d", "e/f"),
                          tok(TT::StartTagCloseVoid, "/>", "/>")}},
      {"</a  >", {tok(TT::EndTag, "</a  >", "a")}},
      {"</ a>", {tok(TT::EndTag, "</ a>", " a")}},
      {"x</a\n>y", {tok(TT::Text, "x"), tok(TT::EndTag, "</a\n>", "a"), tok(TT::Text, "y")}},
      {"<!---->", {tok(TT::Comment, "<!---->", "")}},
      {"<!-- a -- b -->x", {tok(TT::Comment, "<!-- a -- b -->", " a -- b "), tok(TT::Text, "x")}},
      {"<![CDATA[a<b]]]>", {tok(TT::CDATA, "<![CDATA[a<b]]]>", "a<b]")}},
      {"<!DOCTYPE html>", {tok(TT::DOCTYPE, "<!DOCTYPE html>", " html")}},
      {"<!DOCTYPE a [<!ENTITY x \"a>b\">]>x",
       {tok(TT::DOCTYPE, "<!DOCTYPE a [<!ENTITY x \"a>b\">]>", " a [<!ENTITY x \"a>b\">]"),
        tok(TT::Text, "x")}},
      // Single quotes are not recognised in a DOCTYPE; brackets still protect the ">".
      {"<!DOCTYPE a [<!ENTITY x 'a>b'>]>", {tok(TT::DOCTYPE, "<!DOCTYPE a [<!ENTITY x 'a>b'>]>",
                                              " a [<!ENTITY x 'a>b'>]")}},
      {"<!DOCTYPE a 'x>y'>", {tok(TT::DOCTYPE, "<!DOCTYPE a 'x>", " a 'x"), tok(TT::Text, "y'>")}},
      {"<!doctype x>", {tok(TT::StartTag, "<!doctype", "!doctype"), tok(TT::Attribute, " x", "x"),
                        tok(TT::StartTagClose, ">", ">")}},
      {"<!ELEMENT>", {tok(TT::StartTag, "<!ELEMENT", "!ELEMENT"), tok(TT::StartTagClose, ">", ">")}},
      {"<?xml version=\"1.0\" encoding='UTF-8' ?>\n",
       {tok(TT::StartTagPI, "<?xml", "xml"), attr(" version=\"1.0\"", "version", "\"1.0\""),
        attr(" encoding='UTF-8'", "encoding", "'UTF-8'"), tok(TT::StartTagClosePI, " ?>", "?>"),
        tok(TT::Text, "\n")}},
      // The closes are not matched to their opening.
      {"<?pi/><a?>", {tok(TT::StartTagPI, "<?pi", "pi"), tok(TT::StartTagCloseVoid, "/>", "/>"),
                      tok(TT::StartTag, "<a", "a"), tok(TT::StartTagClosePI, "?>", "?>")}},
      // Line breaks and tabs inside quoted values become spaces, in the buffer itself.
      {"<a b=\"x\r\ny\tz\" c=d\te>",
       {tok(TT::StartTag, "<a", "a"), attr(" b=\"x  y z\"", "b", "\"x  y z\""),
        attr(" c=d", "c", "d"), tok(TT::Attribute, "\te", "e"), tok(TT::StartTagClose, ">", ">")}},
      {"a > b & c", {tok(TT::Text, "a > b & c")}},
      {"<a>&amp;</a>", {tok(TT::StartTag, "<a", "a"), tok(TT::StartTagClose, ">", ">"),
                        tok(TT::Text, "&amp;"), tok(TT::EndTag, "</a>", "a")}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Lexing got = lex(c.in);
    EXPECT_EQ(got.toks, c.want);
    // At the end of the input the lexer records ErrBadNull as its own error too, as it sees a zero
    // byte there. Err asks the shifting lexer first, which is why ErrEOF comes out.
    EXPECT_EQ(got.err, ErrEOF);
  }
}

// Input that ends inside a construct ends that token at the end, and the lexer then reports the
// end of input; nothing reads past the input (the sanitizer build checks, with exact-size
// buffers).
TEST(XMLLexer, UnterminatedAtEnd) {
  struct Case {
    std::string in;
    std::vector<Tok> want;
  };
  // An unclosed comment loses its text while CDATA and DOCTYPE keep theirs. In "<a/" the slash is
  // not followed by ">", so it stays in the name; in "<a " the trailing space ends up in no token.
  const Case cases[] = {
      {"<!-- x", {tok(TT::Comment, "<!-- x", "")}},
      {"<!--", {tok(TT::Comment, "<!--", "")}},
      {"<!-- x -", {tok(TT::Comment, "<!-- x -", "")}},
      {"<![CDATA[x]]", {tok(TT::CDATA, "<![CDATA[x]]", "x]]")}},
      {"<![CDATA[", {tok(TT::CDATA, "<![CDATA[", "")}},
      {"<!DOCTYPE", {tok(TT::DOCTYPE, "<!DOCTYPE", "")}},
      {"<!DOCTYPE ", {tok(TT::DOCTYPE, "<!DOCTYPE ", " ")}},
      {"<!DOCTYPE a [ \"", {tok(TT::DOCTYPE, "<!DOCTYPE a [ \"", " a [ \"")}},
      {"<!DOC", {tok(TT::StartTag, "<!DOC", "!DOC")}},
      {"<a b='x", {tok(TT::StartTag, "<a", "a"), attr(" b='x", "b", "'x")}},
      {"<a b=", {tok(TT::StartTag, "<a", "a"), attr(" b=", "b", "")}},
      {"<a b =  ", {tok(TT::StartTag, "<a", "a"), attr(" b =  ", "b", "")}},
      {"<a b", {tok(TT::StartTag, "<a", "a"), tok(TT::Attribute, " b", "b")}},
      {"<a ", {tok(TT::StartTag, "<a", "a")}},
      {"<a/", {tok(TT::StartTag, "<a/", "a/")}},
      {"<", {tok(TT::StartTag, "<", "")}},
      {"<?", {tok(TT::StartTagPI, "<?", "")}},
      {"</", {tok(TT::EndTag, "</", "")}},
      {"</a ", {tok(TT::EndTag, "</a ", "a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Lexing got = lex(c.in);
    EXPECT_EQ(got.toks, c.want);
    EXPECT_EQ(got.err, ErrEOF);
  }
}

TEST(XMLLexer, NulStops) {
  struct Case {
    std::string in;
    std::vector<Tok> want;
  };
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL; built from a plain literal, the string would end at
  // the first one.
  const Case cases[] = {
      {"a\0b"s, {tok(TT::Text, "a")}},
      {"\0"s, {}},
      {"<a \0>"s, {tok(TT::StartTag, "<a", "a")}},
      {"<a b='x\0'>"s, {tok(TT::StartTag, "<a", "a"), attr(" b='x", "b", "'x")}},
      {"<!-- \0 -->"s, {tok(TT::Comment, "<!-- ", "")}},
      {"<![CDATA[x\0]]>"s, {tok(TT::CDATA, "<![CDATA[x", "x")}},
      {"<!DOCTYPE\0>"s, {tok(TT::DOCTYPE, "<!DOCTYPE", "")}},
      {"</a\0>"s, {tok(TT::EndTag, "</a", "a")}},
  };
  for (const Case& c : cases) {
    // Printed in escaped form so that the NUL shows up in the failure message.
    SCOPED_TRACE(testing::PrintToString(c.in));
    Lexing got = lex(c.in);
    EXPECT_EQ(got.toks, c.want);
    // Holds even where the NUL is the last byte, as in the second row: the lexer stops in front of
    // it without moving past.
    EXPECT_EQ(got.err, ErrBadNull);
    EXPECT_EQ(got.err.Message(), "unexpected null character");
  }
}

TEST(XMLLexer, ReadErrorIsReported) {
  static constexpr ErrorInfo info{"disk on fire"};
  // Static because a member function of a local struct cannot use the enclosing function's
  // automatic variables, and because the constant initialiser needs info at a fixed address.
  static constinit const Error errFire{&info};
  struct FailingReader : ByteReader {
    bool done = false;
    // Delivers all seven bytes at once without an error, then fails on every later call. The
    // failure thus arrives while the lexer is looking for the "<" that would end the text.
    ReadResult Read(std::span<uint8_t> p) override {
      if (done) return {0, errFire};
      done = true;
      const std::string_view s = "<a>text";
      std::copy(s.begin(), s.end(), p.begin());
      return {s.size(), {}};
    }
  } r;
  Lexing got = lexAll(r);
  // Fatal, since the next line indexes the third token. Text buffered before the failure is still
  // handed out, and the error follows it.
  ASSERT_EQ(got.toks.size(), 3u);
  EXPECT_EQ(got.toks[2], tok(TT::Text, "text"));
  EXPECT_EQ(got.err, errFire);
}

TEST(XMLLexer, TokenTypeString) {
  EXPECT_EQ(String(TT::Error), "Error");
  EXPECT_EQ(String(TT::DOCTYPE), "DOCTYPE");
  EXPECT_EQ(String(TT::StartTagClosePI), "StartTagClosePI");
  EXPECT_EQ(String(TT::Text), "Text");
  // Text is 11, so 12 is the first value outside the enumeration; a new enumerator at the end
  // would take it.
  EXPECT_EQ(String(static_cast<TT>(12)), "Invalid(12)");
}

// Lossless lexing: the tokens' data, concatenated, is the input, except that tab, line feed and
// carriage return inside quoted attribute values read as spaces, and that white space inside a
// tag that the input ends in (or a NUL stops) belongs to no token.
void checkLossless(std::string_view in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  Lexer l = xml::NewLexer(r);
  std::string joined;
  std::vector<bool> inValue;  // per byte of joined: inside a quoted attribute value
  for (;;) {
    const Lexed lx = l.Next();
    if (lx.tt == TT::Error) break;
    // Where this token starts in joined. For "<a b=\"x\">" the attribute starts at 2 and its value
    // 3 bytes further on, so bytes 5 to 7 are marked.
    const size_t at = joined.size();
    joined += AsString(lx.data);
    inValue.resize(joined.size(), false);
    const std::span<uint8_t> v = l.AttrVal();
    // Unquoted values are left unmarked: they end at white space and are never rewritten, so they
    // must match the input exactly.
    if (lx.tt == TT::Attribute && v.size() > 0 && (v[0] == '"' || v[0] == '\''))
      for (size_t i = 0; i < v.size(); i++) inValue[at + (v.data() - lx.data.data()) + i] = true;
  }
  // Lexing stops at the first NUL, so bytes from there on are not expected in any token.
  size_t end = in.find('\0');
  if (end == std::string_view::npos) end = in.size();
  // Also keeps the indexing of in below within bounds.
  ASSERT_LE(joined.size(), end) << in;
  for (size_t i = joined.size(); i < end; i++)
    ASSERT_TRUE(in[i] == ' ' || in[i] == '\t' || in[i] == '\n' || in[i] == '\r')
        << "byte " << i << " belongs to no token in: " << testing::PrintToString(std::string(in));
  for (size_t i = 0; i < joined.size(); i++) {
    if (joined[i] == in[i]) continue;
    ASSERT_TRUE(inValue[i] && joined[i] == ' ' &&
                (in[i] == '\t' || in[i] == '\n' || in[i] == '\r'))
        << "byte " << i << " changed in: " << testing::PrintToString(std::string(in));
  }
}

TEST(XMLLexer, LosslessOnGeneratedInput) {
  // Fragments of markup, so that random joins often open, close or cut short a construct.
  static const char* const pieces[] = {
      "<", ">", "/", "?", "!", "-", "--", "-->", "<!--", "[CDATA[", "<![CDATA[", "]]>", "]",
      "[", "<!DOCTYPE", "DOCTYPE", "\"", "'", "=", " ", "\n", "\t", "\r", "a", "bc", "&quot;",
      "/>", "?>", "<?", "</", "x=\"y\"", "\0"};
  // A fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int n = 0; n < 3000; n++) {
    std::string in;
    const int len = static_cast<int>(rng() % 30);
    for (int i = 0; i < len; i++) {
      const size_t p = rng() % std::size(pieces);
      // The last piece is an empty C string, as its only byte is the terminator, so appending it
      // would add nothing. A real NUL is pushed here instead, for one in four of these draws.
      if (p == std::size(pieces) - 1) {
        if (rng() % 4 == 0) in.push_back('\0');  // rarer than the rest
        continue;
      }
      in += pieces[p];
    }
    checkLossless(in);
    lex(in);  // the streaming path agrees with the in-memory one
    // Only checkLossless can fail fatally here; a mismatch found by lex is reported and the loop
    // continues.
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Corpus files, when present: they are not in the repository (DAZUZED_CORPUS overrides where
// to look).
TEST(XMLLexer, LosslessOnCorpus) {
  const char* root = std::getenv("DAZUZED_CORPUS");
  const std::filesystem::path dir = std::filesystem::path(root ? root : "/work/corpus") / "xml";
  std::error_code ec;
  // With the error_code overload a missing directory leads to a skip and not to an exception.
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // Binary mode, so that carriage returns reach the lexer as they stand in the file.
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SCOPED_TRACE(e.path().string());
    checkLossless(ss.str());
    if (testing::Test::HasFatalFailure()) return;
    files++;
  }
  // A corpus directory that exists but is empty fails the test, so it cannot pass without having
  // checked anything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace dazuzed::parse::xml
