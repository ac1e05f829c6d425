#pragma once
// TokenBuffer: the HTML minifier's look-ahead queue, the shared TokenQueue (tokenqueue.h) over
// the HTML lexer. Each token carries what the minifier decides on besides its bytes: the keyword
// of its tag or attribute name, the traits of that name, and for an attribute its value without
// the quotes, filled in once when the queue reads the token.

#include <span>
#include <string>

#include "html/table.h"
#include "parse/html/lexer.h"
#include "parse/util.h"
#include "tokenqueue.h"

namespace dazuzed::html {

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

  std::string String() const { return std::string(parse::html::String(TokenType)); }
  bool Dropped() const { return Text.data() == nullptr; }

  void Complete() {
    using TT = parse::html::TokenType;
    switch (TokenType) {
      case TT::StartTag:
        Hash = parse::html::ToHash(Text);
        Traits = tagMap.Get(Hash);
        return;
      case TT::EndTag:
        Hash = parse::html::ToHash(endTagName(Text));
        Traits = tagMap.Get(Hash);
        return;
      case TT::Attribute: {
        std::span<uint8_t> v = AttrVal;
        RawAttrVal = v;
        if (v.size() > 1 && (v[0] == '"' || v[0] == '\'')) {
          const uint8_t q = v[0];
          v = v.subspan(1);
          if (v.back() == q) v = v.first(v.size() - 1);  // a value cut off by the end has none
        }
        AttrVal = v;
        if (Text.data() == nullptr) Text = Data.first(0);  // null marks a dropped attribute
        Hash = parse::html::ToHash(Text);
        Traits = attrMap.Get(Hash);
        return;
      }
      default:
        Hash = {};
        Traits = 0;
        RawAttrVal = {};
        return;
    }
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
