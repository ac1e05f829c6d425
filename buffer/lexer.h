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
// two apart (null while unconsumed bytes remain). When a buffer cannot be had, reading stops as
// at a read error, with ErrOutOfMemory.
//
// Memory. Let need be the span from the current token's start through the furthest byte peeked
// at. When need passes half the current buffer, the buffer grows to twice its size plus need,
// by realloc (for a large buffer that remaps its pages instead of copying them) after its
// unfinished bytes moved to the front: reading a token of n bytes copies O(n) bytes in all, and
// the pages past the data are never touched, so the resident part of the buffer is about need
// plus one read (once grown, its capacity stays under five times need). An outgrown buffer of more than
// 1 MiB shrinks back at the next refill that finds it eight times larger than needed. Besides it
// the lexer keeps only the buffers that hold bytes handed out and not yet released, and one
// spare; the rest goes back to the system as soon as it is released. So a caller that releases
// what it has written holds about its longest token (or run of tokens it keeps) plus the read
// size, twice that for a moment while a buffer of less than a mmap-sized chunk is copied.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "error.h"
#include "io.h"

namespace dazuzed::buffer {

// The first buffer of a lexer over a stream: twice ReadAhead's block (io.h), so that a refill
// mostly has room for a whole block and the read goes straight into the buffer instead of
// through a copy of the block; and the refills, where every lexer's inline fast path stops and
// the token across the end is lexed the slow way, come once per 64 kB or more, not once per few
// kB. (Most of a buffer this size is never touched when the input is short.)
inline constexpr ptrdiff_t defaultBufSize = 128 << 10;

// Storage of one buffer, from malloc, so that growing the current buffer is a realloc: for a
// large buffer that remaps its pages instead of copying them, and the old and the new storage
// are never both resident.
struct Storage {
  struct deleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, deleter> buf;
  ptrdiff_t len = 0;  // of a parked buffer: the bytes that were handed out from it
  ptrdiff_t cap = 0;

  explicit operator bool() const { return buf != nullptr; }
  static Storage Allocate(ptrdiff_t cap);  // empty when malloc fails
};

// The buffers whose bytes the caller may still read, and one spare. A refill that finds some of
// the bytes before the current token still handed out parks the buffer here (it cannot move
// them: their views would dangle) and goes on in another one. Parked buffers are released in
// the order they were parked, as the caller frees bytes in the order they were handed out; a
// released buffer becomes the spare when there is none and it is not oversized, else it goes
// back to the system at once.
class BufferPool {
 public:
  // Storage of capacity at least size: the spare when it fits, else new. Empty when none can be
  // had.
  Storage take(ptrdiff_t size);
  // old.len bytes of old were handed out and are not all released.
  void park(Storage old);
  // n more bytes are released; cur is the current buffer's capacity, which tells an oversized
  // spare.
  void free(ptrdiff_t n, ptrdiff_t cur);
  // Whether the first n bytes of the current buffer are all released (nothing before them is
  // parked); if so they are forgotten, as the refill drops them.
  bool dropReleased(ptrdiff_t n) {
    if (head_ != parked_.size() || pos_ < n) return false;
    pos_ -= n;
    return true;
  }

  size_t blocks() const { return parked_.size() - head_ + (spare_ ? 1 : 0); }
  ptrdiff_t capacity() const;

 private:
  // Oldest first, from head_ on; a vector used as a queue, so that parking allocates only when
  // more buffers are parked at once than ever before.
  std::vector<Storage> parked_;
  size_t head_ = 0;
  Storage spare_;
  // Bytes released so far, counted from the first byte of the oldest parked buffer (of the
  // current one when none is parked).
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
  // Out of line: the pool's clean-up is no part of any minifier's loop.
  ~Lexer();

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
  // Whether the byte at the position + n is buffered: whether Peek(n) reads without a refill
  // (the test Peek makes, so asked next to a Peek it costs nothing).
  bool Buffered(ptrdiff_t n) const { return pos_ + n < len_; }
  void Move(ptrdiff_t n) { pos_ += n; }
  ptrdiff_t Pos() const { return pos_ - start_; }
  void Rewind(ptrdiff_t p) { pos_ = start_ + p; }
  // The current token; valid until the next Peek that refills.
  std::span<uint8_t> Lexeme() { return {buf_ + start_, static_cast<size_t>(pos_ - start_)}; }
  void Skip() { start_ = pos_; }
  // Passes over the current token's bytes for good: like Skip, but they do not count as handed
  // out (ShiftLen leaves them out, and the caller never frees them), so a refill may drop them
  // even while bytes before them are still held. For what nobody reads, such as a run of white
  // space or the body of a comment that is dropped, which a lexer then consumes in pieces of the
  // buffered bytes and so in bounded memory.
  void Drop() {
    const ptrdiff_t n = pos_ - start_;
    dropped_ += n;
    prevStart_ += n;  // so ShiftLen leaves them out
    start_ = pos_;
  }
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
  // plus p); the lines of dropped bytes are counted as they are read, so this costs a scan of
  // the buffered bytes only. Here is the position of the next byte to read.
  Position PositionAt(ptrdiff_t i) const;
  Position Here() const { return PositionAt(pos_ - start_); }

  // Diagnostics for tests and benchmarks: the current buffer's capacity, the pool's size, and
  // the capacity of all storage held.
  ptrdiff_t bufCap() const { return cap_; }
  size_t poolBlocks() const { return pool_.blocks(); }
  ptrdiff_t storageCap() const { return (r_ ? cap_ : 0) + pool_.capacity(); }

 private:
  // Refills for index p; kept out of line and cold so the fast path of Peek stays small.
  [[gnu::noinline, gnu::cold]] uint8_t read(ptrdiff_t p);
  // The rest of a refill for p, with the d unfinished bytes at the front of own_: reads (when
  // read is set) and rebases the indexes.
  uint8_t fill(ptrdiff_t p, ptrdiff_t d, bool read);

  // Buffers above this size that a refill finds far larger than the token shrink back.
  static constexpr ptrdiff_t shrinkAbove = ptrdiff_t{1} << 20;

  ByteReader* r_;  // null when the input is held in memory whole
  Error err_;
  BufferPool pool_;
  Storage own_;  // storage of the current buffer when streaming
  ptrdiff_t base_ = 0;  // the capacity asked for, also the least a buffer shrinks to
  ptrdiff_t read_ = 0;  // bytes read so far
  // The first buffer's capacity at most.
  static constexpr ptrdiff_t firstSize = 4096;
  uint8_t* buf_ = nullptr;
  ptrdiff_t len_ = 0;
  ptrdiff_t cap_ = 0;
  ptrdiff_t start_ = 0;
  ptrdiff_t pos_ = 0;
  ptrdiff_t prevStart_ = 0;
  ptrdiff_t dropped_ = 0;  // bytes before start_ in this buffer passed over with Drop
  ptrdiff_t free_ = 0;
  // Of the bytes dropped before buf_: the line feeds, and the bytes after the last one.
  int64_t droppedLines_ = 0;
  int64_t droppedCol_ = 0;
  // The line feeds of the bytes read into the current buffer when streaming (buf_[0, len_)),
  // counted as each read brings them, while they are still in the cache: a refill then counts
  // only the part that stays, instead of going over the bytes it drops once more.
  int64_t bufLines_ = 0;
};

inline Lexer NewLexerSize(ByteReader& r, ptrdiff_t size) { return Lexer(r, size); }
inline Lexer NewLexer(ByteReader& r) { return Lexer(r, defaultBufSize); }

}  // namespace dazuzed::buffer
