#include "xml/buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"

namespace dazuzed::xml {
namespace {

using parse::xml::TokenType;

std::string data(const Token& t) { return std::string(AsString(t.Data)); }

TEST(XMLTokenBuffer, PeekThenShiftInOrder) {
  // Streaming one byte per read, so peeking far ahead refills the lexer many times while the
  // tokens peeked at (and the one shifted last) must keep their bytes.
  std::string in;
  for (int i = 0; i < 300; i++) in += "<e" + std::to_string(i) + " a='" + std::to_string(i) + "'/>";
  testutil::OneByteReader r(in);
  parse::xml::Lexer l = parse::xml::NewLexer(r);
  TokenBuffer tb(l);

  const Token& far = tb.Peek(100);  // grows the queue well past its initial capacity
  EXPECT_EQ(far.TokenType, TokenType::Attribute);
  EXPECT_EQ(data(far), " a='33'");
  EXPECT_EQ(data(tb.Peek(0)), "<e0");

  std::string joined;
  for (int i = 0;; i++) {
    Token t = tb.Shift();
    if (t.TokenType == TokenType::Error) break;
    // Peeking ahead may refill the lexer; the shifted token keeps its bytes until the next Shift.
    if (i % 7 == 0) (void)tb.Peek(5);
    joined += data(t);
  }
  EXPECT_EQ(joined, in);
}

TEST(XMLTokenBuffer, ErrorEndsTheQueue) {
  testutil::StringReader r("<a>x");
  parse::xml::Lexer l = parse::xml::NewLexer(r);
  TokenBuffer tb(l);
  EXPECT_EQ(tb.Peek(3).TokenType, TokenType::Error);
  EXPECT_EQ(tb.Peek(2).TokenType, TokenType::Text);
  EXPECT_EQ(tb.Peek(50).TokenType, TokenType::Error);  // nothing more is read
  EXPECT_EQ(tb.Shift().String(), "StartTag");
  EXPECT_EQ(tb.Shift().String(), "StartTagClose");
  EXPECT_EQ(tb.Shift().String(), "Text");
  EXPECT_EQ(tb.Shift().String(), "Error");
  EXPECT_EQ(tb.Shift().String(), "Error");
  EXPECT_EQ(tb.Peek(0).String(), "Error");
  EXPECT_EQ(l.Err(), ErrEOF);
}

TEST(XMLTokenBuffer, TokenFields) {
  testutil::StringReader r("<a b='c' d>");
  parse::xml::Lexer l = parse::xml::NewLexer(r);
  TokenBuffer tb(l);
  (void)tb.Shift();
  Token b = tb.Shift();
  EXPECT_EQ(AsString(b.Text), "b");
  EXPECT_EQ(AsString(b.AttrVal), "'c'");
  Token d = tb.Shift();
  EXPECT_EQ(AsString(d.Text), "d");
  EXPECT_EQ(d.AttrVal.data(), nullptr);
  Token close = tb.Shift();
  EXPECT_EQ(AsString(close.Text), ">");
  EXPECT_TRUE(close.AttrVal.empty());
}

}  // namespace
}  // namespace dazuzed::xml
