#include "parse/css/parser.h"

#include <array>
#include <string_view>

#include "parse/css/hash.h"
#include "parse/util.h"

namespace dazuzed::parse::css {

namespace {

constexpr const char* grammarNames[] = {
    "Error",        "Comment",    "AtRule",      "BeginAtRule", "EndAtRule",
    "BeginRuleset", "EndRuleset", "Declaration", "Token",       "CustomProperty",
};

// Separators: one-byte tokens next to which a space never matters, per step.
constexpr std::array<bool, 256> separators(std::string_view bytes) {
  std::array<bool, 256> t{};
  for (char c : bytes) t[static_cast<uint8_t>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> selectorSeparator = separators("+,>~");
constexpr std::array<bool, 256> valueSeparator = separators("!,/:=");
// The same with the parentheses: no space after "(" nor before ")".
constexpr std::array<bool, 256> valueNoSpaceBefore = separators("!,/:=)");
constexpr std::array<bool, 256> selectorNoSpaceBefore = separators("+,>~)");
constexpr std::array<bool, 256> selectorNoSpaceAfter = separators("+,>~(");
constexpr std::array<bool, 256> valueNoSpaceAfter = separators("!,/:=(");

// The token kinds that may end a declaration's value, or turn it into a nested rule's selector.
constexpr auto valueStop = [] {
  std::array<bool, 64> t{};
  t[static_cast<size_t>(TokenType::Semicolon)] = t[static_cast<size_t>(TokenType::RightBrace)] =
      t[static_cast<size_t>(TokenType::Error)] = t[static_cast<size_t>(TokenType::LeftBrace)] = true;
  return t;
}();

// A space just inside parentheses never matters: "translate( 1px )" is "translate(1px)".
inline bool opensParen(TokenType t) {
  return t == TokenType::Function || t == TokenType::LeftParenthesis;
}

// Whether b written right after a would lex as something else: where whitespace stood between
// them and is dropped, a space stays then.
inline bool glues(const Token& a, const Token& b) {
  return !a.Data.empty() && TokensGlue(a.TokenType, GlueLast(a.TokenType, a.Data), b.TokenType, b.Data);
}

// The same in a selector, where "+" before a number is one of An+B: "2n+1" reads the same
// whichever way "+1" is split.
inline bool selectorGlues(const Token& a, const Token& b) {
  if (a.TokenType == TokenType::Delim && a.Data.size() == 1 && a.Data[0] == '+' && !b.Data.empty() &&
      ((b.Data[0] >= '0' && b.Data[0] <= '9') || b.Data[0] == '.'))
    return false;
  return glues(a, b);
}

// Whether a token beginning with first, written after tokens (the selector so far), would make
// a unicode range of the last two: "u", "+" and a hex digit or "?" ("u+a" is not u + a).
template <class List>
inline bool makesUnicodeRange(const List& tokens, uint8_t first) {
  const size_t n = tokens.size();
  if (n < 2 || tokens[n - 1].Data.size() != 1 || tokens[n - 1].Data[0] != '+') [[likely]]
    return false;
  const Token& u = tokens[n - 2];
  return u.TokenType == TokenType::Ident && u.Data.size() == 1 && (u.Data[0] | 0x20) == 'u' &&
         (parse::IsHexDigit(first) || first == '?');
}

// A token whose whole text is the one byte c.
inline bool isByte(std::span<const uint8_t> d, uint8_t c) { return d.size() == 1 && d[0] == c; }

}  // namespace

std::string String(GrammarType gt) {
  const auto i = static_cast<uint32_t>(gt);
  if (i < std::size(grammarNames)) return grammarNames[i];
  return "Invalid(" + std::to_string(i) + ")";
}

Parser::Parser(ByteReader& r, bool isInline) : l(r) {
  state.push_back(isInline ? State::DeclarationList : State::Stylesheet);
}

Item Parser::Next() {
  l.Free(l.HandedOut());
  if (err) err = {};
  buf.clear();
  if (prevEnd) {
    prevEnd = false;
    tt = TokenType::RightBrace;
    data = endBytes;
  } else {
    popToken(true);
  }
  const GrammarType gt = run(state.back());
  return {gt, tt, data};
}

// Inlined into Next: one switch per item, no call around it.
[[gnu::always_inline]] inline GrammarType Parser::run(State s) {
  switch (s) {
    case State::Stylesheet:
      return parseStylesheet();
    case State::DeclarationList:
      return parseDeclarationList();
    case State::AtRuleRuleList:
      return parseAtRuleRuleList();
    case State::AtRuleDeclarationList:
      return parseAtRuleDeclarationList();
    case State::AtRuleUnknown:
      return parseAtRuleUnknown();
    case State::QualifiedRuleDeclarationList:
      return parseQualifiedRuleDeclarationList();
  }
  return GrammarType::Error;
}

[[gnu::always_inline]] inline void Parser::popToken(bool allowComment) {
  prevWS = 0;
  for (;;) {
    const Token t = l.NextAfterWhitespace(prevWS);
    if (t.TokenType == TokenType::Whitespace) {
      prevWS = whitespace;
      continue;
    }
    if (t.TokenType == TokenType::Comment && !(allowComment && state.size() == 1)) [[unlikely]] {
      // From Next (allowComment), the token before is the last item's, released by now.
      popTokenAfterComment(!allowComment);
      return;
    }
    tt = t.TokenType;
    data = t.Data;
    return;
  }
}

// Past a comment inside a block, to the next token. A comment between two tokens does not
// separate them ("a/**/:hover" is "a:hover"), so it is no whitespace; but where the two would run
// into each other once it is dropped ("a/**/b" is not "ab"), prevWS is commentGlue. tt and data
// still hold the token before the comment.
void Parser::popTokenAfterComment(bool lookBack) {
  const TokenType before = tt;
  const uint8_t beforeLast = !lookBack || data.empty() ? 0 : GlueLast(tt, data);
  for (;;) {
    const Token t = l.NextAfterWhitespace(prevWS);
    if (t.TokenType == TokenType::Whitespace) {
      prevWS = whitespace;
      continue;
    }
    if (t.TokenType == TokenType::Comment) continue;
    if (!prevWS && beforeLast != 0 && TokensGlue(before, beforeLast, t.TokenType, t.Data))
      prevWS = commentGlue;
    tt = t.TokenType;
    data = t.Data;
    return;
  }
}

void Parser::updateLevel(TokenType t) {
  // A table rather than a switch: no branch per token on its kind.
  static constexpr auto delta = [] {
    std::array<int8_t, 64> d{};
    d[static_cast<size_t>(TokenType::Function)] = 1;
    d[static_cast<size_t>(TokenType::LeftBracket)] = 1;
    d[static_cast<size_t>(TokenType::LeftParenthesis)] = 1;
    d[static_cast<size_t>(TokenType::LeftBrace)] = 1;
    d[static_cast<size_t>(TokenType::RightBracket)] = -1;
    d[static_cast<size_t>(TokenType::RightParenthesis)] = -1;
    d[static_cast<size_t>(TokenType::RightBrace)] = -1;
    return d;
  }();
  level += delta[static_cast<uint32_t>(t) & 63];
}

// A ")" or "]" with nothing open is a token like any other: "a{b)c;d:e}" is a bad declaration
// and a declaration, not one item that swallows the rest of the sheet. (A "}" with nothing open
// ends the block before it gets here.) The loops over a declaration's value instead test for
// the level at or below zero, and set it back to zero at the end of the value.
void Parser::updateLevelClamped(TokenType t) {
  updateLevel(t);
  if (level < 0) [[unlikely]]
    level = 0;
}

void Parser::trackCloser(TokenType t, int8_t d) {
  if (d < 0) {
    if (!closers.empty()) closers.pop_back();
    return;
  }
  closers.push_back(t == TokenType::LeftBracket ? ']' : t == TokenType::LeftBrace ? '}' : ')');
}

bool Parser::TokenList::grow() {
  if (cap_ >= maxItemTokens) return false;
  const size_t cap = cap_ == 0 ? 16 : 2 * cap_;
  std::unique_ptr<Token[]> a(new Token[cap]);
  std::copy(a_.get(), a_.get() + n_, a.get());
  a_ = std::move(a);
  cap_ = cap;
  return true;
}

// A declaration value or prelude is held whole until it ends, 24 bytes a token: past the limit
// the style sheet is refused rather than memory grown without bound.
GrammarType Parser::tooManyTokens() {
  buf.clear();
  err = ErrTooManyTokens;
  tt = TokenType::Error;
  data = {};
  return GrammarType::Error;
}

std::string Parser::TakeClosers() {
  std::string c(closers.rbegin(), closers.rend());
  closers.clear();
  level = 0;
  return c;
}

GrammarType Parser::parseStylesheet() {
  switch (tt) {
    case TokenType::Error:
      return GrammarType::Error;
    case TokenType::AtKeyword:
      return parseAtRule(false);
    case TokenType::CDO:
    case TokenType::CDC:
      return GrammarType::Token;
    case TokenType::Comment:
      return GrammarType::Comment;
    default:
      return parseQualifiedRule();
  }
}

GrammarType Parser::parseDeclarationList() {
  if (tt == TokenType::Comment) popToken(false);  // only at the top of inline mode
  for (;;) {
    switch (tt) {
      case TokenType::Error:
        return GrammarType::Error;
      case TokenType::Ident:
        return parseDeclaration();
      case TokenType::AtKeyword:
        return parseAtRule(true);
      case TokenType::CustomPropertyName:
        return parseCustomProperty();
      case TokenType::Semicolon:
        popToken(false);
        continue;
      case TokenType::RightBrace:  // only in inline mode: a bad declaration, as below
        break;
      default:
        // A nested rule (".a{", "&:hover{", "> p{", "[x]{"), or a bad declaration.
        held.clear();
        heldWS.clear();
        held.push_back({tt, data});
        heldWS.push_back(0);
        updateLevelClamped(tt);
        return parseNestedRule(false);
    }
    break;
  }

  // A bad declaration: skip to the next ";" or "}", keeping the skipped tokens as values. The
  // level is left as it is while skipping.
  buf.clear();
  err = ErrBadDeclaration;
  const TokenType firstTT = tt;
  const std::span<uint8_t> firstData = data;
  Token prev{tt, data};
  for (;;) {
    popToken(false);
    if (tt == TokenType::Error) break;
    if ((tt == TokenType::Semicolon || tt == TokenType::RightBrace) && level == 0) {
      prevEnd = tt == TokenType::RightBrace;
      break;
    }
    // The tokens are written back to back: a space only where two that stood apart would join.
    if (prevWS && glues(prev, {tt, data})) pushWS();
    if (!pushToken()) [[unlikely]]
      return tooManyTokens();
    prev = {tt, data};
  }
  tt = firstTT;
  data = firstData;
  return GrammarType::Error;
}

// An item of a block that began with the tokens in held (and goes on with the current token
// when atToken): read on to a "{" at the level it began at, which makes it a nested rule with
// those tokens as its selector list, or to a ";" or "}" (or the end of the input), which makes
// it a bad declaration, passed on with its tokens spaced as a declaration's value.
GrammarType Parser::parseNestedRule(bool atToken) {
  for (;; atToken = false) {
    if (!atToken) popToken(false);
    if (tt == TokenType::LeftBrace && level == 0) {
      selectorValues(held, heldWS);
      state.push_back(State::QualifiedRuleDeclarationList);
      tt = TokenType::Whitespace;
      data = {};
      return GrammarType::BeginRuleset;
    }
    if (tt == TokenType::Error) {
      // Cut off inside brackets: the "}" the minifier adds would close one of them.
      cutInside = cutInside || level != 0;
      break;
    }
    if ((tt == TokenType::Semicolon || tt == TokenType::RightBrace) && level == 0) {
      prevEnd = tt == TokenType::RightBrace;
      break;
    }
    updateLevelClamped(tt);
    held.push_back({tt, data});
    heldWS.push_back(prevWS);
  }
  err = ErrBadDeclaration;
  declarationValues(held, heldWS);
  tt = held[0].TokenType;
  data = held[0].Data;
  return GrammarType::Error;
}

// The spaces of a selector list: wherever whitespace stood, except at the start, inside an
// attribute selector, next to "+", ",", ">" and "~" and just inside parentheses.
void Parser::selectorValues(std::span<const Token> tokens, std::span<const uint8_t> ws) {
  buf.clear();
  bool skipWS = false, inAttr = false;
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    const bool sep = t.Data.size() == 1 && selectorSeparator[t.Data[0]];
    if (ws[i] == whitespace && !skipWS && i > 0 && !inAttr && !sep &&
        t.TokenType != TokenType::RightParenthesis) {
      pushWS();
    } else if (ws[i] == whitespace && i > 0 && selectorGlues(tokens[i - 1], t)) {
      pushWS();  // "[a b]" is not "[ab]"
    } else if (ws[i] == commentGlue) {
      pushComment();
    }
    if (!t.Data.empty() && makesUnicodeRange(buf, t.Data[0])) [[unlikely]]
      pushWS();
    skipWS = sep || opensParen(t.TokenType);
    buf.push_back(t);
    if (t.TokenType == TokenType::LeftBracket) {
      inAttr = true;
    } else if (t.TokenType == TokenType::RightBracket) {
      inAttr = false;
    }
  }
}

// The values of a bad declaration, the tokens after its first, as they will be written back to
// back: spaced where whitespace stood (also right after the first token: "b c" is not "bc"),
// except next to "!", ",", "/", ":" and "=" and just inside parentheses, and wherever two tokens
// that whitespace or a comment kept apart would run into each other ("a/**/b", "/ *").
void Parser::declarationValues(std::span<const Token> tokens, std::span<const uint8_t> ws) {
  buf.clear();
  bool skipWS = false;
  for (size_t i = 0; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    const bool sep = t.Data.size() == 1 && valueSeparator[t.Data[0]];
    if (i > 0) {
      const Token& prev = tokens[i - 1];
      if (ws[i] && !skipWS && !sep && t.TokenType != TokenType::RightParenthesis) {
        pushWS();
      } else if (ws[i] && glues(prev, t)) {
        pushWS();
      }
      buf.push_back(t);
    }
    skipWS = sep || opensParen(t.TokenType);
  }
}

GrammarType Parser::parseAtRule(bool nested) {
  buf.clear();
  ToLower(data);
  const std::span<uint8_t> keyword = data;

  // "@-webkit-keyframes" is a keyframes rule.
  std::span<const uint8_t> name = keyword.subspan(1);
  if (!name.empty() && name[0] == '-') {
    for (size_t i = 1; i < name.size(); i++) {
      if (name[i] == '-') {
        name = name.subspan(i + 1);
        break;
      }
    }
  }
  const Hash h = ToHash(name);

  GrammarType gt = GrammarType::AtRule;
  bool first = true, skipWS = false, afterParen = false;
  for (;;) {
    popToken(false);
    if (tt == TokenType::LeftBrace && level == 0) {
      switch (h) {
        case Hash::FontFace:
        case Hash::Page:
          state.push_back(State::AtRuleDeclarationList);
          break;
        case Hash::Container:
        case Hash::Document:
        case Hash::Layer:
        case Hash::Media:
        case Hash::Scope:
        case Hash::StartingStyle:
        case Hash::Supports:
          // Inside a style rule their blocks hold declarations and nested rules, as the style
          // rule's own block does; at the top level, rules.
          state.push_back(nested ? State::AtRuleDeclarationList : State::AtRuleRuleList);
          break;
        case Hash::Keyframes:
          state.push_back(State::AtRuleRuleList);
          break;
        default:
          state.push_back(State::AtRuleUnknown);
          break;
      }
      gt = GrammarType::BeginAtRule;
      break;
    }
    if ((tt == TokenType::Semicolon || tt == TokenType::RightBrace) && level == 0) {
      prevEnd = tt == TokenType::RightBrace;
      break;
    }
    if (tt == TokenType::Error) {
      cutInside = cutInside || level != 0;  // a value or prelude cut off inside brackets
      break;
    }
    updateLevelClamped(tt);

    if (isByte(data, ',') || isByte(data, ':')) {
      skipWS = true;
    } else {
      if ((prevWS & whitespace) && !skipWS && !afterParen && tt != TokenType::RightParenthesis &&
          !(first && (tt == TokenType::LeftParenthesis || tt == TokenType::LeftBracket))) {
        pushWS();
      } else if (prevWS && (prevWS == commentGlue ||
                            glues(first ? Token{TokenType::AtKeyword, keyword} : buf[buf.size() - 1],
                                  {tt, data}))) [[unlikely]] {
        pushWS();  // "@a/**/b" is not "@ab"
      }
      skipWS = false;
    }
    if (!pushToken()) [[unlikely]]
      return tooManyTokens();
    afterParen = tt == TokenType::LeftParenthesis;
    first = false;
  }
  tt = TokenType::AtKeyword;
  data = keyword;
  return gt;
}

GrammarType Parser::parseQualifiedRule() {
  buf.clear();
  bool skipWS = false, inAttr = false;
  for (bool first = true;; first = false) {
    if (!first) {
      popToken(false);
      if (tt == TokenType::LeftBrace && level == 0) {
        state.push_back(State::QualifiedRuleDeclarationList);
        tt = TokenType::Whitespace;
        data = {};
        return GrammarType::BeginRuleset;
      }
      if (tt == TokenType::Error) {
        err = ErrBadQualifiedRule;
        tt = TokenType::Whitespace;
        data = {};
        return GrammarType::Error;
      }
    }
    updateLevel(tt);

    const bool one = data.size() == 1;
    if (prevWS && !first) {
      if ((prevWS & whitespace) && !skipWS && !inAttr && !(one && selectorNoSpaceBefore[data[0]])) {
        pushWS();
      } else if (prevWS == commentGlue) {
        // A comment that kept two tokens apart stays; a space that goes next to "+", ">", "~",
        // "," or in "[...]" stays where the tokens would run into each other ("[a b]" is not
        // "[ab]").
        pushComment();
      } else if (selectorGlues(buf[buf.size() - 1], {tt, data})) {
        pushWS();
      }
    }
    if (!first && makesUnicodeRange(buf, data[0])) [[unlikely]]
      pushWS();
    skipWS = (one && selectorNoSpaceAfter[data[0]]) || tt == TokenType::Function;
    if (!pushToken()) [[unlikely]]
      return tooManyTokens();
    if (tt == TokenType::LeftBracket) {
      inAttr = true;
    } else if (tt == TokenType::RightBracket) {
      inAttr = false;
    }
  }
}

// At a name: a declaration, or a nested rule whose selector begins with a type selector ("div{",
// "a:hover{"). As the CSS Nesting module has it, it is read as a declaration unless it cannot
// be one: a name followed by neither ":" nor the end of the item, or a value that meets a "{"
// after other tokens, makes it a rule.
GrammarType Parser::parseDeclaration() {
  buf.clear();
  ToLower(data);
  const std::span<uint8_t> name = data;

  popToken(false);
  if (tt != TokenType::Colon) {
    if (tt == TokenType::Error || tt == TokenType::Semicolon || tt == TokenType::RightBrace) {
      prevEnd = tt == TokenType::RightBrace;
      err = ErrBadDeclaration;
      tt = TokenType::Ident;
      data = name;
      return GrammarType::Error;
    }
    held.clear();
    heldWS.clear();
    held.push_back({TokenType::Ident, name});
    heldWS.push_back(0);
    return parseNestedRule(true);
  }
  const bool colonWS = prevWS & whitespace;
  const std::span<uint8_t> colon = data;

  // Where the value turns the item into a rule, its spaces are those it kept (the Whitespace
  // tokens in buf) and those it dropped before a ":", the one place where a dropped space
  // matters to a selector ("a:hover :focus"): the positions in buf of such colons. A comment
  // that kept two tokens apart is a space in a value but stays a comment in a selector
  // ("a:b/**/c" is no descendant of "a:b"): the positions of the tokens after such comments.
  spacedColons.clear();
  commentGlued.clear();
  bool first = true, skipWS = false;
  for (;;) {
    popToken(false);
    // One test for the few kinds that may end the value (and for "{", which may make it a rule).
    if (valueStop[static_cast<uint32_t>(tt) & 63] && (level <= 0 || tt == TokenType::Error)) {
      if (tt != TokenType::LeftBrace) {
        prevEnd = tt == TokenType::RightBrace;
        // A value cut off inside brackets: closing them would change what it was rewritten to.
        if (tt == TokenType::Error && level > 0) cutInside = true;
        break;
      }
    }
    if (tt == TokenType::LeftBrace && level <= 0 && !first) {
      level = 0;
      // A selector: the name, the colon and the tokens so far, with their own spacing.
      held.clear();
      held.push_back({TokenType::Ident, name});
      held.push_back({TokenType::Colon, colon});
      std::vector<uint8_t> ws = {0, static_cast<uint8_t>(colonWS)};
      size_t colons = 0, comments = 0;
      for (size_t i = 0; i < buf.size(); i++) {
        const Token& t = buf[i];
        if (t.TokenType == TokenType::Whitespace) continue;
        uint8_t w = i > 0 && buf[i - 1].TokenType == TokenType::Whitespace ? whitespace : 0;
        if (colons < spacedColons.size() && spacedColons[colons] == i) {
          w = whitespace;
          colons++;
        }
        const bool afterComment = comments < commentGlued.size() && commentGlued[comments] == i;
        comments += afterComment;
        // The value dropped spaces next to "/" and the like; two tokens that would run together
        // had one ("r:/ *{" is not "r:/*{"), or a comment.
        if (!w && glues(held.back(), t)) w = afterComment ? commentGlue : whitespace;
        held.push_back(t);
        ws.push_back(w);
      }
      selectorValues(held, ws);
      state.push_back(State::QualifiedRuleDeclarationList);
      tt = TokenType::Whitespace;
      data = {};
      return GrammarType::BeginRuleset;
    }
    updateLevel(tt);

    const bool one = data.size() == 1;
    if ((prevWS & whitespace) && !skipWS && !first && !(one && valueNoSpaceBefore[data[0]])) {
      pushWS();
    } else if ((prevWS & whitespace) && one && data[0] == ':') {
      spacedColons.push_back(static_cast<uint32_t>(buf.size()));
    } else if (prevWS == commentGlue) [[unlikely]] {
      commentGlued.push_back(static_cast<uint32_t>(buf.size()));
    }
    skipWS = (one && valueNoSpaceAfter[data[0]]) || tt == TokenType::Function;
    if (!pushToken()) [[unlikely]]
      return tooManyTokens();
    first = false;
  }
  level = 0;
  tt = TokenType::Ident;
  data = name;
  return GrammarType::Declaration;
}

// A custom property's name that no colon follows: not a declaration, with its tokens kept
// ("--a b:c" is not "--a" and ":c"), or a rule.
GrammarType Parser::customPropertyWithoutColon(std::span<uint8_t> name) {
  l.DropComments(dropComments);
  if (tt == TokenType::Error || tt == TokenType::Semicolon || tt == TokenType::RightBrace) {
    prevEnd = tt == TokenType::RightBrace;
    err = ErrBadDeclaration;
    tt = TokenType::CustomPropertyName;
    data = name;
    return GrammarType::Error;
  }
  held.clear();
  heldWS.clear();
  held.push_back({TokenType::CustomPropertyName, name});
  heldWS.push_back(0);
  return parseNestedRule(true);
}

GrammarType Parser::parseCustomProperty() {
  buf.clear();
  // A custom property's value keeps its comments.
  l.DropComments(false);
  const std::span<uint8_t> name = data;

  popToken(false);
  if (tt != TokenType::Colon) [[unlikely]]
    return customPropertyWithoutColon(name);

  // The value is kept raw, whitespace and comments included: it may be substituted anywhere.
  // Its tokens lie back to back in the lexer's buffer except where a refill moved the rest of
  // the input, so they are gathered as runs of adjacent bytes: a value within one buffer is
  // handed out as a view of it, and only a value that a refill cut apart is copied together.
  customValue.clear();
  uint8_t* runStart = nullptr;
  size_t runLen = 0;
  bool copied = false;
  for (;;) {
    const Token t = l.Next();
    if ((t.TokenType == TokenType::Semicolon || t.TokenType == TokenType::RightBrace) &&
        level <= 0) {
      prevEnd = t.TokenType == TokenType::RightBrace;
      break;
    }
    if (t.TokenType == TokenType::Error) {
      // Also a comment cut off by the end: the value is written raw, and what comes after it
      // would be inside the comment.
      cutInside = cutInside || level > 0 || l.CommentCutAtEnd();
      break;
    }
    updateLevel(t.TokenType);
    if (runLen > 0 && t.Data.data() != runStart + runLen) {
      customValue.insert(customValue.end(), runStart, runStart + runLen);
      copied = true;
      runLen = 0;
    }
    if (runLen == 0) runStart = t.Data.data();
    runLen += t.Data.size();
  }
  level = 0;
  l.DropComments(dropComments);
  if (!copied) {
    buf.push_back({TokenType::CustomPropertyValue, std::span<uint8_t>(runStart, runLen)});
  } else {
    customValue.insert(customValue.end(), runStart, runStart + runLen);
    buf.push_back({TokenType::CustomPropertyValue, customValue});
  }
  tt = TokenType::CustomPropertyName;
  data = name;
  return GrammarType::CustomProperty;
}

GrammarType Parser::parseAtRuleRuleList() {
  if (tt == TokenType::Error || tt == TokenType::RightBrace) {
    state.pop_back();
    return GrammarType::EndAtRule;
  }
  if (tt == TokenType::AtKeyword) return parseAtRule(false);
  return parseQualifiedRule();
}

GrammarType Parser::parseAtRuleDeclarationList() {
  while (tt == TokenType::Semicolon) popToken(false);
  if (tt == TokenType::Error || tt == TokenType::RightBrace) {
    state.pop_back();
    return GrammarType::EndAtRule;
  }
  return parseDeclarationList();
}

GrammarType Parser::parseQualifiedRuleDeclarationList() {
  while (tt == TokenType::Semicolon) popToken(false);
  if (tt == TokenType::Error || tt == TokenType::RightBrace) {
    state.pop_back();
    return GrammarType::EndRuleset;
  }
  return parseDeclarationList();
}

GrammarType Parser::parseAtRuleUnknown() {
  if ((tt == TokenType::RightBrace && level == 0) || tt == TokenType::Error) {
    state.pop_back();
    return GrammarType::EndAtRule;
  }
  // Passed through token by token: the brackets still open where the input ends are closed
  // then (TakeClosers). Elsewhere brackets open at the end are an error.
  const ptrdiff_t before = level;
  updateLevelClamped(tt);
  if (level != before) trackCloser(tt, level > before ? 1 : -1);
  return GrammarType::Token;
}

}  // namespace dazuzed::parse::css
