#include "css/table.h"

#include <gtest/gtest.h>

#include <string>

#include "parse/css/hash.h"

namespace dazuzed::css {
namespace {

using parse::css::Hash;
using parse::css::ToHash;

TEST(CSSColorTables, NamesToHex) {
  EXPECT_EQ(ShortenColorName.size(), 97u);
  struct Case {
    std::string_view name, want;
  };
  const Case cases[] = {
      {"white", "#fff"},
      {"black", "#000"},
      {"fuchsia", "#f0f"},
      {"magenta", "#f0f"},
      {"yellow", "#ff0"},
      {"aliceblue", "#f0f8ff"},
      {"lightgoldenrodyellow", "#fafad2"},
  };
  for (const Case& c : cases) {
    auto it = ShortenColorName.find(ToHash(c.name));
    ASSERT_NE(it, ShortenColorName.end()) << c.name;
    EXPECT_EQ(it->second, c.want) << c.name;
  }
  // Names no longer than their hexadecimal form, and other case, are absent.
  for (std::string_view name : {"red", "blue", "navy", "White", "tan"})
    EXPECT_EQ(ShortenColorName.count(ToHash(name)), 0u) << name;
}

// Every replacement must be a strictly shorter, well-formed lower-case hexadecimal colour, and
// every key must be a real keyword (a missing keyword would map Hash{} and hit every unknown
// identifier).
TEST(CSSColorTables, EntriesAreShorterAndWellFormed) {
  EXPECT_EQ(ShortenColorName.count(Hash{}), 0u);
  for (const auto& [h, hex] : ShortenColorName) {
    const std::string_view name = parse::css::String(h);
    EXPECT_LT(hex.size(), name.size()) << name;
    // The minifier skips the lookup for identifiers outside these lengths.
    EXPECT_GE(name.size(), 5u);
    EXPECT_LE(name.size(), 20u);
    EXPECT_TRUE(hex.size() == 4 || hex.size() == 7) << name;
    EXPECT_EQ(hex[0], '#');
    for (char c : hex.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    // Where the six-digit form repeats each digit, the three-digit form is the one stored.
    if (hex.size() == 7) {
      EXPECT_FALSE(hex[1] == hex[2] && hex[3] == hex[4] && hex[5] == hex[6]) << name;
    }
  }
  EXPECT_EQ(ShortenColorHex.size(), 32u);
  for (const auto& [hex, name] : ShortenColorHex) EXPECT_LT(name.size(), hex.size()) << hex;
  // The tables are filled at compile time by probing: every entry is found again under its key.
  for (const auto& e : ShortenColorName) EXPECT_EQ(ShortenColorName.find(e.first), &e);
  for (const auto& e : ShortenColorHex) EXPECT_EQ(ShortenColorHex.find(e.first), &e);
  for (std::string_view miss : {"", "#", "#fff", "#ff00000", "#FF0000", "red"})
    EXPECT_EQ(ShortenColorHex.count(miss), 0u) << miss;
}

TEST(CSSColorTables, ShortestColor) {
  struct Case {
    uint8_t r, g, b;
    std::string_view want;
  };
  const Case cases[] = {
      {255, 0, 0, "red"},  // a name beats "#f00"
      {0, 0, 0, "#000"},   // no name shorter than the three-digit form
      {255, 255, 255, "#fff"},
      {0xaa, 0xbb, 0xcc, "#abc"},
      {0xaa, 0xbb, 0xcd, "#aabbcd"},  // one pair differs: six digits
      {0x12, 0x34, 0x56, "#123456"},
      {0x80, 0x80, 0x80, "gray"},
      {0xff, 0x63, 0x47, "tomato"},
      {0x00, 0x80, 0x00, "green"},
  };
  for (const Case& c : cases) {
    std::array<char, 7> buf;
    EXPECT_EQ(ShortestColor(c.r, c.g, c.b, buf), c.want) << c.want;
  }
}

}  // namespace
}  // namespace dazuzed::css
