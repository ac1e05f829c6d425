#include "xml/buffer.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace dazuzed::xml {
namespace {

// The queue itself is tested over every lexer it serves in tokenqueue_test.cpp; here, what
// the XML tokens carry.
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
