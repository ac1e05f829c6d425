#include "parse/html/lexer.h"

#include <array>
#include <cstring>

#include "parse/common.h"
#include "parse/html/scan.h"
#include "parse/xml/scan.h"

namespace dazuzed::parse::html {

namespace {

using xml::detail::byteOrNul;
using xml::detail::inTable;
using xml::detail::scan;
using namespace detail;

// The offset, from n on, where a name under table ends; a "/" ends it only before ">".
inline ptrdiff_t scanName(buffer::Lexer& r, ptrdiff_t n, const std::array<bool, 256>& table) {
  for (;; n++) {
    n = scan(r, n, inTable{table});
    if (r.Peek(n) == '/' && r.Peek(n + 1) != '>') continue;
    return n;
  }
}

// Whether the bytes at n spell name in any letter case.
inline bool atFold(buffer::Lexer& r, ptrdiff_t n, std::string_view name) {
  for (size_t i = 0; i < name.size(); i++)
    if (lower(r.Peek(n + static_cast<ptrdiff_t>(i))) != static_cast<uint8_t>(name[i])) return false;
  return true;
}

// Whether a "<" followed by the byte at n starts a tag, end tag, comment or the like; otherwise
// the "<" is character data.
inline bool startsMarkup(buffer::Lexer& r, ptrdiff_t n) {
  const uint8_t c = r.Peek(n);
  return isLetter(c) || c == '!' || c == '?' || (c == '/' && r.Peek(n + 1) != 0);
}

// The ends of the constructs below, from the "<" at n: the offset past the construct, or of
// the NUL byte or the end of the input where it breaks off.
struct Construct {
  ptrdiff_t end;
  ptrdiff_t textEnd;  // where the construct's text ends
  bool closed;
};

// "<!--" to "-->" or "--!>"; "<!-->" and "<!--->" are whole, empty comments.
Construct commentEnd(buffer::Lexer& r, ptrdiff_t n) {
  const ptrdiff_t from = n + 4;
  if (r.Peek(from) == '>') return {from + 1, from, true};
  if (r.Peek(from) == '-' && r.Peek(from + 1) == '>') return {from + 2, from, true};
  for (ptrdiff_t k = from;; k++) {
    k = scan(r, k, byteOrNul{'-'});
    if (r.Peek(k) == 0) return {k, from, false};
    if (r.Peek(k + 1) != '-') continue;
    if (r.Peek(k + 2) == '>') return {k + 3, k, true};
    if (r.Peek(k + 2) == '!' && r.Peek(k + 3) == '>') return {k + 4, k, true};
  }
}

// "<![CDATA[" to "]]>".
Construct cdataEnd(buffer::Lexer& r, ptrdiff_t n) {
  for (ptrdiff_t k = n + 9;; k++) {
    k = scan(r, k, byteOrNul{']'});
    if (r.Peek(k) == 0) return {k, k, false};
    if (r.Peek(k + 1) == ']' && r.Peek(k + 2) == '>') return {k + 3, k, true};
  }
}

// From the byte at from on to ">".
Construct bogusEnd(buffer::Lexer& r, ptrdiff_t from) {
  const ptrdiff_t k = scan(r, from, byteOrNul{'>'});
  if (r.Peek(k) == '>') return {k + 1, k, true};
  return {k, k, false};
}

inline bool atCDATA(buffer::Lexer& r, ptrdiff_t n) {
  static constexpr char open[] = "[CDATA[";
  for (ptrdiff_t i = 0; i < 7; i++)
    if (r.Peek(n + i) != open[i]) return false;
  return true;
}

}  // namespace

std::string String(TokenType tt) {
  switch (tt) {
    case TokenType::Error: return "Error";
    case TokenType::Comment: return "Comment";
    case TokenType::Doctype: return "Doctype";
    case TokenType::StartTag: return "StartTag";
    case TokenType::StartTagClose: return "StartTagClose";
    case TokenType::StartTagVoid: return "StartTagVoid";
    case TokenType::EndTag: return "EndTag";
    case TokenType::Attribute: return "Attribute";
    case TokenType::Text: return "Text";
    case TokenType::Svg: return "Svg";
    case TokenType::Math: return "Math";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(tt)) + ")";
}

// Next through Peek, for every token that NextBuffered leaves.
TokenType Lexer::nextPeeking(bytes& data, bytes& text, bytes& attrVal) {
  if (inTag_) return nextInTag(data, text, attrVal);
  text = {};
  attrVal = {};

  if (rawTag_ != Hash{}) {
    const ptrdiff_t n = rawTextEnd(0, rawTag_);
    rawTag_ = {};
    if (n > 0) {
      r_.Move(n);
      data = r_.Shift();
      return TokenType::Text;
    }
  }

  const uint8_t c = r_.Peek(0);
  if (c == '<') {
    const uint8_t d = r_.Peek(1);
    if (isLetter(d)) return shiftStartTag(data, text, attrVal);
    if (d == '/') {
      const uint8_t e = r_.Peek(2);
      if (e == '>' || isLetter(e)) return shiftEndTag(data, text);
      if (e != 0) return shiftBogusComment(data, text);
    } else if (d == '!') {
      return shiftMarkup(data, text);
    } else if (d == '?') {
      return shiftBogusComment(data, text);
    }
  } else if (c == 0) {
    err_ = ErrBadNull;
    data = {};
    return TokenType::Error;
  }

  if (dropSpace_ && open_.preformatted == 0) [[unlikely]]
    return shiftCollapsingText(data);

  // Character data, up to a "<" that starts markup, a NUL byte or the end of the input.
  ptrdiff_t n = 1;
  for (;; n++) {
    n = scan(r_, n, byteOrNul{'<'});
    if (r_.Peek(n) == 0 || startsMarkup(r_, n + 1)) break;
  }
  r_.Move(n);
  data = r_.Shift();
  return TokenType::Text;
}

TokenType Lexer::nextInTag(bytes& data, bytes& text, bytes& attrVal) {
  ptrdiff_t n = 0;
  while (isSpace(r_.Peek(n))) {
    n++;
    // The next Peek would refill: a minifier that collapses white space has the run so far
    // dropped first (the test is the one Peek makes).
    if (!r_.Buffered(n) && dropSpace_) [[unlikely]] {
      r_.Move(n);
      r_.Drop();
      n = 0;
    }
  }
  const uint8_t c = r_.Peek(n);
  if (c == 0) {
    // At the end of the input Err reports that first; a NUL is the lexer's own error.
    r_.Move(n);
    err_ = ErrBadNull;
    data = text = attrVal = {};
    return TokenType::Error;
  }
  if (c == '>' || (c == '/' && r_.Peek(n + 1) == '>')) {
    inTag_ = false;
    r_.Move(c == '>' ? n + 1 : n + 2);
    data = r_.Shift();
    text = data.subspan(static_cast<size_t>(n));
    attrVal = {};
    return c == '>' ? TokenType::StartTagClose : TokenType::StartTagVoid;
  }

  // An attribute: name [ws] "=" [ws] value, or a lone name. The name may be empty when the
  // tag holds a "=" where a name would begin.
  const ptrdiff_t nameStart = n;
  const ptrdiff_t nameEnd = scanName(r_, n, attrNameStop);
  ptrdiff_t k = nameEnd;
  while (isSpace(r_.Peek(k))) k++;
  if (r_.Peek(k) != '=') {
    // The white space after the name is left for the next token.
    r_.Move(nameEnd);
    data = r_.Shift();
    text = data.subspan(static_cast<size_t>(nameStart), static_cast<size_t>(nameEnd - nameStart));
    lowerInPlace(text);
    attrVal = {};
    return TokenType::Attribute;
  }
  k++;
  while (isSpace(r_.Peek(k))) k++;
  const ptrdiff_t valStart = k;
  const uint8_t q = r_.Peek(k);
  if (q == '"' || q == '\'') {
    k = scan(r_, k + 1, byteOrNul{q});
    if (r_.Peek(k) == q) k++;
  } else {
    k = scan(r_, k, inTable{unquotedStop});
  }
  r_.Move(k);
  data = r_.Shift();
  text = data.subspan(static_cast<size_t>(nameStart), static_cast<size_t>(nameEnd - nameStart));
  lowerInPlace(text);
  attrVal = data.subspan(static_cast<size_t>(valStart), static_cast<size_t>(k - valStart));
  return TokenType::Attribute;
}

// At "<" and a letter. The name ends at a "/" as it does to a browser: what follows it is read
// as attributes ("<u/v=\">\">" is u with v=">"), not as more of the name up to a ">" that may
// stand inside a quoted value.
TokenType Lexer::shiftStartTag(bytes& data, bytes& text, bytes& attrVal) {
  const ptrdiff_t n = scan(r_, 1, inTable{tagNameStop});
  r_.Move(n);
  const bytes name = r_.Lexeme().subspan(1);
  lowerInPlace(name);
  const Hash h = specialTag(name);
  if (h == Hash::Svg || h == Hash::Math) {
    r_.Rewind(0);
    r_.Move(embeddedEnd(n, h));
    data = r_.Shift();
    text = data.subspan(1, static_cast<size_t>(n - 1));
    if (embeddedClosed_) attrVal = data.subspan(data.size());  // empty, not null
    return h == Hash::Svg ? TokenType::Svg : TokenType::Math;
  }
  data = r_.Shift();
  text = data.subspan(1);
  if (isRawText(h)) rawTag_ = h;
  open_.started(h);
  inTag_ = true;
  countOpen(open_.count, text);
  return TokenType::StartTag;
}

// At "</" and ">" or a letter.
TokenType Lexer::shiftEndTag(bytes& data, bytes& text) {
  // A browser reads an end tag's attributes (and ignores them): a ">" inside a quoted value ends
  // no end tag. Most end tags hold no quote before their first ">".
  ptrdiff_t n = scan(r_, 2, byteOrNul{'>'});
  ptrdiff_t past = r_.Peek(n) == '>' ? n + 1 : n;
  for (ptrdiff_t i = 2; i < n; i++) {
    if (const uint8_t c = r_.Peek(i); c == '"' || c == '\'') [[unlikely]] {
      const TagEndResult t = tagEnd(scan(r_, 2, inTable{tagNameStop}));
      n = t.closed ? t.end - 1 : t.end;  // at its ">", or where it breaks off
      past = t.end;
      break;
    }
  }
  r_.Move(past);
  data = r_.Shift();
  lowerInPlace(data);
  ptrdiff_t end = n;
  while (end > 2) {
    const uint8_t c = data[static_cast<size_t>(end - 1)];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    end--;
  }
  text = data.subspan(2, static_cast<size_t>(end - 2));
  countClosed(open_.count, text);
  open_.ended(text);
  return TokenType::EndTag;
}

// At "<!".
TokenType Lexer::shiftMarkup(bytes& data, bytes& text) {
  if (r_.Peek(2) == '-' && r_.Peek(3) == '-') {
    if (dropComments_ && dropsComment(r_.Peek(4))) return shiftDroppedComment(data, text, 4, false);
    return shiftComment(data, text);
  }
  if (atCDATA(r_, 2)) {
    // Kept as text, markup and all.
    r_.Move(cdataEnd(r_, 0).end);
    data = r_.Shift();
    return TokenType::Text;
  }
  if (atFold(r_, 2, "doctype")) {
    const Construct c = bogusEnd(r_, r_.Peek(9) == ' ' ? 10 : 9);
    r_.Move(c.end);
    data = r_.Shift();
    text = data.subspan(9, static_cast<size_t>(c.textEnd - 9));
    return TokenType::Doctype;
  }
  return shiftBogusComment(data, text);
}

TokenType Lexer::shiftComment(bytes& data, bytes& text) {
  const Construct c = commentEnd(r_, 0);
  r_.Move(c.end);
  data = r_.Shift();
  if (c.closed) text = data.subspan(4, static_cast<size_t>(c.textEnd - 4));
  return TokenType::Comment;
}

// At "<?", "<!" or "</": up to ">", with the bytes after the first two as text.
TokenType Lexer::shiftBogusComment(bytes& data, bytes& text) {
  if (dropComments_ && dropsComment(r_.Peek(2))) return shiftDroppedComment(data, text, 2, true);
  const Construct c = bogusEnd(r_, 2);
  r_.Move(c.end);
  data = r_.Shift();
  text = data.subspan(2, static_cast<size_t>(c.textEnd - 2));
  return TokenType::Comment;
}

// Whether a comment whose text begins with the byte first is one the minifier drops (see
// DropComments); a NUL or the end of the input says nothing yet, and the comment is dropped.
bool Lexer::dropsComment(uint8_t first) const {
  if (first == '#' || first == '!') return false;
  return !(keepConditional_ && (first == '[' || first == '<'));
}

// A comment nobody reads, from its text at offset from: the buffered bytes are searched for its
// end ("-->" or "--!>", or ">" for a bogus comment) or a NUL, where the token ends as in the
// comment that is read whole, and what lies before the last bytes that could start the end is
// dropped before each refill, so that the end is found across buffers.
TokenType Lexer::shiftDroppedComment(bytes& data, bytes& text, ptrdiff_t from, bool bogus) {
  text = {};
  if (!bogus) {
    // "<!-->" and "<!--->" are whole, empty comments.
    if (r_.Peek(from) == '>') {
      r_.Move(from + 1);
      data = r_.Shift();
      return TokenType::Comment;
    }
    if (r_.Peek(from) == '-' && r_.Peek(from + 1) == '>') {
      r_.Move(from + 2);
      data = r_.Shift();
      return TokenType::Comment;
    }
  }
  // How many bytes after the position of a match must be buffered to tell it.
  const ptrdiff_t tail = bogus ? 0 : 3;
  const uint8_t first = bogus ? '>' : '-';
  ptrdiff_t n = from;
  ptrdiff_t end = -1;
  for (;;) {
    const std::span<uint8_t> a = r_.Ahead();
    const ptrdiff_t len = static_cast<ptrdiff_t>(a.size());
    while (n + tail < len) {
      n += static_cast<ptrdiff_t>(parse::FindByteOrNul(a.data() + n, static_cast<size_t>(len - tail - n), first));
      if (n + tail >= len) break;
      if (a[n] == 0) goto done;
      if (bogus) {
        end = n + 1;
        goto done;
      }
      if (a[n + 1] == '-' && (a[n + 2] == '>' || (a[n + 2] == '!' && a[n + 3] == '>'))) {
        end = n + (a[n + 2] == '>' ? 3 : 4);
        goto done;
      }
      n++;
    }
    if (n > tail) {
      r_.Move(n - tail);
      r_.Drop();
      n = tail;
    }
    if (r_.Peek(n + tail) == 0) break;  // the end of the input (or a NUL) is near: byte by byte
  }
  for (;; n++) {
    const uint8_t c = r_.Peek(n);
    if (c == 0) break;
    if (bogus && c == '>') {
      end = n + 1;
      break;
    }
    if (!bogus && c == '-' && r_.Peek(n + 1) == '-') {
      if (r_.Peek(n + 2) == '>') {
        end = n + 3;
        break;
      }
      if (r_.Peek(n + 2) == '!' && r_.Peek(n + 3) == '>') {
        end = n + 4;
        break;
      }
    }
  }
done:
  r_.Move(end >= 0 ? end : n);
  data = r_.Shift();
  return TokenType::Comment;
}

// Character data for a minifier that collapses white space (DropWhitespaceRuns), outside the
// elements that keep it: as the plain scan in nextPeeking, but a run of white space that starts
// the text is passed over as it streams (dropSpaceRun), and one that reaches past the buffered
// bytes later on ends the text before it.
TokenType Lexer::shiftCollapsingText(bytes& data) {
  ptrdiff_t n = isSpace(r_.Peek(0)) ? dropSpaceRun() : 1;
  for (;;) {
    std::span<uint8_t> a = r_.Ahead();
    const ptrdiff_t len = static_cast<ptrdiff_t>(a.size());
    if (n < len) {
      const ptrdiff_t k = n + static_cast<ptrdiff_t>(parse::FindByteOrNul(a.data() + n, static_cast<size_t>(len - n), '<'));
      if (k < len) {
        n = k;
        if (a[k] == 0 || startsMarkup(r_, k + 1)) break;  // startsMarkup may refill
        n++;
        continue;
      }
    }
    // The buffered bytes end inside the text. White space at their end starts a run that may
    // go on for long: the text ends before it. (It is never all of the text: the run that
    // starts a text has been passed over to its end.) Not after a "<", which a minifier may
    // take for one that ends a text before markup.
    if (len > 0 && isSpace(a[len - 1])) {
      ptrdiff_t s = len - 1;
      while (s > 0 && isSpace(a[s - 1])) s--;
      if (s > 0 && a[s - 1] != '<') {
        n = s;
        break;
      }
    }
    n = len;
    if (r_.Peek(n) == 0) break;  // refills; the end of the input or a NUL
  }
  r_.Move(n);
  data = r_.Shift();
  return TokenType::Text;
}

// At white space that starts a text: passes over the run, dropping what the buffered bytes
// hold of it before each refill but its last byte, which becomes a carriage return when the run
// held a line feed or carriage return, so that collapsing the text gives the line feed it would
// have given for the whole run (a carriage return, unlike a line feed, adds no line to the
// shifting lexer's count of the lines it passed). Returns the offset after the run, or of its
// end where the input ends or a NUL stands.
ptrdiff_t Lexer::dropSpaceRun() {
  bool lineBreak = false;
  ptrdiff_t n = 0;
  for (;;) {
    const std::span<uint8_t> a = r_.Ahead();
    const ptrdiff_t len = static_cast<ptrdiff_t>(a.size());
    for (; n < len && isSpace(a[n]); n++) lineBreak = lineBreak || a[n] == '\n' || a[n] == '\r';
    if (n < len) return n;
    if (n > 1) {
      r_.Move(n - 1);
      r_.Drop();
      uint8_t& kept = r_.Ahead()[0];
      if (lineBreak && kept != '\n') kept = '\r';
      n = 1;
    }
    if (!isSpace(r_.Peek(n))) return n;  // refills
  }
}

// Whether the bytes at n are the name of an end tag for name: its letters in any case, followed
// by what ends a tag name (white space, "/", ">", or the end of the input).
bool Lexer::atEndTagOf(ptrdiff_t n, std::string_view name) {
  if (!atFold(r_, n, name)) return false;
  const uint8_t c = r_.Peek(n + static_cast<ptrdiff_t>(name.size()));
  return isSpace(c) || c == '/' || c == '>' || c == 0;
}

// Where the raw text of the element tag that starts at offset from ends: at its end tag, a NUL
// byte or the end of the input.
ptrdiff_t Lexer::rawTextEnd(ptrdiff_t from, Hash tag) {
  if (tag == Hash::Plaintext) return scan(r_, from, byteOrNul{0});
  if (tag == Hash::Script) return scriptTextEnd(from);
  const std::string_view name = String(tag);
  for (ptrdiff_t n = from;; n++) {
    n = scan(r_, n, byteOrNul{'<'});
    if (r_.Peek(n) == 0 || (r_.Peek(n + 1) == '/' && atEndTagOf(n + 2, name))) return n;
  }
}

// Script text as the HTML standard's script data states read it: a "<!--" opens an escaped
// section, which "-->" closes. Inside it a "<script" opens a double-escaped part, in which a
// "</script" does not end the script but closes that part.
ptrdiff_t Lexer::scriptTextEnd(ptrdiff_t from) {
  enum { plain, escaped, doubleEscaped } state = plain;
  int dashes = 0;  // of the "-" bytes just before, in the escaped parts
  for (ptrdiff_t n = from;;) {
    if (state == plain) {
      n = scan(r_, n, byteOrNul{'<'});
      if (r_.Peek(n) == 0) return n;
      if (r_.Peek(n + 1) == '/' && atEndTagOf(n + 2, "script")) return n;
      if (r_.Peek(n + 1) == '!' && r_.Peek(n + 2) == '-' && r_.Peek(n + 3) == '-') {
        state = escaped;
        dashes = 2;
        n += 4;
      } else {
        n++;
      }
      continue;
    }
    const uint8_t c = r_.Peek(n);
    if (c == 0) return n;
    if (c == '-') {
      dashes++;
      n++;
      continue;
    }
    if (c == '>' && dashes >= 2) {
      state = plain;
      n++;
      continue;
    }
    dashes = 0;
    if (c == '<') {
      if (r_.Peek(n + 1) == '/' && atEndTagOf(n + 2, "script")) {
        if (state == escaped) return n;
        state = escaped;
        n += 8;
        continue;
      }
      if (state == escaped && atEndTagOf(n + 1, "script")) {
        state = doubleEscaped;
        n += 7;
        continue;
      }
    }
    n++;
  }
}

// From offset n inside a tag (after its name): the offset past the ">" that ends it, skipping
// quoted values, or of the NUL byte or the end of the input where it breaks off (closed false).
Lexer::TagEndResult Lexer::tagEnd(ptrdiff_t n) {
  bool fontAttr = false;
  for (;;) {
    const uint8_t c = r_.Peek(n);
    if (isSpace(c)) {
      n++;
    } else if (c == 0) {
      return {n, false, false, fontAttr};
    } else if (c == '>') {
      return {n + 1, true, false, fontAttr};
    } else if (c == '/') {
      if (r_.Peek(n + 1) == '>') return {n + 2, true, true, fontAttr};
      n++;
    } else {
      // An attribute; its first byte belongs to its name whatever it is.
      const ptrdiff_t name = n;
      n = scan(r_, n + 1, inTable{attrNameStop});
      if (n - name == 5) fontAttr |= atFold(r_, name, "color");
      else if (n - name == 4) fontAttr |= atFold(r_, name, "face") || atFold(r_, name, "size");
      while (isSpace(r_.Peek(n))) n++;
      if (r_.Peek(n) != '=') continue;
      n++;
      while (isSpace(r_.Peek(n))) n++;
      const uint8_t q = r_.Peek(n);
      if (q == '"' || q == '\'') {
        n = scan(r_, n + 1, byteOrNul{q});
        if (r_.Peek(n) == q) n++;
      } else {
        n = scan(r_, n, inTable{unquotedStop});
      }
    }
  }
}

namespace {

// Start and end tags that close every open svg and math element when they come in foreign
// content (outside the integration points below): an HTML page's own markup after an unclosed
// svg or math element. (So does a font start tag with a color, face or size attribute.)
bool breaksOut(Hash h, bool end) {
  if (end) return h == Hash::P || h == Hash::Br;
  switch (h) {
    case Hash::B: case Hash::Big: case Hash::Blockquote: case Hash::Body: case Hash::Br:
    case Hash::Center: case Hash::Code: case Hash::Dd: case Hash::Div: case Hash::Dl: case Hash::Dt:
    case Hash::Em: case Hash::Embed: case Hash::H1: case Hash::H2: case Hash::H3: case Hash::H4:
    case Hash::H5: case Hash::H6: case Hash::Head: case Hash::Hr: case Hash::I: case Hash::Img:
    case Hash::Li: case Hash::Listing: case Hash::Menu: case Hash::Meta: case Hash::Nobr: case Hash::Ol:
    case Hash::P: case Hash::Pre: case Hash::Ruby: case Hash::S: case Hash::Small: case Hash::Span:
    case Hash::Strong: case Hash::Strike: case Hash::Sub: case Hash::Sup: case Hash::Table:
    case Hash::Tt: case Hash::U: case Hash::Ul: case Hash::Var:
      return true;
    default:
      return false;
  }
}

// Elements whose content is HTML again: svg's foreignObject, desc and title, and MathML's token
// elements. (annotation-xml holds HTML only with an HTML encoding, which its attributes would
// tell; it is taken as MathML.)
bool integrates(bool svg, Hash h) {
  if (svg) return h == Hash::Foreignobject || h == Hash::Desc || h == Hash::Title;
  return h == Hash::Mi || h == Hash::Mo || h == Hash::Mn || h == Hash::Ms || h == Hash::Mtext;
}

// HTML elements without content.
bool isVoid(Hash h) {
  switch (h) {
    case Hash::Area: case Hash::Base: case Hash::Br: case Hash::Col: case Hash::Embed: case Hash::Hr:
    case Hash::Img: case Hash::Input: case Hash::Keygen: case Hash::Link: case Hash::Meta: case Hash::Param:
    case Hash::Source: case Hash::Track: case Hash::Wbr:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The end of an svg or math element whose start tag's name ends at offset n: past the ">" of
// its end tag, or at a NUL byte or the end of the input. Where the element ends depends on how a
// browser's tree builder nests the tags inside it, so this keeps the open elements of the
// element's subtree on a small stack, as the tree builder would: foreign elements (svg or
// MathML), those among them whose content is HTML again (foreignObject, desc, title, MathML's
// token elements), and the HTML elements inside those. In foreign content an end tag closes the
// nearest open element of its name (elements of the root's name nest; a start tag closed with
// "/>" opens none), and the tags of HTML that close foreign content (a p, a div, ...) end it
// before them. In HTML content raw text (a script or style sheet) is passed over whole, svg and
// math elements open foreign content again, and an end tag closes only an HTML element there.
// Quotes count only inside tags; comments and CDATA sections are passed over whole. An end tag
// that no element inside is open for, of a name that elements before the svg left open by the
// rough count in open_, closes one of those and with it the svg (an unclosed svg in a div
// that ends), which ends before that tag.
ptrdiff_t Lexer::embeddedEnd(ptrdiff_t n, Hash root) {
  TagEndResult t = tagEnd(n);
  embeddedCut_ = !t.closed;
  embeddedClosed_ = t.closed && t.selfClosing;
  embeddedSig_ = 0;
  if (!t.closed || t.selfClosing) return t.end;
  n = t.end;
  enum Kind : uint8_t { foreign, integration, html };
  struct OpenElement {
    uint32_t name;  // a hash of the lower-cased name
    Kind k;
    bool svg;       // a foreign element's namespace: svg or MathML
  };
  constexpr int maxOpen = 256;  // deeper elements are not tracked
  OpenElement stack[maxOpen];
  int depth = 1;
  const auto nameHash = [](std::span<const uint8_t> b) {
    uint32_t x = 2166136261u;
    for (uint8_t c : b) x = (x ^ c) * 16777619u;
    return x;
  };
  const auto push = [&](OpenElement e) {
    if (depth < maxOpen) stack[depth++] = e;
  };
  stack[0] = {nameHash(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(String(root).data()), String(root).size())),
              foreign, root == Hash::Svg};
  // The open elements, which decide how the tags after the element are read (an end tag may
  // close one of them), as a digest.
  const auto sign = [&] {
    uint64_t x = 1469598103934665603ull;
    for (int i = 0; i < depth; i++) x = (x ^ (uint64_t{stack[i].name} << 2 | stack[i].k)) * 1099511628211ull;
    embeddedSig_ = x;
  };
  std::vector<uint8_t>& lowered = scratch_;
  for (;;) {
    n = scan(r_, n, byteOrNul{'<'});
    if (r_.Peek(n) == 0) {
      sign();
      return n;
    }
    const uint8_t c = r_.Peek(n + 1);
    const bool end = c == '/' && isLetter(r_.Peek(n + 2));
    if (!end && !isLetter(c)) {
      if (c == '!' || c == '?' || c == '/') {
        Construct k;
        if (c != '!') k = bogusEnd(r_, n + 2);
        else if (r_.Peek(n + 2) == '-' && r_.Peek(n + 3) == '-') k = commentEnd(r_, n);
        else if (atCDATA(r_, n + 2) && stack[depth - 1].k != html) k = cdataEnd(r_, n);
        else k = bogusEnd(r_, n + 2);  // in HTML content a CDATA section is a bogus comment too
        n = k.end;
        embeddedCut_ = !k.closed;
      } else {
        n++;
      }
      continue;
    }

    const ptrdiff_t tagStart = n;
    const ptrdiff_t nameStart = end ? n + 2 : n + 1;
    const ptrdiff_t nameEnd = scan(r_, nameStart + 1, inTable{tagNameStop});
    // The name lower-cased; the bytes themselves stay as they are.
    lowered.resize(static_cast<size_t>(nameEnd - nameStart));
    for (size_t i = 0; i < lowered.size(); i++) lowered[i] = lower(r_.Peek(nameStart + static_cast<ptrdiff_t>(i)));
    const Hash h = ToHash(lowered);
    const uint32_t name = nameHash(lowered);
    t = tagEnd(nameEnd);
    if (!t.closed) {
      embeddedCut_ = true;
      return t.end;
    }
    n = t.end;

    if (!end) {
      if (stack[depth - 1].k == foreign) {
        if (!breaksOut(h, false) && !(h == Hash::Font && t.fontAttr)) {
          if (!t.selfClosing) {
            const bool svg = stack[depth - 1].svg;
            push({name, integrates(svg, h) ? integration : foreign, svg});
          }
          continue;
        }
        // Back out of the foreign elements, to the HTML around them, where the tag is HTML's.
        sign();
        while (depth > 0 && stack[depth - 1].k == foreign) depth--;
        if (depth == 0) return tagStart;
      }
      if (h == Hash::Svg || h == Hash::Math) {
        if (!t.selfClosing) push({name, foreign, h == Hash::Svg});
      } else if (isRawText(h)) {
        // The raw text and its end tag.
        n = rawTextEnd(n, h);
        if (r_.Peek(n) == '<' && r_.Peek(n + 1) == '/') {
          t = tagEnd(n + 2 + static_cast<ptrdiff_t>(String(h).size()));
          n = t.end;
          embeddedCut_ = !t.closed;
        } else {
          embeddedCut_ = true;  // at the end of the input or a NUL
        }
      } else if (!isVoid(h)) {
        push({name, html, false});  // "/>" opens an HTML element all the same
      }
      continue;
    }

    int i = depth - 1;
    if (stack[i].k != html) {
      if (stack[i].k == foreign && breaksOut(h, true)) {
        sign();
        while (depth > 0 && stack[depth - 1].k == foreign) depth--;
        if (depth == 0) return tagStart;
        continue;  // for the HTML around, as a stray p or br end tag: nothing to close
      }
      // Foreign content: the nearest element of the name closes, down to the first HTML one.
      for (; i >= 0 && stack[i].k != html; i--) {
        if (stack[i].name == name) {
          depth = i;
          if (depth == 0) {
            embeddedClosed_ = true;
            return n;
          }
          break;
        }
      }
      if (i < 0) {
        // A browser closes nothing for a head, body or html end tag here (the head is closed
        // before any svg or math, and the other two only change the insertion mode); the
        // minifier drops their start tags, so counting them would end the element elsewhere
        // once minified.
        if (h != Hash::Head && h != Hash::Body && h != Hash::Html && open_.count[openSlot(lowered)] > 0) {
          sign();
          return tagStart;
        }
        continue;
      }
      if (stack[i].k != html) continue;
    }
    // HTML content: an HTML element of the name closes, unless an element that is not HTML
    // comes first.
    for (; i >= 0 && stack[i].k == html; i--) {
      if (stack[i].name == name) {
        depth = i;
        break;
      }
    }
  }
}

namespace {

// The bytes that make an attribute value need quotes, and "&", which does so only where it
// begins a reference to a quote.
constexpr std::array<bool, 256> attrQuoteTable = [] {
  std::array<bool, 256> t{};
  for (uint8_t c : {'\t', '\n', '\v', '\f', '\r', ' ', '"', '\'', '<', '=', '>', '`', '&'}) t[c] = true;
  return t;
}();

}  // namespace

std::span<const uint8_t> EscapeAttrVal(std::vector<uint8_t>& buf, std::span<const uint8_t> orig,
                                       std::span<const uint8_t> b) {
  size_t doubles = 0, singles = 0;
  bool amp = false, quote = false;
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (!attrQuoteTable[c]) continue;
    if (c == '&') {
      amp = true;
      const QuoteEntityResult e = QuoteEntity(b.subspan(i));
      if (e.quote == 0) continue;
      (e.quote == '"' ? doubles : singles)++;
      i += e.n - 1;
    } else if (c == '"') {
      doubles++;
    } else if (c == '\'') {
      singles++;
    }
    quote = true;
  }
  // An empty value needs its quotes: "a= b" would make b the value.
  if (!quote && !b.empty()) return b;

  // The value as written, when its quotes still fit it unchanged.
  if (!amp && orig.size() == b.size() + 2 && (orig[0] == '\'' ? singles == 0 : orig[0] == '"' && doubles == 0) &&
      orig.back() == orig[0] && (b.empty() || std::memcmp(orig.data() + 1, b.data(), b.size()) == 0))
    return orig;

  const uint8_t q = doubles > singles ? '\'' : '"';
  const uint8_t other = q == '"' ? '\'' : '"';
  const char* escape = q == '"' ? "&#34;" : "&#39;";
  const size_t need = b.size() + 2 + 4 * (q == '"' ? doubles : singles);
  if (buf.size() < need) buf = std::vector<uint8_t>(need);
  uint8_t* out = buf.data();
  size_t j = 0;
  out[j++] = q;
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (c == q) {
      std::memcpy(out + j, escape, 5);
      j += 5;
      continue;
    }
    if (c == '&') {
      const QuoteEntityResult e = QuoteEntity(b.subspan(i));
      if (e.quote == q) {
        std::memcpy(out + j, escape, 5);
        j += 5;
        i += e.n - 1;
        continue;
      }
      if (e.quote == other) {
        out[j++] = other;
        i += e.n - 1;
        continue;
      }
    }
    out[j++] = c;
  }
  out[j++] = q;
  return {out, j};
}

}  // namespace dazuzed::parse::html
