#include "parse/keyword.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace dazuzed::parse
