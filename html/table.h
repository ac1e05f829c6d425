#pragma once
// The HTML minifier's vocabulary: how each element and attribute is treated (its traits), the
// element sets the minifier names directly, default attribute values, and the fixed texts it
// writes. Everything here is constant data built before main, so concurrent minifications share
// it freely.

#include <array>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "parse/html/hash.h"

namespace dazuzed::html {

using parse::html::Hash;

// One byte of flags per element or attribute; a name that no map holds has none.
using traits = uint8_t;
inline constexpr traits specialContent = 0x01;  // content is not text: script, style, iframe, ...
inline constexpr traits blockLevel = 0x02;      // white space around its tags carries no meaning
inline constexpr traits inlineObject = 0x04;    // shows like a word: spaces next to it stay
inline constexpr traits booleanValued = 0x08;   // written as its bare name
inline constexpr traits caseFolded = 0x10;      // its value is case-insensitive and lower-cased
inline constexpr traits urlValue = 0x20;        // its value is a URL
inline constexpr traits endsParagraph = 0x40;   // its start tag closes an open p
inline constexpr traits holdsParagraph = 0x80;  // a p end tag right before its end tag stays

// A fixed map from keyword to traits: open addressing over a power-of-two table, one multiply
// and (almost always) one probe per lookup. Keys are keyword identifiers, never 0.
class traitsMap {
 public:
  struct Entry {
    Hash key;
    traits value;
  };
  constexpr traitsMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) Set(e.key, e.value);
  }
  constexpr traitsMap() = default;
  constexpr void Set(Hash h, traits v) {
    size_t i = slot(h);
    while (keys_[i] != 0 && keys_[i] != static_cast<uint32_t>(h)) i = (i + 1) & mask;
    if (keys_[i] == 0) size_++;
    keys_[i] = static_cast<uint32_t>(h);
    values_[i] = v;
  }
  // The traits of h; 0 for names the map does not hold.
  constexpr traits Get(Hash h) const {
    const uint32_t k = static_cast<uint32_t>(h);
    for (size_t i = slot(h);; i = (i + 1) & mask) {
      if (keys_[i] == k) return values_[i];
      if (keys_[i] == 0) return 0;
    }
  }
  constexpr bool Has(Hash h) const {
    const uint32_t k = static_cast<uint32_t>(h);
    if (k == 0) return false;
    for (size_t i = slot(h);; i = (i + 1) & mask) {
      if (keys_[i] == k) return true;
      if (keys_[i] == 0) return false;
    }
  }
  size_t Size() const { return size_; }

 private:
  static constexpr size_t bits = 8;
  static constexpr size_t mask = (size_t{1} << bits) - 1;
  static constexpr size_t slot(Hash h) {
    return (static_cast<uint32_t>(h) * 2654435761u) >> (32 - bits);
  }
  std::array<uint32_t, size_t{1} << bits> keys_{};
  std::array<traits, size_t{1} << bits> values_{};
  size_t size_ = 0;
};

// Elements and attributes with their traits.
extern const traitsMap tagMap;
extern const traitsMap attrMap;

// End tags that the HTML standard lets go, each under its own condition on what follows (the
// minifier decides by looking ahead): li, dt, dd, rt, rp, optgroup, option, colgroup, thead,
// tbody, tfoot, tr, td, th.
constexpr bool isOptionalEndTag(Hash h) {
  switch (h) {
    case Hash::Li: case Hash::Dt: case Hash::Dd: case Hash::Rt: case Hash::Rp:
    case Hash::Optgroup: case Hash::Option: case Hash::Colgroup: case Hash::Thead:
    case Hash::Tbody: case Hash::Tfoot: case Hash::Tr: case Hash::Td: case Hash::Th:
      return true;
    default:
      return false;
  }
}

// Elements whose end tag, met while a p is open, closes that p in the HTML parser, so a p end
// tag right before it can go. Other end tags (span, q, canvas, custom elements) are ignored or
// handled otherwise by the parser while a p is open, and the p would swallow what follows.
constexpr bool closesParagraph(Hash h) {
  switch (h) {
    // End tags that close the elements up to their own, implied end tags (p among them) first.
    case Hash::Address: case Hash::Article: case Hash::Aside: case Hash::Blockquote:
    case Hash::Button: case Hash::Center: case Hash::Details: case Hash::Dialog: case Hash::Dir:
    case Hash::Div: case Hash::Dl: case Hash::Fieldset: case Hash::Figcaption: case Hash::Figure:
    case Hash::Footer: case Hash::Header: case Hash::Hgroup: case Hash::Listing: case Hash::Main:
    case Hash::Menu: case Hash::Nav: case Hash::Ol: case Hash::Pre: case Hash::Section:
    case Hash::Summary: case Hash::Ul: case Hash::Form: case Hash::Li: case Hash::Dd:
    case Hash::Dt: case Hash::H1: case Hash::H2: case Hash::H3: case Hash::H4: case Hash::H5:
    case Hash::H6: case Hash::Applet: case Hash::Marquee: case Hash::Object:
    // Table parts and template close everything open inside them.
    case Hash::Td: case Hash::Th: case Hash::Tr: case Hash::Tbody: case Hash::Thead:
    case Hash::Tfoot: case Hash::Table: case Hash::Caption: case Hash::Template:
    // The document ends: nothing but comments and white space follow.
    case Hash::Body: case Hash::Html:
      return true;
    default:
      return false;
  }
}

// Elements whose text is copied unchanged: pre, listing, xmp, plaintext.
constexpr bool isPreformatted(Hash h) {
  return h == Hash::Pre || h == Hash::Listing || h == Hash::Xmp || h == Hash::Plaintext;
}

// Elements that make the first thing inside body, when its start tag is missing, go into head
// instead: meta, noscript, link, script, style, template.
constexpr bool isHeadContent(Hash h) {
  switch (h) {
    case Hash::Meta: case Hash::Noscript: case Hash::Link: case Hash::Script: case Hash::Style:
    case Hash::Template:
      return true;
    default:
      return false;
  }
}

// The default value of attribute attr on element tag, which says nothing when written. The
// value is compared after lower-casing and content-type shortening. Defaults for type on input
// and button are left out on purpose: style sheets and scripts select on them.
// any means that every value is the default.
struct defaultValue {
  std::string_view value;
  bool any = false;
  bool found = false;
};
constexpr defaultValue defaultAttrVal(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Type:
      if (tag == Hash::Script) return {"text/javascript", false, true};
      if (tag == Hash::Style || tag == Hash::Link) return {"text/css", false, true};
      return {};
    case Hash::Language:
      if (tag == Hash::Script) return {{}, true, true};
      return {};
    case Hash::Media:
      if (tag == Hash::Style) return {"all", false, true};
      return {};
    case Hash::Method: return {"get", false, true};
    case Hash::Enctype: return {"application/x-www-form-urlencoded", false, true};
    case Hash::Colspan: case Hash::Rowspan: case Hash::Span: case Hash::Frameborder:
      return {"1", false, true};
    case Hash::Shape: return {"rect", false, true};
    case Hash::Clear: return {"none", false, true};
    case Hash::Scrolling: return {"auto", false, true};
    case Hash::Valuetype: return {"data", false, true};
    default: return {};
  }
}

// Whether an empty value says nothing for attr on tag, so the attribute can go (value on input
// has a further condition on the input's type, checked by the minifier).
constexpr bool dropsEmpty(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Id: case Hash::Dir: case Hash::Name: case Hash::Class:
      return true;
    case Hash::Action: return tag == Hash::Form;
    case Hash::Value: return tag == Hash::Input;
    default: return false;
  }
}

// Whether attr's value is read with surrounding white space ignored, so trimming it keeps its
// meaning: class, style, event handlers, URLs, integers, MIME types and other token lists.
constexpr bool isContentTypeValue(Hash tag, Hash attr);
constexpr bool trimsValue(Hash tag, Hash attr, traits t) {
  if (t & (urlValue | booleanValued)) return true;
  switch (attr) {
    case Hash::Class: case Hash::Style:
    // Integers: their parser skips leading white space and stops at the first non-digit.
    case Hash::Colspan: case Hash::Rowspan: case Hash::Span: case Hash::Tabindex: case Hash::Width:
    case Hash::Height: case Hash::Size: case Hash::Maxlength: case Hash::Cols: case Hash::Rows:
    case Hash::Start: case Hash::Border:
    // MIME types, encoding labels, media queries, token lists and legacy colours, all parsed
    // with surrounding white space stripped.
    case Hash::Accept: case Hash::AcceptCharset: case Hash::Charset: case Hash::Codetype:
    case Hash::Media: case Hash::Rel: case Hash::Rev: case Hash::Bgcolor: case Hash::Color:
    case Hash::Alink: case Hash::Link: case Hash::Text: case Hash::Vlink: case Hash::Sizes:
    case Hash::Srcset:
      return true;
    case Hash::Type:
      return isContentTypeValue(tag, attr);
    default:
      return false;
  }
}

// Whether attr's value is a content type shortened with ContentType (after lower-casing).
constexpr bool isContentTypeValue(Hash tag, Hash attr) {
  switch (attr) {
    case Hash::Type:
      switch (tag) {
        case Hash::A: case Hash::Param: case Hash::Link: case Hash::Source: case Hash::Object:
        case Hash::Script: case Hash::Style:
          return true;
        default:
          return false;
      }
    case Hash::Accept: case Hash::Codetype: case Hash::Enctype:
      return true;
    default:
      return false;
  }
}

// The rules above as flags beside the traits, looked up once per token (Token::Complete) so
// that the minifier tests bits instead of running the switches for every tag and attribute.
// tagRuleMap and attrRuleMap hold exactly the keywords whose flags are not 0.
using rules = uint8_t;
inline constexpr rules documentTag = 0x01;            // html, head, body
inline constexpr rules preformattedTag = 0x02;        // isPreformatted
inline constexpr rules optionalEndTag = 0x04;         // isOptionalEndTag
inline constexpr rules endClosesParagraph = 0x08;     // closesParagraph
inline constexpr rules startClosesParagraph = 0x10;   // its start tag closes an open p
inline constexpr rules headContentTag = 0x20;         // isHeadContent
inline constexpr rules trimmedValue = 0x01;           // trimsValue on every element
inline constexpr rules trimmedOnSomeTags = 0x02;      // trimsValue on some elements
inline constexpr rules defaultOnSomeTags = 0x04;      // defaultAttrVal finds one on some element
inline constexpr rules emptyDropsOnSomeTags = 0x08;   // dropsEmpty on some element

// Whether the start tag of h closes an open p in the HTML parser: the endsParagraph elements
// and others (li, dd, dt, xmp, ...). A table does so only in no-quirks mode, which the minifier
// checks itself.
constexpr bool startTagClosesParagraph(Hash h, traits t) {
  if (t & endsParagraph) return true;
  switch (h) {
    case Hash::Center: case Hash::Dialog: case Hash::Dir: case Hash::Hgroup: case Hash::Summary:
    case Hash::Listing: case Hash::Li: case Hash::Dd: case Hash::Dt: case Hash::Plaintext:
    case Hash::Xmp:
      return true;
    default:
      return false;
  }
}

// The flags of a tag (with its traits) and of an attribute, by the rules above.
constexpr rules tagRulesOf(Hash h, traits t) {
  rules r = 0;
  if (h == Hash::Html || h == Hash::Head || h == Hash::Body) r |= documentTag;
  if (isPreformatted(h)) r |= preformattedTag;
  if (isOptionalEndTag(h)) r |= optionalEndTag;
  if (closesParagraph(h)) r |= endClosesParagraph;
  if (startTagClosesParagraph(h, t)) r |= startClosesParagraph;
  if (isHeadContent(h)) r |= headContentTag;
  return r;
}
// Elements on which an attribute's rule depends.
inline constexpr Hash ruleAttrTags[] = {Hash::A,      Hash::Param,  Hash::Link, Hash::Source, Hash::Object,
                                        Hash::Script, Hash::Style,  Hash::Form, Hash::Input,  Hash::Button};
constexpr rules attrRulesOf(Hash h) {
  rules r = 0;
  if (trimsValue(Hash{}, h, 0)) r |= trimmedValue;
  for (const Hash tag : ruleAttrTags) {
    if (trimsValue(tag, h, 0)) r |= trimmedOnSomeTags;
    if (defaultAttrVal(tag, h).found) r |= defaultOnSomeTags;
    if (dropsEmpty(tag, h)) r |= emptyDropsOnSomeTags;
  }
  return r;
}

extern const traitsMap tagRuleMap;
extern const traitsMap attrRuleMap;

// What the minifier looks up for a tag or attribute name: its keyword (Hash{} for a name that is
// none), with the keyword's traits and rules.
struct NameInfo {
  parse::html::Hash Hash{};
  traits Traits = 0;
  rules Rules = 0;
};

// For a tag: the keyword of an end tag's text, else of the name at its start ("</div foo>"). A
// start tag's name holds neither white space nor "/", so it is that name itself, and the one
// lookup serves both kinds of tag.
NameInfo TagInfo(std::span<const uint8_t> name);
NameInfo AttrInfo(std::span<const uint8_t> name);

inline constexpr std::string_view doctypeBytes = "<!doctype html>";
inline constexpr std::string_view jsMimeBytes = "text/javascript";
inline constexpr std::string_view cssMimeBytes = "text/css";
inline constexpr std::string_view htmlMimeBytes = "text/html";
inline constexpr std::string_view svgMimeBytes = "image/svg+xml";
inline constexpr std::string_view mathMimeBytes = "application/mathml+xml";
inline constexpr std::string_view httpBytes = "http";
inline constexpr std::string_view dataSchemeBytes = "data:";
inline constexpr std::string_view jsSchemeBytes = "javascript:";
inline constexpr std::string_view spaceBytes = " ";
inline constexpr std::string_view isBytes = "=";
inline constexpr std::string_view gtBytes = ">";

}  // namespace dazuzed::html
