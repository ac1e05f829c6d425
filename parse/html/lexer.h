#pragma once
// A streaming HTML tokenizer after the tokenization stage of the HTML standard, simplified: it
// builds no tree and keeps no stack of open elements. The context it carries from one token to
// the next is whether it is inside a start tag, which raw-text element (script, style, title,
// textarea, xmp, iframe, plaintext) it has just opened, and a rough count of open elements by
// name. Embedded svg and math elements come back whole, one token each, so that a minifier can
// hand them on; where one ends follows the tree builder of a browser, on a stack of the elements
// inside it (see embeddedEnd), and the count tells when an end tag inside an unclosed one closes
// an element around it.
//
// Every byte of the input belongs to the data of exactly one token, with one exception: white
// space at the end of the input inside an unclosed tag, which the final Error passes over. (A
// minifier may have the lexer drop what it would not write; see DropComments and
// DropWhitespaceRuns.)
// Tag and attribute names are lower-cased in place in the buffer; nothing else is changed.
// Character references are not decoded.
//
// Token data, Text and AttrVal are views into the shifting lexer's buffer: they stay valid
// until their bytes are released with Free and the buffer moves on.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"
#include "parse/html/hash.h"
#include "parse/html/scan.h"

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
  // (attrVal emptied for every token but an Attribute, and see AttrVal for Svg and Math); Text
  // and AttrVal are left as they were.
  // A token queue fills its slots this way instead of copying each token out of the lexer.
  TokenType Next(std::span<uint8_t>& data, std::span<uint8_t>& text, std::span<uint8_t>& attrVal) {
    const TokenType tt = NextBuffered(data, text, attrVal);
    if (tt != Unsettled) return tt;
    return nextPeeking(data, text, attrVal);
  }

  // What NextBuffered returns for a token it leaves to Next.
  static constexpr TokenType Unsettled = static_cast<TokenType>(~0u);
  // The same as Next for a token that lies whole in the bytes already buffered, where no read
  // is needed: text, start and end tags, attributes and the ends of tags, inline (below) so that
  // a queue fills several slots in one loop. Unsettled, with nothing moved, where the buffered
  // bytes do not settle the token, at a NUL byte, and for raw text, comments, the doctype,
  // CDATA sections and svg and math elements.
  TokenType NextBuffered(std::span<uint8_t>& data, std::span<uint8_t>& text, std::span<uint8_t>& attrVal);
  // NextBuffered for up to n tokens in a row, into slots[0], slots[1], ... (each with the
  // fields TokenType, Data, Text and AttrVal), in one loop that keeps the position in registers.
  // Returns how many it read: it stops at the first that NextBuffered would leave.
  template <class Slot>
  size_t NextBufferedInto(Slot* slots, size_t n) {
    return NextBufferedInto(slots, n, [](Slot&) {});
  }
  // The same, calling read(slot) for each token as soon as it is read, in the same loop: what
  // the caller fills in from the token's type is then next to the code that knew it.
  template <class Slot, class Read>
  size_t NextBufferedInto(Slot* slots, size_t n, Read&& read);

  // The secondary text of the last token:
  // - StartTag, Svg, Math, Attribute: the lower-cased name;
  // - EndTag: what lies between "</" and ">", lower-cased, without trailing white space;
  // - Comment: what lies between "<!--" and "-->" (or "--!>"), empty when the comment runs to
  //   the end of the input; for a bogus comment what follows its first two bytes up to ">";
  // - Doctype: what follows "<!doctype" up to ">" (mostly " html");
  // - StartTagClose ">", StartTagVoid "/>"; Text and Error: empty.
  std::span<uint8_t> Text() const { return text_; }
  // The value of the last Attribute as written, quotes included. Its data() is null when the
  // attribute has no "="; a value left empty after "=" is empty but not null. For an Svg or
  // Math token it is empty, and not null when the element ended at its own end tag or its
  // start tag closed itself ("/>"), so that what follows is not in it.
  std::span<uint8_t> AttrVal() const { return attrVal_; }

  // Whether the last Svg or Math token broke off inside a tag, comment or raw text at the end
  // of the input (or a NUL), so that bytes after it would go into that construct; false when it
  // ended at its end tag, before a tag that ends it, or in its text.
  bool EmbeddedCutOff() const { return embeddedCut_; }
  // For the last Svg or Math token whose element did not end at its end tag: a digest of the
  // elements open inside it where it ended (names and kinds), which decide how what follows is
  // read.
  uint64_t EmbeddedOpenElements() const { return embeddedSig_; }

  // Takes the counts of open elements from another lexer, as if this one's input went on from
  // where that one is: for reading an svg or math element again as it would be read there (an
  // end tag in it may close an element around it).
  void TakeOpenElements(const Lexer& from) { std::memcpy(open_.count, from.open_.count, sizeof open_.count); }

  // Where the lexer is in its input (line and column of the next byte), for error messages: at
  // an Error, where the NUL byte is.
  Position Here() const { return r_.Here(); }

  // The shifting lexer's error first (end of input, a read error), else the lexer's own.
  Error Err() const {
    if (Error e = r_.Err()) return e;
    return err_;
  }

  // Releases n bytes of token data handed out earlier, oldest first.
  void Free(ptrdiff_t n) { r_.Free(n); }

  // For a minifier that drops comments: the body of a comment it drops is then passed over a
  // buffer at a time and not handed out, so a comment of any length costs no memory. Dropped
  // are the comments and bogus comments whose text does not begin with "#" or "!" (server-side
  // includes and comments marked to stay), nor, with keepConditional, with "[" or "<"
  // (conditional comments). The Comment token of a dropped one holds only its last bytes (its
  // end), and its Text is empty.
  void DropComments(bool keepConditional) {
    dropComments_ = true;
    keepConditional_ = keepConditional;
  }
  // For a minifier that collapses white space outside the elements that keep it (pre, listing,
  // xmp, plaintext): a run of white space that reaches past the buffered bytes is then passed
  // over as it streams. Where it starts a text, the text keeps one byte of it, a carriage return
  // when the run held a line break (what collapsing makes a line feed of), else its last byte;
  // where it comes later in a text, the text ends before it and the next one starts with it;
  // before an attribute or the end of a tag, it is dropped. So a text is collapsed to the same
  // bytes as before, in pieces that split it only at its white space. Text inside the elements
  // that keep white space, and raw text, are lexed as without this.
  void DropWhitespaceRuns() { dropSpace_ = true; }

 private:
  using bytes = std::span<uint8_t>;
  static TokenType lexBuffered(uint8_t* b, size_t avail, bool& inTag, Hash& rawTag, detail::OpenElements& open,
                               bytes& data, bytes& text, bytes& attrVal);
  TokenType nextPeeking(bytes& data, bytes& text, bytes& attrVal);
  TokenType nextInTag(bytes& data, bytes& text, bytes& attrVal);
  TokenType shiftStartTag(bytes& data, bytes& text, bytes& attrVal);
  TokenType shiftEndTag(bytes& data, bytes& text);
  TokenType shiftMarkup(bytes& data, bytes& text);
  TokenType shiftComment(bytes& data, bytes& text);
  TokenType shiftBogusComment(bytes& data, bytes& text);
  TokenType shiftDroppedComment(bytes& data, bytes& text, ptrdiff_t from, bool bogus);
  bool dropsComment(uint8_t first) const;
  TokenType shiftCollapsingText(bytes& data);
  ptrdiff_t dropSpaceRun();
  ptrdiff_t rawTextEnd(ptrdiff_t from, Hash tag);
  ptrdiff_t scriptTextEnd(ptrdiff_t from);
  ptrdiff_t embeddedEnd(ptrdiff_t n, Hash root);
  struct TagEndResult {
    ptrdiff_t end;
    bool closed;       // false when the input ends (or a NUL comes) first
    bool selfClosing;  // closed with "/>"
    bool fontAttr;     // with an attribute named color, face or size, by which a font is HTML's
  };
  TagEndResult tagEnd(ptrdiff_t n);
  bool atEndTagOf(ptrdiff_t n, std::string_view name);

  buffer::Lexer r_;
  Error err_;
  Hash rawTag_{};
  bool inTag_ = false;
  std::span<uint8_t> text_;
  std::span<uint8_t> attrVal_;
  std::vector<uint8_t> scratch_;  // a tag name lower-cased inside svg and math
  bool embeddedCut_ = false;      // see EmbeddedCutOff
  bool embeddedClosed_ = false;   // the last svg or math element ended at its end tag or "/>"
  uint64_t embeddedSig_ = 0;      // see EmbeddedOpenElements
  // Counts of the open elements, kept from start and end tags: by name, from which an end tag in
  // an unclosed svg or math element is told to close an element around it, and of those whose
  // text keeps its white space.
  detail::OpenElements open_;
  bool dropComments_ = false;
  bool keepConditional_ = false;
  bool dropSpace_ = false;
};

[[gnu::always_inline]] inline TokenType Lexer::NextBuffered(bytes& data, bytes& text, bytes& attrVal) {
  if (!r_.Lexeme().empty()) return Unsettled;  // bytes moved over belong to the token: Next takes it
  const TokenType tt = lexBuffered(r_.Lexeme().data(), r_.Ahead().size(), inTag_, rawTag_, open_, data, text, attrVal);
  if (tt != Unsettled) {
    r_.Move(static_cast<ptrdiff_t>(data.size()));
    r_.Skip();
  }
  return tt;
}

template <class Slot, class Read>
size_t Lexer::NextBufferedInto(Slot* slots, size_t n, Read&& read) {
  if (!r_.Lexeme().empty()) return 0;
  uint8_t* const b = r_.Lexeme().data();
  const size_t avail = r_.Ahead().size();
  bool inTag = inTag_;
  Hash rawTag = rawTag_;
  size_t at = 0, k = 0;
  for (; k < n; k++) {
    Slot& t = slots[k];
    t.TokenType = lexBuffered(b + at, avail - at, inTag, rawTag, open_, t.Data, t.Text, t.AttrVal);
    if (t.TokenType == Unsettled) break;
    at += t.Data.size();
    read(t);
  }
  r_.Move(static_cast<ptrdiff_t>(at));
  r_.Skip();
  inTag_ = inTag;
  rawTag_ = rawTag;
  return k;
}

// The token at b (avail bytes buffered) through a plain pointer: no bounds check and possible
// refill per byte as with Peek, and no call. Its data starts at b.
[[gnu::always_inline]] inline TokenType Lexer::lexBuffered(uint8_t* b, size_t avail, bool& inTag, Hash& rawTag,
                                                          detail::OpenElements& open, bytes& data, bytes& text,
                                                          bytes& attrVal) {
  using namespace detail;

  if (!inTag) {
    // Three bytes settle whether a "<" starts markup.
    if (rawTag != Hash{} || avail < 3) return Unsettled;
    const uint8_t c = b[0];
    if (c != '<') {
      if (c == 0) return Unsettled;
      size_t n = 1;
      for (;; n++) {
        n += xml::detail::findByteOrNul(b + n, avail - n, '<');
        if (n + 2 >= avail || b[n] == 0) return Unsettled;
        const uint8_t d = b[n + 1];
        if (isLetter(d) || d == '!' || d == '?' || (d == '/' && b[n + 2] != 0)) break;
      }
      data = {b, n};
      text = attrVal = {};
      return TokenType::Text;
    }
    const uint8_t d = b[1];
    if (isLetter(d)) {
      bool caps = false;
      const size_t n = bufferedTagNameEnd(b, 1, avail, caps);
      if (n == avail) return Unsettled;
      const bytes name{b + 1, n - 1};
      if (caps) lowerInPlace(name);
      if (const Hash h = specialTag(name); h != Hash{}) {
        if (h == Hash::Svg || h == Hash::Math) return Unsettled;
        if (isRawText(h)) rawTag = h;
        open.started(h);
      }
      inTag = true;
      countOpenNonEmpty(open.count, name);
      data = {b, n};
      text = name;
      attrVal = {};
      return TokenType::StartTag;
    }
    if (d == '/' && isLetter(b[2])) {
      bool caps = false;
      bool quote = false;
      const size_t n = 2 + findGtCaps(b + 2, avail - 2, caps, quote);
      // A quote: a value that may hold the ">" is read the byte-wise way.
      if (n == avail || b[n] != '>' || quote) return Unsettled;
      data = {b, n + 1};
      if (caps) lowerInPlace(data);
      size_t end = n;
      while (b[end - 1] == ' ' || b[end - 1] == '\t' || b[end - 1] == '\n' || b[end - 1] == '\r') end--;
      text = data.subspan(2, end - 2);
      countClosedNonEmpty(open.count, text);
      if (open.preformatted > 0) [[unlikely]] open.ended(text);
      attrVal = {};
      return TokenType::EndTag;
    }
    return Unsettled;
  }

  size_t n = skipSpace(b, 0, avail);
  if (n + 1 >= avail) return Unsettled;  // the byte after a "/" is wanted below
  const uint8_t c = b[n];
  if (c == '>' || (c == '/' && b[n + 1] == '>')) {
    inTag = false;
    data = {b, c == '>' ? n + 1 : n + 2};
    text = data.subspan(n);
    attrVal = {};
    return c == '>' ? TokenType::StartTagClose : TokenType::StartTagVoid;
  }
  if (c == 0) return Unsettled;

  // An attribute: name [ws] "=" [ws] value, or a lone name.
  const size_t nameStart = n;
  bool caps = false;
  const size_t nameEnd = bufferedNameEnd(b, n, avail, attrNameStop, caps);
  size_t k = skipSpace(b, nameEnd, avail);
  if (k == avail) return Unsettled;
  if (b[k] != '=') {
    // The white space after the name is left for the next token.
    data = {b, nameEnd};
    text = data.subspan(nameStart, nameEnd - nameStart);
    if (caps) lowerInPlace(text);
    attrVal = {};
    return TokenType::Attribute;
  }
  k = skipSpace(b, k + 1, avail);
  if (k == avail) return Unsettled;
  const size_t valStart = k;
  const uint8_t q = b[k];
  if (q == '"' || q == '\'') {
    k = k + 1 + xml::detail::findByteOrNul(b + k + 1, avail - k - 1, q);
    if (k == avail || b[k] != q) return Unsettled;
    k++;
  } else {
    k += xml::detail::inTable{unquotedStop}(b + k, avail - k);
    if (k == avail || b[k] == 0) return Unsettled;
  }
  data = {b, k};
  text = data.subspan(nameStart, nameEnd - nameStart);
  if (caps) lowerInPlace(text);
  attrVal = data.subspan(valStart, k - valStart);
  return TokenType::Attribute;
}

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
