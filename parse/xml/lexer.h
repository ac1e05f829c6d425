#pragma once
// A lenient pull lexer for XML. Next splits the input into tokens and never rejects malformed
// markup: it does not decode entities, check nesting or know about namespaces, and input that
// ends inside a construct ends that token there. It stops at the end of the input or at a NUL
// byte (ErrBadNull).
//
// Every byte of the input belongs to the data of exactly one token: white space inside a tag is
// moved over but not dropped, so it starts the data of the token after it. The one change the
// lexer makes to its input is inside quoted attribute values, where tab, line feed and carriage
// return are overwritten with spaces in the buffer itself (what an XML parser's attribute-value
// normalisation would do anyway), so minifiers can compare and copy values as they stand.
//
// Token data, Text and AttrVal are views into the shifting lexer's buffer: they stay valid
// until their bytes are released with Free and the buffer moves on.

#include <cstdint>
#include <span>
#include <string>

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"

namespace dazuzed::parse::xml {

enum class TokenType : uint32_t {
  Error = 0,  // end of input, a NUL byte or a read error; see Err
  Comment,
  DOCTYPE,
  CDATA,
  StartTag,           // "<" and the element name
  StartTagPI,         // "<?" and the target (also the XML declaration)
  StartTagClose,      // ">"
  StartTagCloseVoid,  // "/>"
  StartTagClosePI,    // "?>"
  EndTag,
  Attribute,
  Text,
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

  // The secondary text of the last token: the name of a tag, end tag, attribute or processing
  // instruction, the content of a comment, CDATA section or DOCTYPE, the closing bytes of a
  // close token. Empty for Text.
  std::span<uint8_t> Text() const { return text_; }
  // The value of the last Attribute, quotes included as they stand. Its data() is null when the
  // attribute has no "="; an empty value after "=" is empty but not null.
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
  TokenType nextBuffered(bytes& data, bytes& text, bytes& attrVal);
  TokenType nextPeeking(bytes& data, bytes& text, bytes& attrVal);
  TokenType nextInTag(bytes& data, bytes& text, bytes& attrVal);
  TokenType shiftStartTag(TokenType tt, ptrdiff_t prefix, bytes& data, bytes& text);
  TokenType shiftUntil(TokenType tt, ptrdiff_t prefix, uint8_t a, uint8_t b, uint8_t c, bytes& data,
                       bytes& text);
  TokenType shiftDOCTYPE(bytes& data, bytes& text);

  buffer::Lexer r_;
  Error err_;
  bool inTag_ = false;
  std::span<uint8_t> text_;
  std::span<uint8_t> attrVal_;
};

// Call it qualified (xml::NewLexer): with a buffer::Reader argument an unqualified call also
// finds buffer::NewLexer and is ambiguous.
inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

}  // namespace dazuzed::parse::xml
