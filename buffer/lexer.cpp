#include "buffer/lexer.h"

#include <cstring>

namespace dazuzed::buffer {

bufferPool::Array bufferPool::swap(Array old, ptrdiff_t size) {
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
    block b;
    b.buf.reset(new uint8_t[size]);
    b.cap = size;
    pool_.push_back(std::move(b));
    chosen = static_cast<ptrdiff_t>(pool_.size()) - 1;
  }
  block& b = pool_[chosen];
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

void bufferPool::free(ptrdiff_t n) {
  pos_ += n;
  while (tail_ != 0 && pos_ >= pool_[tail_ - 1].len) {
    block& b = pool_[tail_ - 1];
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

uint8_t Lexer::read(ptrdiff_t p) {
  if (err_) return 0;
  pool_.free(free_);
  free_ = 0;

  ptrdiff_t c = cap_;
  const ptrdiff_t need = p - start_ + 1;
  if (2 * need > c) c = 2 * c + need;  // a token larger than half the buffer grows it

  ptrdiff_t d = len_ - start_;
  own_.len = start_;
  uint8_t* oldData = own_.buf.get();
  bufferPool::Array next = pool_.swap(std::move(own_), c);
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
