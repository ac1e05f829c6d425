#pragma once
// TokenQueue: the look-ahead queue of tokens that the markup minifiers (xml/, html/, svg/) read
// their lexer through. It sits at the root because it belongs to no one language: each language
// names its instance TokenBuffer (xml::TokenBuffer, html::TokenBuffer, svg::TokenBuffer) over
// its own lexer and token type.
//
// Tokens keep their bytes in the lexer's buffer; a token's bytes are released when the token
// after it is shifted, so the lexer holds only the current token and the tokens read ahead of it
// (those peeked at, and the run read in one go, at most the queue's capacity).
//
// What the queue needs of its two types:
// - Lexer L: TokenType Next(std::span<uint8_t>& data, std::span<uint8_t>& text,
//   std::span<uint8_t>& attrVal), storing the token's data, text and attribute value into the
//   caller's variables; void Free(ptrdiff_t n), releasing bytes handed out earlier. A lexer may
//   also offer size_t NextBufferedInto(T* slots, size_t n), filling up to n slots with the
//   tokens that lie whole in its buffered bytes without reading (see parse/xml/lexer.h); the
//   queue then fills runs of slots in one call. One that takes a third argument, a callable
//   it calls on each slot as soon as it has filled it (see parse/html/lexer.h), has the queue
//   complete each token (below) inside its loop, where the compiler can join what Complete does
//   for each token type to the code of the lexer that returned that type.
// - Token T: the fields TokenType (an enumeration with Error and Attribute), Data, Text and
//   AttrVal (std::span<uint8_t>). A token may add fields of its own and fill them from those
//   the lexer gives in a member void Complete(), which the queue calls once for every token it
//   reads (keywords, traits, cleaned attribute values). A Complete that works with state kept
//   per thread (a cache) takes it as Complete(S&) instead, from a static S& CompleteState() of
//   the token, which the queue asks once per run of tokens: fetched per token, a thread-local
//   address costs position-independent code a call, and the registers that call clobbers, in
//   the queue's loop. A token with a Hash field can be looked up with Attributes; one that
//   declares static constexpr bool FirstOfDuplicates = true is looked up by the first attribute
//   of a name instead of the last (HTML: a browser keeps the first of two attributes with one
//   name).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace dazuzed {

// What Attributes gives: entry i refers to the attribute whose Hash equals the i-th hash asked
// for, or is null; Last is the attribute (in document order) that matched any of the hashes, or
// null. Indexable and iterable like the list of references it holds.
template <class T>
struct AttributeRefs {
  std::span<T* const> Refs;
  T* Last = nullptr;

  T* operator[](size_t i) const { return Refs[i]; }
  size_t size() const { return Refs.size(); }
  auto begin() const { return Refs.begin(); }
  auto end() const { return Refs.end(); }
};

template <class L, class T>
class TokenQueue {
 public:
  using Token = T;
  using TokenType = std::remove_cvref_t<decltype(std::declval<T&>().TokenType)>;

  explicit TokenQueue(L& lexer) : l(lexer), buf(new T[initialCap]) { next = end = buf.get(); }
  TokenQueue(const TokenQueue&) = delete;
  TokenQueue& operator=(const TokenQueue&) = delete;

  // The token i places after the next one to shift, reading as needed. Past an Error nothing
  // is read: that Error is returned for every i at or beyond it. The reference is valid until
  // the next Peek that has to read or the Shift that hands it out and the one after.
  // The queued case is inline: the minifiers peek and shift once or twice per token.
  T& Peek(size_t i) {
    // In bytes: the count of tokens between the cursors would cost a division by the size.
    if (i * sizeof(T) < static_cast<size_t>(reinterpret_cast<char*>(end) - reinterpret_cast<char*>(next)))
      return next[i];
    return peekRead(i);
  }

  // Releases the previously shifted token's bytes and returns the next token, whose data stays
  // valid until the following Shift. The reference itself, like Peek's, is valid until the next
  // Peek that reads or Shift: a caller that peeks while handling a token keeps what it still
  // needs of it.
  T& Shift() {
    l.Free(prevN);
    if (next == end) refill();
    T& t = *next++;
    prevN = static_cast<ptrdiff_t>(t.Data.size());
    return t;
  }

  // Looks at the Attribute tokens that directly follow in the queue (peeking up to the first
  // token that is not one) and refers, for each of hashes, to the last of them with that Hash
  // (the first, for a token type that says FirstOfDuplicates).
  // The references point into the queue, so a change made through one is seen when that
  // attribute is shifted; they stay valid until the next Peek that reads or a Shift past them.
  // The list is reused by the next call.
  template <class H>
    requires requires(T& t, H h) { t.Hash == h; }
  AttributeRefs<T> Attributes(std::span<const H> hashes) {
    size_t n = 0;
    while (Peek(n).TokenType == TokenType::Attribute) n++;
    // Only now, with every attribute read, are the queue's slots where they stay.
    attrBuffer.assign(hashes.size(), nullptr);
    AttributeRefs<T> refs;
    for (T* a = next; a != next + n; a++) {
      for (size_t i = 0; i < hashes.size(); i++) {
        if (a->Hash == hashes[i]) {
          if constexpr (firstOfDuplicates) {
            if (attrBuffer[i] != nullptr) continue;
          }
          attrBuffer[i] = a;
          refs.Last = a;
        }
      }
    }
    refs.Refs = attrBuffer;
    return refs;
  }
  template <class H>
    requires requires(T& t, H h) { t.Hash == h; }
  AttributeRefs<T> Attributes(std::initializer_list<H> hashes) {
    return Attributes(std::span<const H>(hashes.begin(), hashes.size()));
  }

 private:
  static constexpr bool hasBuffered = requires(L& l, T* slots, size_t n) {
    { l.NextBufferedInto(slots, n) } -> std::convertible_to<size_t>;
  };
  static constexpr bool hasBufferedRead = requires(L& l, T* slots, size_t n) {
    { l.NextBufferedInto(slots, n, [](T&) {}) } -> std::convertible_to<size_t>;
  };
  static constexpr bool hasCompleteState = requires(T& t) { t.Complete(T::CompleteState()); };
  static constexpr bool hasComplete = requires(T& t) { t.Complete(); };
  static constexpr bool firstOfDuplicates = [] {
    if constexpr (requires { T::FirstOfDuplicates; })
      return bool(T::FirstOfDuplicates);
    else
      return false;
  }();

  // One token from Next into t.
  void read(T& t) {
    t.TokenType = l.Next(t.Data, t.Text, t.AttrVal);
    if constexpr (hasCompleteState)
      t.Complete(T::CompleteState());
    else if constexpr (hasComplete)
      t.Complete();
  }

  // Fills buf from index from on with as many of the following tokens as lie whole in the
  // lexer's buffered bytes (up to the capacity); returns the new length. Those cost one loop
  // instead of a call each. Reading ahead of what the minifier asks for changes nothing it sees
  // (tokens keep their bytes until shifted past, and the lexer changes only bytes of the token
  // it reads), and never reads past an Error, which only Next gives.
  size_t fill(size_t from) {
    if constexpr (hasBufferedRead && hasCompleteState) {
      auto& state = T::CompleteState();
      return from + l.NextBufferedInto(buf.get() + from, cap - from, [&state](T& t) { t.Complete(state); });
    } else if constexpr (hasBufferedRead && hasComplete) {
      return from + l.NextBufferedInto(buf.get() + from, cap - from, [](T& t) { t.Complete(); });
    } else if constexpr (hasBuffered) {
      const size_t k = l.NextBufferedInto(buf.get() + from, cap - from);
      if constexpr (hasCompleteState) {
        auto& state = T::CompleteState();
        for (size_t j = from; j < from + k; j++) buf[j].Complete(state);
      } else if constexpr (hasComplete) {
        for (size_t j = from; j < from + k; j++) buf[j].Complete();
      }
      return from + k;
    } else {
      return from;
    }
  }

  // The queue is empty: at least one token is read, into the front. Out of line, as it runs
  // once per run of tokens: inline, it would put the lexer's loop into every Shift of a
  // minifier.
  [[gnu::noinline]] void refill() {
    size_t len = fill(0);
    if (len == 0) {
      read(buf[0]);
      len = 1;
    }
    next = buf.get();
    end = next + len;
  }

  [[gnu::noinline]] T& peekRead(size_t i) {
    if (next < end && end[-1].TokenType == TokenType::Error) return end[-1];

    const size_t pos = static_cast<size_t>(next - buf.get());
    const size_t d = static_cast<size_t>(end - next);
    const size_t need = i + 1;
    if (2 * need > cap) {
      const size_t c = 2 * cap + need;
      std::unique_ptr<T[]> grown(new T[c]);
      std::copy(next, end, grown.get());
      buf = std::move(grown);
      cap = c;
    } else if (pos > 0) {
      std::copy(next, end, buf.get());
    }
    size_t len = d;
    T* found = nullptr;
    while (len < need) {
      len = fill(len);
      if (len >= need) break;
      T& t = buf[len++];
      read(t);
      if (t.TokenType == TokenType::Error) {
        found = &t;
        break;
      }
    }
    next = buf.get();
    end = next + len;
    return found ? *found : buf[i];
  }

  static constexpr size_t initialCap = 8;
  L& l;
  std::unique_ptr<T[]> buf;
  size_t cap = initialCap;
  T* next;  // the next token to shift; those up to end are read but not shifted yet
  T* end;
  std::vector<T*> attrBuffer;  // the list Attributes returns
  ptrdiff_t prevN = 0;
};

}  // namespace dazuzed
