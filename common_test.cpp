#include "common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "parse/common.h"
#include "parse/util.h"

namespace dazuzed {
namespace {

std::string number(std::string s, int prec) {
  std::span<uint8_t> b(reinterpret_cast<uint8_t*>(s.data()), s.size());
  return std::string(AsString(Number(b, prec)));
}

TEST(Number, AllDecimals) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"0", "0"}, {"-0.0", "0"}, {".0", "0"}, {"0e5", "0"}, {"-.", "0"},
      {"+5", "5"}, {"00012", "12"}, {"1.50", "1.5"}, {"0.5", ".5"}, {"-00.50", "-.5"},
      {"5.", "5"}, {"100", "100"}, {"1000", "1e3"}, {"120000", "12e4"}, {"1.5e5", "15e4"},
      {"1.55555e5", "155555"}, {"1E+2", "100"}, {"1e+02", "100"}, {"0.1e1", "1"},
      {"10e-1", "1"}, {".5e1", "5"}, {"0.001", ".001"}, {"0.0001", "1e-4"},
      {"0.001234", ".001234"}, {"0.0001234", "1234e-7"}, {"123e-5", ".00123"},
      {"1200e-3", "1.2"}, {"12e10", "12e10"}, {"1e5px", "1e5"}, {"1e-", "1"},
      {"10px", "10px"}, {"-1.5", "-1.5"}, {"-1000", "-1e3"},
      // Nothing that could be read as an exponent, or an exponent out of range: unchanged.
      {"1e+", "1e+"},
      {"1e9223372036854775807", "1e9223372036854775807"},
      {"0.1e9223372036854775807", "1e9223372036854775806"},
      {"1e-9223372036854775808", "1e-9223372036854775808"},
      {"1e99999999999999999999", "1e99999999999999999999"},
      // No mantissa: kept as it is.
      {"", ""}, {"-", "-"}, {"+e5", "+e5"}, {"e5", "e5"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(std::string(c.in), -1), c.want) << c.in;
}

TEST(Number, Decimals) {
  struct Case {
    std::string_view in;
    int prec;
    std::string_view want;
  };
  const Case cases[] = {
      {"1.005", 2, "1.01"},   {"12.345", 2, "12.35"},   {"1.995", 2, "2"},
      {"99.999", 2, "100"},   {"999.999", 2, "1e3"},   {"0.999", 2, "1"},
      {"0.0999", 2, ".1"},    {"0.004", 2, "0"},        {"-0.004", 2, "0"},
      {"-0.005", 2, "-.01"},  {"10.009", 2, "10.01"},   {"1.2034", 2, "1.2"},
      {"0.00123", 2, "0"},    {"0.000123", 2, "0"},     {"0.00001234", 2, "0"},
      {"123456789", 2, "123456789"}, {"0.96", 1, "1"},  {".04", 1, "0"},
      {"2.5", 0, "3"},        {"12.4", 0, "12"},        {"0.4", 0, "0"},
      {"-0.4", 0, "0"},       {"99.5", 0, "100"},       {"10.001", 2, "10"},
      {"1.2345px", 2, "1.23"}, {"1.5", 5, "1.5"},
      // a number that rounds to zero is "0", sign and exponent form alike
      {"-0.0049", 0, "0"},    {"-0.0049", 2, "0"},      {"1e-7", 2, "0"},
      {"-1e-7", 0, "0"},      {"4e-5", 3, "0"},         {"4.9e-5", 4, "0"},
      {"-.001e-3", 5, "0"},   {"1e-7", 7, "1e-7"},      {"1e-7", -1, "1e-7"},
      // one in exponent form that rounds to another number is kept as it is
      {"6e-5", 4, "6e-5"},    {"1.5e-6", 6, "15e-7"},
      // rounded to an integer, its own shortest form
      {"10000.004", 2, "1e4"}, {"999.999", 1, "1e3"},   {"-1999.96", 1, "-2e3"},
      {"0.0066", 4, ".0066"},  {"0.000666006495516", 4, "7e-4"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(std::string(c.in), c.prec), c.want) << c.in << " " << c.prec;
}

std::string randomNumber(std::mt19937& rng) {
  std::string s;
  if (rng() % 3 == 0) s += "+-"[rng() % 2];
  const int intDigits = static_cast<int>(rng() % 8);
  const int fracDigits = static_cast<int>(rng() % 8);
  for (int i = 0; i < intDigits; i++) s += static_cast<char>('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
  if (fracDigits > 0 || intDigits == 0) {
    s += '.';
    for (int i = 0; i < std::max(fracDigits, 1); i++)
      s += static_cast<char>('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
  }
  if (rng() % 3 == 0) {
    s += "eE"[rng() % 2];
    if (rng() % 2) s += "+-"[rng() % 2];
    s += std::to_string(rng() % 40);
  }
  return s;
}

// Over many generated numbers the result is never longer and reads back as the same double,
// or, with decimals, lies within half a unit of the last kept place.
TEST(Number, PropertyValueAndLength) {
  std::mt19937 rng(42);
  for (int i = 0; i < 300000; i++) {
    const std::string in = randomNumber(rng);
    const int prec = i % 2 ? -1 : static_cast<int>(rng() % 4);
    const std::string out = number(in, prec);
    ASSERT_LE(out.size(), in.size()) << in;
    const double want = std::strtod(in.c_str(), nullptr);
    const double got = std::strtod(out.c_str(), nullptr);
    if (prec < 0) {
      ASSERT_EQ(got, want) << in << " -> " << out;
    } else {
      const double tol = 0.5 * std::pow(10.0, -prec) * (1 + 1e-9) + std::abs(want) * 1e-15;
      ASSERT_LE(std::abs(got - want), tol) << in << " -> " << out << " prec " << prec;
    }
  }
}

// Arbitrary bytes (callers may pass attribute values as they stand) never give a longer text.
TEST(Number, TotalOnArbitraryBytes) {
  std::mt19937 rng(5);
  const char alphabet[] = "0123456789.eE+-x";
  for (int i = 0; i < 100000; i++) {
    std::string s(rng() % 10, ' ');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    const size_t n = s.size();
    std::unique_ptr<uint8_t[]> p(new uint8_t[n]);
    std::memcpy(p.get(), s.data(), n);
    ASSERT_LE(Number(std::span<uint8_t>(p.get(), n), static_cast<int>(rng() % 4) - 1).size(), n) << s;
  }
}

// Stands in for a real minifier: collapses whitespace runs, fails on "!".
constexpr ErrorInfo errBang{"bang"};
constinit const Error ErrBang{&errBang};
class SquashMinifier : public Minifier {
 public:
  Error Minify(const M&, ByteWriter& w, ByteReader& r, const Params*) const override {
    std::vector<uint8_t> all;
    uint8_t buf[64];
    for (;;) {
      auto [n, err] = r.Read(buf);
      all.insert(all.end(), buf, buf + n);
      if (err == ErrEOF) break;
      if (err) return err;
    }
    for (uint8_t c : all)
      if (c == '!') return ErrBang;
    std::span<uint8_t> s = parse::ReplaceMultipleWhitespace(all);
    return Write(w, parse::TrimWhitespace(s));
  }
};

TEST(DataURI, Shortest) {
  SquashMinifier squash;
  M m;
  m.Add("image/svg+xml", &squash);
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"data:text/plain;charset=us-ascii,hello", "data:,hello"},
      {"data:text/plain;base64,aGVsbG8=", "data:,hello"},
      // a parameter after ";base64" is trimmed as any other
      {"data:base64; V,", "data:;V,"},
      // Spaces stay "%20" and a "+" stays a plus sign: browsers do not read "+" as a space.
      {"data:,a%20b", "data:,a%20b"},
      // Escaping what the input leaves bare would only lengthen it: the input stands.
      {"data:,a+b", "data:,a+b"},
      {"data:,100%", "data:,100%"},
      {"data:TEXT/PLAIN;CHARSET=US-ASCII;x=y,a", "data:;x=y,a"},
      // Only the whole default type goes: "text/plainx" is another type.
      {"data:text/plainx;a=b,c", "data:text/plainx;a=b,c"},
      {"data:text/plain;a=b,c", "data:;a=b,c"},
      {"data:text/html;charset=us-ascii2,a", "data:text/html;charset=us-ascii2,a"},
      // Minified by the registry before it is encoded.
      {"data:image/svg+xml,%3Csvg%3E%20%20%20%3C/svg%3E", "data:image/svg+xml;base64,PHN2Zz4gPC9zdmc+"},
      // A minifier error leaves the decoded data as it was.
      {"data:image/svg+xml,a!%20%20b", "data:image/svg+xml,a!%20%20b"},
      // Binary data: base64 is shorter.
      {"data:image/png,%00%01%02%03%04%05%06%07%08%09", "data:image/png;base64,AAECAwQFBgcICQ=="},
      // Base64 as it would be written again keeps its text; otherwise it is written anew.
      {"data:text/plain;charset=US-ASCII;base64,AAECAwQFBgcICQ==", "data:;base64,AAECAwQFBgcICQ=="},
      {"data:image/png;base64,AAECAwQFBgcICR==", "data:image/png;base64,AAECAwQFBgcICQ=="},
      {"data:image/png;base64,AAECAwQF\nBgcICQ==", "data:image/png;base64,AAECAwQFBgcICQ=="},
      // Not a data URI, or undecodable base64: unchanged.
      {"data:image/png", "data:image/png"},
      {"data:;base64,!!!!", "data:;base64,!!!!"},
      {"http://x/", "http://x/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsString(DataURI(m, AsBytes(c.in))), c.want) << c.in;
}

// Whichever form the data comes in, base64 or escaped, it leaves in the same shortest form; the
// payloads span several of the chunks in which base64 is looked at.
TEST(DataURI, SameResultFromEitherForm) {
  M m;
  auto escape = [](const std::string& d) {
    std::string out;
    for (unsigned char c : d) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
    return out;
  };
  std::string binary;
  for (int i = 0; i < 9000; i++) binary += static_cast<char>(i * 37 % 256);
  const std::string payloads[] = {
      std::string(5000, 'a') + std::string(2000, '\0'),  // escaped form longer only at the end
      std::string(6000, 'a') + std::string(900, '\0'),   // escaped form shorter
      binary,
      binary.substr(0, 3001),
      binary.substr(0, 3002),
  };
  for (const std::string& d : payloads) {
    const std::string b64 = "data:x/y;base64," + parse::EncodeBase64(AsBytes(d));
    const std::string esc = "data:x/y," + escape(d);
    EXPECT_EQ(AsString(DataURI(m, AsBytes(b64))), AsString(DataURI(m, AsBytes(esc))))
        << d.size();
  }
}

// Ties between the escaped and base64 forms go to the escaped form.
TEST(DataURI, TieGoesToEscaped) {
  M m;
  // Nine bytes: base64 length 12, limit 19; five escaped bytes and four plain ones escape to 19.
  EXPECT_EQ(AsString(DataURI(m, AsBytes("data:x/y,%01%02%03%04%05abcd"))),
            "data:x/y,%01%02%03%04%05abcd");
  // One more escaped byte makes 21: base64 wins.
  EXPECT_EQ(AsString(DataURI(m, AsBytes("data:x/y,%01%02%03%04%05%06abc"))),
            "data:x/y;base64,AQIDBAUGYWJj");
}

}  // namespace
}  // namespace dazuzed
