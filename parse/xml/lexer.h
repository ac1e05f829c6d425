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
#include "parse/xml/scan.h"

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

  // What NextBuffered returns for a token it leaves to Next.
  static constexpr TokenType Unsettled = static_cast<TokenType>(~0u);
  // The same as Next for a token that lies whole in the bytes already buffered, where no read
  // is needed: the common case, inline (below) so that a queue fills several slots in one loop.
  // Unsettled, with nothing moved, where the buffered bytes do not settle the token (its end,
  // or the byte after a "/" or "?", lies beyond them), at a NUL byte, and for comments, CDATA
  // sections and the DOCTYPE.
  TokenType NextBuffered(std::span<uint8_t>& data, std::span<uint8_t>& text, std::span<uint8_t>& attrVal);
  // NextBuffered for up to n tokens in a row, into slots[0], slots[1], ... (each with the
  // fields TokenType, Data, Text and AttrVal), in one loop that keeps the position in registers.
  // Returns how many it read: it stops at the first that NextBuffered would leave.
  template <class Slot>
  size_t NextBufferedInto(Slot* slots, size_t n);

  // The secondary text of the last token: the name of a tag, end tag, attribute or processing
  // instruction, the content of a comment, CDATA section or DOCTYPE, the closing bytes of a
  // close token. Empty for Text.
  std::span<uint8_t> Text() const { return text_; }
  // The value of the last Attribute, quotes included as they stand. Its data() is null when the
  // attribute has no "="; an empty value after "=" is empty but not null.
  std::span<uint8_t> AttrVal() const { return attrVal_; }

  // The shifting lexer's error first (end of input, a read error), else the lexer's own.
  // Where the lexer is in its input, for error messages.
  Position Here() const { return r_.Here(); }
  Error Err() const {
    if (Error e = r_.Err()) return e;
    return err_;
  }

  // Releases n bytes of token data handed out earlier, oldest first.
  void Free(ptrdiff_t n) { r_.Free(n); }

  // For a minifier that drops every comment: a comment's body is then passed over a buffer at a
  // time and not handed out, so a comment of any length costs no memory. The Comment token holds
  // only the comment's last bytes (its end), and its Text is empty.
  void DropComments() { dropComments_ = true; }
  // For a minifier that collapses white space: a run of white space that starts a text, or
  // stands before an attribute or the end of a tag, is then passed over a buffer at a time. A
  // text keeps one byte of such a run, a line feed when the run held a line feed or carriage
  // return (what collapsing makes of it), else a space; in a tag the token after the run keeps
  // only the run's last byte.
  void DropWhitespaceRuns() { dropSpace_ = true; }

 private:
  using bytes = std::span<uint8_t>;
  static TokenType lexBuffered(uint8_t* b, size_t avail, bool& inTag, bytes& data, bytes& text, bytes& attrVal);
  TokenType nextPeeking(bytes& data, bytes& text, bytes& attrVal);
  TokenType nextInTag(bytes& data, bytes& text, bytes& attrVal);
  TokenType shiftStartTag(TokenType tt, ptrdiff_t prefix, bytes& data, bytes& text);
  TokenType shiftUntil(TokenType tt, ptrdiff_t prefix, uint8_t a, uint8_t b, uint8_t c, bytes& data,
                       bytes& text);
  TokenType shiftDOCTYPE(bytes& data, bytes& text);
  TokenType shiftDroppedComment(bytes& data, bytes& text);
  ptrdiff_t dropSpaceRun();

  buffer::Lexer r_;
  Error err_;
  bool inTag_ = false;
  bool dropComments_ = false;
  bool dropSpace_ = false;
  std::span<uint8_t> text_;
  std::span<uint8_t> attrVal_;
};

[[gnu::always_inline]] inline TokenType Lexer::NextBuffered(bytes& data, bytes& text, bytes& attrVal) {
  if (!r_.Lexeme().empty()) return Unsettled;  // bytes moved over belong to the token: Next takes it
  const TokenType tt = lexBuffered(r_.Lexeme().data(), r_.Ahead().size(), inTag_, data, text, attrVal);
  if (tt != Unsettled) {
    r_.Move(static_cast<ptrdiff_t>(data.size()));
    r_.Skip();
  }
  return tt;
}

template <class Slot>
size_t Lexer::NextBufferedInto(Slot* slots, size_t n) {
  if (!r_.Lexeme().empty()) return 0;
  uint8_t* const b = r_.Lexeme().data();
  const size_t avail = r_.Ahead().size();
  bool inTag = inTag_;
  size_t at = 0, k = 0;
  for (; k < n; k++) {
    Slot& t = slots[k];
    t.TokenType = lexBuffered(b + at, avail - at, inTag, t.Data, t.Text, t.AttrVal);
    if (t.TokenType == Unsettled) break;
    at += t.Data.size();
  }
  r_.Move(static_cast<ptrdiff_t>(at));
  r_.Skip();
  inTag_ = inTag;
  return k;
}

// The token at b (avail bytes buffered) through a plain pointer: no bounds check and possible
// refill per byte as with Peek, and no call. Its data starts at b.
[[gnu::always_inline]] inline TokenType Lexer::lexBuffered(uint8_t* b, size_t avail, bool& inTag, bytes& data,
                                                          bytes& text, bytes& attrVal) {
  using namespace detail;

  if (!inTag) {
    if (avail < 2) return Unsettled;
    const uint8_t c = b[0];
    if (c != '<') {
      if (c == 0) return Unsettled;
      const size_t n = 1 + parse::FindByteOrNul(b + 1, avail - 1, '<');
      if (n == avail || b[n] != '<') return Unsettled;
      data = {b, n};
      text = attrVal = {};
      return TokenType::Text;
    }
    size_t prefix = 1;
    TokenType tt = TokenType::StartTag;
    switch (b[1]) {
      case '/': {
        const size_t n = 2 + parse::FindByteOrNul(b + 2, avail - 2, '>');
        if (n == avail || b[n] != '>') return Unsettled;
        data = {b, n + 1};
        size_t end = n;
        while (end > 2 && isSpace(b[end - 1])) end--;
        text = data.subspan(2, end - 2);
        attrVal = {};
        return TokenType::EndTag;
      }
      case '!':
        return Unsettled;
      case '?':
        prefix = 2;
        tt = TokenType::StartTagPI;
        break;
    }
    const size_t n = bufferedNameEnd(b, prefix, avail, nameStopTable);
    if (n == avail) return Unsettled;
    data = {b, n};
    text = data.subspan(prefix);
    attrVal = {};
    inTag = true;
    return tt;
  }

  size_t n = skipSpace(b, 0, avail);
  if (n + 1 >= avail) return Unsettled;  // the byte after a "/" or "?" is wanted below
  const uint8_t c = b[n];
  size_t closeLen = 0;
  TokenType tt = TokenType::Error;
  if (c == '>') {
    tt = TokenType::StartTagClose;
    closeLen = 1;
  } else if (c == '/' && b[n + 1] == '>') {
    tt = TokenType::StartTagCloseVoid;
    closeLen = 2;
  } else if (c == '?' && b[n + 1] == '>') {
    tt = TokenType::StartTagClosePI;
    closeLen = 2;
  } else if (c == 0) {
    return Unsettled;
  }
  if (closeLen != 0) {
    inTag = false;
    data = {b, n + closeLen};
    text = data.subspan(n);
    attrVal = {};
    return tt;
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const size_t nameStart = n;
  const size_t nameEnd = bufferedNameEnd(b, n, avail, attrNameStopTable);
  size_t k = skipSpace(b, nameEnd, avail);
  if (k == avail) return Unsettled;
  if (b[k] != '=') {
    // The white space after the name is left for the next token.
    data = {b, nameEnd};
    text = data.subspan(nameStart, nameEnd - nameStart);
    attrVal = {};
    return TokenType::Attribute;
  }
  k = skipSpace(b, k + 1, avail);
  if (k == avail) return Unsettled;
  const size_t valStart = k;
  const uint8_t q = b[k];
  const bool quoted = q == '"' || q == '\'';
  bool controls = false;
  if (quoted) {
    k = k + 1 + parse::FindQuoteOrNul(b + k + 1, avail - k - 1, q, controls);
    if (k == avail || b[k] != q) return Unsettled;
    k++;
  } else {
    k = bufferedNameEnd(b, k, avail, nameStopTable);
    if (k == avail) return Unsettled;
  }
  data = {b, k};
  text = data.subspan(nameStart, nameEnd - nameStart);
  attrVal = data.subspan(valStart, k - valStart);
  if (controls) spaceControls(attrVal);
  return TokenType::Attribute;
}

// Call it qualified (xml::NewLexer): with a buffer::Reader argument an unqualified call also
// finds buffer::NewLexer and is ambiguous.
inline Lexer NewLexer(ByteReader& r) { return Lexer(r); }

}  // namespace dazuzed::parse::xml
