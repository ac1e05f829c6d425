#pragma once
// A streaming HTML tokenizer after the tokenization stage of the HTML standard, simplified: it
// builds no tree and keeps no stack of open elements. The only context it carries from one token
// to the next is whether it is inside a start tag and which raw-text element (script, style,
// title, textarea, xmp, iframe, plaintext) it has just opened. Embedded svg and math elements
// come back whole, one token each, so that a minifier can hand them on.
//
// Every byte of the input belongs to the data of exactly one token, with one exception: white
// space at the end of the input inside an unclosed tag, which the final Error passes over.
// Tag and attribute names are lower-cased in place in the buffer; nothing else is changed.
// Character references are not decoded.
//
// Token data, Text and AttrVal are views into the shifting lexer's buffer: they stay valid
// until their bytes are released with Free and the buffer moves on.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"
#include "parse/html/hash.h"

namespace dazuzed::parse::html {

enum class TokenType : uint32_t {
  Error = 0,      // end of input, a NUL byte or a read error; see Err
  Comment,        // a comment, bogus comment or processing instruction, "<" to ">"
  Doctype,        // "<!doctype" to ">"
  StartTag,       // "<" and the lower-cased name
  StartTagClose,  // white space and ">"
  StartTagVoid,   // white space and "/>"
  EndTag,         // "</" to ">", lower-cased
  Attribute,      // white space, the lower-cased name, and "=" and the value as written
  Text,           // character data, raw text, or a CDATA section with its markup
  Svg,            // a whole svg element
  Math,           // a whole math element
};

// The token type's name, or "Invalid(n)" for a value outside the enumeration.
std::string String(TokenType tt);

inline constexpr ErrorInfo errBadNull{"unexpected null character"};
inline constinit const Error ErrBadNull{&errBadNull};

struct Lexed {
  TokenType tt;
  std::span<uint8_t> data;  // empty for Error
};

class Lexer {
 public:
  explicit Lexer(ByteReader& r) : r_(buffer::NewLexer(r)) {}

  Lexed Next() {
    Lexed lx;
    lx.tt = Next(lx.data, text_, attrVal_);
    return lx;
  }
  // Next, with the token's data, text and value stored straight into the caller's variables
  // (attrVal emptied for every token but an Attribute); Text and AttrVal are left as they were.
  // A token queue fills its slots this way instead of copying each token out of the lexer.
  TokenType Next(std::span<uint8_t>& data, std::span<uint8_t>& text, std::span<uint8_t>& attrVal);

  // The secondary text of the last token:
  // - StartTag, Svg, Math, Attribute: the lower-cased name;
  // - EndTag: what lies between "</" and ">", lower-cased, without trailing white space;
  // - Comment: what lies between "<!--" and "-->" (or "--!>"), empty when the comment runs to
  //   the end of the input; for a bogus comment what follows its first two bytes up to ">";
  // - Doctype: what follows "<!doctype" up to ">" (mostly " html");
  // - StartTagClose ">", StartTagVoid "/>"; Text and Error: empty.
  std::span<uint8_t> Text() const { return text_; }
  // The value of the last Attribute as written, quotes included. Its data() is null when the
  // attribute has no "="; a value left empty after "=" is empty but not null.
  std::span<uint8_t> AttrVal() const { return attrVal_; }

  // The shifting lexer's error first (end of input, a read error), else the lexer's own.
  Error Err() const {
    if (Error e = r_.Err()) return e;
    return err_;
  }

  // Releases n bytes of token data handed out earlier, oldest first.
  void Free(ptrdiff_t n) { r_.Free(n); }

 private:
  using bytes = std::span<uint8_t>;
  TokenType nextInTag(bytes& data, bytes& text, bytes& attrVal);
  TokenType shiftStartTag(bytes& data, bytes& text);
  TokenType shiftEndTag(bytes& data, bytes& text);
  TokenType shiftMarkup(bytes& data, bytes& text);
  TokenType shiftComment(bytes& data, bytes& text);
  TokenType shiftBogusComment(bytes& data, bytes& text);
  ptrdiff_t rawTextEnd();
  ptrdiff_t scriptTextEnd();
  ptrdiff_t embeddedEnd(ptrdiff_t n, std::string_view name);
  struct tagEndResult {
    ptrdiff_t end;
    bool closed;       // false when the input ends (or a NUL comes) first
    bool selfClosing;  // closed with "/>"
  };
  tagEndResult tagEnd(ptrdiff_t n);
  bool atEndTagOf(ptrdiff_t n, std::string_view name);

  buffer::Lexer r_;
  Error err_;
  Hash rawTag_{};
  bool inTag_ = false;
  std::span<uint8_t> text_;
  std::span<uint8_t> attrVal_;
};

// Call it qualified (html::NewLexer): with a buffer::Reader argument an unqualified call also
// finds buffer::NewLexer and is ambiguous.
inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

// The attribute value to write for b, the value without quotes; orig is the value as it was
// written, with its quotes if it had any. Returns b itself when it needs no quotes, orig when
// its quotes serve b unchanged, or else b quoted with the quote that needs fewer escapes (double
// on a tie), written into buf, a scratch buffer owned by the caller and reused across calls (its
// size is its capacity; a call that needs more replaces it). The chosen quote is escaped as
// "&#34;" or "&#39;", and references to the other quote become that quote itself.
std::span<const uint8_t> EscapeAttrVal(std::vector<uint8_t>& buf, std::span<const uint8_t> orig,
                                       std::span<const uint8_t> b);

}  // namespace dazuzed::parse::html
