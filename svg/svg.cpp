#include "svg/svg.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "common.h"
#include "css/table.h"
#include "parse/common.h"
#include "parse/css/hash.h"
#include "parse/svg/hash.h"
#include "parse/util.h"
#include "parse/xml/lexer.h"
#include "parse/xml/util.h"
#include "svg/buffer.h"
#include "svg/pathdata.h"

namespace dazuzed::svg {

using parse::svg::Hash;
using parse::xml::TokenType;

namespace {

inline std::span<const uint8_t> bytes(std::string_view s) { return AsBytes(s); }

// Writable views of fixed texts that conversions put into tokens; nothing writes through them.
uint8_t pathTag[] = {'<', 'p', 'a', 't', 'h'};
uint8_t dName[] = {'d'};

}  // namespace

void Token::Complete() {
  if (TokenType != TokenType::StartTag && TokenType != TokenType::EndTag && TokenType != TokenType::Attribute) {
    Hash = parse::svg::Hash{};
    return;
  }
  Hash = parse::svg::ToHash(Text);
  if (TokenType != TokenType::Attribute) return;
  Verbatim = Hash == Hash::Id || Hash == Hash::Class || Hash == Hash::Href || Hash == Hash::XlinkHref;
  if (!Verbatim && Hash == parse::svg::Hash{}) {
    // A namespaced attribute other than xml:... holds a name of another vocabulary.
    const void* colon = std::memchr(Text.data(), ':', Text.size());
    Verbatim = colon != nullptr && !(Text.size() > 4 && std::memcmp(Text.data(), "xml:", 4) == 0);
  }
  Collapse = false;
  std::span<uint8_t> v = AttrVal;
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'')) {
    // Without its closing quote (the input ended) only the opening one goes.
    v = v.back() == v[0] ? v.subspan(1, v.size() - 2) : v.subspan(1);
    // Path data and point lists are read past any white space: not worth a pass of their own.
    // Runs of white space are collapsed only when the value is written: until then the token's
    // bytes stay as they were, for content copied as it stands (foreignObject).
    Collapse = !Verbatim && Hash != Hash::D && Hash != Hash::Points;
    if (Collapse) v = parse::TrimWhitespace(v);
    // Keep data() non-null for an empty value: it is not an attribute without "=".
    AttrVal = v.empty() ? AttrVal.subspan(1, 0) : v;
  } else if (v.size() == 1 && (v[0] == '"' || v[0] == '\'')) {
    AttrVal = v.subspan(1);
  } else if (!v.empty() && !Verbatim && Hash != Hash::D && Hash != Hash::Points) {
    // An unquoted value is written quoted: cleaned as it will be read then.
    Collapse = true;
    v = parse::TrimWhitespace(v);
    AttrVal = v.empty() ? AttrVal.subspan(0, 0) : v;
  }
}

namespace {

inline bool isContainer(Hash h) {
  switch (h) {
    case Hash::A: case Hash::Defs: case Hash::G: case Hash::Marker: case Hash::Mask:
    case Hash::MissingGlyph: case Hash::Pattern: case Hash::Switch: case Hash::Symbol:
      return true;
    default:
      return false;
  }
}

inline bool isColorAttr(Hash h) {
  switch (h) {
    case Hash::Color: case Hash::Fill: case Hash::Stroke: case Hash::StopColor:
    case Hash::FloodColor: case Hash::LightingColor:
      return true;
    default:
      return false;
  }
}

// Attributes whose numbers are clock values or lists of them: "0.5s" must keep its "0".
inline bool isClockAttr(Hash h) {
  switch (h) {
    case Hash::Begin: case Hash::End: case Hash::Dur: case Hash::Min: case Hash::Max:
    case Hash::RepeatDur: case Hash::KeyTimes:
      return true;
    default:
      return false;
  }
}

// A comment, or a DOCTYPE without an internal subset (entity declarations, which alone matter
// to a reader): nothing of it is written.
inline bool isDropped(const Token& t) {
  return t.TokenType == TokenType::Comment ||
         (t.TokenType == TokenType::DOCTYPE &&
          (t.Text.empty() || std::memchr(t.Text.data(), '[', t.Text.size()) == nullptr));
}

inline bool isWhitespaceOnly(const Token& t) { return t.TokenType == TokenType::Text && parse::IsAllWhitespace(t.Data); }

// "-0" (a small negative number rounded) is "0".
inline std::span<uint8_t> noNegativeZero(std::span<uint8_t> n) {
  if (n.size() == 2 && n[0] == '-' && n[1] == '0') return n.subspan(1);
  return n;
}

struct Shortened {
  std::span<uint8_t> text;  // a prefix of the argument
  size_t n;                 // input bytes it covers; 0 when no number starts the argument
};

// The number and unit at the start of b, shortened in place: a zero loses its unit, "px" goes,
// other units are lower-cased.
Shortened shortenDimension(std::span<uint8_t> b, int prec) {
  const parse::DimensionResult d = parse::Dimension(b);
  if (d.num == 0) return {b, 0};
  std::span<uint8_t> num = noNegativeZero(Number(b.first(d.num), prec));
  if (num.data() != b.data()) {  // the "-" of "-0" dropped
    b[0] = '0';
    num = b.first(1);
  }
  const size_t consumed = d.num + d.unit;
  if (num.size() == 1 && num[0] == '0') return {b.first(1), consumed};
  std::span<uint8_t> unit = b.subspan(d.num, d.unit);
  if (unit.size() >= 2) parse::ToLower(unit);  // before the test for "px": "pX" is one too
  if (unit.size() == 2 && unit[0] == 'p' && unit[1] == 'x') return {num, consumed};
  std::memmove(b.data() + num.size(), unit.data(), unit.size());
  return {b.first(num.size() + unit.size()), consumed};
}

// A viewBox: up to four numbers, one space apart; anything else stays as it stands, with the
// separator before it. Shortened in place; apart from the attributes' hot path.
[[gnu::noinline]] std::span<uint8_t> shortenViewBox(std::span<uint8_t> val, int prec) {
  // Only a number that a separator or the end follows is one: shortened, "0a5" would read "05".
  size_t pos = 0, at = 0, sep = 0;
  for (int k = 0; k < 4; k++) {
    const parse::DimensionResult d = parse::Dimension(val.subspan(pos));
    const size_t end = pos + d.num + d.unit;
    if (d.num == 0 || (end < val.size() && val[end] != ' ' && val[end] != ',')) {
      pos = sep;
      break;
    }
    if (k > 0) val[at++] = ' ';
    const Shortened s = shortenDimension(val.subspan(pos), prec);
    std::memmove(val.data() + at, s.text.data(), s.text.size());
    at += s.text.size();
    pos += s.n;
    sep = pos;
    size_t p = pos;
    while (p < val.size() && val[p] == ' ') p++;
    if (p < val.size() && val[p] == ',') p++;
    while (p < val.size() && val[p] == ' ') p++;
    if (k == 3 || p == pos) break;
    pos = p;
  }
  std::memmove(val.data() + at, val.data() + pos, val.size() - pos);
  return val.first(at + val.size() - pos);
}

uint8_t zeroText[] = {'0'};

// The number of a shape's coordinate v, as a path takes it: a plain number, or one in "px",
// or a zero in any unit (written as a plain "0"); false for any other length or percentage,
// which a path has no counterpart for.
bool coordValue(std::span<uint8_t> v, int prec, std::vector<uint8_t>& scratch, std::span<uint8_t>& out) {
  const parse::DimensionResult d = parse::Dimension(v);
  if (d.num == 0 || d.num + d.unit != v.size()) return false;
  if (d.unit == 0 || (d.unit == 2 && parse::EqualFold(v.subspan(d.num), "px"))) {
    out = v.first(d.num);
    return true;
  }
  scratch.assign(v.begin(), v.begin() + static_cast<ptrdiff_t>(d.num));
  const std::span<uint8_t> n = noNegativeZero(Number(scratch, prec));
  if (n.size() != 1 || n[0] != '0') return false;
  out = zeroText;
  return true;
}

class svgMinifier {
 public:
  svgMinifier(const Minifier& options, const M& registry, ByteWriter& bw, ByteReader& r)
      : o(options), m(registry), w(bw), in(r), l(parse::xml::NewLexer(in)), tb(l), pd(options) {
    scratch.resize(64);
  }

  Error run();

 private:
  // All output goes through write: into held while a start tag is held, else to the writer,
  // after the held start tags, the pending close and the pending space, which content
  // following them needs. The writer reports a failed write as false; its error is kept.
  [[gnu::always_inline]] Error write(std::span<const uint8_t> b) {
    if (b.empty()) return {};
    if (holding || closePending || !held.empty() || pendingSpace != 0) [[unlikely]]
      return divert(b);
    return w.Write(b) ? Error() : w.Err();
  }
  Error write(std::string_view s) { return write(bytes(s)); }
  [[gnu::always_inline]] Error writeByte(uint8_t c) {
    if (holding || closePending || !held.empty() || pendingSpace != 0) [[unlikely]]
      return divert({&c, 1});
    return w.WriteByte(c) ? Error() : w.Err();
  }
  Error divert(std::span<const uint8_t> b);
  Error release();
  void beginHold(bool shape);
  void dropHold();
  Error endHeld();
  Error writeQuoted(std::span<const uint8_t> val);
  Error writeAttribute(Token& a);
  Error writePIAttribute(Token& a);
  Error writeText(std::span<uint8_t> text);
  Error startTag(Token& t);
  Error startTagClose(Token& t);
  Error endTag(Token& t);
  Error minifyCSS(std::span<uint8_t> css, const Params* params, std::span<const uint8_t>& out, bool& ok);
  Error copyForeign();
  Error styleSheet(const Token& first);
  bool styleHoldsElement();
  // Once per element: inline.
  [[gnu::always_inline]] void openElement(std::span<const uint8_t> name) {
    depth++;
    nameStarts.push_back(static_cast<uint32_t>(openNames.size()));
    openNames.insert(openNames.end(), name.begin(), name.end());
    tagName = std::span<const uint8_t>(openNames).subspan(nameStarts.back());
  }
  // The end of an element: its depth and the states that end with it.
  [[gnu::always_inline]] void closeElement() {
    if (depth > 0) {
      depth--;
      openNames.resize(nameStarts.back());
      nameStarts.pop_back();
    }
    if (depth < textDepth) textDepth = 0;
    if (depth < preserveDepth) preserveDepth = 0;
    while (!switches.empty() && switches.back() > depth) switches.pop_back();
    while (!svgs.empty() && svgs.back() > depth) svgs.pop_back();
    while (!gStack.empty() && gStack.back().depth > depth) gStack.pop_back();
  }
  Error closeInnermost(std::span<const uint8_t> endData);
  // The close of an element without content: a start tag without a name and attributes needs a
  // space, as "<" and "/>" would read as the end tag "</>".
  std::string_view emptyClose() const { return tagName.empty() && tagAttrs == 0 ? " />" : "/>"; }
  void mergeTexts(Token& t);
  bool emptyElement(size_t& n, bool& referenced);
  bool hasNoContent();
  bool openElementNamed(std::span<const uint8_t> name) const;
  // Whether the attributes after the start tag just shifted end with ">".
  bool closedByTag() {
    size_t n = 0;
    while (tb.Peek(n).TokenType == TokenType::Attribute) n++;
    return tb.Peek(n).TokenType == TokenType::StartTagClose;
  }
  void skipTag(Hash h);
  void shortenLine(Token& t);
  bool shortenRect(Token& t);
  void shortenPoly(Token& t);
  void storePath(Token& t, Token* into);
  bool plainText() const { return textDepth == 0 && preserveDepth == 0; }

  const Minifier& o;
  const M& m;
  ChunkWriter w;
  ReadAhead in;
  parse::xml::Lexer l;
  TokenBuffer tb;
  PathData pd;
  buffer::Writer cssOut;         // embedded CSS, minified
  std::vector<uint8_t> cssIn;    // a copy of it, for the CSS minifier to work on
  std::vector<uint8_t> scratch;  // EscapeAttrVal and EscapeCDATAVal
  std::vector<uint8_t> shape;    // the path data a shape conversion builds
  std::vector<uint8_t> shapeIn;  // a held shape, to be minified again
  std::vector<uint8_t> merged;   // texts joined across comments
  std::vector<uint8_t> styleData;  // a style element's pieces joined: their character data
  std::vector<uint8_t> styleRaw;   // and as they stand
  std::vector<uint8_t> coordScratch[4];  // a shape's coordinates, shortened
  std::string defaultStyleType = "text/css";
  const Params inlineParams{{"inline", "1"}};

  Hash tag{};                     // the last start tag; none after an empty-element close or end tag
  // The name of the last start tag: the token's while its start tag is handled, then the copy
  // among the open elements' names (which keeps its bytes until another element opens).
  std::span<const uint8_t> tagName;
  // An end tag closes the innermost open element of its name, and any open inside that one,
  // whose end tags are written then (as a reader of the output, which may no longer hold the
  // tag that closed them, finds them closed); one of a name not open is written as it stands
  // and closes nothing, as an HTML parser would ignore it. What ends with an element is
  // found by its depth.
  std::vector<uint8_t> openNames;   // the names of the open elements, one after the other
  std::vector<uint32_t> nameStarts; // where each begins in openNames
  std::vector<uint8_t> endScratch;  // an end tag written for an element closed by another's
  struct OpenG {
    uint32_t depth;
    bool written;  // whether its tags are written (false: unwrapped)
  };
  std::vector<OpenG> gStack;      // the open g elements
  std::vector<uint32_t> switches; // the depths of the open switch elements
  std::vector<uint32_t> svgs;     // the depths of the open svg elements
  uint32_t depth = 0;             // open elements
  uint32_t textDepth = 0;         // the depth of the open text element, 0 outside text
  uint32_t preserveDepth = 0;     // the depth of the element with xml:space="preserve", or 0
  bool nestedSvg = false;         // the start tag being written is an svg inside another
  bool inPI = false;              // between a kept processing instruction and its "?>"

  // Output held back until it is known to be needed. The close (">") of the last start tag waits
  // for content: when the end tag comes first, the element is written "/>", also when all its
  // content was dropped. A container's start tag waits the same way, so that one whose content
  // all went goes too, and a g whose attributes all went is unwrapped; a shape's start tag, so
  // that a shape whose content all went is converted as one without content.
  struct Hold {
    size_t closeStart;  // where the close of the start tag before it begins in held
    size_t start;       // where this start tag begins in held
    uint32_t depth;     // the element's depth
    bool hadClose;      // held holds that close (it was pending when this start tag came)
    bool shape;
    uint32_t closeDepth;    // the depth of the element of that close
    bool closeBare;         // that element has neither name nor attributes
    uint8_t space;          // the pending space before this start tag (held after that close), or 0
  };
  std::vector<uint8_t> held;
  std::vector<Hold> holds;
  bool holding = false;            // the start tag being written goes into held
  size_t tagAttrs = 0;             // attributes written for the last start tag
  std::vector<uint8_t> pendingClose;
  bool closePending = false;
  uint32_t pendingDepth = 0;  // the depth of the element whose close is pending
  bool pendingBare = false; // that element has neither name nor attributes
  // The white space that ended the last text in a text element, collapsed (a space or a line
  // feed), or 0. It waits for what follows: it goes when the text element ends there, runs
  // into the white space that starts the next text (after elements that went, the two are
  // one when read again), and is written before anything else.
  uint8_t pendingSpace = 0;
};

namespace {

// Two runs of white space of text content as one: a line feed only when both were.
inline uint8_t joinSpace(uint8_t a, uint8_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a == ' ' || b == ' ' ? ' ' : '\n';
}

}  // namespace

// A write while output is held: into held, or after what is held.
Error svgMinifier::divert(std::span<const uint8_t> b) {
  if (b.empty()) return {};
  if (holding) {
    held.insert(held.end(), b.begin(), b.end());
    return {};
  }
  if (Error err = release()) return err;
  if (pendingSpace != 0) {
    const uint8_t c = pendingSpace;
    pendingSpace = 0;
    if (!w.WriteByte(c)) return w.Err();
  }
  return w.Write(b) ? Error() : w.Err();
}

// Content follows: the held start tags and the pending close are written after all.
Error svgMinifier::release() {
  if (!held.empty()) {
    if (!w.Write(held)) return w.Err();
    held.clear();
  }
  holds.clear();
  if (closePending) {
    closePending = false;
    if (!w.Write(pendingClose)) return w.Err();
  }
  return {};
}

// Starts holding the start tag about to be written, with the pending close and space before it.
void svgMinifier::beginHold(bool isShape) {
  Hold h{held.size(), 0, depth, closePending, isShape, 0, false, pendingSpace};
  if (closePending) {
    h.closeDepth = pendingDepth;
    h.closeBare = pendingBare;
    held.insert(held.end(), pendingClose.begin(), pendingClose.end());
    closePending = false;
  }
  if (pendingSpace != 0) {
    held.push_back(pendingSpace);
    pendingSpace = 0;
  }
  h.start = held.size();
  holds.push_back(h);
  holding = true;
}

// Drops the innermost held start tag and its close; the close and space before it are pending
// again.
void svgMinifier::dropHold() {
  const Hold h = holds.back();
  holds.pop_back();
  closePending = false;  // the dropped element's own close, if it was the last written
  pendingSpace = h.space;
  if (h.hadClose) {
    const size_t closeEnd = h.start - (h.space != 0 ? 1 : 0);
    pendingClose.assign(held.begin() + static_cast<ptrdiff_t>(h.closeStart), held.begin() + static_cast<ptrdiff_t>(closeEnd));
    closePending = true;
    pendingDepth = h.closeDepth;
    pendingBare = h.closeBare;
  }
  held.resize(h.closeStart);
}

// The end of an element whose start tag is still held: nothing of its content was written. A
// container goes; a shape is written as one closed by "/>" would be.
Error svgMinifier::endHeld() {
  const Hold h = holds.back();
  if (!h.shape) {
    dropHold();
    return {};
  }
  shapeIn.assign(held.begin() + static_cast<ptrdiff_t>(h.start), held.end());
  shapeIn.push_back('/');
  shapeIn.push_back('>');
  dropHold();
  buffer::Reader r(shapeIn);
  buffer::Writer out;
  svgMinifier nested(o, m, out, r);
  nested.defaultStyleType = defaultStyleType;  // the svg element's contentStyleType holds for it
  if (Error err = nested.run()) return err;
  return write(out.Bytes());
}

Error svgMinifier::writeQuoted(std::span<const uint8_t> val) {
  // Without a double quote or "&" (which any quote entity needs) double quotes need no escape.
  const bool plain = val.empty() || (std::memchr(val.data(), '"', val.size()) == nullptr &&
                                     std::memchr(val.data(), '&', val.size()) == nullptr);
  if (plain) {
    if (Error err = writeByte('"')) return err;
    if (Error err = write(val)) return err;
    return writeByte('"');
  }
  return write(parse::xml::EscapeAttrVal(scratch, val));
}

// Minifies css through the registry as defaultStyleType. ok is false (and out untouched) when
// there is no minifier for it or the style sheet does not parse: the text then stays as written.
Error svgMinifier::minifyCSS(std::span<uint8_t> css, const Params* params, std::span<const uint8_t>& out, bool& ok) {
  // An entity reference ("&st1;", declared in the DOCTYPE, or "&gt;") is XML, not CSS: the CSS
  // minifier would take its ";" for the end of a declaration.
  ok = false;
  if (std::memchr(css.data(), '&', css.size()) != nullptr) return {};
  cssOut.Reset();
  // The CSS minifier may rewrite its input in place; a failed run must leave the text as it was.
  cssIn.assign(css.begin(), css.end());
  buffer::Reader r(cssIn);
  const Error err = m.MinifyMimetype(bytes(defaultStyleType), cssOut, r, params);
  ok = !err;
  if (ok) out = cssOut.Bytes();
  return {};
}

Error svgMinifier::writePIAttribute(Token& a) {
  // A bare "?" or "/" before ">" is the instruction's end ("?>", "/>") when read again, and the
  // space before it would go then: it goes now.
  const bool end = a.AttrVal.data() == nullptr && (parse::Equal(a.Text, "?") || parse::Equal(a.Text, "/")) &&
                   tb.Peek(0).TokenType == TokenType::StartTagClose;
  if (!end)
    if (Error err = writeByte(' ')) return err;
  if (Error err = write(a.Text)) return err;
  if (a.AttrVal.data() == nullptr) return {};
  if (Error err = writeByte('=')) return err;
  return writeQuoted(a.Collapse ? parse::ReplaceMultipleWhitespace(a.AttrVal) : a.AttrVal);
}

Error svgMinifier::writeAttribute(Token& a) {
  if (inPI) return writePIAttribute(a);
  const Hash h = a.Hash;
  std::span<uint8_t> val = a.AttrVal;
  if (a.Text.empty() || val.data() == nullptr) return {};  // cleared by a conversion, or no "="
  if (a.Collapse) val = parse::ReplaceMultipleWhitespace(val);
  const bool xmlns = a.Text.size() >= 5 && std::memcmp(a.Text.data(), "xmlns", 5) == 0;
  if (val.empty() && !xmlns) return {};

  // A style attribute is CSS: the CSS minifier shortens its values.
  if (!a.Verbatim && h != Hash::Version && h != Hash::Style && !isClockAttr(h)) {
    const parse::DimensionResult d = parse::Dimension(val);
    if (d.num > 0 && d.num + d.unit == val.size()) val = shortenDimension(val, o.Decimals).text;
  }
  if (h == Hash::XmlSpace && parse::Equal(val, "preserve")) {
    // The author's spaces are meant: the attribute stays, and so does the element's text.
    if (preserveDepth == 0) preserveDepth = depth;
  }
  if (tag == Hash::Svg) {
    bool drop = false;
    switch (h) {
      case Hash::Version: drop = parse::Equal(val, "1.1"); break;
      case Hash::X: case Hash::Y: drop = parse::Equal(val, "0"); break;
      // The outermost svg's size is its own; 100% is only the default of a nested one.
      case Hash::Width: case Hash::Height: drop = nestedSvg && parse::Equal(val, "100%"); break;
      case Hash::PreserveAspectRatio: drop = parse::Equal(val, "xMidYMid meet"); break;
      case Hash::BaseProfile: drop = parse::Equal(val, "none"); break;
      case Hash::ContentScriptType: drop = parse::Equal(val, "application/ecmascript"); break;
      case Hash::ContentStyleType: drop = parse::Equal(val, "text/css"); break;
      default: break;
    }
    if (drop) return {};
  }
  if (tag == Hash::Style && h == Hash::Type && parse::Equal(val, "text/css")) return {};

  std::span<const uint8_t> out = val;
  if (h == Hash::ContentStyleType && tag == Hash::Svg) {
    val = ContentType(val);
    out = val;
    defaultStyleType.assign(AsString(val));
  } else if (h == Hash::Style) {
    bool ok = false;
    if (Error err = minifyCSS(val, &inlineParams, out, ok)) return err;
    if (ok && out.empty()) return {};
  } else if (h == Hash::D) {
    out = pd.ShortenPathData(val);
    if (out.empty()) return {};
  } else if (h == Hash::ViewBox) {
    out = shortenViewBox(val, o.Decimals);
  } else if (isColorAttr(h) && !(val.size() > 4 && parse::EqualFold(val.first(4), "url("))) {
    parse::ToLower(val);
    out = val;
    if (val[0] == '#') {
      if (auto it = css::ShortenColorHex.find(AsString(val)); it != css::ShortenColorHex.end()) {
        out = bytes(it->second);
      } else if (val.size() == 7 && val[1] == val[2] && val[3] == val[4] && val[5] == val[6]) {
        val[2] = val[3];
        val[3] = val[5];
        out = val.first(4);
      }
    } else if (auto it = css::ShortenColorName.find(parse::css::ToHash(val)); it != css::ShortenColorName.end()) {
      out = bytes(it->second);
    }
  }

  tagAttrs++;
  if (Error err = writeByte(' ')) return err;
  if (Error err = write(a.Text)) return err;
  if (Error err = writeByte('=')) return err;
  return writeQuoted(out);
}

// Text outside style and script elements. Outside text content it is trimmed and its runs of
// white space collapsed; inside, the one space between words and elements stays (only a run at
// the very start or end of a text element goes), a run becoming a line feed only when it held
// nothing else, as SVG 1.1 drops line feeds and keeps spaces. With xml:space="preserve" it is
// written as it stands.
Error svgMinifier::writeText(std::span<uint8_t> text) {
  if (preserveDepth != 0) return write(text);
  if (textDepth == 0) {
    text = parse::ReplaceMultipleWhitespace(parse::TrimWhitespace(text));
    return write(text);
  }
  size_t at = 0;
  for (size_t i = 0; i < text.size();) {
    if (!parse::IsWhitespace(text[i])) {
      text[at++] = text[i++];
      continue;
    }
    bool space = false;
    for (; i < text.size() && parse::IsWhitespace(text[i]); i++)
      if (!parse::IsNewline(text[i])) space = true;
    text[at++] = space ? ' ' : '\n';
  }
  text = text.first(at);
  if (text.empty()) return {};
  // Nothing written since the text element's start tag: its first run goes.
  const bool atStart = closePending && pendingDepth == textDepth;
  if (text[0] == ' ' || text[0] == '\n') {
    if (!atStart) pendingSpace = joinSpace(pendingSpace, text[0]);
    text = text.subspan(1);
  }
  if (text.empty()) return {};
  uint8_t trail = 0;
  if (text.back() == ' ' || text.back() == '\n') {
    trail = text.back();
    text = text.first(text.size() - 1);
  }
  if (Error err = write(text)) return err;
  pendingSpace = trail;
  return {};
}

// After the start tag just shifted: how many Attribute tokens follow (n), whether one of them
// is an id or a reference, and whether the element is empty: closed by "/>", or by its end tag
// with nothing but comments (and white space, outside text) before it.
bool svgMinifier::emptyElement(size_t& n, bool& referenced) {
  referenced = false;
  n = 0;
  for (;; n++) {
    const Token& a = tb.Peek(n);
    if (a.TokenType != TokenType::Attribute) break;
    // An empty value is dropped when written: it refers to nothing.
    if ((a.Hash == Hash::Id || a.Hash == Hash::Href || a.Hash == Hash::XlinkHref) && !a.AttrVal.empty() && !a.Text.empty())
      referenced = true;
  }
  const Token& close = tb.Peek(n);
  if (close.TokenType == TokenType::StartTagCloseVoid || close.TokenType == TokenType::Error) return true;
  if (close.TokenType != TokenType::StartTagClose) return false;
  for (size_t i = n + 1;; i++) {
    const Token& next = tb.Peek(i);
    if (next.TokenType == TokenType::Comment || (plainText() && isWhitespaceOnly(next))) continue;
    return (next.TokenType == TokenType::EndTag && parse::Equal(next.Text, tagName)) || next.TokenType == TokenType::Error;
  }
}

// Whether the start tag just shifted closes with "/>" or with its end tag right after ">": a
// converted shape with children (an animation) would need its end tag renamed too.
bool svgMinifier::hasNoContent() {
  size_t n = 0;
  while (tb.Peek(n).TokenType == TokenType::Attribute) n++;
  const Token& close = tb.Peek(n);
  if (close.TokenType == TokenType::StartTagCloseVoid) return true;
  if (close.TokenType != TokenType::StartTagClose) return false;
  const Token* next = &tb.Peek(n + 1);
  if (plainText() && isWhitespaceOnly(*next)) next = &tb.Peek(n + 2);
  return next->TokenType == TokenType::EndTag && parse::Equal(next->Text, tagName);
}

// Drops the element whose start tag was just shifted: up to its "/>", or its end tag (nested
// elements of the same name are not counted), or the end of the input.
void svgMinifier::skipTag(Hash h) {
  for (;;) {
    const Token& t = tb.Peek(0);
    if (t.TokenType == TokenType::Error) return;
    (void)tb.Shift();
    if (t.TokenType == TokenType::StartTagCloseVoid) return;
    if (t.TokenType == TokenType::StartTagClose) break;
  }
  for (;;) {
    const Token& t = tb.Peek(0);
    if (t.TokenType == TokenType::Error) return;
    const bool end = t.TokenType == TokenType::EndTag && t.Hash == h;
    (void)tb.Shift();
    if (end) return;
  }
}

// The shape's path data, built in shape, into the attribute token into (renamed d);
// the start tag becomes a path.
void svgMinifier::storePath(Token& t, Token* into) {
  into->AttrVal = shape;  // shortened when written, as any d
  into->Text = dName;
  into->Hash = Hash::D;
  into->Verbatim = false;
  into->Collapse = false;
  t.Data = pathTag;
}

// The shape attributes of a start tag: for each name the last with a value (one whose value is
// empty counts as absent, as it is dropped when written), and the last of all those with the
// names, which is to hold the path. Last is null when none is present.
template <size_t N>
struct ShapeAttrs {
  Token* v[N] = {};
  Token* Last = nullptr;
  Token* operator[](size_t i) const { return v[i]; }
  const Token* const* begin() const { return v; }
  const Token* const* end() const { return v + N; }
};

template <size_t N>
ShapeAttrs<N> shapeAttrs(TokenBuffer& tb, const Hash (&hashes)[N]) {
  const AttributeRefs<Token> refs = tb.Attributes(std::span<const Hash>(hashes, N));
  ShapeAttrs<N> a;
  if (refs.Last == nullptr) return a;
  // Every attribute is in the queue now: peeking them reads nothing.
  bool any = false;
  for (size_t n = 0; tb.Peek(n).TokenType == TokenType::Attribute; n++) {
    Token* p = &tb.Peek(n);
    if (p->AttrVal.empty()) continue;
    for (size_t i = 0; i < N; i++) {
      if (p->Hash == hashes[i]) {
        a.v[i] = p;
        any = true;
      }
    }
  }
  if (any) a.Last = refs.Last;
  return a;
}

void svgMinifier::shortenLine(Token& t) {
  static constexpr Hash names[] = {Hash::X1, Hash::Y1, Hash::X2, Hash::Y2};
  const ShapeAttrs<4> a = shapeAttrs(tb, names);
  if (a.Last == nullptr) return;
  std::span<uint8_t> c[4];
  for (int k = 0; k < 4; k++)
    if (a[k] != nullptr && !coordValue(a[k]->AttrVal, o.Decimals, coordScratch[k], c[k])) return;
  shape.clear();
  const auto add = [this](std::span<const uint8_t> v) {
    if (v.empty()) shape.push_back('0');
    shape.insert(shape.end(), v.begin(), v.end());
  };
  shape.push_back('M');
  add(c[0]);
  shape.push_back(' ');
  add(c[1]);
  shape.push_back('L');  // no "z": closing the subpath would change caps, dashes and markers
  add(c[2]);
  shape.push_back(' ');
  add(c[3]);
  for (Token* p : a.v)
    if (p != nullptr) p->Text = {};
  storePath(t, a.Last);
}

bool svgMinifier::shortenRect(Token& t) {
  static constexpr Hash names[] = {Hash::X, Hash::Y, Hash::Width, Hash::Height, Hash::Rx, Hash::Ry};
  const ShapeAttrs<6> a = shapeAttrs(tb, names);
  if (a.Last == nullptr || a[4] != nullptr || a[5] != nullptr) return true;
  // The numbers are shortened in copies: the attributes stay as they are when the rectangle
  // does.
  std::span<uint8_t> v[4];
  for (int k = 0; k < 4; k++) {
    if (a[k] == nullptr) continue;
    std::span<uint8_t> c;
    if (!coordValue(a[k]->AttrVal, o.Decimals, coordScratch[k], c)) return true;  // units and percentages stay
    if (c.data() != coordScratch[k].data()) coordScratch[k].assign(c.begin(), c.end());
    v[k] = noNegativeZero(Number(coordScratch[k], o.Decimals));
  }
  // A negative size is an error that disables rendering: left as it is.
  if ((!v[2].empty() && v[2][0] == '-') || (!v[3].empty() && v[3][0] == '-')) return true;
  // Zero (or absent) width or height: nothing is drawn.
  const auto zero = [](std::span<const uint8_t> s) { return s.empty() || s[0] == '0'; };
  if (zero(v[2]) || zero(v[3])) return false;
  shape.clear();
  const auto add = [this](std::span<const uint8_t> s) {
    if (s.empty()) shape.push_back('0');
    shape.insert(shape.end(), s.begin(), s.end());
  };
  shape.push_back('M');
  add(v[0]);
  shape.push_back(' ');
  add(v[1]);
  shape.push_back('h');
  add(v[2]);
  shape.push_back('v');
  add(v[3]);
  shape.push_back('H');
  add(v[0]);
  shape.push_back('z');
  for (Token* p : a.v)
    if (p != nullptr) p->Text = {};
  storePath(t, a.Last);
  return true;
}

void svgMinifier::shortenPoly(Token& t) {
  const Hash h = t.Hash;
  const AttributeRefs<Token> a = tb.Attributes({Hash::Points});
  if (a.Last == nullptr) return;
  const std::span<uint8_t> v = a[0]->AttrVal;
  const auto sep = [](uint8_t c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
  size_t i = 0;
  while (i < v.size() && sep(v[i])) i++;
  for (int field = 0; field < 2; field++) {
    if (field == 1)
      while (i < v.size() && sep(v[i])) i++;
    while (i < v.size() && !sep(v[i])) i++;
  }
  const size_t second = i;
  while (i < v.size() && sep(v[i])) i++;
  if (i == v.size()) return;  // a single point
  shape.clear();
  shape.push_back('M');
  shape.insert(shape.end(), v.begin(), v.begin() + static_cast<ptrdiff_t>(second));
  shape.push_back('L');
  shape.insert(shape.end(), v.begin() + static_cast<ptrdiff_t>(i), v.end());
  if (h == Hash::Polygon) shape.push_back('z');
  storePath(t, a.Last);
}

Error svgMinifier::startTag(Token& t) {
  const Hash h = t.Hash;
  tag = h;
  tagName = t.Text;
  tagAttrs = 0;
  bool hold = false, holdShape = false;
  if (isContainer(h)) {
    // A switch renders its first child that passes its tests: its children stay as they are.
    const bool inSwitch = !switches.empty() && switches.back() == depth;
    size_t n;
    bool referenced;
    if (emptyElement(n, referenced) && !referenced && !inSwitch) {
      // Nothing refers to it and it holds nothing: it goes, attributes and all.
      for (;;) {
        const Token& next = tb.Peek(0);
        if (next.TokenType == TokenType::Error) break;
        const TokenType tt = next.TokenType;
        (void)tb.Shift();
        if (tt == TokenType::StartTagCloseVoid || tt == TokenType::EndTag) break;
      }
      tag = {};
      return {};
    }
    if (h == Hash::G) {
      // Only a g without attributes is unwrapped, and never the direct child of a switch.
      if (n == 0 && tb.Peek(0).TokenType == TokenType::StartTagClose && !inSwitch) {
        gStack.push_back({depth + 1, false});
        (void)tb.Shift();
        openElement(t.Text);
        return {};
      }
      gStack.push_back({depth + 1, true});
    }
    // Its content may all go when written, and then the container goes too.
    hold = !referenced && !inSwitch && tb.Peek(n).TokenType == TokenType::StartTagClose;
  }
  openElement(t.Text);
  switch (h) {
    case Hash::Metadata:
      skipTag(h);
      closeElement();
      tag = {};
      return {};
    case Hash::Line:
      if (hasNoContent()) shortenLine(t);
      else hold = holdShape = closedByTag();
      break;
    case Hash::Rect:
      if (hasNoContent()) {
        if (!shortenRect(t)) {
          skipTag(h);
          closeElement();
          tag = {};
          return {};
        }
      } else {
        hold = holdShape = closedByTag();
      }
      break;
    case Hash::Polygon:
    case Hash::Polyline:
      if (hasNoContent()) shortenPoly(t);
      else hold = holdShape = closedByTag();
      break;
    case Hash::Svg:
      nestedSvg = !svgs.empty();
      svgs.push_back(depth);
      break;
    case Hash::Switch:
      switches.push_back(depth);
      break;
    case Hash::Text:
      if (textDepth == 0) textDepth = depth;
      break;
    default:
      break;
  }
  if (hold) beginHold(holdShape);
  return write(t.Data);
}

// Copies the content of a foreignObject as it stands, up to its end tag (left in the queue):
// it is another language (HTML, mostly), whose text and tags SVG's rules would break.
Error svgMinifier::copyForeign() {
  // Only white space before an end tag of an outer element: none, as before its own.
  if (plainText() && isWhitespaceOnly(tb.Peek(0)) && tb.Peek(1).TokenType == TokenType::EndTag) (void)tb.Shift();
  uint32_t nested = 0;
  for (;;) {
    const Token& next = tb.Peek(0);
    if (next.TokenType == TokenType::Error) return {};
    if (next.TokenType == TokenType::EndTag) {
      if (nested == 0) return {};
      nested--;
    } else if (next.TokenType == TokenType::StartTag) {
      nested++;
    } else if (next.TokenType == TokenType::StartTagCloseVoid && nested > 0) {
      nested--;
    }
    const Token& t = tb.Shift();
    if (Error err = write(t.Data)) return err;
  }
}

// Whether the content of the style element whose start tag was just closed holds an element:
// it is then no style sheet, and is copied as it stands (minified, its pieces between the
// elements would not read back the same).
bool svgMinifier::styleHoldsElement() {
  for (size_t i = 0;; i++) {
    const TokenType tt = tb.Peek(i).TokenType;
    if (tt == TokenType::StartTag || tt == TokenType::StartTagPI) return true;
    if (tt == TokenType::EndTag || tt == TokenType::Error) return false;
  }
}

Error svgMinifier::startTagClose(Token& t) {
  if (inPI) {
    inPI = false;
    return write(t.Text);
  }
  const Hash h = tag;
  // Comments go, and so does white space outside text: either leaves no content.
  size_t skipped = 0;
  for (;; skipped++) {
    const Token& n = tb.Peek(skipped);
    if (n.TokenType != TokenType::Comment && !(plainText() && isWhitespaceOnly(n))) break;
  }
  const Token* next = &tb.Peek(skipped);
  if (holding) {
    holding = false;
    if (h == Hash::G && tagAttrs == 0 && !gStack.empty() && gStack.back().depth == depth && gStack.back().written) {
      // A g whose attributes all went is unwrapped after all.
      dropHold();
      gStack.back().written = false;
      return {};
    }
  }
  if (next->TokenType == TokenType::EndTag && !(tagName.empty() && tagAttrs == 0)) {
    // Its own end tag, or one of an element around it, which closes it too (a container held
    // for content that may all go is left to go with it).
    const bool own = parse::Equal(next->Text, tagName);
    const bool isHeld = !holds.empty() && holds.back().depth == depth;
    if (own || (!isHeld && openElementNamed(next->Text))) {
      // Nothing of it is held any longer: an element without content is written.
      if (!holds.empty() && holds.back().depth == depth) holds.pop_back();
      for (size_t i = 0; i < skipped + own; i++) (void)tb.Shift();
      closeElement();
      tag = {};
      return write(emptyClose());
    }
  }
  pendingClose.assign(t.Data.begin(), t.Data.end());
  // A name ending in "?" or "/" would run into a ">" right after it as "?>" or "/>".
  if (tagAttrs == 0 && pendingClose.size() == 1 && !tagName.empty() && (tagName.back() == '?' || tagName.back() == '/'))
    pendingClose.insert(pendingClose.begin(), ' ');
  closePending = true;
  pendingDepth = depth;
  pendingBare = tagName.empty() && tagAttrs == 0;
  // The close waits here too: an end tag of an outer element may close it with nothing copied.
  if (h == Hash::ForeignObject || (h == Hash::Style && styleHoldsElement())) return copyForeign();
  return {};
}

// Whether an element of the name is open.
bool svgMinifier::openElementNamed(std::span<const uint8_t> name) const {
  for (size_t k = 0; k < nameStarts.size(); k++) {
    const size_t end = k + 1 < nameStarts.size() ? nameStarts[k + 1] : openNames.size();
    if (parse::Equal(name, std::span<const uint8_t>(openNames).subspan(nameStarts[k], end - nameStarts[k]))) return true;
  }
  return false;
}

Error svgMinifier::endTag(Token& t) {
  tag = {};
  // The innermost open element of its name.
  size_t k = nameStarts.size();
  for (;;) {
    if (k == 0) return write(t.Data);  // none: closes nothing
    k--;
    const size_t end = k + 1 < nameStarts.size() ? nameStarts[k + 1] : openNames.size();
    if (parse::Equal(t.Text, std::span<const uint8_t>(openNames).subspan(nameStarts[k], end - nameStarts[k]))) break;
  }
  while (depth > k + 1) {
    // Closed by this end tag, without one of its own.
    const std::span<const uint8_t> name = std::span<const uint8_t>(openNames).subspan(nameStarts.back());
    endScratch.assign({'<', '/'});
    endScratch.insert(endScratch.end(), name.begin(), name.end());
    endScratch.push_back('>');
    if (Error err = closeInnermost(endScratch)) return err;
  }
  std::span<uint8_t> data = t.Data;
  if (data.size() > t.Text.size() + 3) {
    data = data.first(t.Text.size() + 3);
    data.back() = '>';
  }
  return closeInnermost(data);
}

// The end of the innermost open element, with endData its end tag as it is to be written.
Error svgMinifier::closeInnermost(std::span<const uint8_t> endData) {
  const uint32_t d = depth;
  const bool unwrapped = !gStack.empty() && gStack.back().depth == d && !gStack.back().written;
  if (pendingSpace != 0 && d == textDepth) {
    pendingSpace = 0;  // the run that ends the text element
  } else if (pendingSpace != 0 && !unwrapped) {
    // The end of an element inside the text: the run is its content.
    const uint8_t c = pendingSpace;
    pendingSpace = 0;
    if (Error err = writeByte(c)) return err;
  }
  closeElement();
  if (unwrapped) return {};
  if (!holds.empty() && holds.back().depth == d) return endHeld();
  // A tag without name and attributes keeps its end tag: an HTML parser reads "<>" as text
  // (and drops "</>"), which " />" would change.
  if (closePending && pendingDepth == d && !pendingBare) {
    // Nothing was written since its start tag: written as one without content.
    closePending = false;
    return write(pendingBare ? " />" : "/>");
  }
  return write(endData);
}

// The content of a style element without elements (see styleHoldsElement), from its first text
// or CDATA section: those that follow it, with only comments between (or DOCTYPEs that go), are
// one style sheet when read again, and are minified as one. A text with an entity reference
// leaves them as they stand (trimmed): the CSS minifier would not decode it.
Error svgMinifier::styleSheet(const Token& first) {
  std::span<uint8_t> css = first.TokenType == TokenType::Text ? first.Data : first.Text;
  std::span<uint8_t> raw = first.Data;
  bool entity = first.TokenType == TokenType::Text && std::memchr(css.data(), '&', css.size()) != nullptr;
  bool joined = false;
  for (;;) {
    size_t k = 0;
    while (isDropped(tb.Peek(k))) k++;
    const TokenType tt = tb.Peek(k).TokenType;
    if (tt != TokenType::Text && tt != TokenType::CDATA) break;
    if (!joined) {
      // The first token's bytes stay where they are until the queue shifts past them.
      styleData.assign(css.begin(), css.end());
      styleRaw.assign(raw.begin(), raw.end());
      joined = true;
    }
    for (; k > 0; k--) (void)tb.Shift();
    const Token& next = tb.Shift();
    const std::span<uint8_t> data = tt == TokenType::Text ? next.Data : next.Text;
    if (tt == TokenType::Text && std::memchr(data.data(), '&', data.size()) != nullptr) entity = true;
    styleData.insert(styleData.end(), data.begin(), data.end());
    styleRaw.insert(styleRaw.end(), next.Data.begin(), next.Data.end());
  }
  if (joined) {
    css = styleData;
    raw = styleRaw;
  }
  if (entity) return write(parse::TrimWhitespace(raw));
  // The sheet goes to the CSS minifier untrimmed: the white space at its end may be the line
  // break that ends a bad string, which trimmed would run to the end of the sheet instead.
  const std::span<uint8_t> trimmed = parse::TrimWhitespace(css);
  if (trimmed.empty()) return {};
  std::span<const uint8_t> min;
  bool ok = false;
  if (Error err = minifyCSS(css, nullptr, min, ok)) return err;
  std::span<uint8_t> out = ok ? cssOut.Bytes() : trimmed;
  if (const parse::xml::EscapedCDATA e = parse::xml::EscapeCDATAVal(scratch, out); e.ok) return write(e.text);
  if (Error err = write("<![CDATA[")) return err;
  if (Error err = write(out)) return err;
  return write("]]>");
}

// Texts that only comments separate are one text when the output is read again: they are
// joined (up to a bound, past which memory would grow with the input) and minified as one.
void svgMinifier::mergeTexts(Token& t) {
  constexpr size_t maxMerged = 1 << 20;
  const auto joinable = [this] {
    size_t k = 0;
    while (tb.Peek(k).TokenType == TokenType::Comment) k++;
    return k > 0 && tb.Peek(k).TokenType == TokenType::Text;
  };
  if (!joinable()) return;
  merged.assign(t.Data.begin(), t.Data.end());
  while (merged.size() < maxMerged && joinable()) {
    while (tb.Peek(0).TokenType == TokenType::Comment) (void)tb.Shift();
    const Token& next = tb.Shift();
    merged.insert(merged.end(), next.Data.begin(), next.Data.end());
  }
  t.Data = merged;
}

Error svgMinifier::run() {
  for (;;) {
    // A copy: peeking ahead may move the queue's tokens (their bytes stay where they are).
    Token t = tb.Shift();
    Error err;
    switch (t.TokenType) {
      case TokenType::Error: {
        const Error lerr = l.Err();
        // A container left open at the end goes, as it would when read again; a shape stays.
        holding = false;
        while (!holds.empty() && !holds.back().shape) dropHold();
        if (Error rerr = release()) return rerr;
        if (Error ferr = w.Flush()) return ferr;
        return lerr == ErrEOF ? Error() : lerr.At(l.Here());
      }
      case TokenType::Comment:
        break;
      case TokenType::DOCTYPE:
        if (!isDropped(t)) err = write(t.Data);
        break;
      case TokenType::StartTagPI: {
        bool keep = true;
        if (parse::Equal(t.Text, "xml")) {
          // The XML declaration goes unless it names an encoding other than UTF-8, without
          // which the file would no longer parse.
          keep = false;
          for (size_t i = 0; tb.Peek(i).TokenType == TokenType::Attribute; i++) {
            const Token& a = tb.Peek(i);
            if (a.Hash == Hash::Encoding && a.AttrVal.data() != nullptr)
              keep = !parse::EqualFold(a.AttrVal, "utf-8");
          }
        }
        if (!keep) {
          for (;;) {
            const Token& next = tb.Peek(0);
            if (next.TokenType == TokenType::Error) break;
            const TokenType tt = next.TokenType;
            (void)tb.Shift();
            if (tt == TokenType::StartTagClosePI || tt == TokenType::StartTagClose ||
                tt == TokenType::StartTagCloseVoid)
              break;
          }
          break;
        }
        inPI = true;
        err = write(t.Data);
        break;
      }
      case TokenType::StartTagClosePI: {
        // Closing an element's start tag, "?>" is written too: without it the next tag would
        // run into the attributes.
        const bool element = !inPI;
        inPI = false;
        if (holding) {
          holding = false;
          if (!holds.empty() && holds.back().depth == depth) holds.pop_back();
          if (Error rerr = release()) return rerr;
        }
        // After a "<" without name and attributes, "?>" would read as "<?".
        err = write(element && tagName.empty() && tagAttrs == 0 ? std::string_view(" ?>") : AsString(t.Text));
        if (!err && element && tag == Hash::Style && styleHoldsElement()) err = copyForeign();
        break;
      }
      case TokenType::CDATA: {
        std::span<uint8_t> content = t.Text;
        if (tag == Hash::Style && preserveDepth == 0) {
          err = styleSheet(t);
          break;
        }
        if (tag == Hash::Style) {
          std::span<const uint8_t> css;
          bool ok = false;
          if ((err = minifyCSS(content, nullptr, css, ok))) break;
          if (ok) {
            if (const parse::xml::EscapedCDATA e = parse::xml::EscapeCDATAVal(scratch, cssOut.Bytes()); e.ok) {
              err = write(e.text);
            } else if (!(err = write("<![CDATA["))) {
              if (!(err = write(css))) err = write("]]>");
            }
            break;
          }
        }
        const parse::xml::EscapedCDATA e = parse::xml::EscapeCDATAVal(scratch, content);
        if (!e.ok) {
          err = write(t.Data);
        } else if (tag == Hash::Style || tag == Hash::Script) {
          err = write(e.text);
        } else {
          err = writeText(e.text);
        }
        break;
      }
      case TokenType::StartTag:
        err = startTag(t);
        break;
      case TokenType::Attribute:
        err = writeAttribute(t);
        break;
      case TokenType::StartTagClose:
        err = startTagClose(t);
        break;
      case TokenType::StartTagCloseVoid:
        if (inPI) {
          inPI = false;
          err = write(t.Text);
          break;
        }
        if (holding) {
          holding = false;
          if (!holds.empty() && holds.back().depth == depth) holds.pop_back();
        }
        closeElement();
        tag = {};
        // "<" and "/>" would read as the end tag "</>".
        if (tagName.empty() && tagAttrs == 0 && t.Data.size() == 2) err = write(" />");
        else err = write(t.Data);
        break;
      case TokenType::EndTag:
        err = endTag(t);
        break;
      case TokenType::Text: {
        if (tag == Hash::Style && preserveDepth == 0) {
          err = styleSheet(t);
          break;
        }
        mergeTexts(t);
        if (tag == Hash::Script) {
          err = write(t.Data);  // a script's line breaks and spaces are its own
        } else {
          err = writeText(t.Data);
        }
        break;
      }
    }
    if (err) return err;
  }
}

}  // namespace

Error Minifier::Minify(const M& m, ByteWriter& w, ByteReader& r, const Params*) const {
  svgMinifier s(*this, m, w, r);
  return s.run();
}

}  // namespace dazuzed::svg
