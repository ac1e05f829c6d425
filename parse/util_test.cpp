#include "parse/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <random>

namespace dazuzed::parse {
namespace {

std::span<uint8_t> bytes(std::string& s) { return {reinterpret_cast<uint8_t*>(s.data()), s.size()}; }

TEST(ParseUtil, WhitespaceTable) {
  for (int c = 0; c < 256; c++) {
    const bool want = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    EXPECT_EQ(IsWhitespace(static_cast<uint8_t>(c)), want) << c;
  }
}

// The shared byte classes, each against its definition; names take every byte from 0x80 (the
// bytes of multi-byte characters), which the CSS lexer's inline paths and general rules and the
// CSS minifier all rely on agreeing about.
TEST(ParseUtil, ByteClasses) {
  for (int i = 0; i < 256; i++) {
    const auto c = static_cast<uint8_t>(i);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(IsDigit(c), digit) << i;
    EXPECT_EQ(IsHexDigit(c), hex) << i;
    EXPECT_EQ(IsLetter(c), letter) << i;
    EXPECT_EQ(IsNameStart(c), letter || c == '_' || c >= 0x80) << i;
    EXPECT_EQ(IsNameByte(c), letter || digit || c == '_' || c == '-' || c >= 0x80) << i;
    EXPECT_EQ(HexValue(c), !hex ? -1 : digit ? c - '0' : (c | 0x20) - 'a' + 10) << i;
  }
}

TEST(ParseUtil, CaseAndComparison) {
  std::string s = "AbZ@[\xC4`z";
  EXPECT_EQ(AsString(ToLower(bytes(s))), "abz@[\xC4`z");
  EXPECT_TRUE(EqualFold(AsBytes("URL"), "url"));
  EXPECT_TRUE(EqualFold(AsBytes("uRl"), "url"));
  EXPECT_FALSE(EqualFold(AsBytes("URLs"), "url"));
  // Byte arithmetic: "@" is "`" minus 32, so it matches a lower-case target "`".
  EXPECT_TRUE(EqualFold(AsBytes("@"), "`"));
  EXPECT_TRUE(Equal(AsBytes("ab"), "ab"));
  EXPECT_FALSE(Equal(AsBytes("ab"), "aB"));
  EXPECT_TRUE(Equal(AsBytes(""), ""));
}

// Every byte value at every position of an eight-byte word and in the tail after the words:
// only 'A' to 'Z' change, bytes with the top bit set ("\xC1" is 'A' | 0x80) and the neighbours
// "@", "[" stay.
TEST(ParseUtil, ToLowerEveryByte) {
  for (size_t len : {1, 7, 8, 9, 15, 16, 17, 24}) {
    for (int c = 0; c < 256; c++) {
      for (size_t at = 0; at < len; at++) {
        std::string s(len, 'x');
        s[at] = static_cast<char>(c);
        std::string want = s;
        if (c >= 'A' && c <= 'Z') want[at] = static_cast<char>(c + 32);
        ASSERT_EQ(AsString(ToLower(bytes(s))), want)
            << "byte " << c << " at " << at << " of " << len;
      }
    }
  }
  std::string mixed = "BACKGROUND-COLOR:\xC1\xDA@[Z";
  EXPECT_EQ(AsString(ToLower(bytes(mixed))), "background-color:\xC1\xDA@[z");
}

TEST(ParseUtil, Whitespace) {
  EXPECT_TRUE(IsAllWhitespace(AsBytes("")));
  EXPECT_TRUE(IsAllWhitespace(AsBytes(" \t\r\n\f")));
  EXPECT_FALSE(IsAllWhitespace(AsBytes(" \v")));
  EXPECT_EQ(AsString(TrimWhitespace(AsBytes("\v a \v"))), "\v a \v");
  EXPECT_EQ(AsString(TrimWhitespace(AsBytes(" \n a b\t"))), "a b");
  EXPECT_EQ(AsString(TrimWhitespace(AsBytes("   "))), "");

  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  a \t b\r\n  c ", " a b\nc "},
      {"a\r\rb", "a\nb"},
      {"", ""},
      {"abc", "abc"},
      {" ", " "},
      {"\r", "\n"},
  };
  for (Case c : cases) EXPECT_EQ(AsString(ReplaceMultipleWhitespace(bytes(c.in))), c.want);
}

// What ReplaceMultipleWhitespace makes of s, byte by byte: each run of white space becomes a
// line feed when it holds a line feed or carriage return, else a space.
std::string collapsed(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (!IsWhitespace(static_cast<uint8_t>(s[i]))) {
      out.push_back(s[i++]);
      continue;
    }
    bool newline = false;
    for (; i < s.size() && IsWhitespace(static_cast<uint8_t>(s[i])); i++) newline |= s[i] == '\n' || s[i] == '\r';
    out.push_back(newline ? '\n' : ' ');
  }
  return out;
}

// The general pass byte by byte over all of b, where the bytes after the result get the line
// feeds that the runs lost: spaces, and as many line feeds as were lost, the last where the last
// line feed stood when it can.
size_t collapsedInPlace(std::string& b) {
  size_t j = 0, lfs = 0, written = 0, lastLF = 0;
  for (size_t i = 0; i < b.size();) {
    if (!IsWhitespace(static_cast<uint8_t>(b[i]))) {
      b[j++] = b[i++];
      continue;
    }
    bool newline = false;
    for (; i < b.size() && IsWhitespace(static_cast<uint8_t>(b[i])); i++) {
      newline |= b[i] == '\n' || b[i] == '\r';
      if (b[i] == '\n') {
        lfs++;
        lastLF = i;
      }
    }
    written += newline;
    b[j++] = newline ? '\n' : ' ';
  }
  std::fill(b.begin() + static_cast<ptrdiff_t>(j), b.end(), ' ');
  if (lfs > written) {
    const size_t need = lfs - written;
    const size_t end = std::max(lastLF + 1, j + need);
    std::fill(b.begin() + static_cast<ptrdiff_t>(end - need), b.begin() + static_cast<ptrdiff_t>(end), '\n');
  }
  return j;
}

// ReplaceMultipleWhitespace and its general pass, whose scans go 16 bytes at a time (the texts
// of white space alone, the prefix left alone, the stretches between runs, the runs), give what
// the byte-by-byte rule gives, at every length around the blocks: texts of white space alone, of
// words with single spaces and short runs, and of long stretches and long runs. Either leaves as
// many line feeds in the bytes as they had, which the lexers count for error positions (unless
// carriage returns alone became line feeds).
TEST(ParseUtil, ReplaceMultipleWhitespaceAgreesBytewise) {
  static const char alphabet[] = {' ', ' ', ' ', '\t', '\n', '\r', '\f', '\v', 'x', 'y', '\0'};
  std::mt19937 rng(3);
  for (int n = 0; n < 30000; n++) {
    std::string in;
    switch (n % 3) {
      case 0: {  // white space only
        const size_t len = rng() % 40;
        for (size_t i = 0; i < len; i++) in.push_back(alphabet[rng() % 7]);
        break;
      }
      case 1: {
        const size_t len = rng() % 80;
        for (size_t i = 0; i < len; i++) in.push_back(alphabet[rng() % std::size(alphabet)]);
        break;
      }
      default:  // stretches and runs of up to 40 bytes
        for (int k = rng() % 6; k > 0; k--) {
          const bool space = rng() % 2;
          for (size_t len = rng() % 41; len > 0; len--)
            in.push_back(space ? alphabet[rng() % 7] : rng() % 4 ? 'x' : ' ');
        }
        break;
    }
    const std::string want = collapsed(in);
    std::string slow = in, fast = in;
    ASSERT_EQ(AsString(ReplaceMultipleWhitespace(bytes(fast))), want) << testing::PrintToString(in);
    ASSERT_EQ(AsString(detail::replaceWhitespaceRuns(bytes(slow))), want) << testing::PrintToString(in);
    std::string whole = in;
    collapsedInPlace(whole);
    ASSERT_EQ(slow, whole) << testing::PrintToString(in);  // the bytes after the result too
    if (in.find('\r') == std::string::npos) {
      const auto lfs = [](const std::string& b) { return std::count(b.begin(), b.end(), '\n'); };
      ASSERT_EQ(lfs(fast), lfs(in)) << testing::PrintToString(in);
      ASSERT_EQ(lfs(slow), lfs(in)) << testing::PrintToString(in);
    }
  }
}

TEST(ParseUtil, Mediatype) {
  struct Case {
    std::string_view in, mimetype;
    std::optional<std::map<std::string, std::string>> params;
  };
  using P = std::map<std::string, std::string>;
  const Case cases[] = {
      {"  text/html;charset=UTF-8", "text/html", P{{"charset", "UTF-8"}}},
      {"text/css ; a = b ; c", "text/css", P{{"a", "b"}, {"c", ""}}},
      {"text/css  ", "text/css", std::nullopt},
      {"a;b=c", "a;b=c", std::nullopt},
      {"text/css x", "text/css", std::nullopt},
      {"text/css;", "text/css", P{{"", ""}}},
      {"text/css;a=1;a=2", "text/css", P{{"a", "2"}}},
      {"text/css;a=\"x y\"", "text/css", P{{"a", "\"x"}}},
      {"text/css;a=b x;c=d", "text/css", P{{"a", "b"}}},
      {"", "", std::nullopt},
      {"ab", "ab", std::nullopt},
      {"   ", "", std::nullopt},
  };
  for (const Case& c : cases) {
    MediatypeResult r = Mediatype(AsBytes(c.in));
    EXPECT_EQ(AsString(r.mimetype), c.mimetype) << c.in;
    ASSERT_EQ(r.params.has_value(), c.params.has_value()) << c.in;
    if (r.params) {
      EXPECT_EQ(P(r.params->begin(), r.params->end()), *c.params) << c.in;
    }
  }
}

// Every helper is total: arbitrary bytes never read outside the range (ASan watches this).
TEST(ParseUtil, TotalOnArbitraryBytes) {
  std::mt19937 rng(1);
  const char alphabet[] = " ;=\t\n\"aZ/+";
  for (int i = 0; i < 20000; i++) {
    std::vector<uint8_t> v(rng() % 12);
    for (auto& c : v) c = i % 2 ? static_cast<uint8_t>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
    // Exact-size heap copies, so a read past the end is caught.
    auto check = [&](auto f) {
      std::unique_ptr<uint8_t[]> p(new uint8_t[v.size() + 0]);
      std::copy(v.begin(), v.end(), p.get());
      f(std::span<uint8_t>(p.get(), v.size()));
    };
    check([](std::span<uint8_t> b) { (void)Mediatype(b); });
    check([](std::span<uint8_t> b) { (void)TrimWhitespace(b); });
    check([](std::span<uint8_t> b) { EXPECT_LE(ReplaceMultipleWhitespace(b).size(), b.size()); });
    check([](std::span<uint8_t> b) { (void)ToLower(b); });
    check([](std::span<uint8_t> b) { (void)EqualFold(b, b); });
  }
}

}  // namespace
}  // namespace dazuzed::parse
