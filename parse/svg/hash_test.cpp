/*
 * Checks the SVG keyword table in both directions against the word list, read from the source tree
 * at run time, then checks that near misses give the zero Hash.
 */
#include "parse/svg/hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace dazuzed::parse::svg {
namespace {

std::vector<std::string> wordList() {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/parse/svg/hash.txt");
  std::vector<std::string> words;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Without a blank in the line, find_first_of gives npos and substr keeps it whole.
    words.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  return words;
}

// Catches a word list edited without regenerating the table, and any slot collision.
TEST(SVGHash, EveryWordOfTheListRoundTrips) {
  const std::vector<std::string> words = wordList();
  // A list that cannot be opened yields no words and stops here, rather than passing through an
  // empty loop.
  ASSERT_EQ(words.size(), 124u);
  ASSERT_EQ(words.size(), hashCount);
  std::set<uint32_t> ids;
  for (const std::string& w : words) {
    const Hash h = ToHash(w);
    EXPECT_NE(h, Hash{}) << w;
    EXPECT_EQ(String(h), w);
    ids.insert(static_cast<uint32_t>(h));
  }
  EXPECT_EQ(ids.size(), words.size());
}

TEST(SVGHash, ExactAndCaseSensitive) {
  EXPECT_EQ(ToHash("viewBox"), Hash::ViewBox);
  EXPECT_EQ(ToHash("xml:space"), Hash::XmlSpace);
  EXPECT_EQ(ToHash("glyph-orientation-horizontal"), Hash::GlyphOrientationHorizontal);
  EXPECT_EQ(String(Hash{}), "");
  // Adding any of these to the list, such as circle, makes this loop fail.
  for (const char* s : {"viewbox", "SVG", "circle", "stop", "", "g ", "xlink:title",
                        "glyph-orientation-horizontalx"})
    EXPECT_EQ(ToHash(s), Hash{}) << s;
}

}  // namespace
}  // namespace dazuzed::parse::svg
