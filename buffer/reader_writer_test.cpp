/*
 * Checks that the in-memory reader hands out its bytes in pieces, signals the end and can start
 * over, and that the writer appends with exact capacity growth.
 */
#include <gtest/gtest.h>

#include "buffer/reader.h"
#include "buffer/writer.h"

namespace dazuzed::buffer {
namespace {

TEST(BufferReader, ReadsInChunksThenEOF) {
  std::vector<uint8_t> data = {'a', 'b', 'c'};
  Reader r(data);
  uint8_t p[2];
  EXPECT_EQ(r.Read(std::span<uint8_t>(p, 0)).n, 0u);
  auto a = r.Read(p);
  EXPECT_EQ(a.n, 2u);
  EXPECT_FALSE(a.err);
  auto b = r.Read(p);
  // Only 'c' is left, so this read is short yet carries no error; ErrEOF comes with the following
  // one.
  EXPECT_EQ(b.n, 1u);
  EXPECT_EQ(p[0], 'c');
  EXPECT_EQ(r.Read(p).err, ErrEOF);
  EXPECT_EQ(r.Bytes().size(), 3u);
  r.Reset();
  EXPECT_EQ(r.Read(p).n, 2u);
}

TEST(BufferReader, Empty) {
  std::vector<uint8_t> none;
  Reader r(none);
  uint8_t p[1];
  // Read tests for an empty span before the end of data, hence no ErrEOF here.
  auto e = r.Read(std::span<uint8_t>(p, 0));
  EXPECT_EQ(e.n, 0u);
  EXPECT_FALSE(e.err);
  EXPECT_EQ(r.Read(p).err, ErrEOF);
}

TEST(BufferWriter, GrowthRule) {
  Writer w;
  EXPECT_EQ(w.Cap(), 0u);
  std::string ten(10, 'x'), five(5, 'y');
  EXPECT_FALSE(w.Write(AsBytes(ten)).err);
  EXPECT_EQ(w.Cap(), 10u);
  EXPECT_FALSE(w.Write(AsBytes(five)).err);
  // 15 bytes exceed the capacity of 10, so it becomes 2 * 10 + 5.
  EXPECT_EQ(w.Cap(), 25u);
  EXPECT_EQ(AsString(w.Bytes()), "xxxxxxxxxxyyyyy");
  w.Reset();
  EXPECT_EQ(w.Len(), 0u);
  EXPECT_EQ(w.Cap(), 25u);
}

TEST(BufferWriter, KeepsInitialContent) {
  Writer w(std::vector<uint8_t>{'a'});
  EXPECT_FALSE(Write(w, "bc"));
  EXPECT_EQ(AsString(w.Bytes()), "abc");
}

}  // namespace
}  // namespace dazuzed::buffer
