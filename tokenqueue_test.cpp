#include "tokenqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "buffer/reader.h"
#include "parse/html/lexer.h"
#include "parse/xml/lexer.h"
#include "testutil/testutil.h"
#include "xml/buffer.h"

namespace dazuzed {
namespace {

// The queue over each kind of lexer and token it serves: with and without runs of buffered
// tokens (NextBufferedInto; the HTML lexer's completes each token inside its loop), with and
// without a Complete hook and a Hash for Attributes. The
// inputs below lex alike as XML and as HTML, so every configuration runs every test.

uint32_t fnv(std::span<const uint8_t> s) {
  uint32_t h = 2166136261u;
  for (uint8_t c : s) h = (h ^ c) * 16777619u;
  return h | 1;  // never 0, which stands for no name
}

// A token that names its tags and attributes by a hash of the name, as the HTML and SVG tokens
// name them by keyword.
struct HashedXMLToken {
  parse::xml::TokenType TokenType = parse::xml::TokenType::Error;
  std::span<uint8_t> Data;
  std::span<uint8_t> Text;
  std::span<uint8_t> AttrVal;
  uint32_t Hash = 0;
  static inline size_t completions = 0;  // Complete calls: one per token read

  void Complete() {
    using TT = parse::xml::TokenType;
    Hash = TokenType == TT::StartTag || TokenType == TT::EndTag || TokenType == TT::Attribute ? fnv(Text) : 0;
    completions++;
  }
};

// The same over the HTML lexer.
struct HashedHTMLToken {
  parse::html::TokenType TokenType = parse::html::TokenType::Error;
  std::span<uint8_t> Data;
  std::span<uint8_t> Text;
  std::span<uint8_t> AttrVal;
  uint32_t Hash = 0;
  static inline size_t completions = 0;

  void Complete() {
    using TT = parse::html::TokenType;
    Hash = TokenType == TT::StartTag || TokenType == TT::EndTag || TokenType == TT::Attribute ? fnv(Text) : 0;
    completions++;
  }
};

// The XML lexer without its NextBufferedInto, so the queue reads every token through Next.
class NextOnlyLexer {
 public:
  explicit NextOnlyLexer(ByteReader& r) : l_(parse::xml::NewLexer(r)) {}
  parse::xml::TokenType Next(std::span<uint8_t>& data, std::span<uint8_t>& text, std::span<uint8_t>& attrVal) {
    return l_.Next(data, text, attrVal);
  }
  void Free(ptrdiff_t n) { l_.Free(n); }
  Error Err() const { return l_.Err(); }

 private:
  parse::xml::Lexer l_;
};

template <class L, class T>
struct Config {
  using Lexer = L;
  using Token = T;
  using Queue = TokenQueue<L, T>;
  static constexpr bool hashed = requires(T& t) { t.Hash; };
  static Lexer make(ByteReader& r) {
    if constexpr (std::is_same_v<L, parse::xml::Lexer>) return parse::xml::NewLexer(r);
    else if constexpr (std::is_same_v<L, parse::html::Lexer>) return parse::html::NewLexer(r);
    else return L(r);
  }
  static uint32_t hash(std::string_view s) {
    return fnv({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  }
};

using Configs = ::testing::Types<Config<parse::xml::Lexer, xml::Token>, Config<parse::xml::Lexer, HashedXMLToken>,
                                 Config<NextOnlyLexer, HashedXMLToken>, Config<parse::html::Lexer, HashedHTMLToken>>;

template <class C>
class TokenQueueTest : public ::testing::Test {};
TYPED_TEST_SUITE(TokenQueueTest, Configs);

template <class T>
std::string data(const T& t) {
  return std::string(AsString(t.Data));
}

// Every token read is completed once: over a whole input, as often as tokens are shifted.
template <class T>
void resetCompletions() {
  if constexpr (requires { T::completions; }) T::completions = 0;
}
template <class T>
void expectCompletions(size_t shifted) {
  if constexpr (requires { T::completions; }) {
    EXPECT_EQ(T::completions, shifted);
  }
}

TYPED_TEST(TokenQueueTest, PeekThenShiftInOrder) {
  using C = TypeParam;
  // Streaming one byte per read, so peeking far ahead refills the lexer many times while the
  // tokens peeked at (and the one shifted last) must keep their bytes.
  std::string in;
  for (int i = 0; i < 300; i++) in += "<e" + std::to_string(i) + " a='" + std::to_string(i) + "'/>";
  testutil::OneByteReader r(in);
  typename C::Lexer l = C::make(r);
  typename C::Queue tb(l);
  resetCompletions<typename C::Token>();

  const auto& far = tb.Peek(100);  // grows the queue well past its initial capacity
  EXPECT_EQ(far.TokenType, C::Queue::TokenType::Attribute);
  EXPECT_EQ(data(far), " a='33'");
  EXPECT_EQ(data(tb.Peek(0)), "<e0");

  std::string joined;
  size_t shifted = 0;
  for (int i = 0;; i++) {
    auto t = tb.Shift();
    shifted++;
    if (t.TokenType == C::Queue::TokenType::Error) break;
    // Peeking ahead may refill the lexer; the shifted token keeps its bytes until the next Shift.
    if (i % 7 == 0) (void)tb.Peek(5);
    joined += data(t);
  }
  EXPECT_EQ(joined, in);
  expectCompletions<typename C::Token>(shifted);
}

// The tokens of one queue, each as type, data, text and value, with a peek ahead now and then.
template <class C>
std::vector<std::string> drain(ByteReader& r) {
  typename C::Lexer l = C::make(r);
  typename C::Queue tb(l);
  resetCompletions<typename C::Token>();
  std::vector<std::string> out;
  for (int i = 0;; i++) {
    if (i % 5 == 0) (void)tb.Peek(static_cast<size_t>(i % 3));
    const auto& t = tb.Shift();
    std::string s = std::to_string(static_cast<uint32_t>(t.TokenType)) + "|" + data(t) + "|" +
                    std::string(AsString(t.Text)) + "|" + std::string(AsString(t.AttrVal));
    if constexpr (C::hashed) s += "|" + std::to_string(t.Hash);
    out.push_back(s);
    if (t.TokenType == C::Queue::TokenType::Error) {
      expectCompletions<typename C::Token>(out.size());
      return out;
    }
  }
}

TYPED_TEST(TokenQueueTest, StreamedLikeInMemory) {
  using C = TypeParam;
  // Runs of tokens are read ahead from the buffered bytes; streamed in chunks of every kind of
  // size, they end inside tokens and across refills, and must give what the input in memory gives.
  std::string in = "<?xml version='1.0'?>\n<r>";
  for (int i = 0; i < 400; i++)
    in += "\n  <e" + std::to_string(i) + " a=\"" + std::to_string(i) + "\tv\"  b = 'x' c>t " +
          std::to_string(i) + " <!-- c --><![CDATA[d]]></e" + std::to_string(i) + "  ><v/>";
  in += "\n</r>";
  std::vector<uint8_t> mem(in.begin(), in.end());
  buffer::Reader whole(mem);
  const std::vector<std::string> want = drain<C>(whole);
  ASSERT_GT(want.size(), 4000u);
  for (size_t chunk : {1, 7, 100, 4096}) {
    testutil::StringReader r(in, chunk);
    EXPECT_EQ(drain<C>(r), want) << "chunks of " << chunk;
  }
}

TYPED_TEST(TokenQueueTest, ErrorEndsTheQueue) {
  using C = TypeParam;
  using TT = typename C::Queue::TokenType;
  testutil::StringReader r("<a>x");
  typename C::Lexer l = C::make(r);
  typename C::Queue tb(l);
  EXPECT_EQ(tb.Peek(3).TokenType, TT::Error);
  EXPECT_EQ(tb.Peek(2).TokenType, TT::Text);
  EXPECT_EQ(tb.Peek(50).TokenType, TT::Error);  // nothing more is read
  EXPECT_EQ(tb.Shift().TokenType, TT::StartTag);
  EXPECT_EQ(tb.Shift().TokenType, TT::StartTagClose);
  EXPECT_EQ(tb.Shift().TokenType, TT::Text);
  EXPECT_EQ(tb.Shift().TokenType, TT::Error);
  EXPECT_EQ(tb.Shift().TokenType, TT::Error);
  EXPECT_EQ(tb.Peek(0).TokenType, TT::Error);
  EXPECT_EQ(l.Err(), ErrEOF);
}

template <class T>
std::string dataOrNull(const T* t) {
  return t ? data(*t) : "null";
}

TYPED_TEST(TokenQueueTest, AttributesTakeTheLastOfEachName) {
  using C = TypeParam;
  if constexpr (C::hashed) {
    using TT = typename C::Queue::TokenType;
    const auto h = [](std::string_view s) { return C::hash(s); };
    for (size_t chunk : {1, 4096}) {
      testutil::StringReader r("<a href=x id=1 href=y class=z>t</a>", chunk);
      typename C::Lexer l = C::make(r);
      typename C::Queue tb(l);
      EXPECT_EQ(tb.Shift().TokenType, TT::StartTag);

      auto refs = tb.Attributes({h("href"), h("class"), h("title")});
      ASSERT_EQ(refs.size(), 3u);
      EXPECT_EQ(dataOrNull(refs[0]), " href=y");
      EXPECT_EQ(dataOrNull(refs[1]), " class=z");
      EXPECT_EQ(refs[2], nullptr);
      EXPECT_EQ(dataOrNull(refs.Last), " class=z");  // the last match in document order

      refs = tb.Attributes({h("id"), h("href")});
      ASSERT_EQ(refs.size(), 2u);
      EXPECT_EQ(dataOrNull(refs[0]), " id=1");
      EXPECT_EQ(dataOrNull(refs.Last), " href=y");

      // A change made through a reference is what the shift hands out.
      refs[0]->Hash = 7;
      EXPECT_EQ(data(tb.Shift()), " href=x");
      const auto& id = tb.Shift();
      EXPECT_EQ(data(id), " id=1");
      EXPECT_EQ(id.Hash, 7u);
    }
  }
}

// A token type that asks for the first of duplicate attributes, as HTML's does.
struct FirstOfDuplicatesToken : HashedHTMLToken {
  static constexpr bool FirstOfDuplicates = true;
};

TEST(TokenQueue, AttributesTakeTheFirstOfEachNameWhenTheTokenSaysSo) {
  const auto h = [](std::string_view s) { return fnv({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); };
  for (size_t chunk : {1, 4096}) {
    testutil::StringReader r("<a href=x id=1 href=y class=z id=2>t</a>", chunk);
    parse::html::Lexer l = parse::html::NewLexer(r);
    TokenQueue<parse::html::Lexer, FirstOfDuplicatesToken> tb(l);
    (void)tb.Shift();
    const auto refs = tb.Attributes({h("href"), h("id"), h("title")});
    EXPECT_EQ(dataOrNull(refs[0]), " href=x");
    EXPECT_EQ(dataOrNull(refs[1]), " id=1");
    EXPECT_EQ(refs[2], nullptr);
    EXPECT_EQ(dataOrNull(refs.Last), " id=1");  // the last of those taken
  }
}

TYPED_TEST(TokenQueueTest, AttributesStopAtTheTagsEnd) {
  using C = TypeParam;
  if constexpr (C::hashed) {
    using TT = typename C::Queue::TokenType;
    const auto h = [](std::string_view s) { return C::hash(s); };
    // The same names after the tag's end are not its attributes.
    testutil::StringReader r("<a><b href=x>");
    typename C::Lexer l = C::make(r);
    typename C::Queue tb(l);
    EXPECT_EQ(tb.Shift().TokenType, TT::StartTag);
    auto refs = tb.Attributes({h("href")});
    EXPECT_EQ(refs[0], nullptr);
    EXPECT_EQ(refs.Last, nullptr);
    EXPECT_EQ(tb.Shift().TokenType, TT::StartTagClose);  // nothing was consumed

    // At the end of the input inside a tag, the lookup ends at the Error.
    testutil::StringReader cut("<a class=q href=y");
    typename C::Lexer l2 = C::make(cut);
    typename C::Queue tb2(l2);
    (void)tb2.Shift();
    refs = tb2.Attributes({h("href"), h("class")});
    EXPECT_EQ(dataOrNull(refs[0]), " href=y");
    EXPECT_EQ(dataOrNull(refs[1]), " class=q");
    EXPECT_EQ(tb2.Peek(2).TokenType, TT::Error);
  }
}

TYPED_TEST(TokenQueueTest, AttributesBeyondTheCapacity) {
  using C = TypeParam;
  if constexpr (C::hashed) {
    const auto h = [](std::string_view s) { return C::hash(s); };
    // More attributes than the queue holds at first: it grows while they are read, and the
    // references must point into the grown queue, streamed one byte per read.
    std::string in = "<p";
    for (int i = 0; i < 100; i++) in += " a" + std::to_string(i) + "=" + std::to_string(i);
    in += ">";
    testutil::OneByteReader r(in);
    typename C::Lexer l = C::make(r);
    typename C::Queue tb(l);
    (void)tb.Shift();
    (void)tb.Peek(2);
    auto refs = tb.Attributes({h("a99"), h("a0"), h("a50")});
    EXPECT_EQ(dataOrNull(refs[0]), " a99=99");
    EXPECT_EQ(dataOrNull(refs[1]), " a0=0");
    EXPECT_EQ(dataOrNull(refs[2]), " a50=50");
    EXPECT_EQ(dataOrNull(refs.Last), " a99=99");
    std::string joined = "<p";
    for (;;) {
      const auto& t = tb.Shift();
      if (t.TokenType == C::Queue::TokenType::Error) break;
      if (t.TokenType == C::Queue::TokenType::Attribute) joined += data(t);
    }
    EXPECT_EQ(joined + ">", in);
  }
}

}  // namespace
}  // namespace dazuzed
