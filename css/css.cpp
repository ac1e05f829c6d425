#include "css/css.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common.h"
#include "css/color.h"
#include "css/property.h"
#include "css/table.h"
#include "css/value.h"
#include "parse/common.h"
#include "parse/css/hash.h"
#include "parse/css/lexer.h"
#include "parse/css/parser.h"
#include "parse/css/util.h"
#include "parse/util.h"
#include "strconv/float.h"
#include "strconv/int.h"

namespace dazuzed::css {

namespace {

using parse::css::GrammarType;
using parse::css::Hash;
using parse::css::Token;
using parse::css::TokenType;

constexpr std::string_view colonBytes = ":";
constexpr std::string_view semicolonBytes = ";";
constexpr std::string_view leftBracketBytes = "{";
constexpr std::string_view rightBracketBytes = "}";

using parse::css::GlueLast;
using parse::css::TokensGlue;

// Whether whitespace between two tokens passed through from an unknown at-rule's block may carry
// meaning. Such a block can hold rules or declarations, so a space stays unless one side is
// punctuation that no selector or value reads a space next to: ".a .b" and ".a :b" keep it,
// "a { b: c; }" does not need it. "+" and "-" keep it for calc().
bool spaceMatters(uint8_t prevLast, uint8_t first) {
  auto quiet = [](uint8_t c) { return c == '{' || c == '}' || c == ';' || c == ','; };
  return !quiet(prevLast) && !quiet(first) && prevLast != ':' && prevLast != '(' && first != ')';
}

class Minification {
 public:
  Minification(const M& m, ByteWriter& w, parse::css::Parser& p, const Minifier& o, bool isInline)
      : m_(m), out_(w), p_(p), o_(o), inline_(isInline) {
    p.NotifyEscapes(&escapes_);
  }

  Error minifyGrammar();
  // Passes the buffered output on; returns the first write error, also one met earlier.
  Error flush() { return out_.Flush(); }

 private:
  // The minifier's own bytes and names, which no escape before them runs into.
  void put(std::span<const uint8_t> b) {
    openEscape_ = false;
    out_.Write(b);
  }
  void put(std::string_view s) {
    openEscape_ = false;
    out_.Write(s);
  }
  // A token that ends in an escape not closed by white space ("0\\9") is closed by a space where
  // what is written next begins with one (a space that parts tokens) or with a hex digit, which
  // would otherwise become part of the escape ("a\\4" and "4" as "a\\44"). The space changes
  // nothing of the token. Until the lexer has seen such an escape in a name (escapes_), none
  // is looked for. Tokens are written with putToken, and spaces between them with putSpace.
  void putToken(TokenType tt, std::span<const uint8_t> b) {
    if (escapes_ & parse::css::Lexer::OpenHexEscape) [[unlikely]]
      return putTokenAfterEscapes(tt, b);
    out_.Write(b);
  }
  void putSpace() {
    if (openEscape_) [[unlikely]] out_.WriteByte(' ');
    openEscape_ = false;
    out_.WriteByte(' ');
  }
  // Only a name's last escape may be left open (a string's or url's is inside its quotes or
  // parentheses).
  [[gnu::noinline]] void putTokenAfterEscapes(TokenType tt, std::span<const uint8_t> b) {
    if (openEscape_ && !b.empty() && (parse::IsHexDigit(b[0]) || parse::IsWhitespace(b[0]))) out_.WriteByte(' ');
    out_.Write(b);
    if (!b.empty()) {
      openEscape_ = (tt == TokenType::Ident || tt == TokenType::Dimension || tt == TokenType::Hash ||
                     tt == TokenType::AtKeyword || tt == TokenType::CustomPropertyName) &&
                    parse::IsHexDigit(b.back()) && parse::css::EndsInOpenHexEscape(b);
      // To what a value writes next, the token ends in the space that will close its escape
      // ("4\\44" and ".4" need none between them).
      if (openEscape_) lastGlue_ = ' ';
    }
  }

  void minifySelectors(std::span<Token> vals);
  void minifyDeclaration(std::span<const uint8_t> name, std::span<Token> vals);
  [[gnu::always_inline]] inline void shortenToken(Hash prop, Token& t, bool inFunction, bool inMath);
  // Writes one token of a declaration's value, with a space before it when it would otherwise
  // run into the token written before ("solid" and "red" from "solid#f00").
  void putValue(TokenType tt, std::span<const uint8_t> text) {
    if (!text.empty()) {
      // Whitespace and commas, most of the separators in values, never glue.
      if (lastKind_ != TokenType::Error && lastKind_ != TokenType::Whitespace &&
          lastKind_ != TokenType::Comma && tt != TokenType::Whitespace && tt != TokenType::Comma &&
          TokensGlue(lastKind_, lastGlue_, tt, text))
        putSpace();
      // A "+" after a name that ends in "u" stands for itself as "u" in TokensGlue: a hex digit
      // or "?" after it would make a unicode range of "u+" ("u+a").
      const bool plusAfterU = tt == TokenType::Delim && lastKind_ == TokenType::Ident &&
                              (lastByte_ | 0x20) == 'u' && text.size() == 1 && text[0] == '+';
      lastKind_ = tt;
      lastByte_ = text.back();
      lastGlue_ = escapes_ ? GlueLast(tt, text) : lastByte_;
      if (plusAfterU) [[unlikely]]
        lastGlue_ = 'u';
    }
    putToken(tt, text);
  }
  void shortenURL(Token& t);
  size_t minifyFunction(std::span<Token> vals);

  const M& m_;
  ChunkWriter out_;
  parse::css::Parser& p_;
  const Minifier& o_;
  // The kind and last byte of the value token written last; Error at the start of a value.
  TokenType lastKind_ = TokenType::Error;
  uint8_t lastByte_ = 0;
  uint8_t lastGlue_ = 0;  // lastByte_, or what stands for it when an escape ends the token (GlueLast)
  bool flexBasis_ = false;  // the declaration is a flex or flex-basis one
  uint8_t escapes_ = 0;      // the escapes names held so far, set by the lexer (see NotifyEscapes)
  bool openEscape_ = false;  // what was written last ends in an escape not closed (see put)
  // A declaration list (a style attribute's value), which its host trims: whether the item
  // before a queued ";" ends in white space is then followed, for a declaration told at the
  // end from the last value token written (lastKind_, lastByte_).
  const bool inline_;
  bool queuedAfterSpace_ = false;
  bool queuedDeclaration_ = false;
  // Texts built for the current declaration that are longer than the token they replace (data
  // URIs); dropped at the next declaration.
  std::vector<std::vector<uint8_t>> built_;
};

// Whether the last byte written of an item is white space: only an escape ends so ("\\ ",
// "\\41 "), and a host that trims the value (a style attribute) would cut it off.
bool endsInSpace(std::span<const uint8_t> data, std::span<const Token> vals) {
  for (size_t i = vals.size(); i-- > 0;)
    if (!vals[i].Data.empty()) return parse::IsWhitespace(vals[i].Data.back());
  return !data.empty() && parse::IsWhitespace(data.back());
}

Error Minification::minifyGrammar() {
  bool semicolonQueued = false;
  TokenType prevToken = TokenType::Error;  // the previous item's token, when it was a Token item
  uint8_t prevTokenLast = 0;
  for (;;) {
    auto [gt, tt, data] = p_.Next();
    if (gt == GrammarType::EndRuleset || gt == GrammarType::EndAtRule) {
      // A block's last declaration needs no ";".
      semicolonQueued = false;
      // Cut off inside brackets: they are closed first, so that minifying the output again
      // gives the output.
      if (tt == TokenType::Error)
        if (const std::string c = p_.TakeClosers(); !c.empty()) put(AsBytes(c));
      put(rightBracketBytes);
    } else if (gt == GrammarType::Error && p_.Err() != parse::css::ErrBadDeclaration) {
      if (p_.Err() == ErrEOF && p_.CutInside()) return parse::css::ErrEOFInToken.At(p_.Here());
      // The last ";" is not needed, unless the output would end in white space.
      if (inline_ && semicolonQueued &&
          (queuedDeclaration_ ? lastKind_ != TokenType::Error && parse::IsWhitespace(lastByte_) : queuedAfterSpace_))
          [[unlikely]]
        put(semicolonBytes);
      // End of input is no fault of the input: it gets no position (and costs nothing).
      const Error err = p_.Err();
      return err == ErrEOF ? err : err.At(p_.Here());
    } else {
      // A comment that is dropped leaves the ";" queued: at the end of the input it is not
      // needed.
      if (semicolonQueued && gt != GrammarType::Comment) {
        put(semicolonBytes);
        semicolonQueued = false;
      }
      std::span<Token> vals = p_.Values();
      switch (gt) {
        case GrammarType::Error:  // a bad declaration, passed through
          putToken(tt, data);
          for (const Token& t : vals) putToken(t.TokenType, t.Data);
          semicolonQueued = true;
          if (inline_) queuedAfterSpace_ = endsInSpace(data, vals);
          queuedDeclaration_ = false;
          break;
        case GrammarType::Comment:
          // Only "/*!" comments survive (licences); their whitespace is collapsed, and one with
          // nothing else goes ("/*! */" as "/*!*/" does).
          if (data.size() >= 4 && data[2] == '!') {
            // One cut off by the end of the input has no "*/" to keep.
            const bool closed = data.size() >= 5 && data[data.size() - 2] == '*' && data.back() == '/';
            const std::span<uint8_t> body = parse::TrimWhitespace(
                parse::ReplaceMultipleWhitespace(data.subspan(3, data.size() - (closed ? 5 : 3))));
            if (body.empty()) break;
            if (semicolonQueued) put(semicolonBytes);
            semicolonQueued = false;
            put(data.first(3));
            put(body);
            if (closed) put(data.last(2));
          }
          break;
        case GrammarType::AtRule:
        case GrammarType::BeginAtRule:
          putToken(TokenType::AtKeyword, data);
          for (const Token& t : vals) putToken(t.TokenType, t.Data);
          if (gt == GrammarType::BeginAtRule) {
            put(leftBracketBytes);
          } else {
            semicolonQueued = true;
            if (inline_) queuedAfterSpace_ = endsInSpace(data, vals);
            queuedDeclaration_ = false;
          }
          break;
        case GrammarType::BeginRuleset:
          minifySelectors(vals);
          put(leftBracketBytes);
          break;
        case GrammarType::Declaration:
          put(data);
          put(colonBytes);
          minifyDeclaration(data, vals);
          semicolonQueued = true;
          queuedDeclaration_ = true;
          break;
        case GrammarType::CustomProperty:
          put(data);
          put(colonBytes);
          for (const Token& t : vals) put(t.Data);
          semicolonQueued = true;
          if (inline_) queuedAfterSpace_ = endsInSpace(data, vals);
          queuedDeclaration_ = false;
          break;
        default: {  // Token: passed through from the block of an unknown at-rule
          if (prevToken != TokenType::Error &&
              ((p_.PrevWS() && spaceMatters(prevTokenLast, data[0])) ||
               TokensGlue(prevToken, prevTokenLast, tt, data)))
            putSpace();
          putToken(tt, data);
          break;
        }
      }
    }
    // Only the last byte of a passed-through token is kept: its bytes are released at the next
    // item.
    const bool plusAfterU = gt == GrammarType::Token && tt == TokenType::Delim && prevToken == TokenType::Ident &&
                            (prevTokenLast | 0x20) == 'u' && data.size() == 1 && data[0] == '+';
    prevToken = gt == GrammarType::Token && !data.empty() ? tt : TokenType::Error;
    prevTokenLast = prevToken != TokenType::Error ? GlueLast(tt, data) : 0;
    if (plusAfterU) [[unlikely]]
      prevTokenLast = 'u';  // as in putValue: "u+a" would be a unicode range
    if (out_.Failed()) return out_.Err();
  }
}

void Minification::minifySelectors(std::span<Token> vals) {
  bool inAttr = false, isClass = false;
  for (size_t i = 0; i < vals.size(); i++) {
    Token& t = vals[i];
    if (inAttr) {
      if (t.TokenType == TokenType::String && t.Data.size() > 2 &&
          parse::css::IsIdent(t.Data.subspan(1, t.Data.size() - 2))) {
        // "[x='a'i]": the bare value would swallow the case flag.
        const std::span<uint8_t> bare = t.Data.subspan(1, t.Data.size() - 2);
        if (i + 1 == vals.size() ||
            !TokensGlue(TokenType::Ident, GlueLast(TokenType::Ident, bare), vals[i + 1].TokenType, vals[i + 1].Data)) {
          putToken(TokenType::Ident, bare);
          continue;
        }
      }
      if (t.TokenType == TokenType::RightBracket) inAttr = false;
    } else if (t.TokenType == TokenType::Ident) {
      // Element and pseudo-class names are case-insensitive; class names are not.
      if (!isClass) parse::ToLower(t.Data);
      isClass = false;
    } else if (t.TokenType == TokenType::Delim) {
      if (t.Data.size() == 1 && t.Data[0] == '.')
        isClass = true;
      else
        inAttr = false;
    } else if (t.TokenType == TokenType::LeftBracket) {
      inAttr = true;
    }
    putToken(t.TokenType, t.Data);
  }
}

void Minification::minifyDeclaration(std::span<const uint8_t> name, std::span<Token> vals) {
  lastKind_ = TokenType::Error;  // a value starts (and an empty one writes nothing)
  if (vals.empty()) return;
  built_.clear();
  const Hash prop = parse::css::ToHash(name);
  // A flex basis of "0%" is not "0": against a container of indefinite size it resolves to
  // "content" ("flex:1 1 0%" in a column).
  const std::string_view nameText = AsString(name);
  flexBasis_ = nameText.ends_with("flex") || nameText.ends_with("flex-basis");

  const bool font = IsFontProperty(prop);
  bool inProgid = false;
  int depth = 0;       // nesting of functions and parentheses
  int mathDepth = -1;  // depth outside the outermost calc(), min(), max() or clamp(); -1: none
  for (size_t i = 0; i < vals.size(); i++) {
    Token& t = vals[i];
    if (t.TokenType == TokenType::Whitespace || t.TokenType == TokenType::Comma) continue;
    if (inProgid) {
      // Old IE filters are written as they are up to their parameter list.
      if (t.TokenType == TokenType::Function) inProgid = false;
    } else if (t.TokenType == TokenType::Ident && parse::Equal(t.Data, "progid")) {
      inProgid = true;
    } else {
      shortenToken(prop, t, depth > 0, mathDepth >= 0);

      if (font) ShortenFontToken(prop, t);
    }

    switch (t.TokenType) {
      case TokenType::Function:
        if (mathDepth < 0 && IsMathFunction(t.Data)) mathDepth = depth;
        depth++;
        break;
      case TokenType::LeftParenthesis:
        depth++;
        break;
      case TokenType::RightParenthesis:
        if (depth > 0) depth--;
        if (depth <= mathDepth) mathDepth = -1;
        break;
      default:
        break;
    }
  }

  size_t n = vals.size();
  bool important = false;
  if (n > 2 && vals[n - 2].TokenType == TokenType::Delim && parse::Equal(vals[n - 2].Data, "!") &&
      parse::Equal(vals[n - 1].Data, "important")) {
    important = true;
    n -= 2;
  }

  if (n == 1) {
    ShortenLoneValue(prop, name, vals[0]);
  } else if (n > 1) {
    if (IsBoxSidesProperty(prop)) n = ShortenBoxSides(vals, n);
    if (prop == Hash::Filter) ShortenAlphaFilter(vals, n);
  }

  for (size_t i = 0; i < n;) {
    if (vals[i].TokenType == TokenType::Function) {
      i += minifyFunction(vals.subspan(i, n - i));
    } else {
      putValue(vals[i].TokenType, vals[i].Data);
      i++;
    }
  }
  if (important) {
    put("!important");
    lastKind_ = TokenType::Ident;
    lastByte_ = lastGlue_ = 't';
  }
}

void Minification::shortenToken(Hash prop, Token& t, bool inFunction, bool inMath) {
  switch (t.TokenType) {
    case TokenType::Ident:
      ShortenColorKeyword(t);
      break;
    case TokenType::Hash:
      ShortenHexColor(t);
      break;
    case TokenType::String:
      DropLineContinuations(t);
      break;
    case TokenType::URL:
      shortenURL(t);
      break;
    case TokenType::Number:
      switch (prop) {
        case Hash::CounterIncrement:
        case Hash::CounterReset:
        case Hash::Orphans:
        case Hash::Widows:
        case Hash::ZIndex:
          break;
        default:
          t.Data = ShortNumber(t.Data, o_.Decimals);
      }
      break;
    case TokenType::Percentage:
      // "0%" and "0" are the same length or percentage, but inside a function the argument's
      // type matters ("hsl(0,0%,50%)", "calc(0% + 1px)").
      ShortenPercentage(t, o_.Decimals, !inFunction && prop != Hash::Color && !flexBasis_);
      break;
    case TokenType::Dimension:
      ShortenDimension(t, o_.Decimals, inMath);
      break;
    default:
      break;
  }
}

void Minification::shortenURL(Token& t) {
  std::span<uint8_t>& data = t.Data;
  // "u\rl(" is a URL token as well; only the plain spelling is rewritten.
  if (data.size() < 4 || data[3] != '(' || !parse::EqualFold(data.first(3), "url")) return;
  parse::ToLower(data.first(3));
  if (data.size() <= 10) return;

  // A URL cut off by the end of the input has no ")"; it stays as written, since the rewritten
  // text with its ")" would no longer fit in the token's bytes.
  if (data.back() != ')') return;
  std::span<uint8_t> content = parse::TrimWhitespace(data.subspan(4, data.size() - 5));
  uint8_t delim = '"';
  if (!content.empty() && (content[0] == '"' || content[0] == '\'')) {
    delim = content[0];
    // A string cut off by the end of the input has no closing quote to drop.
    if (content.size() < 2 || content.back() != delim) return;
    content = content.subspan(1, content.size() - 2);
  }

  std::span<uint8_t> result = content;
  // An escape in the URL stands for another byte; decoding the payload with it in would change
  // the data, so such a data URI is left as written.
  if (content.size() >= 5 && parse::EqualFold(content.first(5), "data:") &&
      std::find(content.begin(), content.end(), '\\') == content.end()) {
    built_.push_back(DataURI(m_, content));
    // The rewrite can lose to the text as written (raw spaces in quotes are one byte, "%20" is
    // three), so it is taken only when it is shorter, quotes included.
    auto cost = [](std::span<const uint8_t> u) {
      return u.size() + (parse::css::IsURLUnquoted(u) ? 0 : 2);
    };
    if (cost(built_.back()) < cost(content))
      result = built_.back();
    else
      built_.pop_back();
  }

  const bool bare = parse::css::IsURLUnquoted(result);
  const size_t size = 4 + result.size() + (bare ? 1 : 3);
  if (result.data() == content.data()) {
    // The content moves left within the token; quotes and ")" fit in the bytes it had.
    uint8_t* p = data.data() + 4;
    if (!bare) *p++ = delim;
    std::memmove(p, result.data(), result.size());
    p += result.size();
    if (!bare) *p++ = delim;
    *p = ')';
    data = data.first(size);
    return;
  }
  std::vector<uint8_t>& b = built_.back();
  std::vector<uint8_t> text;
  text.reserve(size);
  text.insert(text.end(), {'u', 'r', 'l', '('});
  if (!bare) text.push_back(delim);
  text.insert(text.end(), b.begin(), b.end());
  if (!bare) text.push_back(delim);
  text.push_back(')');
  b = std::move(text);
  data = b;
}


size_t Minification::minifyFunction(std::span<Token> vals) {
  size_t n = 1;
  while (n < vals.size() && vals[n].TokenType != TokenType::RightParenthesis) n++;
  if (n < vals.size()) n++;  // the ")" belongs to the function

  std::array<char, 7> buf;
  const ColorFunction color = ShortenColorFunction(vals, n, buf);
  if (!color.text.empty()) {
    putValue(color.text[0] == '#' ? TokenType::Hash : TokenType::Ident, AsBytes(color.text));
    return n;
  }
  const size_t end = color.end;
  for (size_t i = 0; i < end; i++) putValue(vals[i].TokenType, vals[i].Data);
  return n;
}

}  // namespace

Error Minifier::Minify(const M& m, ByteWriter& w, ByteReader& r, const Params* params) const {
  bool isInline = false;
  if (params != nullptr) {
    auto it = params->find("inline");
    isInline = it != params->end() && !it->second.empty() && it->second[0] == '1';
  }
  ReadAhead in(r);
  parse::css::Parser p = parse::css::NewParser(in, isInline);
  p.DropComments();  // only "/*!" comments are written
  Minification c(m, w, p, *this, isInline);
  Error err = c.minifyGrammar();
  // What was written before the error stays written.
  if (Error ferr = c.flush()) return ferr;
  return err == ErrEOF ? Error() : err;
}

}  // namespace dazuzed::css
