/*
 * Checks the keyword hash in both directions, text to Hash and back, against the word list in the
 * source tree and a few hand-picked words. The list is read when the test runs, so the source
 * directory must still be there.
 */
#include "parse/html/hash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace dazuzed::parse::html {
namespace {

std::vector<std::string> wordList() {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/parse/html/hash.txt");
  std::vector<std::string> words;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The word ends at the first space or tab; without one, find_first_of gives npos and the whole
    // line is taken.
    words.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  return words;
}

// Catches a word list edited without regenerating the table, and any slot collision.
TEST(HTMLHash, EveryWordOfTheListRoundTrips) {
  const std::vector<std::string> words = wordList();
  // A file that can't be opened yields no words and stops the test here.
  ASSERT_EQ(words.size(), 370u);
  ASSERT_EQ(words.size(), hashCount);
  std::set<uint32_t> ids;
  for (const std::string& w : words) {
    const Hash h = ToHash(w);
    EXPECT_NE(h, Hash{}) << w;
    EXPECT_EQ(String(h), w);
    ids.insert(static_cast<uint32_t>(h));
    // The neighbours may be keywords themselves ("col" cut is "ol"), so they need only differ from
    // h.
    std::string longer = w + "x", cut = w.substr(1);
    EXPECT_NE(ToHash(longer), h) << longer;
    if (!cut.empty()) {
      EXPECT_NE(ToHash(cut), h) << cut;
    }
  }
  // The set merges equal ids, so two words sharing one make it smaller.
  EXPECT_EQ(ids.size(), words.size());
}

TEST(HTMLHash, Lookups) {
  EXPECT_EQ(ToHash("svg"), Hash::Svg);
  EXPECT_EQ(ToHash("accept-charset"), Hash::AcceptCharset);
  EXPECT_EQ(ToHash("http-equiv"), Hash::HttpEquiv);
  // The keywords with capitals are their own, apart from their lower-case forms.
  EXPECT_EQ(ToHash("foreignObject"), Hash::ForeignObject);
  EXPECT_EQ(ToHash("foreignobject"), Hash::Foreignobject);
  EXPECT_NE(Hash::ForeignObject, Hash::Foreignobject);
  EXPECT_EQ(ToHash("annotationxml"), Hash{});
  // Exact, case-sensitive; the longest keywords have 16 bytes.
  for (const char* s : {"DIV", "Svg", "div ", "", "x", "oncanplaythroughx", "data-x"}) {
    EXPECT_EQ(ToHash(s), Hash{}) << s;
  }
  EXPECT_EQ(ToHash("oncanplaythrough"), Hash::Oncanplaythrough);
  EXPECT_EQ(String(Hash::Oncanplaythrough), "oncanplaythrough");
  EXPECT_EQ(String(Hash{}), "");
}

}  // namespace
}  // namespace dazuzed::parse::html
