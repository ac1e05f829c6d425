#include "buffer/lexer.h"

#include <string.h>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace dazuzed::buffer {

BufferPool::Array BufferPool::swap(Array old, ptrdiff_t size) {
  ptrdiff_t chosen = -1;
  for (size_t i = 0; i < pool_.size(); i++) {
    if (!pool_[i].active && pool_[i].cap >= size) {
      chosen = static_cast<ptrdiff_t>(i);
      break;
    }
  }
  if (chosen < 0) {
    if (tail_ == 0 && pos_ >= old.len && old.cap >= size) {
      // Every byte of the old prefix has been released: reuse the storage in place.
      pos_ -= old.len;
      old.len = 0;
      return old;
    }
    Block b;
    b.buf.reset(new uint8_t[size]);
    b.cap = size;
    pool_.push_back(std::move(b));
    chosen = static_cast<ptrdiff_t>(pool_.size()) - 1;
  }
  Block& b = pool_[chosen];
  Array result{std::move(b.buf), 0, b.cap};
  b.buf = std::move(old.buf);
  b.len = old.len;
  b.cap = old.cap;
  b.next = 0;
  b.active = true;
  const ptrdiff_t idx = chosen + 1;
  if (head_ != 0) pool_[head_ - 1].next = idx;
  head_ = idx;
  if (tail_ == 0) tail_ = idx;
  return result;
}

void BufferPool::free(ptrdiff_t n) {
  pos_ += n;
  while (tail_ != 0 && pos_ >= pool_[tail_ - 1].len) {
    Block& b = pool_[tail_ - 1];
    pos_ -= b.len;
    b.active = false;
    tail_ = b.next;
  }
  if (tail_ == 0) head_ = 0;
}

Lexer::Lexer(ByteReader& r, ptrdiff_t size) : r_(&r) {
  if (auto whole = r.WholeContent()) {
    r_ = nullptr;
    buf_ = whole->data();
    len_ = static_cast<ptrdiff_t>(whole->size());
    cap_ = len_;
    err_ = ErrEOF;
    return;
  }
  if (size < 1) size = 1;
  own_.buf.reset(new uint8_t[size]);
  own_.cap = size;
  buf_ = own_.buf.get();
  cap_ = size;
}

Rune Lexer::PeekRune(ptrdiff_t n) {
  const uint8_t c = Peek(n);
  if (c < 0xC0) return {c, 1};
  if (c < 0xE0) return {(c & 0x1F) << 6 | (Peek(n + 1) & 0x3F), 2};
  if (c < 0xF0) return {(c & 0x0F) << 12 | (Peek(n + 1) & 0x3F) << 6 | (Peek(n + 2) & 0x3F), 3};
  return {(c & 0x07) << 18 | (Peek(n + 1) & 0x3F) << 12 | (Peek(n + 2) & 0x3F) << 6 |
              (Peek(n + 3) & 0x3F),
          4};
}

namespace {

// Line feeds in b[0, n). Four vectors a step, each subtracting its -1 lanes from byte
// counters that are summed before any can overflow: about a quarter instruction a byte, which
// is what lets every refill count the lines it drops.
int64_t countLineFeeds(const uint8_t* b, size_t n) {
  int64_t lines = 0;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  auto hits = [&](size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), lf);
  };
  while (i + 64 <= n) {
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < 63 && i + 64 <= n; k++, i += 64) {
      acc = _mm_sub_epi8(acc, hits(i));
      acc = _mm_sub_epi8(acc, hits(i + 16));
      acc = _mm_sub_epi8(acc, hits(i + 32));
      acc = _mm_sub_epi8(acc, hits(i + 48));
    }
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    lines += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; i < n; i++) lines += b[i] == '\n';
  return lines;
}

}  // namespace

Position Lexer::PositionAt(ptrdiff_t i) const {
  ptrdiff_t end = start_ + i;
  if (end > len_) end = len_;
  if (end < 0) end = 0;
  const int64_t lines = countLineFeeds(buf_, static_cast<size_t>(end));
  const auto* last = static_cast<const uint8_t*>(
      end > 0 ? ::memrchr(buf_, '\n', static_cast<size_t>(end)) : nullptr);
  if (last == nullptr) return {droppedLines_ + 1, droppedCol_ + end + 1};
  return {droppedLines_ + lines + 1, buf_ + end - last};
}

uint8_t Lexer::read(ptrdiff_t p) {
  if (err_) return 0;
  pool_.free(free_);
  free_ = 0;

  // The bytes before the current token leave the buffer: count their lines first.
  if (start_ > 0) {
    const size_t n = static_cast<size_t>(start_);
    droppedLines_ += countLineFeeds(buf_, n);
    if (const auto* last = static_cast<const uint8_t*>(::memrchr(buf_, '\n', n)))
      droppedCol_ = buf_ + n - (last + 1);
    else
      droppedCol_ += static_cast<int64_t>(n);
  }

  ptrdiff_t c = cap_;
  const ptrdiff_t need = p - start_ + 1;
  if (2 * need > c) c = 2 * c + need;  // a token larger than half the buffer grows it

  ptrdiff_t d = len_ - start_;
  own_.len = start_;
  uint8_t* oldData = own_.buf.get();
  BufferPool::Array next = pool_.swap(std::move(own_), c);
  // The unfinished part moves to the front; the storage may be the old buffer's own.
  if (d > 0) std::memmove(next.buf.get(), oldData + start_, static_cast<size_t>(d));

  // The capacity exceeds need, so there is always room to read into here.
  while (p - start_ >= d && !err_) {
    ReadResult res = r_->Read(std::span<uint8_t>(next.buf.get() + d, static_cast<size_t>(next.cap - d)));
    d += static_cast<ptrdiff_t>(res.n);
    if (res.err) err_ = res.err;
  }

  pos_ -= start_;
  prevStart_ -= start_;
  p -= start_;
  start_ = 0;
  own_ = std::move(next);
  own_.len = d;
  buf_ = own_.buf.get();
  len_ = d;
  cap_ = own_.cap;
  return p < d ? buf_[p] : 0;
}

}  // namespace dazuzed::buffer
