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

// The keyword of a tag or attribute name. Names repeat all through a page (li, a, class, href),
// and a small cache per thread of the names up to 8 bytes answers most lookups in a few
// instructions instead of hashing every byte and comparing. A name holds no NUL byte (the lexer
// stops there), so its bytes zero-padded to 8 tell it apart from every other name; the empty
// name is the zero key, which the empty cache already maps to no keyword.
struct nameCache {
  uint64_t key[256] = {};
  parse::html::Hash value[256] = {};
};
inline thread_local nameCache names;

inline parse::html::Hash LookupName(std::span<const uint8_t> s, nameCache& c) {
  const size_t n = s.size();
  if (n > 8) return parse::html::ToHash(s);
  uint64_t k = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, s.data(), 4);
    std::memcpy(&b, s.data() + n - 4, 4);
    k = a | uint64_t{b} << (8 * (n - 4));
  } else if (n > 0) {
    k = s[0] | uint64_t{s[n / 2]} << (8 * (n / 2)) | uint64_t{s[n - 1]} << (8 * (n - 1));
  }
  const size_t i = (k * 0x9E3779B97F4A7C15u) >> 56;
  if (c.key[i] != k) {
    c.key[i] = k;
    c.value[i] = parse::html::ToHash(s);
  }
  return c.value[i];
}
inline parse::html::Hash LookupName(std::span<const uint8_t> s) { return LookupName(s, names); }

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
        Hash = LookupName(Text, c);
        Traits = tagMap.Get(Hash);
        Rules = tagRuleMap.Get(Hash);
        return;
      case TT::EndTag:
        Hash = LookupName(Text, c);
        if (Hash == parse::html::Hash{}) Hash = LookupName(endTagName(Text), c);  // "</div foo>"
        Traits = tagMap.Get(Hash);
        Rules = tagRuleMap.Get(Hash);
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
        Hash = LookupName(Text, c);
        Traits = attrMap.Get(Hash);
        Rules = attrRuleMap.Get(Hash);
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

  // Out of line, so that Complete stays small enough to go inline into the queue's loop.
  // What is left of "/=x" is a value after no name, which a browser reads as the name "=x"
  // (and which is written so).
  [[gnu::noinline, gnu::cold]] void withoutSlashes() {
    while (!Text.empty() && Text[0] == '/') Text = Text.subspan(1);
    if (AttrVal.data() != nullptr) return;
    while (!Text.empty() && Text.back() == '/') Text = Text.first(Text.size() - 1);
    if (Text.empty()) Text = {};  // dropped
  }

  // The name in an end tag's text: "div" of "div foo" (attributes of end tags mean nothing).
  static std::span<const uint8_t> endTagName(std::span<const uint8_t> text) {
    size_t i = 0;
    while (i < text.size() && !parse::IsWhitespace(text[i]) && text[i] != '/') i++;
    return text.first(i);
  }
};

using TokenBuffer = TokenQueue<parse::html::Lexer, Token>;

}  // namespace dazuzed::html
