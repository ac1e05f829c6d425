#include "capi/locate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/reader.h"
#include "dazuzed.h"

namespace dazuzed::capi {
namespace {

inline constexpr ErrorInfo errBadX{"unexpected X"};
inline constinit const Error ErrBadX{&errBadX};
inline constexpr ErrorInfo errOpen{"unexpected end of input in quotes"};
inline constinit const Error ErrOpen{&errOpen};

// Fails, with no position and only once its input has ended (as the lexers do), at the first X
// outside quotes, or at the end when a quote is left open.
class lateMinifier : public Minifier {
 public:
  Error Minify(const M&, ByteWriter&, ByteReader& r, const Params*) const override {
    Error found;
    bool quoted = false;
    uint8_t c;
    while (r.Read({&c, 1}).n == 1) {
      if (c == '"') quoted = !quoted;
      if (c == 'X' && !quoted && !found) found = ErrBadX;
    }
    if (found) return found;
    return quoted ? ErrOpen : Error();
  }
};

TEST(Locate, ShortestFailingPrefix) {
  lateMinifier late;
  M m;
  m.Add("test/late", &late);
  struct tc {
    std::string in;
    long long offset, line, column;
  };
  const tc cases[] = {
      {"X", 0, 1, 1},
      {"abc X def X", 4, 1, 5},
      {"ab\ncd\n\"X\" eX", 11, 3, 6},
      {"a \"X\" \"open", 6, 1, 7},  // the quote that is never closed
      {std::string(100000, 'a') + "\nX" + std::string(5000, 'b'), 100001, 2, 1},
  };
  for (const tc& c : cases) {
    std::vector<uint8_t> v(c.in.begin(), c.in.end());
    buffer::Reader r(v);
    discardWriter w;
    Error err = m.Minify("test/late", w, r);
    ASSERT_TRUE(err) << c.in.substr(0, 20);
    int runs = 0;
    auto minifyPrefix = [&](size_t k) {
      runs++;
      std::vector<uint8_t> p(c.in.begin(), c.in.begin() + static_cast<long>(k));
      buffer::Reader pr(p);
      discardWriter dw;
      return m.Minify("test/late", dw, pr);
    };
    auto scan = [&](size_t k, lineCounter& lc) {
      lc({reinterpret_cast<const uint8_t*>(c.in.data()), k});
    };
    Place p;
    ASSERT_TRUE(Locate(c.in.size(), err, minifyPrefix, scan, p)) << c.in.substr(0, 20);
    EXPECT_EQ(p.offset, c.offset) << c.in.substr(0, 20);
    EXPECT_EQ(p.line, c.line) << c.in.substr(0, 20);
    EXPECT_EQ(p.column, c.column) << c.in.substr(0, 20);
    EXPECT_LE(runs, 20) << "about log2(n) runs";
  }

  // An input that no longer fails the same way (a file changed meanwhile) gives no place.
  Place p;
  auto fine = [&](size_t) { return Error(); };
  auto scan = [](size_t, lineCounter&) {};
  EXPECT_FALSE(Locate(10, ErrBadX, fine, scan, p));
  EXPECT_EQ(p.offset, -1);
}

}  // namespace
}  // namespace dazuzed::capi
