#pragma once
// A pull parser for JSON text. Each Next returns one grammar item, its kind and its exact input
// bytes: nothing is decoded, so a string keeps its quotes and escapes and a number its digits as
// written. Whitespace, commas and colons are consumed here and never returned; a stack of states
// checks that they stand where they may.
//
// Lenient where it costs nothing to be: a leading or trailing comma inside an array or object is
// accepted (and vanishes), and escapes inside strings are not validated. Input that ends inside
// an array or object after complete items ends the stream with end of input, not an error.
//
// The parser reads through the shifting lexer and releases the previous item's bytes at each
// Next, so it never holds more of the input than the longest item.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buffer/lexer.h"
#include "error.h"
#include "io.h"

namespace dazuzed::parse::json {

enum class GrammarType : uint32_t {
  Error = 0,
  Whitespace = 1,  // part of the enumeration, never returned by Next
  Literal = 2,
  Number = 3,
  String = 4,
  StartObject = 5,
  EndObject = 6,
  StartArray = 7,
  EndArray = 8,
};
std::string String(GrammarType t);

// Where the coming item stands.
enum class State : uint32_t {
  Value = 0,        // a top-level value
  ObjectKey = 1,    // an object's key, or its closing brace
  ObjectValue = 2,  // an object's value, after key and colon
  Array = 3,        // an array element, or its closing bracket
};
std::string String(State s);

inline constexpr ErrorInfo errBadComma{"unexpected comma character outside an array or object"};
inline constinit const Error ErrBadComma{&errBadComma};
inline constexpr ErrorInfo errNoComma{"expected comma character or an array or object ending"};
inline constinit const Error ErrNoComma{&errNoComma};
inline constexpr ErrorInfo errBadObjectKey{"expected object key to be a quoted string"};
inline constinit const Error ErrBadObjectKey{&errBadObjectKey};
inline constexpr ErrorInfo errBadObjectDeclaration{"expected colon character after object key"};
inline constinit const Error ErrBadObjectDeclaration{&errBadObjectDeclaration};
inline constexpr ErrorInfo errBadObjectEnding{"unexpected right brace character"};
inline constinit const Error ErrBadObjectEnding{&errBadObjectEnding};
inline constexpr ErrorInfo errBadArrayEnding{"unexpected right bracket character"};
inline constinit const Error ErrBadArrayEnding{&errBadArrayEnding};

// Truncated input that would otherwise end the stream as if it were complete, silently dropping
// the unfinished item. These win over end of input in Err (a read error still wins over them).
inline constexpr ErrorInfo errEOFInString{"unexpected end of input in string"};
inline constinit const Error ErrEOFInString{&errEOFInString};
inline constexpr ErrorInfo errEOFAfterKey{"unexpected end of input after object key"};
inline constinit const Error ErrEOFAfterKey{&errEOFAfterKey};

// A byte that can start no value where a value is due, or a NUL byte inside a string. There is
// one fixed error per byte value, so the message can name the byte ("unexpected character 'x'",
// "unexpected byte 0x00") while errors are still recognised by identity.
Error ErrUnexpected(uint8_t c);
// Whether err is one of the ErrUnexpected values.
bool IsErrUnexpected(const Error& err);

struct Item {
  json::GrammarType GrammarType;
  // A view into the lexer's buffer, valid until the next call of Next; empty for Error.
  std::span<uint8_t> Data;
};

class Parser {
 public:
  explicit Parser(ByteReader& r);

  // The next item; Error when the parser cannot go on, and Err says why (end of input for a
  // normal end). After Error the parser is not used again.
  Item Next();
  // The state in which the coming item will be read.
  json::State State() const { return top_; }
  // A read error, else end of input once everything is consumed (unless the input was cut off
  // inside a string or after a key), else the structural error recorded last, else null.
  Error Err() const;
  // Where the parser is in its input, for error messages.
  Position Here() const { return r_.Here(); }

 private:
  enum class Scan { closed, end, nul };
  Scan consumeStringToken();
  bool consumeNumberToken();
  bool consumeLiteralToken();
  uint8_t moveWhitespace(bool drop);
  [[gnu::noinline]] void dropGap();
  Item fail(Error err) {
    err_ = err;
    return {GrammarType::Error, {}};
  }
  void setTop(json::State s) { top_ = s; }
  void push(json::State s) {
    state_.push_back(static_cast<uint8_t>(top_));
    top_ = s;
  }
  void pop();

  buffer::Lexer r_;
  // The state stack: its top, read for every item, in top_, and the levels below it in state_,
  // one byte each, so a deep nest costs one byte of memory per level. The bottom level is the
  // top-level Value, which is never popped.
  json::State top_ = json::State::Value;
  std::vector<uint8_t> state_;
  Error err_;
  bool needComma_ = false;
  bool gapLineFeed_ = false;  // a line feed was in white space dropped since the last item
};

inline Parser NewParser(ByteReader& r) { return Parser(r); }

}  // namespace dazuzed::parse::json
