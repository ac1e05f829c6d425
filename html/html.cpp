#include "html/html.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "buffer/reader.h"
#include "buffer/writer.h"
#include "common.h"
#include "html/buffer.h"
#include "html/table.h"
#include "parse/common.h"
#include "parse/html/lexer.h"
#include "parse/util.h"
#include "parse/xml/scan.h"

namespace dazuzed::html {

using parse::html::TokenType;

namespace {

inline bool isSpaceOrNewline(uint8_t c) { return c == ' ' || c == '\n'; }

inline bool startsWith(std::span<const uint8_t> b, std::string_view prefix) {
  return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}
inline bool endsWith(std::span<const uint8_t> b, std::string_view suffix) {
  return b.size() >= suffix.size() &&
         std::memcmp(b.data() + b.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}
inline bool startsWithFold(std::span<const uint8_t> b, std::string_view lowerPrefix) {
  return b.size() >= lowerPrefix.size() && parse::EqualFold(b.first(lowerPrefix.size()), lowerPrefix);
}

// TrimWhitespace, without the call for the common value that has nothing to trim.
inline std::span<uint8_t> trim(std::span<uint8_t> b) {
  if (b.empty() || (!parse::IsWhitespace(b.front()) && !parse::IsWhitespace(b.back()))) return b;
  return parse::TrimWhitespace(b);
}

// A style sheet's escape of white space ("a\\ ") is not white space to trim: v trimmed of full,
// with the one byte after an odd run of backslashes at its end back.
[[gnu::noinline, gnu::cold]] std::span<uint8_t> withEscapedSpace(std::span<uint8_t> full, std::span<uint8_t> v) {
  size_t n = 0;
  while (n < v.size() && v[v.size() - 1 - n] == '\\') n++;
  if (n % 2 == 0) return v;
  return full.subspan(static_cast<size_t>(v.data() - full.data()), v.size() + 1);
}

// What an attribute value holds that matters for writing it: bytes that force quotes (white
// space, "<", "=", ">", "`") and bytes that escaping looks at (quotes, "&").
struct valueBytes {
  bool force = false;
  bool special = false;
};

inline valueBytes scanValue(std::span<const uint8_t> b) {
  valueBytes r;
  const size_t n = b.size();
  size_t i = 0;
#ifdef __SSE2__
  const auto classify = [](__m128i v, __m128i& force, __m128i& special) {
    const __m128i ws = _mm_sub_epi8(v, _mm_set1_epi8('\t'));  // tab to carriage return: 0 to 4
    const __m128i angle = _mm_sub_epi8(v, _mm_set1_epi8('<'));  // "<", "=", ">": 0 to 2
    force = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(ws, _mm_set1_epi8(4)), ws),
                                      _mm_cmpeq_epi8(_mm_min_epu8(angle, _mm_set1_epi8(2)), angle)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('`'))));
    special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))),
                           _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  };
  __m128i force, special;
  for (; i + 16 <= n; i += 16) {
    classify(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i)), force, special);
    if (_mm_movemask_epi8(special)) {
      r.special = true;
      return r;
    }
    r.force |= _mm_movemask_epi8(force) != 0;
  }
  const parse::SmallBytes s(b.data() + i, n - i);
  classify(s.v, force, special);
  r.special = s.Bits(special) != 0;
  r.force |= s.Bits(force) != 0;
#else
  for (; i < n; i++) {
    const uint8_t c = b[i];
    if (c == '"' || c == '\'' || c == '&') r.special = true;
    if (parse::IsWhitespace(c) || c == '\v' || c == '<' || c == '=' || c == '>' || c == '`') r.force = true;
  }
#endif
  return r;
}

// Embedded minifiers write through the registry into a ByteWriter: this one passes their bytes
// into the page's own chunks, so they go out in order with the rest and cost no system call.
class ChunkSink final : public ByteWriter {
 public:
  explicit ChunkSink(ChunkWriter& w) : w_(w) {}
  WriteResult Write(std::span<const uint8_t> p) override {
    if (!w_.Write(p)) return {0, w_.Err()};
    return {p.size(), {}};
  }

 private:
  ChunkWriter& w_;
};

// Doctypes by the HTML standard's rules for the document's mode. Only a doctype that selects
// no-quirks mode may become "<!doctype html>"; the others keep legacy pages laid out as their
// authors saw them.
constexpr std::string_view quirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Reads a quoted identifier at b[i] (after white space); false when there is no quote or no
// closing one (the tokenizer then forces quirks mode).
bool doctypeIdentifier(std::span<const uint8_t> b, size_t& i, std::span<const uint8_t>& id) {
  while (i < b.size() && parse::IsWhitespace(b[i])) i++;
  if (i == b.size() || (b[i] != '"' && b[i] != '\'')) return false;
  const uint8_t q = b[i++];
  const size_t from = i;
  while (i < b.size() && b[i] != q) i++;
  if (i == b.size()) return false;
  id = b.subspan(from, i - from);
  i++;
  return true;
}

// Whether the doctype whose text (after "<!doctype", up to the ">") is b selects no-quirks
// mode. closed says whether it ended in ">"; one cut off by the end of input forces quirks.
bool selectsNoQuirks(std::span<const uint8_t> b, bool closed) {
  if (!closed) return false;
  size_t i = 0;
  while (i < b.size() && parse::IsWhitespace(b[i])) i++;
  const size_t nameFrom = i;
  while (i < b.size() && !parse::IsWhitespace(b[i])) i++;
  if (!parse::EqualFold(b.subspan(nameFrom, i - nameFrom), "html")) return false;
  while (i < b.size() && parse::IsWhitespace(b[i])) i++;
  if (i == b.size()) return true;
  if (b.size() - i < 6) return false;  // anything but an identifier keyword forces quirks
  const std::span<const uint8_t> keyword = b.subspan(i, 6);
  i += 6;
  std::span<const uint8_t> publicID, systemID;
  bool hasPublic = false, hasSystem = false;
  if (parse::EqualFold(keyword, "public")) {
    if (!doctypeIdentifier(b, i, publicID)) return false;
    hasPublic = true;
    while (i < b.size() && parse::IsWhitespace(b[i])) i++;
    if (i < b.size()) {
      if (!doctypeIdentifier(b, i, systemID)) return false;
      hasSystem = true;
    }
  } else if (parse::EqualFold(keyword, "system")) {
    if (!doctypeIdentifier(b, i, systemID)) return false;
    hasSystem = true;
    // Bytes after the system identifier are ignored without forcing quirks.
  } else {
    return false;
  }
  if (hasPublic) {
    if (parse::EqualFold(publicID, "-//w3o//dtd w3 html strict 3.0//en//") ||
        parse::EqualFold(publicID, "-/w3c/dtd html 4.0 transitional/en") ||
        parse::EqualFold(publicID, "html"))
      return false;
    for (const std::string_view p : quirksPublicPrefixes)
      if (startsWithFold(publicID, p)) return false;
    // Limited quirks, and without a system identifier quirks.
    for (const std::string_view p :
         {std::string_view("-//w3c//dtd xhtml 1.0 frameset//"), std::string_view("-//w3c//dtd xhtml 1.0 transitional//"),
          std::string_view("-//w3c//dtd html 4.01 frameset//"), std::string_view("-//w3c//dtd html 4.01 transitional//")})
      if (startsWithFold(publicID, p)) return false;
  }
  if (hasSystem && parse::EqualFold(systemID, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return false;
  return true;
}

// The language values that make a script without a type JavaScript ("text/" and the value is a
// JavaScript MIME type); others (vbscript) make it something a browser does not run as script.
bool isJSLanguage(std::span<const uint8_t> v) {
  for (const std::string_view s :
       {"javascript", "javascript1.0", "javascript1.1", "javascript1.2", "javascript1.3", "javascript1.4",
        "javascript1.5", "jscript", "livescript", "ecmascript", "x-ecmascript", "x-javascript"})
    if (parse::Equal(v, s)) return true;
  return false;
}

// Browsing-context keywords of target; any other value is a case-sensitive name.
bool isTargetKeyword(std::span<const uint8_t> v) {
  return parse::EqualFold(v, "_blank") || parse::EqualFold(v, "_self") || parse::EqualFold(v, "_parent") ||
         parse::EqualFold(v, "_top");
}

const Params& defaultInlineParams() {
  static const Params p{{"inline", "1"}};
  return p;
}


// The names of a start tag's attributes so far, dropped ones included. A browser keeps the
// first of two attributes with one name and ignores the later one, which therefore goes. A tag
// has a few attributes: each name is a 64-bit key, compared with those before it one by one;
// only a tag with very many is looked up in sets (a long run of attributes must not cost their
// square), and only names of more than 8 bytes that are no keyword are compared by their bytes.
class attrNames {
 public:
  void clear() {
    n_ = 0;
    if (slow_) [[unlikely]] clearSlow();
  }

  // Whether an attribute of this name came before; records it if not. A name that is no
  // keyword (h is Hash{}) is told by its bytes.
  bool seen(Hash h, std::span<const uint8_t> name) {
    uint64_t k;
    if (h != Hash{}) {
      k = uint64_t{static_cast<uint32_t>(h)} << 8;  // its low byte 0, which no name key has
    } else if (name.size() <= 8) {
      k = nameKey(name);
    } else [[unlikely]] {
      return seenLong(name);
    }
    if (n_ == 0) [[likely]] {
      keys_[0] = k;
      n_ = 1;
      return false;
    }
    if (n_ < cap) {
      for (uint32_t i = 0; i < n_; i++)
        if (keys_[i] == k) return true;
      keys_[n_++] = k;
      return false;
    }
    return seenMany(k);
  }

 private:
  static constexpr uint32_t cap = 32;

  // The bytes of a name of at most 8 bytes, zero-padded: a name holds no NUL byte (the lexer
  // stops there), so this tells it from every other such name, and its first byte is not 0.
  static uint64_t nameKey(std::span<const uint8_t> s) {
    const size_t n = s.size();
    if (n >= 4) {  // two loads that overlap where n < 8, with the same bytes there
      uint32_t a, b;
      std::memcpy(&a, s.data(), 4);
      std::memcpy(&b, s.data() + n - 4, 4);
      return a | uint64_t{b} << (8 * (n - 4));
    }
    if (n == 0) return 0;
    return s[0] | uint64_t{s[n / 2]} << (8 * (n / 2)) | uint64_t{s[n - 1]} << (8 * (n - 1));
  }

  [[gnu::noinline]] bool seenMany(uint64_t k) {
    if (many_.empty()) many_.insert(keys_, keys_ + n_);
    slow_ = true;
    return !many_.insert(k).second;
  }
  [[gnu::noinline]] bool seenLong(std::span<const uint8_t> name) {
    slow_ = true;
    return !long_.emplace(reinterpret_cast<const char*>(name.data()), name.size()).second;
  }
  [[gnu::noinline, gnu::cold]] void clearSlow() {
    many_.clear();
    long_.clear();
    slow_ = false;
  }

  uint32_t n_ = 0;
  bool slow_ = false;  // many_ or long_ holds names
  uint64_t keys_[cap];
  std::unordered_set<uint64_t> many_;  // all keys, once there are more than cap
  std::unordered_set<std::string> long_;  // the names of more than 8 bytes that are no keyword
};

// The state of one Minify call.
class HTMLMinifier {
 public:
  HTMLMinifier(const Minifier& o, const M& m, ChunkWriter& w, parse::html::Lexer& l)
      : o_(o), m_(m), w_(w), sink_(w), l_(l), tb_(l), attrByteBuffer_(64) {
    attrWriter_.Reset();
  }

  Error run();

 private:
  Error comment(const Token& t);
  void doctype(const Token& t);
  Error startTag(const Token& t);
  Error tagRules(const Token& t, bool written, bool start, bool released = false);
  Error text(const Token& t);
  Error rawText(const Token& t);
  Error attributes(const Token& tag, bool& written);
  [[gnu::noinline]] bool emptyRawElement();
  // "<" and the start tag's name: its bytes while the tag is the token last shifted, else the
  // keyword's text or the copy in tagName_.
  void writeTagName(const Token& t, bool released) {
    if (!released) {
      w_.Write(t.Data.first(t.Text.size() + 1));
      return;
    }
    writeReleasedName(t);
  }
  [[gnu::noinline]] void writeReleasedName(const Token& t) {
    w_.WriteByte('<');
    w_.Write(AsBytes(t.Hash != Hash{} ? parse::html::String(t.Hash) : std::string_view(tagName_)));
  }
  void metaAttributes();
  Error embedded(std::span<const uint8_t> mimetype, std::span<uint8_t> b, const Params* params);
  Error minifyRaw(std::span<const uint8_t> b);
  Error writeRaw(Error err, std::span<const uint8_t> b);
  Error embeddedElement(std::span<const uint8_t> mimetype, const Token& t);
  [[gnu::noinline, gnu::cold]] bool sameOpenElements(std::span<uint8_t> b, uint64_t open);

  bool commentKept(const Token& t) const;
  // Whether n ends the document: the Error at the end of input (after a NUL or a read error the
  // document does not end there, and what comes before is written as it is).
  bool atEnd(const Token& n) const { return n.TokenType == TokenType::Error && l_.Err() == ErrEOF; }
  size_t significantFrom(size_t i);
  // The token's reference may be moved by the next Peek; none follows before the caller reads.
  const Token& nextSignificant() { return tb_.Peek(significantFrom(0)); }
  [[gnu::noinline]] bool attributesGo(size_t i);
  enum class trailing { drop, stay, beforeScript };
  trailing trailingSpace();
  [[gnu::noinline, gnu::cold]] void resolveSpace();
  // The space a text ended in, written before whatever is written next (see pendingSpace_).
  void flushSpace() {
    if (pendingSpace_ != 0) [[unlikely]] writePending(true);
  }
  [[gnu::noinline, gnu::cold]] void writePending(bool space) {
    if (space) w_.WriteByte(pendingSpace_);
    pendingSpace_ = 0;
    w_.Write(pendingTail_);
    pendingTail_.clear();
  }
  // Bytes written while a space waits: held after it.
  [[gnu::noinline, gnu::cold]] void hold(std::span<const uint8_t> b) {
    pendingTail_.insert(pendingTail_.end(), b.begin(), b.end());
  }
  bool endTagOmittable(Hash h);
  bool omittableBefore(Hash h, const Token& n) const;
  bool paragraphEndOmittable();
  std::span<uint8_t> shortenScheme(std::span<uint8_t> v) const;

  const Minifier& o_;
  const M& m_;
  ChunkWriter& w_;
  ChunkSink sink_;  // w_ for embedded minifiers
  parse::html::Lexer& l_;
  TokenBuffer tb_;

  bool omitSpace_ = true;
  std::string tagName_;        // the name of a start tag that is no keyword, when it has attributes
  // The space or line feed that ended a text whose next tag is a script start tag: it stays if
  // the script element does, or if what follows the element keeps it.
  uint8_t pendingSpace_ = 0;
  // What is written between that text and the script start tag (end tags, a doctype), held
  // with the space so that the space stays where it was (before them) or goes.
  std::vector<uint8_t> pendingTail_;
  // The last token was an svg or math element that does not end in its own end tag (or "/>"):
  // the tag after it ended it.
  bool embeddedOpen_ = false;
  bool omitSpaceBeforeTemplate_ = true;  // omitSpace_ where the last template started
  int preDepth_ = 0;                 // open elements whose text is copied unchanged
  Hash rawTagHash_{};                // the open element with raw content, if any
  std::string rawTagMediatype_;      // its type attribute
  bool noQuirks_ = false;            // a doctype selected no-quirks mode
  // Whether a colgroup may be open: its start tag came, and no end tag was written, nor another
  // tag that closes it. A colgroup start tag after it must stay, or the two groups would merge.
  bool colgroupOpen_ = false;
  // Whether a p element may be open. A p end tag while none is open makes an empty paragraph
  // and must stay; this errs towards open, where the end tag goes only by the usual rule.
  bool paragraphOpen_ = false;

  std::string defaultScriptType_{jsMimeBytes};
  std::optional<Params> defaultScriptParams_;
  std::string defaultStyleType_{cssMimeBytes};
  std::optional<Params> defaultStyleParams_;
  std::optional<Params> ownInlineStyleParams_;  // set by a meta content-style-type
  const Params* inlineStyleParams_ = &defaultInlineParams();

  attrNames attrNames_;  // of the start tag being written
  std::vector<uint8_t> attrByteBuffer_;
  buffer::Writer attrWriter_;
  std::vector<uint8_t> dataURI_;
  std::vector<uint8_t> rawCopy_;  // script or style content, for the embedded minifier to work on
  buffer::Writer rawWriter_;      // what it makes of it
  // The content of the script or style element being written is minified already, with this
  // error (the empty-element test did it).
  bool rawReady_ = false;
  Error rawErr_;
  uint8_t charsetName_[7] = {'c', 'h', 'a', 'r', 's', 'e', 't'};
  uint8_t utf8Name_[5] = {'u', 't', 'f', '-', '8'};
};

Error HTMLMinifier::run() {
  for (;;) {
    // A copy: peeking while the token is handled may move the queue.
    const Token t = tb_.Shift();
    Error err;
    switch (t.TokenType) {
      case TokenType::Error: {
        const Error lerr = l_.Err();
        return lerr == ErrEOF ? Error() : lerr.At(l_.Here());
      }
      case TokenType::Comment:
        if (commentKept(t)) omitSpace_ = false;
        err = comment(t);
        break;
      case TokenType::Doctype:
        doctype(t);
        break;
      case TokenType::StartTag:
        err = startTag(t);
        break;
      case TokenType::EndTag:
        // A template's content is not shown: after it, white space means what it meant before.
        if (t.Hash == Hash::Template) omitSpace_ = omitSpaceBeforeTemplate_;
        rawTagHash_ = {};
        err = tagRules(t, false, false);
        break;
      case TokenType::Text:
        err = text(t);
        break;
      case TokenType::Svg:
      case TokenType::Math:
        // Shown like a word: the spaces on both sides stay.
        err = embeddedElement(AsBytes(t.TokenType == TokenType::Svg ? svgMimeBytes : mathMimeBytes), t);
        omitSpace_ = false;
        break;
      default:  // the rest of a start tag that was dropped
        break;
    }
    if (err) return err;
    if (w_.Failed()) return w_.Err();
  }
}

Error HTMLMinifier::embedded(std::span<const uint8_t> mimetype, std::span<uint8_t> b, const Params* params) {
  buffer::Reader r(b);
  const Error err = m_.MinifyMimetype(mimetype, sink_, r, params);
  if (err == ErrNotExist) {
    w_.Write(b);
    return {};
  }
  return err;
}

// Whether minified script or style content would end its element early or change how the HTML
// parser reads it: "</script" or "</style" where the minifier joined "<" and "/" ("a < /re/"
// becomes "a</re/"), or in a script "<!--", which opens the parser's escaped states.
bool breaksRawText(std::span<const uint8_t> b, bool script) {
  const std::string_view name = script ? "script" : "style";
  if (b.empty()) return false;
  const uint8_t* const end = b.data() + b.size();
  // memchr: the content is all of every script and style, and a "<" in it is rare.
  for (const uint8_t* p = b.data();; p++) {
    p = static_cast<const uint8_t*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    const std::span<const uint8_t> rest(p + 1, end);
    if (script && startsWith(rest, "!--")) return true;
    if (!rest.empty() && rest[0] == '/' && startsWithFold(rest.subspan(1), name)) return true;
  }
  return false;
}

// Conditional comments, the downlevel-revealed end "<!--<![endif]-->" among them.
bool isConditional(std::span<const uint8_t> text) {
  return (text.size() > 6 && (startsWith(text, "[if ") || parse::Equal(text, "[endif]"))) ||
         parse::Equal(text, "<![endif]");
}

// Server-side includes ("<!--#include ...-->") and comments marked to stay ("<!--! ...-->") are
// acted on or wanted, and always stay.
bool isKeptAlways(std::span<const uint8_t> text) {
  return !text.empty() && (text[0] == '#' || text[0] == '!');
}

bool HTMLMinifier::commentKept(const Token& t) const {
  return isKeptAlways(t.Text) || (o_.KeepConditionalComments && isConditional(t.Text));
}

Error HTMLMinifier::comment(const Token& t) {
  if (isKeptAlways(t.Text)) {
    w_.Write(t.Data);
    return {};
  }
  if (!o_.KeepConditionalComments || !isConditional(t.Text)) return {};
  const std::span<uint8_t> b = t.Data;
  constexpr std::string_view open = "<!--[if ", close = "<![endif]-->";
  if (!startsWith(b, open)) {
    w_.Write(b);
    return {};
  }
  // "<!--[if IE]>" HTML "<![endif]-->": the HTML between is minified. Any other shape
  // ("<!--[if !IE]><!-->", "<!--[if IE]>-->") is written as it stands.
  const auto gt = std::find(b.begin() + open.size(), b.end(), '>');
  const size_t begin = static_cast<size_t>(gt - b.begin()) + 1;
  if (gt == b.end() || !endsWith(b, close) || begin > b.size() - close.size()) {
    w_.Write(b);
    return {};
  }
  w_.Write(b.first(begin));
  buffer::Reader r(b.subspan(begin, b.size() - close.size() - begin));
  if (Error err = o_.Minify(m_, sink_, r, nullptr)) return err;
  w_.Write(b.last(close.size()));
  return {};
}

void HTMLMinifier::doctype(const Token& t) {
  const bool noQuirks = selectsNoQuirks(t.Text, !t.Data.empty() && t.Data.back() == '>');
  noQuirks_ |= noQuirks;
  const std::span<const uint8_t> b = noQuirks ? AsBytes(doctypeBytes) : std::span<const uint8_t>(t.Data);
  if (pendingSpace_ != 0) [[unlikely]]
    hold(b);  // see pendingTail_
  else
    w_.Write(b);
}

// A start tag goes as a tag without attributes when none of its attributes stays: the tag
// rules that drop it are then the ones its output, minified again, would meet.
Error HTMLMinifier::startTag(const Token& t) {
  if (t.Hash == Hash::Template) omitSpaceBeforeTemplate_ = omitSpace_;
  if (t.Traits & specialContent) {
    rawTagHash_ = t.Hash;
    rawTagMediatype_.clear();
  } else {
    rawTagHash_ = {};
  }
  // Whether the name is written: before the first attribute that stays.
  bool written = false, released = false;
  if (tb_.Peek(0).TokenType == TokenType::Attribute) {
    // The tag's bytes are released as its attributes are shifted: its name is then the
    // keyword's, or a copy.
    if (t.Hash == Hash{}) tagName_.assign(AsString(t.Text));
    if (Error err = attributes(t, written)) return err;
    released = true;
  }
  if (!written && (t.Hash == Hash::Script || t.Hash == Hash::Style) && emptyRawElement()) {
    rawTagHash_ = {};
    if (pendingSpace_ != 0) resolveSpace();
    return {};
  }
  return tagRules(t, written, true, released);
}

// Whether the script or style element whose start tag (without attributes that stay) was just
// read is empty, or holds only white space, and so does nothing: if so, its end and its end tag
// are shifted out with it.
bool HTMLMinifier::emptyRawElement() {
  const TokenType close = tb_.Peek(0).TokenType;
  if (close != TokenType::StartTagClose && close != TokenType::StartTagVoid) return false;
  size_t n = 1;
  if (tb_.Peek(1).TokenType == TokenType::Text) {
    n = 2;
    if (!parse::IsAllWhitespace(tb_.Peek(1).Data)) {
      if (tb_.Peek(2).TokenType != TokenType::EndTag) return false;
      // Content that minifies to nothing (a comment) makes an empty element too. Minified now, it
      // is written from here when it stays.
      rawErr_ = minifyRaw(tb_.Peek(1).Data);
      rawReady_ = true;
      if (rawErr_ || !rawWriter_.Bytes().empty()) return false;
      rawReady_ = false;
    }
  }
  if (tb_.Peek(n).TokenType != TokenType::EndTag) return false;
  for (size_t i = 0; i <= n; i++) (void)tb_.Shift();
  return true;
}

// The next token that the output will hold, past white space that goes and comments that are
// dropped. Valid until the next Peek or Shift.
// Whether the attributes from the token i places ahead on all go as empty ones do (a style or
// event handler, or one that an empty value drops on the document tags), so that their tag goes
// as one without any.
bool HTMLMinifier::attributesGo(size_t i) {
  for (;; i++) {
    const Token& a = tb_.Peek(i);
    if (a.TokenType != TokenType::Attribute) return true;
    if (!trim(a.AttrVal).empty() || a.Text.empty()) return false;
    const bool event = a.Text.size() > 2 && a.Text[0] == 'o' && a.Text[1] == 'n';
    if (!(a.Hash == Hash::Style || event || ((a.Rules & emptyDropsOnSomeTags) && dropsEmpty(Hash::Body, a.Hash))))
      return false;
  }
}

// The index of the first token from i on that the optional-tag rules look at.
size_t HTMLMinifier::significantFrom(size_t i) {
  for (;; i++) {
    const Token& n = tb_.Peek(i);
    if (n.TokenType == TokenType::Text && parse::IsAllWhitespace(n.Data)) continue;
    if (n.TokenType == TokenType::Comment && !commentKept(n)) continue;
    // The end of the start tag being handled.
    if (n.TokenType == TokenType::StartTagClose || n.TokenType == TokenType::StartTagVoid) continue;
    // An end tag cut off by the end of the input is none to a browser: what comes after it (the
    // end, or the error at a NUL) decides, as it does once the tag is written and read again.
    if (n.TokenType == TokenType::EndTag && n.Data.back() != '>') [[unlikely]]
      continue;
    // An html, head or body tag without attributes goes, or is ignored where it stands after
    // other content: what follows it decides, as it does once the tag has gone.
    if ((n.Rules & documentTag) && !o_.KeepDocumentTags &&
        (n.TokenType == TokenType::EndTag ||
         (n.TokenType == TokenType::StartTag &&
          (tb_.Peek(i + 1).TokenType != TokenType::Attribute || attributesGo(i + 1))))) {
      while (tb_.Peek(i + 1).TokenType == TokenType::Attribute) i++;  // they go with it
      continue;
    }
    return i;
  }
}

namespace {

// The elements whose end tag may go, as bits of a set.
uint16_t optionalEndBit(Hash h) {
  switch (h) {
    case Hash::Li: return 1 << 0;
    case Hash::Dt: return 1 << 1;
    case Hash::Dd: return 1 << 2;
    case Hash::Rt: return 1 << 3;
    case Hash::Rp: return 1 << 4;
    case Hash::Optgroup: return 1 << 5;
    case Hash::Option: return 1 << 6;
    case Hash::Colgroup: return 1 << 7;
    case Hash::Thead: return 1 << 8;
    case Hash::Tbody: return 1 << 9;
    case Hash::Tfoot: return 1 << 10;
    case Hash::Tr: return 1 << 11;
    case Hash::Td: return 1 << 12;
    case Hash::Th: return 1 << 13;
    default: return 0;
  }
}
constexpr Hash optionalEnds[] = {Hash::Li,    Hash::Dt,    Hash::Dd,    Hash::Rt,    Hash::Rp,
                                 Hash::Optgroup, Hash::Option, Hash::Colgroup, Hash::Thead, Hash::Tbody,
                                 Hash::Tfoot, Hash::Tr,    Hash::Td,    Hash::Th};

}  // namespace

// Whether the end tag of h may go, given what follows. An end tag after it that goes too
// leaves it before what follows that one, where a second pass reads it: it goes where it may
// before either ("</option></option>" at the end goes whole). Such a run is judged from its
// last tag back, with for each place the set of end tags that may go before it; a run longer
// than this is judged as if its last tag stayed.
bool HTMLMinifier::endTagOmittable(Hash h) {
  constexpr size_t maxRun = 64;
  size_t run[maxRun];
  size_t n = 0;
  size_t next = significantFrom(0);
  for (; n < maxRun; n++) {
    const Token& t = tb_.Peek(next);
    if (t.TokenType != TokenType::EndTag || !(t.Rules & optionalEndTag)) break;
    run[n] = next;
    next = significantFrom(next + 1);
  }
  if (n == 0) return omittableBefore(h, tb_.Peek(next));
  // Every token up to next is buffered: these Peeks read nothing and move no reference.
  const auto mayGoBefore = [&](const Token& t) {
    uint16_t m = 0;
    for (const Hash k : optionalEnds)
      if (omittableBefore(k, t)) m |= optionalEndBit(k);
    return m;
  };
  uint16_t m = n == maxRun ? 0 : mayGoBefore(tb_.Peek(next));
  while (n > 0) {
    const Token& y = tb_.Peek(run[--n]);
    const bool goes = m & optionalEndBit(y.Hash);
    m = mayGoBefore(y) | (goes ? m : 0);
  }
  return m & optionalEndBit(h);
}

// The HTML standard's optional-tag rules: whether the end tag of h may go before n.
bool HTMLMinifier::omittableBefore(Hash h, const Token& n) const {
  const bool start = n.TokenType == TokenType::StartTag;
  // No more content in the parent: the end of the document, or an end tag that closes this
  // element too. Those are the end tags that close elements with implied end tags (ul, div,
  // td, ...), and for ruby text and options their own parents; others (span, b, custom
  // elements, a stray p) are ignored or handled otherwise while this element is open, and
  // what follows would move into it.
  const bool parentEnds =
      atEnd(n) || (n.TokenType == TokenType::EndTag &&
                   ((n.Rules & endClosesParagraph) ||
                    ((h == Hash::Rt || h == Hash::Rp) && (n.Hash == Hash::Ruby || n.Hash == Hash::Rtc)) ||
                    ((h == Hash::Option || h == Hash::Optgroup) &&
                     (n.Hash == Hash::Select || n.Hash == Hash::Datalist || n.Hash == Hash::Optgroup))));
  const auto startOf = [&](Hash a, Hash b = Hash{}) { return start && (n.Hash == a || (b != Hash{} && n.Hash == b)); };
  switch (h) {
    case Hash::Li: return startOf(Hash::Li) || parentEnds;
    case Hash::Dt: return startOf(Hash::Dt, Hash::Dd);
    case Hash::Dd: return startOf(Hash::Dd, Hash::Dt) || parentEnds;
    case Hash::Rt:
    case Hash::Rp: return startOf(Hash::Rt, Hash::Rp) || parentEnds;
    case Hash::Optgroup: return startOf(Hash::Optgroup) || parentEnds;
    case Hash::Option: return startOf(Hash::Option, Hash::Optgroup) || parentEnds;
    // A comment after it would move inside it, and a col into the same group.
    case Hash::Colgroup: return n.TokenType != TokenType::Comment && !startOf(Hash::Col);
    case Hash::Thead: return startOf(Hash::Tbody, Hash::Tfoot);
    case Hash::Tbody: return startOf(Hash::Tbody, Hash::Tfoot) || parentEnds;
    case Hash::Tfoot: return startOf(Hash::Tbody) || parentEnds;
    case Hash::Tr: return startOf(Hash::Tr) || parentEnds;
    case Hash::Td:
    case Hash::Th: return startOf(Hash::Td, Hash::Th) || parentEnds;
    default: return false;
  }
}

// Whether a p end tag may go: what follows closes the paragraph by itself.
bool HTMLMinifier::paragraphEndOmittable() {
  const Token& n = nextSignificant();
  switch (n.TokenType) {
    case TokenType::Error:
      return atEnd(n);
    case TokenType::EndTag:
      return n.Rules & endClosesParagraph;
    case TokenType::StartTag:
      // In quirks mode a table opens inside the paragraph.
      return (n.Traits & endsParagraph) && (n.Hash != Hash::Table || noQuirks_);
    default:
      return false;
  }
}

// written: the start tag's name and attributes are written already (some attribute stays);
// released: its bytes are no longer the token last shifted (see writeTagName).
Error HTMLMinifier::tagRules(const Token& t, bool written, bool start, bool released) {
  const Hash h = t.Hash;
  const rules r = t.Rules;
  if (r & preformattedTag) {
    if (start) {
      preDepth_++;
    } else if (preDepth_ > 0) {
      preDepth_--;
    }
  }
  const bool colgroupWasOpen = colgroupOpen_;
  if (h != Hash::Col && h != Hash::Colgroup) colgroupOpen_ = false;

  bool drop = false;
  if (!written) {
    if ((r & documentTag) && !o_.KeepDocumentTags) {
      // They stay where a comment follows (it would change place), before body content that
      // could be head content (without the body start tag it goes into head), and before a
      // noscript after the head (after the head end tag it goes into body, before it into head).
      const Token& n = nextSignificant();
      drop = n.TokenType != TokenType::Comment &&
             !(start && h == Hash::Body && n.TokenType == TokenType::StartTag && (n.Rules & headContentTag)) &&
             !(!start && h == Hash::Head && n.TokenType == TokenType::StartTag && n.Hash == Hash::Noscript);
    } else if (h == Hash::Colgroup) {
      if (start) {
        // Implied by a col first inside, unless the group before it is still open.
        const Token& n = nextSignificant();
        drop = !colgroupWasOpen && n.TokenType == TokenType::StartTag && n.Hash == Hash::Col;
      } else if (!o_.KeepEndTags) {
        drop = endTagOmittable(h);
      }
    }
  }
  // A col outside a group opens one of its own.
  if (h == Hash::Colgroup) {
    colgroupOpen_ = start || drop;
  } else if (h == Hash::Col && start) {
    colgroupOpen_ = true;
  }
  if (!start && !drop && !o_.KeepEndTags && h != Hash::Colgroup) {
    if (r & optionalEndTag) {
      drop = endTagOmittable(h);
    } else if (h == Hash::P) {
      drop = paragraphOpen_ && paragraphEndOmittable();
    }
  }
  if (h == Hash::P) {
    paragraphOpen_ = start;
  } else if ((r & (start ? startClosesParagraph : endClosesParagraph)) &&
             !(start && h == Hash::Table && !noQuirks_)) {  // in quirks mode a table opens inside a p
    paragraphOpen_ = false;
  }

  if (embeddedOpen_) [[unlikely]] {
    // This tag ended an svg or math element that its end tag did not close: without it, what
    // follows would go into that element.
    embeddedOpen_ = false;
    drop = false;
  }
  if (o_.KeepWhitespace) {
    // A tag that goes leaves the texts on its two sides one text, read again: their white space
    // is one run then, and so it is written now.
    if (!drop) omitSpace_ = false;
  } else if (t.Traits & inlineObject) {
    omitSpace_ = false;
  } else if (t.Traits & blockLevel) {
    omitSpace_ = true;
  }
  if (drop) return {};

  if (!start) {
    // "</div  >" loses the white space before ">".
    const bool shortened = t.Data.size() > t.Text.size() + 3;
    const std::span<const uint8_t> b = shortened ? t.Data.first(t.Text.size() + 2) : t.Data;
    // A space that waits for a script start tag after this end tag stays before it, or goes.
    if (pendingSpace_ != 0) [[unlikely]] {
      hold(b);
      if (shortened) hold(AsBytes(std::string_view(">")));
      return {};
    }
    w_.Write(b);
    if (shortened) w_.WriteByte('>');
    return {};
  }
  flushSpace();
  if (!written) writeTagName(t, released);
  // A tag cut off by the end of input is left open, as it came.
  const TokenType close = tb_.Peek(0).TokenType;
  if (close == TokenType::StartTagClose || close == TokenType::StartTagVoid) {
    (void)tb_.Shift();
    w_.WriteByte('>');
  }
  return {};
}

// What becomes of the space or line feed that a text ends in, by the tokens that follow.
HTMLMinifier::trailing HTMLMinifier::trailingSpace() {
  for (size_t i = 0;; i++) {
    const Token& n = tb_.Peek(i);
    switch (n.TokenType) {
      case TokenType::Error:
        return atEnd(n) ? trailing::drop : trailing::stay;
      case TokenType::StartTag:
      case TokenType::EndTag:
        // A script element that turns out empty goes: what follows it decides then.
        if (n.TokenType == TokenType::StartTag && n.Hash == Hash::Script) return trailing::beforeScript;
        if (o_.KeepWhitespace) {
          // The end tags of body and html go: what follows them decides.
          if (n.TokenType == TokenType::EndTag && !o_.KeepEndTags &&
              (n.Hash == Hash::Body || n.Hash == Hash::Html))
            continue;
          return trailing::stay;
        }
        if (n.Traits & blockLevel) return trailing::drop;
        if (n.TokenType == TokenType::StartTag) return trailing::stay;
        continue;
      case TokenType::Text:
        return !n.Data.empty() && parse::IsWhitespace(n.Data[0]) ? trailing::drop : trailing::stay;
      case TokenType::Svg:
      case TokenType::Math:
        return trailing::stay;
      case TokenType::Comment:
        // A comment that stays may be replaced by content (a server-side include): the
        // spaces on both sides of it stay, as for a word.
        if (!commentKept(n)) continue;
        return trailing::stay;
      default:
        continue;
    }
  }
}

// (No space waits here: the look-ahead that leaves one stops at the first text, as at an svg
// or math element and a comment that stays, and only tags and a doctype come between.)
Error HTMLMinifier::text(const Token& t) {
  if (rawTagHash_ != Hash{}) return rawText(t);
  if (preDepth_ > 0) {
    // As below: a "<" before markup that went must not make a tag of what follows.
    if (!t.Data.empty() && t.Data.back() == '<' && tb_.Peek(0).TokenType != TokenType::Text) [[unlikely]] {
      w_.Write(t.Data.first(t.Data.size() - 1));
      w_.Write(std::string_view("&lt;"));
      return {};
    }
    w_.Write(t.Data);
    return {};
  }
  std::span<uint8_t> text = parse::ReplaceMultipleWhitespace(t.Data);
  if (omitSpace_ && !text.empty() && isSpaceOrNewline(text[0])) text = text.subspan(1);
  if (text.empty()) {
    omitSpace_ = true;
    return {};
  }
  if (!isSpaceOrNewline(text.back())) {
    omitSpace_ = false;
  } else {
    // A trailing space stays unless what follows separates anyway, or ends the document.
    const trailing d = trailingSpace();
    omitSpace_ = d != trailing::drop;
    if (d != trailing::stay) {
      if (d == trailing::beforeScript) pendingSpace_ = text.back();
      text = text.first(text.size() - 1);
    }
  }
  if (!text.empty()) {
    // A "<" that ends a text stood before markup, which may have gone (a comment): what comes
    // next must not make a tag of it. (A text that the lexer ended before white space goes on
    // in the next.)
    if (text.back() == '<' && tb_.Peek(0).TokenType != TokenType::Text) [[unlikely]] {
      w_.Write(text.first(text.size() - 1));
      w_.Write(std::string_view("&lt;"));
      return {};
    }
    w_.Write(text);
  }
  return {};
}

// The script element before which a space waited went: the tokens after it decide.
void HTMLMinifier::resolveSpace() {
  const trailing d = trailingSpace();
  if (d == trailing::drop) {
    writePending(false);
    omitSpace_ = false;
  } else if (d == trailing::stay) {
    flushSpace();
  }
}

Error HTMLMinifier::rawText(const Token& t) {
  switch (rawTagHash_) {
    case Hash::Script:
    case Hash::Style: {
      const Error err = rawReady_ ? rawErr_ : minifyRaw(t.Data);
      rawReady_ = false;
      return writeRaw(err, t.Data);
    }
    case Hash::Iframe:
      return embedded(AsBytes(htmlMimeBytes), t.Data, nullptr);
    default:  // textarea
      w_.Write(t.Data);
      return {};
  }
}

// Script and style content goes to its minifier through a copy, into rawWriter_, by the element's
// type or the default one. Returns the minifier's error (ErrNotExist where there is none).
Error HTMLMinifier::minifyRaw(std::span<const uint8_t> b) {
  const bool script = rawTagHash_ == Hash::Script;
  rawCopy_.assign(b.begin(), b.end());
  rawWriter_.Reset();
  buffer::Reader r(rawCopy_);
  if (rawTagMediatype_.empty()) {
    const std::string& mt = script ? defaultScriptType_ : defaultStyleType_;
    const std::optional<Params>& params = script ? defaultScriptParams_ : defaultStyleParams_;
    return m_.MinifyMimetype(AsBytes(mt), rawWriter_, r, params ? &*params : nullptr);
  }
  const parse::MediatypeResult mt = parse::Mediatype(AsBytes(rawTagMediatype_));
  // A module is JavaScript too.
  const std::span<const uint8_t> mimetype =
      script && parse::Equal(mt.mimetype, "module") ? AsBytes(jsMimeBytes) : mt.mimetype;
  return m_.MinifyMimetype(mimetype, rawWriter_, r, mt.params ? &*mt.params : nullptr);
}

// Writes what minifyRaw made of the content b, checked first: where it would read differently as
// HTML, the content stays as written.
Error HTMLMinifier::writeRaw(Error err, std::span<const uint8_t> b) {
  if (err == ErrNotExist) {
    w_.Write(b);
    return {};
  }
  if (err) {
    w_.Write(rawWriter_.Bytes());  // what was written before the error stays written
    return err;
  }
  const std::span<const uint8_t> out = rawWriter_.Bytes();
  w_.Write(breaksRawText(out, rawTagHash_ == Hash::Script) ? b : out);
  return {};
}

// An svg or math element goes to its minifier through a copy, and is written as minified only
// where the result is again one such element to the HTML lexer: a minifier of XML may read an
// end tag where HTML reads none ("</>"), and what followed it would leave the element.
// Whether the svg or math element b, which did not end at its end tag, leaves open what a
// digest of open says (EmbeddedOpenElements of the lexer), read where it stands.
bool HTMLMinifier::sameOpenElements(std::span<uint8_t> b, uint64_t open) {
  buffer::Reader r(b);  // the lexer rewrites nothing of b that it has not rewritten already
  parse::html::Lexer l = parse::html::NewLexer(r);
  l.TakeOpenElements(l_);
  (void)l.Next();
  return l.EmbeddedOpenElements() == open;
}

Error HTMLMinifier::embeddedElement(std::span<const uint8_t> mimetype, const Token& t) {
  const std::span<const uint8_t> b = t.Data;
  // Whether the lexer ended the element at its end tag (or "/>"): else the tag after it ended
  // it, or the input did.
  const bool closed = t.AttrVal.data() != nullptr;
  rawCopy_.assign(b.begin(), b.end());
  rawWriter_.Reset();
  buffer::Reader r(rawCopy_);
  const Error err = m_.MinifyMimetype(mimetype, rawWriter_, r, nullptr);
  if (err == ErrNotExist) {
    w_.Write(b);
    embeddedOpen_ = !closed;
    return {};
  }
  if (err) {
    w_.Write(rawWriter_.Bytes());
    return err;
  }
  const std::span<uint8_t> out = rawWriter_.Bytes();
  // The output read again must be one element, ending where b did: closed where b was, or what
  // follows would go into it.
  buffer::Reader again(out);
  parse::html::Lexer l = parse::html::NewLexer(again);
  l.TakeOpenElements(l_);
  const parse::html::Lexed first = l.Next();
  const bool outClosed = l.AttrVal().data() != nullptr;
  bool one = first.tt == t.TokenType && first.data.size() == out.size() && (!closed || outClosed);
  // An element left open that the output leaves inside a tag, comment or raw text (a value's
  // quotes lost, say) would take in the tag that ended it, and the rest of the page; b did not
  // break off there when anything follows it.
  if (one && !closed && l.EmbeddedCutOff()) [[unlikely]]
    one = tb_.Peek(0).TokenType == TokenType::Error;
  // One left open must leave open what b did, or the tags after it would close other elements.
  if (one && !closed && !outClosed && !l.EmbeddedCutOff()) [[unlikely]]
    one = sameOpenElements(t.Data, l.EmbeddedOpenElements());
  w_.Write(one ? std::span<const uint8_t>(out) : b);
  // The tag after an element that is not closed ended it (see embeddedOpen_).
  embeddedOpen_ = !(one ? outClosed : closed);
  return {};
}

// "http:" and "https:" go when the document's own URL has that scheme (the URL stays the same,
// relative to the scheme); otherwise the scheme is lower-cased.
std::span<uint8_t> HTMLMinifier::shortenScheme(std::span<uint8_t> v) const {
  if (v.size() <= 5 || !parse::EqualFold(v.first(4), httpBytes)) return v;
  const std::string_view scheme = m_.URL ? std::string_view(m_.URL->Scheme) : std::string_view();
  if (v[4] == ':') {
    if (scheme == "http") return v.subspan(5);
    parse::ToLower(v.first(4));
  } else if ((v[4] == 's' || v[4] == 'S') && v[5] == ':') {
    if (scheme == "https") return v.subspan(6);
    parse::ToLower(v.first(5));
  }
  return v;
}

void HTMLMinifier::metaAttributes() {
  const auto at = tb_.Attributes({Hash::Content, Hash::HttpEquiv, Hash::Charset, Hash::Name});
  Token* const content = at[0];
  Token* const httpEquiv = at[1];
  Token* const charset = at[2];
  Token* const name = at[3];
  if (content == nullptr) return;
  if (httpEquiv != nullptr) {
    const std::span<const uint8_t> he = httpEquiv->AttrVal;
    const bool contentType = parse::EqualFold(he, "content-type");
    const bool styleType = parse::EqualFold(he, "content-style-type");
    const bool scriptType = parse::EqualFold(he, "content-script-type");
    // Only these hold content types; a refresh holds a URL, which must stay as written.
    if (contentType || styleType || scriptType) content->AttrVal = ContentType(content->AttrVal);
    if (contentType && charset == nullptr && parse::Equal(content->AttrVal, "text/html;charset=utf-8")) {
      httpEquiv->Text = {};
      content->Text = charsetName_;
      content->Hash = Hash::Charset;
      content->Traits = attrMap.Get(Hash::Charset);
      content->AttrVal = utf8Name_;
      content->RawAttrVal = {};
      // A later content was ignored by the browser next to this one, and must stay so once
      // this one is named charset.
      for (size_t n = 0; tb_.Peek(n).TokenType == TokenType::Attribute; n++) {
        Token& d = tb_.Peek(n);
        if (&d > content && d.Hash == Hash::Content) d.Text = {};
      }
    } else if (styleType || scriptType) {
      parse::MediatypeResult mt = parse::Mediatype(content->AttrVal);
      if (styleType) {
        defaultStyleType_.assign(AsString(mt.mimetype));
        defaultStyleParams_ = mt.params;
        ownInlineStyleParams_ = mt.params ? *mt.params : Params();
        (*ownInlineStyleParams_)["inline"].assign(1, '1');
        inlineStyleParams_ = &*ownInlineStyleParams_;
      } else {
        defaultScriptType_.assign(AsString(mt.mimetype));
        defaultScriptParams_ = std::move(mt.params);
      }
    }
  }
  if (name != nullptr) {
    std::span<uint8_t> v = content->AttrVal;
    size_t n = 0;
    if (parse::EqualFold(name->AttrVal, "keywords")) {
      for (size_t i = 0; i < v.size(); i++) {
        v[n++] = v[i];
        if (v[i] == ',' && i + 1 < v.size() && v[i + 1] == ' ') i++;
      }
      content->AttrVal = v.first(n);
    } else if (parse::EqualFold(name->AttrVal, "viewport")) {
      for (const uint8_t c : v)
        if (c != ' ') v[n++] = c;
      v = v.first(n);
      // Numbers after "=" in their shortest form: initial-scale=1.0 becomes initial-scale=1.
      n = 0;
      for (size_t i = 0; i < v.size();) {
        const uint8_t c = v[i++];
        v[n++] = c;
        if (c != '=' || v.size() - i < 2) continue;
        const size_t len = parse::Number(v.subspan(i));
        if (len == 0) continue;
        // A number that a "." or a digit follows stays as written: the shorter form would take
        // them in (1.0.5 is not 1.5).
        if (i + len < v.size()) {
          const uint8_t f = v[i + len];
          if (f == '.' || (f >= '0' && f <= '9') || f == 'e' || f == 'E') continue;
        }
        const std::span<uint8_t> num = Number(v.subspan(i, len), -1);
        std::memmove(v.data() + n, num.data(), num.size());
        n += num.size();
        i += len;
      }
      content->AttrVal = v.first(n);
    }
  }
}

// Writes the attributes that stay, the tag's name before the first of them (written then set).
Error HTMLMinifier::attributes(const Token& tag, bool& wrote) {
  bool written = false;  // in a register, set back into wrote on the way out
  const Hash th = tag.Hash;
  bool scriptHasType = false;
  bool inputKeepsEmptyValue = false;
  attrNames_.clear();
  switch (th) {
    case Hash::A: {
      const auto at = tb_.Attributes({Hash::Id, Hash::Name, Hash::Href});
      if (at[0] != nullptr && at[1] != nullptr && parse::Equal(at[0]->AttrVal, at[1]->AttrVal)) at[1]->Text = {};
      if (at[2] != nullptr) at[2]->AttrVal = shortenScheme(trim(at[2]->AttrVal));
      break;
    }
    case Hash::Meta:
      metaAttributes();
      break;
    case Hash::Script: {
      const auto at = tb_.Attributes({Hash::Src, Hash::Charset, Hash::Type});
      if (at[0] != nullptr && at[1] != nullptr) at[1]->Text = {};
      scriptHasType = at[2] != nullptr;
      break;
    }
    case Hash::Input: {
      // Without its value these submit "on" or show "Submit" instead of nothing.
      const auto at = tb_.Attributes({Hash::Type});
      if (at[0] != nullptr) {
        const std::span<const uint8_t> type = at[0]->AttrVal;
        inputKeepsEmptyValue = parse::EqualFold(type, "checkbox") || parse::EqualFold(type, "radio") ||
                               parse::EqualFold(type, "submit") || parse::EqualFold(type, "reset") ||
                               parse::EqualFold(type, "button");
      }
      break;
    }
    default:
      break;
  }
  // Values are case-folded only on elements whose attributes mean what the tables say; a custom
  // element's text="Sign Up" is its own business.
  const bool known = th != Hash{};

  // Each attribute is shifted once it is written: the tag's bytes, released by the first Shift,
  // are still there for its name before the first attribute.
  bool released = false;
  for (;;) {
    // Valid until the next Peek that reads or Shift: none comes before the end of the body.
    const Token& a = tb_.Peek(0);
    if (a.TokenType != TokenType::Attribute) break;
    {
      // Every first pass drops only keywords, whose Hash stays: a later duplicate of a dropped
      // attribute goes too.
      if (a.Dropped()) {
        if (a.Hash != Hash{}) (void)attrNames_.seen(a.Hash, {});
        goto next;
      }
      if (!a.Text.empty() && attrNames_.seen(a.Hash, a.Text)) goto next;
      // Without a name, after another attribute, "=" and its value would become that attribute's
      // value when read again: such junk goes (first, it stays as it came).
      if (a.Text.empty() && written) [[unlikely]]
        goto next;
      const Hash h = a.Hash;
      const traits tr = a.Traits;
      std::span<uint8_t> val = a.AttrVal;
      const bool event = a.Text.size() > 2 && a.Text[0] == 'o' && a.Text[1] == 'n';
      // Most values mean what they hold, white space included (value=" ", data-sep=", ").
      const rules r = a.Rules;
      if (event || (tr & (urlValue | booleanValued)) || (r & trimmedValue) ||
          ((r & trimmedOnSomeTags) && trimsValue(th, h, tr))) {
        const std::span<uint8_t> full = val;
        val = trim(val);
        if (!val.empty() && val.back() == '\\' && val.size() < full.size() && h == Hash::Style) [[unlikely]]
          val = withEscapedSpace(full, val);
      }
      if (val.empty() && (r & emptyDropsOnSomeTags) && dropsEmpty(th, h) &&
          !(h == Hash::Value && inputKeepsEmptyValue))
        goto next;

      // An upper-case list type (A, I) selects another numbering; target names are case-sensitive.
      if ((tr & caseFolded) && known && !(h == Hash::Type && (th == Hash::Ol || th == Hash::Li)) &&
          (h != Hash::Target || isTargetKeyword(val))) {
        parse::ToLower(val);
        if (isContentTypeValue(th, h)) val = ContentType(val);
      }
      if (rawTagHash_ != Hash{} && h == Hash::Type) rawTagMediatype_.assign(AsString(val));
      if (!o_.KeepDefaultAttrVals && (r & defaultOnSomeTags)) {
        if (const defaultValue d = defaultAttrVal(th, h); d.found) {
          // language is ignored next to a type, and means JavaScript for these values; others
          // (vbscript) keep the script from running as JavaScript.
          if (d.any ? (scriptHasType || isJSLanguage(val)) : parse::Equal(val, d.value)) goto next;
        }
      }

      // Values holding character references are written as they are: the minifiers would read
      // "&quot;" as code.
      if (h == Hash::Style || event) {
        // "javascript:" in a handler is a label that means nothing; the minified script may
        // begin with one too ("javascript\f:" is one), which a second pass would drop.
        const auto withoutLabel = [&](std::span<uint8_t> v) {
          while (event && v.size() >= jsSchemeBytes.size() && startsWithFold(v, jsSchemeBytes))
            v = trim(v.subspan(jsSchemeBytes.size()));
          return v;
        };
        val = withoutLabel(val);
        if (std::find(val.begin(), val.end(), '&') == val.end()) {
          attrWriter_.Reset();
          buffer::Reader valReader(val);
          const Error err = h == Hash::Style
                                ? m_.MinifyMimetype(AsBytes(defaultStyleType_), attrWriter_, valReader, inlineStyleParams_)
                                : m_.MinifyMimetype(AsBytes(defaultScriptType_), attrWriter_, valReader,
                                                    defaultScriptParams_ ? &*defaultScriptParams_ : nullptr);
          if (!err) {
            val = withoutLabel(attrWriter_.Bytes());
          } else if (err != ErrNotExist) {
            wrote = written;
            return err;
          }
        }
        if (val.empty()) goto next;
      } else if (val.size() > 5 && (tr & urlValue)) {
        if (th != Hash::A) val = shortenScheme(val);
        if (startsWithFold(val, dataSchemeBytes)) {
          dataURI_ = DataURI(m_, val);
          val = dataURI_;
        }
      }

      if (!written) {
        flushSpace();
        writeTagName(tag, released);
        written = true;
      }
      w_.WriteByte(' ');
      w_.Write(a.Text);
      // hidden="until-found" is a state of its own.
      const bool bare =
          val.empty() || ((tr & booleanValued) && (h != Hash::Hidden || parse::EqualFold(val, "hidden")));
      if (bare) {
        // A value after no name is what a browser reads as the name ("=\"\""), and a name that
        // ends in "/" needs its "=" to stay one with a value (bare, the "/" would go).
        if (a.Text.empty() || a.Text.back() == '/') [[unlikely]] {
          w_.WriteByte('=');
          w_.Write(a.RawAttrVal);
        }
        goto next;
      }
      // The value as written, quotes included, when it is still what is written: its quotes can stay.
      const std::span<const uint8_t> raw = a.RawAttrVal;
      const bool unchanged = !raw.empty() && val.data() == raw.data() + 1 && val.size() + 2 == raw.size();
      w_.WriteByte('=');
      // What EscapeAttrVal gives, without its counting where no quote or "&" is in the value.
      const valueBytes vb = scanValue(val);
      if (vb.special) {
        w_.Write(parse::html::EscapeAttrVal(attrByteBuffer_, unchanged ? raw : std::span<const uint8_t>(), val));
      } else if (!vb.force) {
        w_.Write(val);
      } else if (unchanged) {
        w_.Write(raw);
      } else {
        w_.WriteByte('"');
        w_.Write(val);
        w_.WriteByte('"');
      }

    }
  next:
    (void)tb_.Shift();
    released = true;
  }
  wrote = written;
  return {};
}

}  // namespace

Error Minifier::Minify(const M& m, ByteWriter& w, ByteReader& r, const Params*) const {
  ChunkWriter out(w);
  ReadAhead in(r);
  parse::html::Lexer l = parse::html::NewLexer(in);
  // What is not written is not held: comments that go, and white space that collapses.
  l.DropComments(KeepConditionalComments);
  l.DropWhitespaceRuns();
  HTMLMinifier h(*this, m, out, l);
  const Error err = h.run();
  // What was written before an error stays written.
  const Error werr = out.Flush();
  return err ? err : werr;
}

}  // namespace dazuzed::html
