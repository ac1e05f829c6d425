// Memory bound of the JavaScript minifier: 512 MiB of generated code streamed through it keep
// the peak resident memory within a few MiB of where it started, and the output is what the
// code minifies to. Run outside the sanitizers, whose shadow memory would swamp the figure.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "js/js.h"

namespace dazuzed::js {
namespace {

// One unit of input: the tokens the minifier spends its time on, and a 100 kB string, so one
// token outgrows the lexer's default 4096-byte buffer.
std::string unit() {
  std::string u =
      "/* block\n comment */\nfunction f(a, b) {\n  // line comment\n"
      "  const re = /[/\\]]+/g, t = `x ${ a + `y${b}` } z`;\n"
      "  if (a < b && re.test(t)) return 'str' + \"ing\" + 0x1F + .5e-3;\n"
      "  x = a\n  ++b\n}\ns = '";
  u += std::string(100000, 'a');
  u += "'\n";
  return u;
}

std::string minify(const std::string& in) {
  std::vector<uint8_t> buf(in.begin(), in.end());
  buffer::Reader r(buf);
  buffer::Writer w;
  Minifier min;
  M m;
  EXPECT_FALSE(min.Minify(m, w, r, nullptr));
  return std::string(AsString(w.Bytes()));
}

// Hands out the unit again and again, in reads of 64 KiB, up to a total size.
class repeatReader : public ByteReader {
 public:
  repeatReader(std::string unit, uint64_t units)
      : unit_(std::move(unit)), left_(units * unit_.size()) {}
  ReadResult Read(std::span<uint8_t> p) override {
    if (p.empty()) return {};
    if (left_ == 0) return {0, ErrEOF};
    size_t n = std::min<uint64_t>({p.size(), 65536, left_});
    for (size_t done = 0; done < n;) {
      const size_t k = std::min(n - done, unit_.size() - off_);
      std::memcpy(p.data() + done, unit_.data() + off_, k);
      done += k;
      off_ = (off_ + k) % unit_.size();
    }
    left_ -= n;
    return {n, {}};
  }

 private:
  std::string unit_;
  uint64_t left_;
  size_t off_ = 0;
};

class countWriter : public ByteWriter {
 public:
  WriteResult Write(std::span<const uint8_t> p) override {
    n += p.size();
    if (first.size() < 1000) first.append(AsString(p).substr(0, 1000 - first.size()));
    return {p.size(), {}};
  }
  uint64_t n = 0;
  std::string first;
};

long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

TEST(JSHeavy, HalfGiBStreamed) {
  const std::string u = unit();
  const uint64_t units = (uint64_t{512} << 20) / u.size();
  // Each further unit adds the same output: the difference between two units and one.
  const std::string one = minify(u), two = minify(u + u);
  const uint64_t wantOut = one.size() + (units - 1) * (two.size() - one.size());

  const long before = peakKiB();
  repeatReader r(u, units);
  countWriter w;
  Minifier min;
  M m;
  ASSERT_FALSE(min.Minify(m, w, r, nullptr));
  const long grown = peakKiB() - before;
  std::printf("%llu bytes in, %llu out, peak memory grew by %ld KiB\n",
              static_cast<unsigned long long>(units * u.size()),
              static_cast<unsigned long long>(w.n), grown);
  EXPECT_EQ(w.n, wantOut);
  EXPECT_EQ(w.first, one.substr(0, w.first.size()));
  EXPECT_LT(grown, 8 << 10);
}

}  // namespace
}  // namespace dazuzed::js
