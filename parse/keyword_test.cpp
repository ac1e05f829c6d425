#include "parse/keyword.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "parse/css/hash.h"
#include "parse/html/hash.h"
#include "parse/js/hash.h"
#include "parse/svg/hash.h"

namespace dazuzed::parse {
namespace {

// The compare after the lookup reads words that overlap: a difference at any position of any
// length must show, and equal texts must compare equal whatever the bytes around them.
TEST(Keyword, EqualShortFindsEveryDifference) {
  for (size_t n = 0; n <= 24; n++) {
    std::string a(n, 'k'), around = "<" + std::string(n, 'k') + ">";
    const auto* b = reinterpret_cast<const uint8_t*>(around.data() + 1);
    EXPECT_TRUE(equalShort(a.data(), b, n)) << n;
    for (size_t at = 0; at < n; at++) {
      std::string c = a;
      c[at] = 'K';
      EXPECT_FALSE(equalShort(c.data(), b, n)) << "at " << at << " of " << n;
    }
  }
}

std::vector<std::string> words(const char* list) {
  std::ifstream f(std::string(DAZUZED_SOURCE_DIR) + "/" + list);
  std::vector<std::string> out;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  return out;
}

// Every table finds each of its words, and misses the same words one byte off (a byte changed
// at either end or in the middle, one more, one less): the lookup's hash is the one the
// generator built the table with, for every length a keyword has.
template <typename Hash, size_t count>
void roundTrips(const char* list, Hash (*toHash)(std::string_view), std::string_view (*text)(Hash)) {
  const std::vector<std::string> ws = words(list);
  ASSERT_EQ(ws.size(), count) << list;
  for (const std::string& w : ws) {
    const Hash h = toHash(w);
    ASSERT_NE(h, Hash{}) << list << ": " << w;
    EXPECT_EQ(text(h), w);
    for (size_t at : {size_t{0}, w.size() / 2, w.size() - 1}) {
      std::string v = w;
      v[at] = static_cast<char>(v[at] ^ 0x01);
      EXPECT_NE(toHash(v), h) << v;
    }
    EXPECT_NE(toHash(w + "a"), h) << w;
    EXPECT_NE(toHash(w.substr(0, w.size() - 1)), h) << w;
  }
}

TEST(Keyword, EveryTableRoundTrips) {
  roundTrips<css::Hash, css::hashCount>("parse/css/hash.txt", css::ToHash, css::String);
  roundTrips<html::Hash, html::hashCount>("parse/html/hash.txt", html::ToHash, html::String);
  roundTrips<js::Hash, js::hashCount>("parse/js/hash.txt", js::ToHash, js::String);
  roundTrips<svg::Hash, svg::hashCount>("parse/svg/hash.txt", svg::ToHash, svg::String);
}

}  // namespace
}  // namespace dazuzed::parse
