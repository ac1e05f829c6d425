#pragma once
// TokenBuffer: the HTML minifier's look-ahead queue, the shared TokenQueue (tokenqueue.h) over
// the HTML lexer. Each token carries what the minifier decides on besides its bytes: the keyword
// of its tag or attribute name, the traits of that name, and for an attribute its value without
// the quotes, filled in once when the queue reads the token.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "html/table.h"
#include "parse/html/lexer.h"
#include "parse/util.h"
#include "tokenqueue.h"

namespace dazuzed::html {

// Names repeat all through a page (li, a, class, href), and a small cache per thread of the
// names up to 8 bytes answers most lookups in a few instructions instead of hashing every byte,
// comparing, and looking up the traits and rules in their maps. A name holds no NUL byte (the
// lexer stops there), so its bytes zero-padded to 8 tell it apart from every other name; the
// empty name is the zero key, which the empty cache already maps to no keyword. Tags and
// attributes have a cache each (a name means another thing as each), of slots that hold the key
// beside what it maps to, so that a lookup reads one cache line.
struct nameSlot {
  uint64_t key = 0;
  NameInfo info;
};
struct nameCache {
  nameSlot tags[256];
  nameSlot attrs[256];
};
inline thread_local nameCache names;

template <NameInfo (*Info)(std::span<const uint8_t>)>
inline NameInfo LookupName(std::span<const uint8_t> s, nameSlot (&c)[256]) {
  const size_t n = s.size();
  if (n > 8) return Info(s);
  uint64_t k = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s.data(), 4);
    std::memcpy(&b, s.data() + n - 4, 4);
    k = a | uint64_t{b} << (8 * (n - 4));
  } else if (n > 0) {
    k = s[0] | uint64_t{s[n / 2]} << (8 * (n / 2)) | uint64_t{s[n - 1]} << (8 * (n - 1));
  }
  nameSlot& e = c[(k * 0x9E3779B97F4A7C15u) >> 56];
  if (e.key != k) [[unlikely]] {
    e.key = k;
    e.info = Info(s);
  }
  return e.info;
}
inline NameInfo LookupTag(std::span<const uint8_t> s) { return LookupName<TagInfo>(s, names.tags); }
inline NameInfo LookupAttr(std::span<const uint8_t> s) { return LookupName<AttrInfo>(s, names.attrs); }

struct Token {
  parse::html::TokenType TokenType = parse::html::TokenType::Error;
  parse::html::Hash Hash{};  // of a tag or attribute name; Hash{} for other tokens
  std::span<uint8_t> Data;
  // The lexer's Text. An attribute dropped by the minifier gets a null Text; an attribute with
  // an empty name keeps a non-null, empty one.
  std::span<uint8_t> Text;
  // For an attribute: the value without its quotes, white space inside them included (the
  // lexer gives it with them, and Complete takes them off).
  std::span<uint8_t> AttrVal;
  // The value as written, quotes included, so that a value written unchanged keeps its quotes.
  std::span<uint8_t> RawAttrVal;
  traits Traits = 0;
  rules Rules = 0;  // the minifier's further flags for the name (tagRuleMap, attrRuleMap)

  // A browser keeps the first of two attributes with one name and ignores the other: lookups
  // in the queue take the first too.
  static constexpr bool FirstOfDuplicates = true;

  std::string String() const { return std::string(parse::html::String(TokenType)); }
  bool Dropped() const { return Text.data() == nullptr; }

  // The queue hands Complete the thread's cache of names once per run of tokens. Out of line, so
  // that the address is a plain pointer to the compiler: one it knows for a thread-local one it
  // computes anew at every use.
  [[gnu::noinline]] static nameCache& CompleteState() { return names; }
  void Complete(nameCache& c) {
    using TT = parse::html::TokenType;
    switch (TokenType) {
      case TT::StartTag:
      case TT::EndTag:
        set(LookupName<TagInfo>(Text, c.tags));
        return;
      case TT::Attribute: {
        std::span<uint8_t> v = AttrVal;
        RawAttrVal = v;
        if (v.size() > 1 && (v[0] == '"' || v[0] == '\'')) {
          const uint8_t q = v[0];
          v = v.subspan(1);
          if (v.back() == q) {
            v = v.first(v.size() - 1);
          } else {
            RawAttrVal = {};  // cut off by the end of the input: its quotes are not what to write
          }
        }
        AttrVal = v;
        if (Text.data() == nullptr) Text = Data.first(0);  // null marks a dropped attribute
        // To a browser a "/" ends a name, and alone it is none: a bare name written with it
        // just before the ">" would make the tag a void one ("<t a/>"); before a name it is none
        // of it ("<t /a>" has the attribute a).
        if (!Text.empty() && (Text[0] == '/' || (v.data() == nullptr && Text.back() == '/'))) [[unlikely]]
          withoutSlashes();
        set(LookupName<AttrInfo>(Text, c.attrs));
        return;
      }
      default:
        Hash = {};
        Traits = 0;
        Rules = 0;
        RawAttrVal = {};
        return;
    }
  }

  void set(NameInfo i) {
    Hash = i.Hash;
    Traits = i.Traits;
    Rules = i.Rules;
  }

  // Out of line, so that Complete stays small enough to go inline into the queue's loop.
  // What is left of "/=x" is a value after no name, which a browser reads as the name "=x"
  // (and which is written so).
  [[gnu::noinline, gnu::cold]] void withoutSlashes() {
    while (!Text.empty() && Text[0] == '/') Text = Text.subspan(1);
    if (AttrVal.data() != nullptr) return;
    while (!Text.empty() && Text.back() == '/') Text = Text.first(Text.size() - 1);
    if (Text.empty()) Text = {};  // dropped
  }
};

using TokenBuffer = TokenQueue<parse::html::Lexer, Token>;

}  // namespace dazuzed::html
