#pragma once
// The colour tables of the CSS minifier (the SVG minifier reads them too), and the shortest text
// of a computed colour. The tables are constants, filled at compile time: nothing runs before
// main, and any number of concurrent minifications share them.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "parse/css/hash.h"

namespace dazuzed {

// The tolerance for alpha values: an alpha this close to 1 is opaque, this close to 0 is clear.
inline constexpr double Epsilon = 0.00001;

}  // namespace dazuzed

namespace dazuzed::css {

// A constant map to texts with the few operations of a standard map that its readers use (find,
// count, end, size, iteration), filled at compile time: open addressing over a power-of-two
// table of slots, so a lookup is a multiply, a shift and a compare or two.
template <class Key, size_t N>
class ConstMap {
 public:
  using value_type = std::pair<Key, std::string_view>;
  static_assert(N < 255, "slots hold an entry's index in one byte");

  constexpr explicit ConstMap(const value_type (&entries)[N]) {
    for (size_t i = 0; i < N; i++) {
      entries_[i] = entries[i];
      size_t s = slot(entries[i].first);
      while (index_[s] != 0) s = (s + 1) & (slots - 1);
      index_[s] = static_cast<uint8_t>(i + 1);
    }
  }

  const value_type* find(Key k) const {
    for (size_t s = slot(k);; s = (s + 1) & (slots - 1)) {
      const uint8_t i = index_[s];
      if (i == 0) return end();
      if (entries_[i - 1].first == k) return &entries_[i - 1];
    }
  }
  size_t count(Key k) const { return find(k) != end() ? 1 : 0; }
  const value_type* begin() const { return entries_.data(); }
  const value_type* end() const { return entries_.data() + N; }
  static constexpr size_t size() { return N; }

 private:
  static constexpr size_t slots = std::bit_ceil(2 * N);

  // The key's first eight bytes and its length (a text), or its value (a keyword), mixed by a
  // multiplication whose top bits pick the slot.
  static constexpr size_t slot(Key k) {
    uint64_t bits = 0;
    if constexpr (std::is_same_v<Key, std::string_view>) {
      for (size_t i = 0; i < k.size() && i < 8; i++) bits |= uint64_t(uint8_t(k[i])) << (8 * i);
      bits ^= uint64_t(k.size()) << 59;
    } else {
      bits = static_cast<uint64_t>(k);
    }
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots)));
  }

  std::array<value_type, N> entries_{};
  std::array<uint8_t, slots> index_{};  // an entry's index + 1, or 0 for an empty slot
};

using ColorNameMap = ConstMap<parse::css::Hash, 97>;
using ColorHexMap = ConstMap<std::string_view, 32>;

// Colour keyword (its keyword identifier) to the hexadecimal text that is strictly shorter than
// the keyword ("white" to "#fff"). Keywords whose hexadecimal form is not shorter are absent.
extern const ColorNameMap ShortenColorName;

// Lower-case hexadecimal colour text to a colour name shorter than it ("#ff0000" to "red").
extern const ColorHexMap ShortenColorHex;

// The shortest text for the colour r, g, b: a name from ShortenColorHex, else "#abc" when each
// component's two hex digits repeat, else "#aabbcd". The result points into buf or into the
// static table, so it lives as long as buf does.
std::string_view ShortestColor(uint8_t r, uint8_t g, uint8_t b, std::array<char, 7>& buf);

}  // namespace dazuzed::css
