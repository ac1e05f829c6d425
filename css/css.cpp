#include "css/css.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common.h"
#include "css/table.h"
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
constexpr std::string_view spaceBytes = " ";
constexpr std::string_view zeroBytes = "0";
constexpr std::string_view backgroundNoneBytes = "0 0";
constexpr std::string_view msfilterBytes = "-ms-filter";

// Units whose zero keeps its unit: a unitless 0 is not a valid time, resolution or frequency.
constexpr std::string_view requiredDimension[] = {"s", "ms", "dpi", "dpcm", "dppx", "hz", "khz"};

bool isRequiredDimension(std::span<const uint8_t> unit) {
  for (std::string_view u : requiredDimension)
    if (parse::Equal(unit, u)) return true;
  return false;
}

// Whether "0" may stand for a zero of this unit. Besides the units above, "0fr" is a flexible
// grid track and "0" a fixed one, and a unit with an escape or other bytes is no real unit but
// usually a browser hack ("0\9"), which must stay as written.
bool zeroDropsUnit(std::span<const uint8_t> unit) {
  for (uint8_t c : unit)
    if (c < 'a' || c > 'z') return false;
  return !isRequiredDimension(unit) && !parse::Equal(unit, "fr");
}

// Math functions take their arguments as typed values: "calc(0px + 1em)" is valid, "calc(0 +
// 1em)" is not, so zero lengths inside them keep their unit.
bool isMathFunction(std::span<const uint8_t> fn) {
  std::string_view s = AsString(fn);
  if (!s.empty() && s.back() == '(') s.remove_suffix(1);
  if (s.size() > 1 && s[0] == '-') {  // vendor prefix, "-webkit-calc("
    size_t dash = s.find('-', 1);
    if (dash != std::string_view::npos) s.remove_prefix(dash + 1);
  }
  if (s.size() < 3 || s.size() > 5) return false;
  char buf[5];
  for (size_t i = 0; i < s.size(); i++)
    buf[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
  std::string_view l(buf, s.size());
  return l == "calc" || l == "min" || l == "max" || l == "clamp";
}

// Number of the core, with a fast path for the commonest case: an integer of at most three
// digits without leading zeros ("0", "12", "100") is already in its shortest form.
std::span<uint8_t> shortNumber(std::span<uint8_t> num, int prec) {
  const size_t n = num.size();
  using parse::IsDigit;
  if (n >= 1 && n <= 3 && num[0] != '0' && IsDigit(num[0]) && (n < 2 || IsDigit(num[1])) &&
      (n < 3 || IsDigit(num[2])))
    return num;
  if (n == 1 && num[0] == '0') return num;
  return Number(num, prec);
}

// Copies a shorter replacement over the start of a token's own bytes.
std::span<uint8_t> overwrite(std::span<uint8_t> data, std::string_view with) {
  std::memcpy(data.data(), with.data(), with.size());
  return data.first(with.size());
}

// Generic font families and CSS-wide keywords: quoted, they name a font; bare, they mean the
// keyword, so such a family name keeps its quotes.
bool isFontKeyword(std::span<const uint8_t> part) {
  switch (parse::css::ToHash(part)) {
    case Hash::Cursive:
    case Hash::Default:
    case Hash::Fantasy:
    case Hash::Inherit:
    case Hash::Initial:
    case Hash::Monospace:
    case Hash::SansSerif:
    case Hash::Serif:
      return true;
    default:
      break;
  }
  for (std::string_view k : {"unset", "revert", "revert-layer", "system-ui", "emoji", "math",
                             "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"})
    if (parse::Equal(part, k)) return true;
  return false;
}

// Reads the whole of b as a 32-bit float.
bool readFloat(std::span<const uint8_t> b, float& out) {
  if (b.empty()) return false;
  strconv::FloatResult f = strconv::ParseFloat(b);
  if (f.n != b.size()) return false;
  out = static_cast<float>(f.value);
  return std::isfinite(out);
}

using parse::IsNameByte;
using parse::IsNameStart;

// Whether writing cur straight after a token of kind prev ending in prevLast would lex as
// something else ("@keyframes" and "ping" as "@keyframesping", "1" and "px" as "1px"). Two such
// tokens can only have come apart through whitespace or a comment, so a space between them is
// always right.
// Whether whitespace between two tokens passed through from an unknown at-rule's block may carry
// meaning. Such a block can hold rules or declarations, so a space stays unless one side is
// punctuation that no selector or value reads a space next to: ".a .b" and ".a :b" keep it,
// "a { b: c; }" does not need it. "+" and "-" keep it for calc().
bool spaceMatters(uint8_t prevLast, uint8_t first) {
  auto quiet = [](uint8_t c) { return c == '{' || c == '}' || c == ';' || c == ','; };
  return !quiet(prevLast) && !quiet(first) && prevLast != ':' && prevLast != '(' && first != ')';
}

bool tokensGlue(TokenType prev, uint8_t prevLast, TokenType cur, std::span<const uint8_t> text) {
  if (text.empty()) return false;
  const uint8_t c = text[0];
  const uint8_t c2 = text.size() > 1 ? text[1] : 0;
  const bool digitNext = (c >= '0' && c <= '9') || (c == '.' && c2 >= '0' && c2 <= '9');
  if (prev == TokenType::Delim) {
    switch (prevLast) {
      case '-':
        return IsNameByte(c) || c == '\\' || digitNext;
      case '+':
        return digitNext;
      case '.':
        return c >= '0' && c <= '9';
      case '#':
      case '@':
        return IsNameByte(c) || c == '\\';
      case '/':
        return c == '*';
      case '<':
        return c == '!';
      case '$':
      case '*':
      case '^':
      case '~':
        return c == '=';
      case '|':
        return c == '=' || c == '|';
      default:
        return false;
    }
  }
  if (prev == TokenType::String || prev == TokenType::URL || prev == TokenType::BadURL ||
      prev == TokenType::BadString)
    return false;
  if ((prev == TokenType::Number || prev == TokenType::Dimension ||
       prev == TokenType::Percentage) &&
      prevLast >= '0' && prevLast <= '9') {
    // A number (also a zero that lost its unit): a unit, "%" or more digits would join it; "1"
    // and "-5" stay two numbers.
    if (c == '%' || digitNext || IsNameStart(c) || c == '\\') return true;
    return c == '-' && (IsNameStart(c2) || c2 == '-' || c2 == '\\');
  }
  if (IsNameByte(prevLast) && (IsNameByte(c) || c == '\\')) return true;
  return prev == TokenType::Ident && cur == TokenType::LeftParenthesis;
}

class Minification {
 public:
  Minification(const M& m, ByteWriter& w, parse::css::Parser& p, const Minifier& o)
      : m_(m), out_(w), p_(p), o_(o) {}

  Error minifyGrammar();
  // Passes the buffered output on; returns the first write error, also one met earlier.
  Error flush() { return out_.Flush(); }

 private:
  void put(std::span<const uint8_t> b) { out_.Write(b); }
  void put(std::string_view s) { out_.Write(s); }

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
          tokensGlue(lastKind_, lastByte_, tt, text))
        put(spaceBytes);
      lastKind_ = tt;
      lastByte_ = text.back();
    }
    put(text);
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
  bool flexBasis_ = false;  // the declaration is a flex or flex-basis one
  // Texts built for the current declaration that are longer than the token they replace (data
  // URIs); dropped at the next declaration.
  std::vector<std::vector<uint8_t>> built_;
};

Error Minification::minifyGrammar() {
  bool semicolonQueued = false;
  TokenType prevToken = TokenType::Error;  // the previous item's token, when it was a Token item
  uint8_t prevTokenLast = 0;
  for (;;) {
    auto [gt, tt, data] = p_.Next();
    if (gt == GrammarType::EndRuleset || gt == GrammarType::EndAtRule) {
      // A block's last declaration needs no ";".
      semicolonQueued = false;
      put(rightBracketBytes);
    } else if (gt == GrammarType::Error && p_.Err() != parse::css::ErrBadDeclaration) {
      // End of input is no fault of the input: it gets no position (and costs nothing).
      const Error err = p_.Err();
      return err == ErrEOF ? err : err.At(p_.Here());
    } else {
      if (semicolonQueued) put(semicolonBytes);
      semicolonQueued = false;
      std::span<Token> vals = p_.Values();
      switch (gt) {
        case GrammarType::Error:  // a bad declaration, passed through
          put(data);
          for (const Token& t : vals) put(t.Data);
          semicolonQueued = true;
          break;
        case GrammarType::Comment:
          // Only "/*!" comments survive (licences); their whitespace is collapsed.
          if (data.size() >= 6 && data[2] == '!') {
            put(data.first(3));
            std::span<uint8_t> body = data.subspan(3, data.size() - 5);
            put(parse::TrimWhitespace(parse::ReplaceMultipleWhitespace(body)));
            put(data.last(2));
          }
          break;
        case GrammarType::AtRule:
        case GrammarType::BeginAtRule:
          put(data);
          for (const Token& t : vals) put(t.Data);
          if (gt == GrammarType::BeginAtRule)
            put(leftBracketBytes);
          else
            semicolonQueued = true;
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
          break;
        case GrammarType::CustomProperty:
          put(data);
          put(colonBytes);
          for (const Token& t : vals) put(t.Data);
          semicolonQueued = true;
          break;
        default: {  // Token: passed through from the block of an unknown at-rule
          if (prevToken != TokenType::Error &&
              ((p_.PrevWS() && spaceMatters(prevTokenLast, data[0])) ||
               tokensGlue(prevToken, prevTokenLast, tt, data)))
            put(spaceBytes);
          put(data);
          break;
        }
      }
    }
    // Only the last byte of a passed-through token is kept: its bytes are released at the next
    // item.
    prevToken = gt == GrammarType::Token && !data.empty() ? tt : TokenType::Error;
    prevTokenLast = prevToken != TokenType::Error ? data.back() : 0;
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
            !tokensGlue(TokenType::Ident, bare.back(), vals[i + 1].TokenType, vals[i + 1].Data)) {
          put(bare);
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
    put(t.Data);
  }
}

void Minification::minifyDeclaration(std::span<const uint8_t> name, std::span<Token> vals) {
  if (vals.empty()) return;
  built_.clear();
  const Hash prop = parse::css::ToHash(name);
  // A flex basis of "0%" is not "0": against a container of indefinite size it resolves to
  // "content" ("flex:1 1 0%" in a column).
  const std::string_view nameText = AsString(name);
  flexBasis_ = nameText.ends_with("flex") || nameText.ends_with("flex-basis");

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

      switch (prop) {
        case Hash::FontWeight:
          if (t.TokenType == TokenType::Ident && parse::Equal(t.Data, "normal")) {
            t.Data = overwrite(t.Data, "400");
            t.TokenType = TokenType::Number;
            break;
          }
          [[fallthrough]];
        case Hash::Font:
          if (t.TokenType == TokenType::Ident && parse::Equal(t.Data, "bold")) {
            t.Data = overwrite(t.Data, "700");
            t.TokenType = TokenType::Number;
            break;
          }
          if (prop == Hash::FontWeight) break;
          [[fallthrough]];
        case Hash::FontFamily:
          if (t.TokenType == TokenType::String && t.Data.size() > 2) {
            // Family names match case-insensitively; unquoted they must be identifiers.
            parse::ToLower(t.Data);
            std::span<uint8_t> content = t.Data.subspan(1, t.Data.size() - 2);
            bool bare = true;
            size_t start = 0;
            for (size_t j = 0; j <= content.size() && bare; j++) {
              if (j == content.size() || content[j] == ' ') {
                std::span<uint8_t> part = content.subspan(start, j - start);
                bare = !part.empty() && !isFontKeyword(part) && parse::css::IsIdent(part);
                start = j + 1;
              }
            }
            if (bare) t.Data = content;
          }
          break;
        default:
          break;
      }
    }

    switch (t.TokenType) {
      case TokenType::Function:
        if (mathDepth < 0 && isMathFunction(t.Data)) mathDepth = depth;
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
    Token& t = vals[0];
    switch (prop) {
      case Hash::Background:
        if (parse::Equal(t.Data, "none")) t.Data = overwrite(t.Data, backgroundNoneBytes);
        break;
      case Hash::Border:
      case Hash::BorderBottom:
      case Hash::BorderLeft:
      case Hash::BorderRight:
      case Hash::BorderTop:
      case Hash::Outline:
        // Only a lone "none": next to a width, "0" would be a second width ("1px none").
        if (parse::Equal(t.Data, "none")) {
          t.Data = overwrite(t.Data, zeroBytes);
          t.TokenType = TokenType::Number;
        }
        break;
      default:
        break;
    }
    static constexpr std::string_view alphaPrefix =
        "progid:DXImageTransform.Microsoft.Alpha(Opacity=";
    if (t.TokenType == TokenType::String && parse::Equal(name, msfilterBytes) &&
        t.Data.size() >= 1 + alphaPrefix.size() &&
        parse::Equal(t.Data.subspan(1, alphaPrefix.size()), alphaPrefix)) {
      static constexpr std::string_view alpha = "alpha(opacity=";
      const size_t rest = t.Data.size() - 1 - alphaPrefix.size();
      std::memcpy(t.Data.data() + 1, alpha.data(), alpha.size());
      std::memmove(t.Data.data() + 1 + alpha.size(), t.Data.data() + 1 + alphaPrefix.size(), rest);
      t.Data = t.Data.first(1 + alpha.size() + rest);
    }
  } else if (n > 1) {
    switch (prop) {
      case Hash::Margin:
      case Hash::Padding:
      case Hash::BorderWidth: {
        if (n % 2 == 0 || n > 7) break;
        bool ok = true;
        for (size_t j = 0; j < n && ok; j++) {
          const TokenType k = vals[j].TokenType;
          ok = j % 2 == 0 ? (k == TokenType::Number || k == TokenType::Percentage ||
                             k == TokenType::Dimension)
                          : k == TokenType::Whitespace;
        }
        if (!ok) break;
        auto eq = [&](size_t a, size_t b) {
          return parse::Equal(vals[2 * a].Data, vals[2 * b].Data);
        };
        const size_t count = (n + 1) / 2;
        size_t keep = count;
        if (count == 2) {
          if (eq(0, 1)) keep = 1;
        } else if (count == 3) {
          if (eq(0, 1) && eq(1, 2))
            keep = 1;
          else if (eq(0, 2))
            keep = 2;
        } else if (count == 4) {
          if (eq(0, 1) && eq(1, 2) && eq(2, 3))
            keep = 1;
          else if (eq(0, 2) && eq(1, 3))
            keep = 2;
          else if (eq(1, 3))
            keep = 3;
        }
        n = 2 * keep - 1;
        break;
      }
      case Hash::Filter: {
        if (n != 11) break;
        auto is = [&](size_t j, std::string_view s) { return parse::Equal(vals[j].Data, s); };
        auto starts = [&](size_t j, uint8_t c) {
          return !vals[j].Data.empty() && vals[j].Data[0] == c;
        };
        if (vals[0].TokenType == TokenType::Ident && is(0, "progid") &&
            vals[1].TokenType == TokenType::Colon && is(2, "DXImageTransform") && starts(3, '.') &&
            is(4, "Microsoft") && starts(5, '.') && is(6, "Alpha(") &&
            parse::Equal(parse::ToLower(vals[7].Data), "opacity") && starts(8, '=') &&
            starts(10, ')')) {
          vals = vals.subspan(6);
          n -= 6;
          vals[0].Data[0] = 'a';
          vals[0].TokenType = TokenType::Function;
        }
        break;
      }
      default:
        break;
    }
  }

  lastKind_ = TokenType::Error;
  for (size_t i = 0; i < n;) {
    if (vals[i].TokenType == TokenType::Function) {
      i += minifyFunction(vals.subspan(i, n - i));
    } else {
      putValue(vals[i].TokenType, vals[i].Data);
      i++;
    }
  }
  if (important) put("!important");
}

void Minification::shortenToken(Hash prop, Token& t, bool inFunction, bool inMath) {
  std::span<uint8_t>& data = t.Data;
  switch (t.TokenType) {
    case TokenType::Ident: {
      // Colour names run from "black" to "lightgoldenrodyellow"; most identifiers are skipped
      // without a lookup.
      if (data.size() < 5 || data.size() > 20) break;
      const Hash h = parse::css::ToHash(data);
      if (h == Hash{}) break;
      auto it = ShortenColorName.find(h);
      if (it != ShortenColorName.end()) {
        data = overwrite(data, it->second);
        t.TokenType = TokenType::Hash;
      }
      break;
    }
    case TokenType::Hash: {
      parse::ToLower(data);
      if (auto it = ShortenColorHex.find(AsString(data)); it != ShortenColorHex.end()) {
        data = overwrite(data, it->second);
        t.TokenType = TokenType::Ident;
        break;
      }
      if (data.size() == 7 && data[1] == data[2] && data[3] == data[4] && data[5] == data[6] &&
          parse::IsHexDigit(data[1]) && parse::IsHexDigit(data[3]) && parse::IsHexDigit(data[5])) {
        data[2] = data[3];
        data[3] = data[5];
        data = data.first(4);
      }
      break;
    }
    case TokenType::String: {
      // Line continuations ("\" and a newline) stand for nothing; the escape of any other byte
      // is kept as it is.
      if (data.size() < 4) break;
      size_t w = 1, r = 1;
      const size_t end = data.size() - 1;  // the closing quote (or the last byte) is never read
      bool found = false;
      while (r < end) {
        if (data[r] == '\\' && r + 1 < end && (data[r + 1] == '\n' || data[r + 1] == '\r')) {
          r += data[r + 1] == '\r' && r + 2 < end && data[r + 2] == '\n' ? 3 : 2;
          found = true;
          continue;
        }
        if (data[r] == '\\' && r + 1 < end) {
          if (found) {
            data[w] = data[r];
            data[w + 1] = data[r + 1];
          }
          w += 2;
          r += 2;
          continue;
        }
        if (found) data[w] = data[r];
        w++;
        r++;
      }
      if (found) {
        data[w] = data[end];
        data = data.first(w + 1);
      }
      break;
    }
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
          data = shortNumber(data, o_.Decimals);
      }
      break;
    case TokenType::Percentage: {
      std::span<uint8_t> num = shortNumber(data.first(data.size() - 1), o_.Decimals);
      // "0%" and "0" are the same length or percentage, but inside a function the argument's
      // type matters ("hsl(0,0%,50%)", "calc(0% + 1px)").
      if (parse::Equal(num, zeroBytes) && !inFunction && prop != Hash::Color && !flexBasis_) {
        data = num;
      } else {
        num.data()[num.size()] = '%';
        data = std::span<uint8_t>(num.data(), num.size() + 1);
      }
      break;
    }
    case TokenType::Dimension: {
      const size_t n = parse::Number(data);
      if (n == 0 || n == data.size()) break;
      std::span<uint8_t> unit = parse::ToLower(data.subspan(n));
      std::span<uint8_t> num = shortNumber(data.first(n), o_.Decimals);
      if (parse::Equal(num, zeroBytes) && !inMath && zeroDropsUnit(unit)) {
        data = num;
      } else {
        std::memmove(num.data() + num.size(), unit.data(), unit.size());
        data = std::span<uint8_t>(num.data(), num.size() + unit.size());
      }
      break;
    }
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

  size_t end = n;  // tokens written when the function is not converted
  bool plain = n >= 3 && n % 2 == 1 && vals[n - 1].TokenType == TokenType::RightParenthesis;
  for (size_t i = 1; plain && i + 1 < n; i++) {
    const TokenType k = vals[i].TokenType;
    plain =
        i % 2 == 1 ? k == TokenType::Number || k == TokenType::Percentage : k == TokenType::Comma;
  }
  if (plain) {
    std::span<uint8_t> fn = vals[0].Data.first(vals[0].Data.size() - 1);
    Hash h = parse::css::ToHash(fn);
    size_t args = n / 2;
    bool convert = true;
    if ((h == Hash::Rgba || h == Hash::Hsla) && args == 4) {
      float alpha;
      convert = vals[7].TokenType == TokenType::Number && readFloat(vals[7].Data, alpha);
      if (convert && alpha - 1 > -Epsilon) {
        vals[0].Data[3] = '(';
        vals[0].Data = vals[0].Data.first(4);
        vals[6].Data[0] = ')';
        end = 7;
        args = 3;
        h = h == Hash::Rgba ? Hash::Rgb : Hash::Hsl;
      } else if (convert && alpha < Epsilon) {
        putValue(TokenType::Ident, AsBytes("transparent"));
        return n;
      } else {
        convert = false;
      }
    }
    uint8_t c[3];
    if (convert && h == Hash::Rgb && args == 3) {
      for (int j = 0; j < 3 && convert; j++) {
        const Token& a = vals[1 + 2 * j];
        if (a.TokenType == TokenType::Number) {
          strconv::IntResult v = strconv::ParseInt(a.Data);
          convert = v.n == a.Data.size() && v.value >= INT32_MIN && v.value <= INT32_MAX;
          c[j] = static_cast<uint8_t>(v.value < 0 ? 0 : v.value > 255 ? 255 : v.value);
        } else {
          float x = 0;
          convert = readFloat(a.Data.first(a.Data.size() - 1), x);
          x = x < 0 ? 0 : x > 100 ? 100 : x;
          c[j] = static_cast<uint8_t>(x / 100 * 255 + 0.5);
        }
      }
    } else if (convert && h == Hash::Hsl && args == 3 && vals[1].TokenType == TokenType::Number &&
               vals[3].TokenType == TokenType::Percentage &&
               vals[5].TokenType == TokenType::Percentage) {
      float hue, s, l;
      convert = readFloat(vals[1].Data, hue) &&
                readFloat(vals[3].Data.first(vals[3].Data.size() - 1), s) &&
                readFloat(vals[5].Data.first(vals[5].Data.size() - 1), l);
      if (convert) {
        s = s < 0 ? 0 : s > 100 ? 100 : s;
        l = l < 0 ? 0 : l > 100 ? 100 : l;
        double hh = std::fmod(static_cast<double>(hue), 360.0);
        if (hh < 0) hh += 360.0;
        const parse::css::RGB rgb = parse::css::HSL2RGB(hh / 360.0, s / 100.0, l / 100.0);
        const double x[3] = {rgb.r, rgb.g, rgb.b};
        for (int j = 0; j < 3; j++) {
          const double v = 255.0 * x[j] + 0.5;
          c[j] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    } else {
      convert = false;
    }
    if (convert) {
      std::array<char, 7> buf;
      const std::string_view color = ShortestColor(c[0], c[1], c[2], buf);
      putValue(color[0] == '#' ? TokenType::Hash : TokenType::Ident, AsBytes(color));
      return n;
    }
  }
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
  Minification c(m, w, p, *this);
  Error err = c.minifyGrammar();
  // What was written before the error stays written.
  if (Error ferr = c.flush()) return ferr;
  return err == ErrEOF ? Error() : err;
}

}  // namespace dazuzed::css
