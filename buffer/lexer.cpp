#include "buffer/lexer.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DAZUZED_AVX2_LINES 1
#endif

namespace dazuzed::buffer {

Storage Storage::Allocate(ptrdiff_t cap) {
  Storage s;
  s.buf.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cap))));
  if (s.buf) s.cap = cap;
  return s;
}

Storage BufferPool::take(ptrdiff_t size) {
  if (spare_) {
    // A spare far larger than asked for would keep memory that the token sizes no longer need.
    if (spare_.cap >= size && spare_.cap <= 4 * size) {
      Storage s = std::move(spare_);
      s.len = 0;
      return s;
    }
    spare_ = Storage();
  }
  return Storage::Allocate(size);
}

void BufferPool::park(Storage old) {
  if (head_ > 0 && head_ == parked_.size()) {
    parked_.clear();
    head_ = 0;
  } else if (head_ > 0 && head_ >= parked_.size() / 2) {
    // The released front goes, so the storage of the queue stays what it holds at most.
    parked_.erase(parked_.begin(), parked_.begin() + static_cast<ptrdiff_t>(head_));
    head_ = 0;
  }
  parked_.push_back(std::move(old));
}

void BufferPool::free(ptrdiff_t n, ptrdiff_t cur) {
  pos_ += n;
  while (head_ < parked_.size() && pos_ >= parked_[head_].len) {
    Storage& b = parked_[head_];
    pos_ -= b.len;
    if (!spare_ && b.cap <= 2 * cur) spare_ = std::move(b);
    b = Storage();
    head_++;
  }
}

ptrdiff_t BufferPool::capacity() const {
  ptrdiff_t n = spare_.cap;
  for (size_t i = head_; i < parked_.size(); i++) n += parked_[i].cap;
  return n;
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
  base_ = size;
  // A short input needs no large buffer: the first is small and doubles, up to size, as the
  // reads go on (see read).
  const ptrdiff_t first = std::min(size, firstSize);
  own_ = Storage::Allocate(first);
  if (!own_) {
    err_ = ErrOutOfMemory;
    return;
  }
  buf_ = own_.buf.get();
  cap_ = first;
}

Lexer::~Lexer() = default;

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

#ifdef DAZUZED_AVX2_LINES
// The same with 32-byte vectors, for processors that have them: half the instructions. Returns
// the line feeds of the whole 128-byte steps and sets done to the bytes they cover.
[[gnu::target("avx2")]] int64_t countLineFeedsAVX2(const uint8_t* b, size_t n, size_t& done) {
  int64_t lines = 0;
  size_t i = 0;
  const __m256i lf = _mm256_set1_epi8('\n');
  while (i + 128 <= n) {
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < 63 && i + 128 <= n; k++, i += 128) {
      for (size_t at = i; at < i + 128; at += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at));
        acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(x, lf));
      }
    }
    const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    lines += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
             _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
  }
  done = i;
  return lines;
}

bool haveAVX2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Line feeds in b[0, n). Four vectors a step, each subtracting its -1 lanes from byte
// counters that are summed before any can overflow: about a quarter instruction a byte (half
// that with AVX2), which is what lets every read count the lines it brings, while they are
// fresh in the cache.
int64_t countLineFeeds(const uint8_t* b, size_t n) {
  int64_t lines = 0;
  size_t i = 0;
#ifdef DAZUZED_AVX2_LINES
  if (n >= 128 && haveAVX2()) lines = countLineFeedsAVX2(b, n, i);
#endif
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
  pool_.free(free_, cap_);
  free_ = 0;

  const ptrdiff_t need = p - start_ + 1;  // the bytes from the token start through p
  const ptrdiff_t d = len_ - start_;      // the unfinished part: the token and what follows
  ptrdiff_t c = cap_;
  if (2 * need > c)
    c = 2 * c + need;  // a token larger than half the buffer grows it: amortised linear
  else if (c > shrinkAbove && c > 8 * (2 * need + base_))
    c = 2 * need + base_;  // outgrown by a long token that is gone now
  else if (c < base_ && read_ >= c)
    c = std::min(2 * c, base_);  // a long input: the first buffer grows to the full size

  // The bytes before the current token leave the buffer: their lines are the buffer's, counted
  // as it was read, less those of the part that stays (mostly a token of a few bytes). Only
  // where they hold a line feed is the last one looked for, from their end.
  const int64_t linesBefore = droppedLines_, colBefore = droppedCol_, bufLinesBefore = bufLines_;
  if (start_ > 0) {
    const size_t n = static_cast<size_t>(start_);
    const int64_t kept = d > 0 ? countLineFeeds(buf_ + start_, static_cast<size_t>(d)) : 0;
    const int64_t lines = bufLines_ - kept;
    droppedLines_ += lines;
    const auto* last =
        lines > 0 ? static_cast<const uint8_t*>(::memrchr(buf_, '\n', n)) : nullptr;
    if (last)
      droppedCol_ = buf_ + n - (last + 1);
    else
      droppedCol_ += static_cast<int64_t>(n);
    bufLines_ = kept;
  }

  // Of the bytes before the token, those not dropped.
  const ptrdiff_t handed = start_ - dropped_;
  if (handed == 0 || pool_.dropReleased(handed)) {
    // Nothing before the token is still handed out: the buffer moves its unfinished part to the
    // front and is resized in place.
    if (start_ > 0 && d > 0)
      std::memmove(own_.buf.get(), own_.buf.get() + start_, static_cast<size_t>(d));
    if (c != cap_) {
      if (auto* resized = static_cast<uint8_t*>(std::realloc(own_.buf.get(), static_cast<size_t>(c)))) {
        (void)own_.buf.release();
        own_.buf.reset(resized);
        own_.cap = c;
      } else if (need >= cap_) {
        fill(p, d, false);  // consistent again, with the token at the front
        err_ = ErrOutOfMemory;
        return 0;
      }
    }
    return fill(p, d, true);
  }

  // Bytes before the token are still being read by the caller: this buffer is parked whole and
  // the unfinished part goes on in another one.
  Storage next = pool_.take(c);
  if (!next) {
    droppedLines_ = linesBefore;
    droppedCol_ = colBefore;
    bufLines_ = bufLinesBefore;
    err_ = ErrOutOfMemory;
    return 0;
  }
  if (d > 0) std::memcpy(next.buf.get(), own_.buf.get() + start_, static_cast<size_t>(d));
  own_.len = handed;
  pool_.park(std::move(own_));
  own_ = std::move(next);
  return fill(p, d, true);
}

uint8_t Lexer::fill(ptrdiff_t p, ptrdiff_t d, bool read) {
  // The unfinished part is at the front of own_, whose capacity exceeds need, so there is always
  // room to read into. Every index is rebased by the old token start.
  const ptrdiff_t q = p - start_;
  uint8_t* const b = own_.buf.get();
  while (read && q >= d && !err_) {
    ReadResult res = r_->Read(std::span<uint8_t>(b + d, static_cast<size_t>(own_.cap - d)));
    bufLines_ += countLineFeeds(b + d, res.n);
    d += static_cast<ptrdiff_t>(res.n);
    read_ += static_cast<ptrdiff_t>(res.n);
    if (res.err) err_ = res.err;
  }
  pos_ -= start_;
  prevStart_ -= start_;
  start_ = 0;
  dropped_ = 0;
  own_.len = d;
  buf_ = b;
  len_ = d;
  cap_ = own_.cap;
  return q < d ? buf_[q] : 0;
}

}  // namespace dazuzed::buffer
