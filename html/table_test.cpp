#include "html/table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "html/buffer.h"

namespace dazuzed::html {
namespace {

TEST(HTMLTable, Maps) {
  EXPECT_EQ(tagMap.Size(), 74u);
  EXPECT_EQ(attrMap.Size(), 89u);
  // Every keyword looks up what was put in, and only the keywords put in are found.
  size_t tags = 0, attrs = 0;
  for (const std::string_view w : {"div", "p", "span", "meta", "x-card", "svg", "href", "class", "value"}) {
    const Hash h = parse::html::ToHash(w);
    tags += tagMap.Has(h);
    attrs += attrMap.Has(h);
  }
  EXPECT_EQ(tags, 4u);   // div, p, meta, svg
  EXPECT_EQ(attrs, 1u);  // href
  EXPECT_EQ(tagMap.Get(Hash::Div), blockLevel | endsParagraph);
  EXPECT_EQ(tagMap.Get(Hash::Style), specialContent);
  EXPECT_EQ(tagMap.Get(Hash::Meta), 0);
  EXPECT_EQ(tagMap.Get(Hash::Noscript), holdsParagraph);
  EXPECT_EQ(tagMap.Get(Hash::Output), inlineObject);
  EXPECT_EQ(tagMap.Get(Hash::Span), 0);
  EXPECT_EQ(tagMap.Get(Hash{}), 0);
  EXPECT_EQ(attrMap.Get(Hash::Hidden), booleanValued);
  EXPECT_EQ(attrMap.Get(Hash::HttpEquiv), caseFolded);
  EXPECT_EQ(attrMap.Get(Hash::Xmlns), urlValue);
  EXPECT_EQ(attrMap.Get(Hash::Draggable), 0);
}

TEST(HTMLTable, Defaults) {
  EXPECT_EQ(defaultAttrVal(Hash::Script, Hash::Type).value, "text/javascript");
  EXPECT_FALSE(defaultAttrVal(Hash::Input, Hash::Type).found);
  EXPECT_FALSE(defaultAttrVal(Hash::Button, Hash::Type).found);
  EXPECT_TRUE(defaultAttrVal(Hash::Script, Hash::Language).any);
  EXPECT_EQ(defaultAttrVal(Hash::Td, Hash::Colspan).value, "1");
  EXPECT_FALSE(defaultAttrVal(Hash::Link, Hash::Media).found);
  EXPECT_TRUE(dropsEmpty(Hash::Div, Hash::Class));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Title));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Lang));
  EXPECT_FALSE(dropsEmpty(Hash::Div, Hash::Action));
}

std::vector<std::string> keywords() {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/parse/html/hash.txt");
  std::vector<std::string> words;
  for (std::string line; std::getline(f, line);)
    if (!line.empty() && line[0] != '#') words.push_back(line.substr(0, line.find_first_of(" \t")));
  return words;
}

// The flag maps hold exactly what the rules say, for every keyword: a keyword missing from the
// lists the maps are built from would silently lose its rule.
TEST(HTMLTable, RuleMapsAgreeWithTheRules) {
  const std::vector<std::string> words = keywords();
  ASSERT_EQ(words.size(), 370u);
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    const Hash h = parse::html::ToHash(w);
    EXPECT_EQ(tagRuleMap.Get(h), tagRulesOf(h, tagMap.Get(h)));
    EXPECT_EQ(attrRuleMap.Get(h), attrRulesOf(h));
  }
}

// The name caches give what the keyword table and the maps give, for keywords and other names
// alike, also when names that share a slot take turns; an end tag's text with more after its
// name ("div foo", "li/") is looked up by that name.
TEST(HTMLTable, NameCachesAgreeWithMaps) {
  std::vector<std::string> names = keywords();
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; i++) {
    std::string s;
    const size_t n = rng() % 12;
    for (size_t k = 0; k < n; k++) s.push_back("abcdehilmnoprstx-1 /"[rng() % 20]);
    names.push_back(s);
  }
  for (const std::string_view s : {"div foo", "li/", "td\tx", "p\n", "template foo", "x-card x", "/", " "})
    names.emplace_back(s);
  for (int round = 0; round < 3; round++) {
    for (const std::string& s : names) {
      const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      const Hash h = parse::html::ToHash(b);
      const NameInfo a = LookupAttr(b);
      ASSERT_EQ(a.Hash, h) << s;
      ASSERT_EQ(a.Traits, attrMap.Get(h)) << s;
      ASSERT_EQ(a.Rules, attrRuleMap.Get(h)) << s;
      const size_t n = s.find_first_of(" \t\n/");
      const Hash th = h != Hash{} || n == std::string::npos ? h : parse::html::ToHash(b.first(n));
      const NameInfo t = LookupTag(b);
      ASSERT_EQ(t.Hash, th) << s;
      ASSERT_EQ(t.Traits, tagMap.Get(th)) << s;
      ASSERT_EQ(t.Rules, tagRuleMap.Get(th)) << s;
    }
    std::shuffle(names.begin(), names.end(), rng);
  }
  EXPECT_EQ(LookupTag(AsBytes("div foo")).Hash, Hash::Div);
  EXPECT_EQ(LookupTag(AsBytes("template x")).Hash, Hash::Template);
}

}  // namespace
}  // namespace dazuzed::html
