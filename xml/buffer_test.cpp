#include "xml/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/reader.h"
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

// The tokens of one queue, each as type, data, text and value, with a peek ahead now and then.
std::vector<std::string> drain(ByteReader& r) {
  parse::xml::Lexer l = parse::xml::NewLexer(r);
  TokenBuffer tb(l);
  std::vector<std::string> out;
  for (int i = 0;; i++) {
    if (i % 5 == 0) (void)tb.Peek(static_cast<size_t>(i % 3));
    const Token& t = tb.Shift();
    out.push_back(t.String() + "|" + data(t) + "|" + std::string(AsString(t.Text)) + "|" +
                  std::string(AsString(t.AttrVal)));
    if (t.TokenType == TokenType::Error) return out;
  }
}

TEST(XMLTokenBuffer, StreamedLikeInMemory) {
  // Runs of tokens are read ahead from the buffered bytes; streamed in chunks of every kind of
  // size, they end inside tokens and across refills, and must give what the input in memory gives.
  std::string in = "<?xml version='1.0'?>\n<r>";
  for (int i = 0; i < 400; i++)
    in += "\n  <e" + std::to_string(i) + " a=\"" + std::to_string(i) + "\tv\"  b = 'x' c>t " +
          std::to_string(i) + " <!-- c --><![CDATA[d]]></e" + std::to_string(i) + "  ><v/>";
  in += "\n</r>";
  std::vector<uint8_t> mem(in.begin(), in.end());
  buffer::Reader whole(mem);
  const std::vector<std::string> want = drain(whole);
  ASSERT_GT(want.size(), 4000u);
  for (size_t chunk : {1, 7, 100, 4096}) {
    testutil::StringReader r(in, chunk);
    EXPECT_EQ(drain(r), want) << "chunks of " << chunk;
  }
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
