#include "io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dazuzed {
namespace {

constexpr ErrorInfo errDiskFull{"disk full"};
constinit const Error ErrDiskFull{&errDiskFull};

// Collects what it is given, and fails every write once it holds limit bytes or more.
class LimitedWriter : public ByteWriter {
 public:
  explicit LimitedWriter(size_t limit = SIZE_MAX) : limit_(limit) {}
  WriteResult Write(std::span<const uint8_t> p) override {
    calls++;
    if (out.size() >= limit_) return {0, ErrDiskFull};
    out.append(AsString(p));
    return {p.size(), {}};
  }
  std::string out;
  int calls = 0;

 private:
  size_t limit_;
};

// A pattern without a short period, so that a misplaced, lost or doubled run shows.
std::string pattern(size_t n, size_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('!' + ((i + seed) * 2654435761u >> 11) % 90);
  return s;
}

// Every length from 0 to 33 (the inline copy's cases and past them) into a buffer with guards:
// exactly [0, n) changes.
TEST(IO, CopySmall) {
  for (size_t n = 0; n <= 33; n++) {
    const std::string src = pattern(n, n);
    std::vector<uint8_t> dst(n + 32, 0xAA);
    CopySmall(dst.data() + 16, reinterpret_cast<const uint8_t*>(src.data()), n);
    for (size_t i = 0; i < dst.size(); i++) {
      const bool inside = i >= 16 && i < 16 + n;
      ASSERT_EQ(dst[i], inside ? static_cast<uint8_t>(src[i - 16]) : 0xAA) << n << " at " << i;
    }
  }
}

// Writes of every length from 0 to 33, plain and wide, landing at each offset around the end of
// the first chunk and of the large block after it, and writes longer than either: the bytes
// that come out are the ones written, in order, and only Flush passes on what is left. LastByte
// is the byte written last wherever the chunks were passed on.
TEST(IO, ChunkWriterAcrossChunkEnds) {
  const size_t small = ChunkWriter::SmallCapacity, big = ChunkWriter::BigCapacity;
  for (const size_t before : {small - 40, small - 1, small, small + big - 20}) {
    for (size_t n = 0; n <= 33; n++) {
      for (const bool wide : {false, true}) {
        LimitedWriter lw;
        std::string want;
        {
          ChunkWriter w(lw);
          EXPECT_EQ(w.LastByte(), 0);
          const std::string fill = pattern(before, 1);
          for (size_t i = 0; i < fill.size(); i += 1000) {
            const std::string part = fill.substr(i, 1000);
            ASSERT_TRUE(w.Write(AsBytes(part)));
          }
          want += fill;
          // A wide write may read 16 bytes from the start of what it is given.
          const std::string text = pattern(n, n) + std::string(16, '.');
          ASSERT_TRUE(w.Write(AsBytes(text).first(n), wide));
          want += text.substr(0, n);
          EXPECT_EQ(w.LastByte(), static_cast<uint8_t>(want.back()));
          ASSERT_TRUE(w.WriteByte('#'));
          want += '#';
          EXPECT_EQ(w.LastByte(), '#');
          const std::string longer = pattern(big + 5, 3);  // straight through
          ASSERT_TRUE(w.Write(AsBytes(longer)));
          want += longer;
          EXPECT_EQ(w.LastByte(), static_cast<uint8_t>(want.back()));
          ASSERT_TRUE(w.Write(AsBytes("end")));
          want += "end";
          EXPECT_EQ(w.LastByte(), 'd');
          EXPECT_FALSE(w.Failed());
          ASSERT_FALSE(w.Flush());
        }
        ASSERT_EQ(lw.out.size(), want.size()) << before << " " << n << " " << wide;
        ASSERT_TRUE(lw.out == want) << before << " " << n << " " << wide;
      }
    }
  }
}

// The first write error sticks: later writes are dropped without reaching the writer, the ones
// that pass a chunk on report it, and Flush returns it.
TEST(IO, ChunkWriterStickyError) {
  LimitedWriter lw(0);
  ChunkWriter w(lw);
  const std::string chunk = pattern(ChunkWriter::SmallCapacity, 5);
  EXPECT_TRUE(w.Write(AsBytes(chunk)));  // fills the first chunk exactly
  EXPECT_FALSE(w.Failed());
  EXPECT_FALSE(w.WriteByte('x')) << "passing the full chunk on fails";
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(w.Err(), ErrDiskFull);
  const int calls = lw.calls;
  (void)w.Write(AsBytes(pattern(ChunkWriter::BigCapacity + 1, 6)));  // dropped, not written
  for (int i = 0; i < 1000; i++) (void)w.Write(AsBytes("abc"));
  EXPECT_EQ(w.Flush(), ErrDiskFull);
  EXPECT_EQ(w.Flush(), ErrDiskFull);
  EXPECT_EQ(lw.calls, calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lw.out, "");
}

// Hands out the given pieces in order, the last one together with err.
class PieceReader : public ByteReader {
 public:
  PieceReader(std::vector<std::string> pieces, Error err) : pieces_(std::move(pieces)), err_(err) {}
  ReadResult Read(std::span<uint8_t> p) override {
    reads++;
    if (i_ == pieces_.size()) return {0, err_};
    std::string& s = pieces_[i_];
    const size_t n = std::min(p.size(), s.size());
    std::memcpy(p.data(), s.data(), n);
    s.erase(0, n);
    if (s.empty()) i_++;
    return {n, i_ == pieces_.size() ? err_ : Error{}};
  }
  int reads = 0;

 private:
  std::vector<std::string> pieces_;
  size_t i_ = 0;
  Error err_;
};

// ReadAhead hands out every byte before the error that came with them, then the error (and
// keeps returning it), whatever sizes its reader and its caller use; a caller with room for a
// whole block reads straight from the reader.
TEST(IO, ReadAhead) {
  const std::string a = pattern(70000, 1), b = pattern(5, 2);
  for (const Error& end : {ErrEOF, ErrDiskFull}) {
    for (const size_t ask : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, size_t{200000}}) {
      PieceReader pr({a, b}, end);
      ReadAhead r(pr);
      std::string got;
      std::vector<uint8_t> buf(ask);
      Error err;
      for (int guard = 0; guard < 1000000 && !err; guard++) {
        const ReadResult res = r.Read(buf);
        got.append(reinterpret_cast<const char*>(buf.data()), res.n);
        err = res.err;
      }
      EXPECT_EQ(err, end) << ask;
      EXPECT_TRUE(got == a + b) << ask << ": " << got.size() << " bytes";
      EXPECT_EQ(r.Read(buf).err, end) << ask;
      if (ask >= 65536) {
        EXPECT_LE(pr.reads, 4) << ask;
      }
    }
  }
}

}  // namespace
}  // namespace dazuzed
