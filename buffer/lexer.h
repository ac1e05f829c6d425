#pragma once
// The shifting lexer: a refillable window over a ByteReader that every language lexer reads
// through. Look ahead with Peek, extend the current token with Move, and cut it off with Shift,
// which returns a view into the buffer, never a copy.
//
// Lifetime of views: a view from Shift keeps its bytes until they have been released with Free
// (in the order they were handed out, skipped bytes included) and a refill has run after that.
// Views of the current token (Lexeme) do not survive a refill, but positions from Pos do. With
// in-memory input (a reader that offers WholeContent) there is never a refill and every view
// lives as long as the caller's array.
//
// End of input: Peek gives 0 past the data, and a NUL in the data also reads as 0; Err tells the
// two apart (null while unconsumed bytes remain).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "error.h"
#include "io.h"

namespace dazuzed::buffer {

inline constexpr ptrdiff_t defaultBufSize = 4096;

// One buffer the lexer allocated besides the current one. While active (parked) it holds the
// prefix of an earlier buffer whose bytes the caller may still read.
struct Block {
  std::unique_ptr<uint8_t[]> buf;
  ptrdiff_t len = 0;
  ptrdiff_t cap = 0;
  ptrdiff_t next = 0;  // 1-based index of the next younger parked block, 0 for none
  bool active = false;
};

// Parked blocks form a FIFO from tail to head; a block becomes reusable once every byte in it
// has been released.
class BufferPool {
 public:
  struct Array {
    std::unique_ptr<uint8_t[]> buf;
    ptrdiff_t len = 0;
    ptrdiff_t cap = 0;
  };
  // Parks the consumed prefix old and returns an empty array of capacity at least size, which
  // may be old's own storage when all of old has been released.
  Array swap(Array old, ptrdiff_t size);
  void free(ptrdiff_t n);

  size_t blocks() const { return pool_.size(); }

 private:
  std::vector<Block> pool_;
  ptrdiff_t head_ = 0;
  ptrdiff_t tail_ = 0;
  ptrdiff_t pos_ = 0;
};

struct Rune {
  int32_t r;
  int width;
};

class Lexer {
 public:
  Lexer(ByteReader& r, ptrdiff_t size);
  Lexer(Lexer&&) = default;
  Lexer& operator=(Lexer&&) = default;

  uint8_t Peek(ptrdiff_t n) {
    const ptrdiff_t i = pos_ + n;
    if (__builtin_expect(i < len_, 1)) return buf_[i];
    return read(i);
  }
  Rune PeekRune(ptrdiff_t n);
  // The bytes buffered from the position on, without reading more (empty at or past the end
  // of the data). A scanning loop can run over this view without the bounds check and the
  // possible refill of every Peek, and go on with Peek once it reaches the end of the view.
  // Valid until the next Peek that refills. Lexers that rewrite bytes in place (as Lexeme
  // allows) take the writable view; a const lexer gives a read-only one.
  std::span<uint8_t> Ahead() {
    if (pos_ >= len_) return {};
    return {buf_ + pos_, static_cast<size_t>(len_ - pos_)};
  }
  std::span<const uint8_t> Ahead() const {
    if (pos_ >= len_) return {};
    return {buf_ + pos_, static_cast<size_t>(len_ - pos_)};
  }
  void Move(ptrdiff_t n) { pos_ += n; }
  ptrdiff_t Pos() const { return pos_ - start_; }
  void Rewind(ptrdiff_t p) { pos_ = start_ + p; }
  // The current token; valid until the next Peek that refills.
  std::span<uint8_t> Lexeme() { return {buf_ + start_, static_cast<size_t>(pos_ - start_)}; }
  void Skip() { start_ = pos_; }
  std::span<uint8_t> Shift() {
    if (pos_ > len_) read(pos_ - 1);
    std::span<uint8_t> b(buf_ + start_, static_cast<size_t>(pos_ - start_));
    start_ = pos_;
    return b;
  }
  ptrdiff_t ShiftLen() {
    ptrdiff_t n = start_ - prevStart_;
    prevStart_ = start_;
    return n;
  }
  void Free(ptrdiff_t n) { free_ += n; }
  Error Err() const {
    if (err_ == ErrEOF && pos_ < len_) return {};
    return err_;
  }

  // The line and column of buffer index i (Pos-relative indexes: start of the current token
  // plus p); lines are counted as refills drop bytes, so this costs a scan of the buffered bytes
  // only. Here is the position of the next byte to read.
  Position PositionAt(ptrdiff_t i) const;
  Position Here() const { return PositionAt(pos_ - start_); }

  // Diagnostics for tests and benchmarks: the current buffer's capacity and the pool's size.
  ptrdiff_t bufCap() const { return cap_; }
  size_t poolBlocks() const { return pool_.blocks(); }

 private:
  // Refills for index p; kept out of line and cold so the fast path of Peek stays small.
  [[gnu::noinline, gnu::cold]] uint8_t read(ptrdiff_t p);

  ByteReader* r_;  // null when the input is held in memory whole
  Error err_;
  BufferPool pool_;
  BufferPool::Array own_;  // storage of the current buffer when streaming
  uint8_t* buf_ = nullptr;
  ptrdiff_t len_ = 0;
  ptrdiff_t cap_ = 0;
  ptrdiff_t start_ = 0;
  ptrdiff_t pos_ = 0;
  ptrdiff_t prevStart_ = 0;
  ptrdiff_t free_ = 0;
  // Of the bytes dropped before buf_: the line feeds, and the bytes after the last one.
  int64_t droppedLines_ = 0;
  int64_t droppedCol_ = 0;
};

inline Lexer NewLexerSize(ByteReader& r, ptrdiff_t size) { return Lexer(r, size); }
inline Lexer NewLexer(ByteReader& r) { return Lexer(r, defaultBufSize); }

}  // namespace dazuzed::buffer
