#include "parse/css/hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace dazuzed::parse::css {
namespace {

std::vector<std::string> wordList() {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/parse/css/hash.txt");
  std::vector<std::string> words;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    words.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  return words;
}

// Catches a word list edited without regenerating the table, and any slot collision.
TEST(CSSHash, EveryWordOfTheListRoundTrips) {
  const std::vector<std::string> words = wordList();
  ASSERT_EQ(words.size(), 288u);
  ASSERT_EQ(words.size(), hashCount);
  std::set<uint32_t> ids;
  for (const std::string& w : words) {
    const Hash h = ToHash(w);
    EXPECT_NE(h, Hash{}) << w;
    EXPECT_EQ(String(h), w);
    ids.insert(static_cast<uint32_t>(h));
    // A one-byte change at either end never hits the keyword.
    std::string longer = w + "x", cut = w.substr(1);
    EXPECT_NE(ToHash(longer), h) << longer;
    if (!cut.empty()) {
      EXPECT_NE(ToHash(cut), h) << cut;
    }
  }
  EXPECT_EQ(ids.size(), words.size());
}

TEST(CSSHash, Lookups) {
  EXPECT_NE(Hash::Margin, Hash::ZIndex);
  EXPECT_EQ(ToHash("margin"), Hash::Margin);
  EXPECT_EQ(ToHash("z-index"), Hash::ZIndex);
  EXPECT_EQ(ToHash("font-face"), Hash::FontFace);
  EXPECT_EQ(String(Hash::ZIndex), "z-index");
  for (const char* s : {"Margin", "margin ", "marg", "BOLD", "RGB", "Media", "", "-", "--x"}) {
    EXPECT_EQ(ToHash(s), Hash{}) << s;
  }
  EXPECT_EQ(ToHash("scrollbar-dark-shadow-color"), Hash::ScrollbarDarkShadowColor);
  EXPECT_EQ(ToHash("scrollbar-dark-shadow-colorx"), Hash{});
  EXPECT_EQ(ToHash(std::string(28, 'a')), Hash{});
  EXPECT_EQ(ToHash(std::string_view("bo\0d", 4)), Hash{});
}

TEST(CSSHash, StringOfNonKeywordIsEmpty) {
  EXPECT_EQ(String(Hash{}), "");
  // Identifiers pack an offset and a length; a slice of the text that is no keyword, or one
  // past its end, must not come back as text.
  const uint32_t margin = static_cast<uint32_t>(Hash::Margin);
  EXPECT_EQ(String(static_cast<Hash>(margin - 1)), "");           // "margi"
  EXPECT_EQ(String(static_cast<Hash>(margin + 0x100)), "");       // shifted by one byte
  EXPECT_EQ(String(static_cast<Hash>(0xffffff00u | 5)), "");      // beyond the text
  EXPECT_EQ(String(static_cast<Hash>(0xffffffffu)), "");
}

}  // namespace
}  // namespace dazuzed::parse::css
