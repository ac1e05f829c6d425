#pragma once
// A pull parser over the CSS lexer: each Next returns one grammar item (a rule's selector list,
// an at-rule, a declaration, the end of a block) with the token that opened it, and Values gives
// the item's tokens. Blocks of style rules hold nested rules and nested conditional at-rules
// (CSS Nesting), which come as the same items as at the top level, at any depth. No tree is built; a stack of parse steps remembers which kind of block the
// input is in. While gathering values it drops whitespace and comments and puts back a single
// space token only where a space can matter ("a b" selectors, "1px solid" values), so its output
// is already partly minified.
//
// Lifetime: the token of an item and its Values point into the lexer's buffer and stay valid
// until the next call of Next, which releases them. The caller may rewrite them in place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "io.h"
#include "parse/css/lexer.h"

namespace dazuzed::parse::css {

enum class GrammarType : uint32_t {
  Error = 0,     // end of input, a bad declaration or a bad qualified rule; see Parser::Err
  Comment,       // a comment at the top level of a style sheet
  AtRule,        // an at-rule without block; token: the lower-cased at-keyword, values: prelude
  BeginAtRule,   // an at-rule whose "{" was just read; token and values as for AtRule
  EndAtRule,     // "}" (or the Error token at the end of the input)
  BeginRuleset,  // a qualified rule whose "{" was just read; token (Whitespace, empty), values: selectors
  EndRuleset,    // "}" (or the Error token at the end of the input)
  Declaration,   // token: the lower-cased property name, values: the value after the colon
  Token,         // one token passed through: CDO/CDC at the top level, anything in an unknown at-rule block
  CustomProperty,  // token: the CustomPropertyName, values: one CustomPropertyValue token, raw
};

// The kind's name ("BeginRuleset", ...), or "Invalid(<n>)" for any other value.
std::string String(GrammarType gt);

inline constexpr ErrorInfo errBadQualifiedRule{
    "unexpected ending in qualified rule, expected left brace token"};
// A qualified rule reached the end of the input before its "{".
inline constinit const Error ErrBadQualifiedRule{&errBadQualifiedRule};
inline constexpr ErrorInfo errBadDeclaration{"unexpected token in declaration"};
// The most tokens one declaration value, selector or at-rule prelude may have: 12 MiB of them.
inline constexpr size_t maxItemTokens = size_t{1} << 19;
inline constexpr ErrorInfo errTooManyTokens{
    "more than 524288 tokens in one declaration value, selector or at-rule prelude"};
inline constinit const Error ErrTooManyTokens{&errTooManyTokens};
inline constexpr ErrorInfo errEOFInToken{"unexpected end of input inside a string, URL or brackets"};
inline constinit const Error ErrEOFInToken{&errEOFInToken};
// A declaration without a colon, or a block item that cannot start a declaration; parsing can go
// on with the next call of Next.
inline constinit const Error ErrBadDeclaration{&errBadDeclaration};

struct Item {
  css::GrammarType GrammarType;
  css::TokenType TokenType;
  std::span<uint8_t> Data;
};

class Parser {
 public:
  // isInline parses a bare declaration list (a style attribute) instead of a style sheet.
  Parser(ByteReader& r, bool isInline);
  // Items point into the parser itself ("}", " "), so it stays where it was made.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Item Next();
  // The tokens of the item Next returned last; valid until the next call of Next.
  std::span<Token> Values() { return buf; }
  // The error of the current item when Next returned Error for a bad declaration or rule;
  // otherwise the lexer's (null while input remains, ErrEOF at the end, or the reader's error).
  Error Err() const { return err ? err : l.Err(); }
  // Where the parser is in its input, for error messages.
  Position Here() const { return l.Here(); }
  // Whether whitespace stood right before the token of the item Next returned last. A block of
  // an unknown at-rule is passed through token by token, and there a space can be meaningful
  // (".a .b" is not ".a.b").
  bool PrevWS() const { return prevWS & whitespace; }
  // For a caller that writes no comment but "/*!" ones: the others are then dropped by the
  // lexer as it reads them, in bounded memory, and a Comment item for one holds at most its
  // last two bytes. Comments in custom property values stay whole.
  void DropComments() {
    dropComments = true;
    l.DropComments(true);
  }
  // The brackets still open where the input ended (in a declaration's value, an at-rule's
  // prelude or the block of an unknown at-rule), as the bytes that close them, innermost first,
  // and forgets them: written before the ending the parser adds, they make output that the
  // parser reads back as the same items.
  std::string TakeClosers();
  // Whether the input ended inside a string or a url( token, or inside brackets in a declaration
  // value or an at-rule prelude: closing those would change what the value rewriting made of
  // them, so the minifier fails with ErrEOFInToken at the end.
  void NotifyEscapes(uint8_t* flags) { l.NotifyEscapes(flags); }
  bool CutInside() const { return cutInside || l.CutAtEnd(); }

 private:
  enum class State : uint8_t {
    Stylesheet,
    DeclarationList,
    AtRuleRuleList,
    AtRuleDeclarationList,
    AtRuleUnknown,
    QualifiedRuleDeclarationList,
  };

  void popToken(bool allowComment);
  // lookBack: the token before the comment (tt, data) is still held.
  [[gnu::noinline]] void popTokenAfterComment(bool lookBack);
  void updateLevel(css::TokenType t);
  void updateLevelClamped(css::TokenType t);
  [[gnu::noinline]] void trackCloser(css::TokenType t, int8_t d);
  [[gnu::noinline, gnu::cold]] css::GrammarType tooManyTokens();
  void pushWS() { buf.push_back({TokenType::Whitespace, wsBytes}); }
  // An empty comment between two tokens of a selector that would otherwise run together: a
  // space there would be a combinator.
  void pushComment() { buf.push_back({TokenType::Comment, commentBytes}); }
  // Adds the current token to the item's list; false, with nothing added, once the list has
  // maxItemTokens.
  [[gnu::always_inline]] bool pushToken() { return buf.push_back({tt, data}); }

  // The tokens of the current item: a vector that stops growing at maxItemTokens, tested only
  // where it must grow, so the limit costs nothing per token.
  class TokenList {
   public:
    void clear() { n_ = 0; }
    [[gnu::always_inline]] bool push_back(Token t) {
      if (n_ == cap_) [[unlikely]] {
        if (!grow()) return false;
      }
      a_[n_++] = t;
      return true;
    }
    operator std::span<Token>() { return {a_.get(), n_}; }
    size_t size() const { return n_; }
    const Token& operator[](size_t i) const { return a_[i]; }

   private:
    [[gnu::noinline]] bool grow();
    std::unique_ptr<Token[]> a_;
    size_t n_ = 0;
    size_t cap_ = 0;
  };

  css::GrammarType run(State s);
  css::GrammarType parseStylesheet();
  css::GrammarType parseDeclarationList();
  css::GrammarType parseAtRuleRuleList();
  css::GrammarType parseAtRuleDeclarationList();
  css::GrammarType parseAtRuleUnknown();
  css::GrammarType parseQualifiedRuleDeclarationList();
  css::GrammarType parseAtRule(bool nested);
  css::GrammarType parseQualifiedRule();
  css::GrammarType parseNestedRule(bool atToken);
  css::GrammarType parseDeclaration();
  void selectorValues(std::span<const Token> tokens, std::span<const uint8_t> ws);
  void declarationValues(std::span<const Token> tokens, std::span<const uint8_t> ws);
  css::GrammarType parseCustomProperty();
  [[gnu::noinline, gnu::cold]] css::GrammarType customPropertyWithoutColon(std::span<uint8_t> name);

  Lexer l;
  std::vector<State> state;
  Error err;
  TokenList buf;
  ptrdiff_t level = 0;
  std::string closers;  // what closes each bracket open in an unknown at-rule's block, outermost first
  css::TokenType tt = css::TokenType::Error;
  std::span<uint8_t> data;
  // What stood before the current token: whitespace, or only a comment that kept it apart from
  // the token before, which it would otherwise run into (commentGlue), or nothing (0).
  static constexpr uint8_t whitespace = 1, commentGlue = 2;
  uint8_t prevWS = 0;
  bool prevEnd = false;
  bool cutInside = false;
  bool dropComments = false;
  std::vector<uint8_t> customValue;  // a custom property value that a refill cut apart, joined
  // An item in a block that may still turn out to be a nested rule or a declaration: its
  // tokens without whitespace, and for each what stood before it (prevWS), so that the spaces
  // can be put back by the rules of whichever it is.
  std::vector<Token> held;
  std::vector<uint8_t> heldWS;
  std::vector<uint32_t> spacedColons;  // see parseDeclaration
  std::vector<uint32_t> commentGlued;  // see parseDeclaration
  // The bytes of the tokens the parser makes up. Each parser has its own, since callers may
  // rewrite token bytes in place.
  uint8_t endByte = '}';
  uint8_t wsByte = ' ';
  std::span<uint8_t> endBytes{&endByte, 1};
  std::span<uint8_t> wsBytes{&wsByte, 1};
  uint8_t commentText[4] = {'/', '*', '*', '/'};
  std::span<uint8_t> commentBytes{commentText, 4};
};

// Made in place (guaranteed copy elision): Parser p = NewParser(r, false);
inline Parser NewParser(ByteReader& r, bool isInline) { return Parser(r, isInline); }

}  // namespace dazuzed::parse::css
