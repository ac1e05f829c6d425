/*
 * Checks the recognisers against tables of inputs with their expected lengths or text, then
 * against generated bytes. The tables set near misses beside matches, because much of what the
 * recognisers promise is where a match stops. Both generators have fixed seeds, so a failure
 * repeats on the next run. Table checks print the input, which tells the failing row.
 */
#include "parse/common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "io.h"

namespace dazuzed::parse {
namespace {

TEST(ParseNumber, LongestPrefix) {
  struct Case {
    std::string_view in;
    size_t want;
  };
  const Case cases[] = {
      {"-.5e-3x", 6}, {"1.5E-3px", 6}, {"1e5", 3}, {"+1", 2}, {"12", 2}, {".5", 2},
      // A dot or an exponent marker with no digits after it is not part of the number.
      {"5.", 1}, {"5.x", 1}, {"1.e5", 1}, {"1e", 1}, {"1e+", 1}, {"1em", 1},
      {"", 0}, {"+", 0}, {".", 0}, {"+.", 0}, {"e5", 0}, {"-x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Number(AsBytes(c.in)), c.want) << c.in;
}

TEST(ParseDimension, NumberAndUnit) {
  struct Case {
    std::string_view in;
    size_t num, unit;
  };
  // "1e3px" and "1.5Em" show the exponent rule from both sides: digits after the "e" make it part
  // of the number, a letter makes it the unit. In "10-px" the "-" is no letter, so the unit is
  // empty.
  const Case cases[] = {
      {"12%", 2, 1}, {"12", 2, 0}, {"px", 0, 0}, {"10px", 2, 2}, {"1.5Em", 3, 2},
      {"10-px", 2, 0}, {"1e3px", 3, 2}, {"5%%", 1, 1},
  };
  for (const Case& c : cases) {
    auto r = Dimension(AsBytes(c.in));
    EXPECT_EQ(r.num, c.num) << c.in;
    EXPECT_EQ(r.unit, c.unit) << c.in;
  }
}

TEST(ParseDataURI, Decodes) {
  struct Case {
    std::string_view in, mediatype, data;
  };
  // Rows with spaces, a missing type or a parameter after "base64" pin down how the mediatype is
  // rebuilt. "100%" and "a%2" end in a cut-off escape and must come back unchanged.
  const Case cases[] = {
      // "+" is a plus sign in a data URI, as browsers read it.
      {"data:,Hello%2C+World", "text/plain", "Hello,+World"},
      {"data:,a%20b", "text/plain", "a b"},
      {"data:text/plain;base64,SGk=", "text/plain", "Hi"},
      {"data:;base64,SGk=", "text/plain", "Hi"},
      {"data:,100%", "text/plain", "100%"},
      {"data:,a%2", "text/plain", "a%2"},
      {"data:,%4a%4A", "text/plain", "JJ"},
      {"data:text/plain;base64;x=y,SGk=", "text/plain;x=y", "Hi"},
      {"data:;charset=utf-8,x", "text/plain;charset=utf-8", "x"},
      {"data: text/plain ; charset = utf-8 ,x", "text/plain;charset=utf-8", "x"},
      {"data:image/svg+xml;base64,PHN2Zy8+\r\n", "image/svg+xml", "<svg/>"},
      {"data:text/plain;base64,SG\nk=", "text/plain", "Hi"},
      {"data:,", "text/plain", ""},
  };
  for (const Case& c : cases) {
    auto r = DataURI(AsBytes(c.in));
    EXPECT_FALSE(r.err) << c.in << ": " << r.err.Message();
    EXPECT_EQ(r.mediatype, c.mediatype) << c.in;
    EXPECT_EQ(AsString(r.data), c.data) << c.in;
  }
}

TEST(ParseDataURI, Rejects) {
  // These fail in the header: no comma, a scheme in capitals, or no more than the five bytes of
  // "data:".
  for (std::string_view in : {"data:image/png", "DATA:,x", "data:", "data", ""}) {
    auto r = DataURI(AsBytes(in));
    EXPECT_EQ(r.err, ErrBadDataURI) << in;
    EXPECT_TRUE(r.mediatype.empty());
    EXPECT_TRUE(r.data.empty());
  }
  // Here the header is good and the payload is not, so the error must differ from ErrBadDataURI.
  // "S===" fails at its first "=", since one sextet is less than a byte.
  for (std::string_view in : {"data:;base64,SGk", "data:;base64,S===", "data:;base64,SG=k",
                              "data:;base64,SGk=SGk=", "data:;base64,S!k="}) {
    auto r = DataURI(AsBytes(in));
    EXPECT_TRUE(r.err) << in;
    EXPECT_FALSE(r.err == ErrBadDataURI) << in;
    EXPECT_TRUE(r.data.empty());
  }
  EXPECT_EQ(ErrBadDataURI.Message(), "not a data URI");
}

TEST(ParseBase64, RoundTrip) {
  std::mt19937 rng(7);
  // Lengths 0 to 39 meet each remainder modulo 3, so each form of padding is used. From 12 bytes
  // on, the body has 16 characters or more and reaches the block loop of CanonicalBase64 where
  // that is built in.
  for (int n = 0; n < 40; n++) {
    std::vector<uint8_t> v(n);
    for (auto& c : v) c = static_cast<uint8_t>(rng());
    std::string enc = EncodeBase64(v);
    EXPECT_EQ(enc.size(), (v.size() + 2) / 3 * 4);
    std::vector<uint8_t> dec;
    ASSERT_FALSE(DecodeBase64(AsBytes(enc), dec));
    EXPECT_EQ(dec, v);
    // The empty string is the one encoder output that CanonicalBase64 turns down, hence n > 0.
    EXPECT_EQ(CanonicalBase64(AsBytes(enc)), n > 0) << enc;
  }
  EXPECT_EQ(EncodeBase64(AsBytes("hello")), "aGVsbG8=");
  // Decodable, but not as the encoder writes it: bits past the data, line breaks, bad padding.
  for (std::string_view in : {"QR==", "QUJ=", "QUJD\n", "QQ", "Q===", "====", "QU=D", "QQ==QQ=="})
    EXPECT_FALSE(CanonicalBase64(AsBytes(in))) << in;
}

TEST(ParseQuoteEntity, Recognises) {
  struct Case {
    std::string_view in;
    uint8_t quote;
    size_t n;
  };
  // The length covers the reference alone: "&#00034;x" gives 8 and leaves the "x". Only a small
  // "x" marks hex, while the names match in either case.
  const Case cases[] = {
      {"&#x22;", '"', 6}, {"&#x0027;", '\'', 8}, {"&#34;", '"', 5}, {"&#039;", '\'', 6},
      {"&#00034;x", '"', 8}, {"&quot;", '"', 6}, {"&QUOT;", '"', 6}, {"&apos;", '\'', 6},
      {"&apos", 0, 0}, {"&#X22;", 0, 0}, {"&#x22", 0, 0}, {"&#35;", 0, 0}, {"&amp;", 0, 0},
      {"&#x", 0, 0}, {"&#0000", 0, 0}, {"x#34;", 0, 0},
  };
  for (const Case& c : cases) {
    auto r = QuoteEntity(AsBytes(c.in));
    EXPECT_EQ(r.quote, c.quote) << c.in;
    EXPECT_EQ(r.n, c.n) << c.in;
  }
}

// Asks only that each function returns and claims no more bytes than it was given, whatever the
// input.
TEST(ParseCommon, TotalOnArbitraryBytes) {
  std::mt19937 rng(3);
  const char alphabet[] = "data:;,=+%0123456789abcdefABx.eE-#&quot";
  for (int i = 0; i < 30000; i++) {
    const size_t n = rng() % 14;
    // Allocated at exactly n bytes, so that a read past the end leaves the allocation, where a
    // memory checker can notice it.
    std::unique_ptr<uint8_t[]> p(new uint8_t[n]);
    for (size_t j = 0; j < n; j++)
      p[j] = i % 3 == 0 ? static_cast<uint8_t>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
    // Random bytes would hardly ever begin with "data:", so odd rounds with room for it get the
    // prefix and reach the code behind the scheme test.
    if (i % 2 && n >= 5) std::memcpy(p.get(), "data:", 5);
    std::span<const uint8_t> b(p.get(), n);
    EXPECT_LE(Number(b), n);
    auto d = Dimension(b);
    EXPECT_LE(d.num + d.unit, n);
    (void)DataURI(b);
    EXPECT_LE(QuoteEntity(b).n, n);
  }
}

}  // namespace
}  // namespace dazuzed::parse
