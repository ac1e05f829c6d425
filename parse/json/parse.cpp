#include "parse/json/parse.h"

#include <cstring>

#include <string_view>

#include "parse/bytes.h"
#include "parse/simd.h"

namespace dazuzed::parse::json {

namespace {

// The texts of the ErrUnexpected values, built at compile time so every byte value has its own
// fixed error.
struct UnexpectedTexts {
  char text[256][28];
  constexpr UnexpectedTexts() : text{} {
    constexpr std::string_view character = "unexpected character '";
    constexpr std::string_view byte = "unexpected byte 0x";
    constexpr std::string_view nul = "unexpected NUL byte";
    constexpr char hex[] = "0123456789ABCDEF";
    for (int c = 0; c < 256; c++) {
      char* t = text[c];
      size_t n = 0;
      if (c == 0) {
        for (char x : nul) t[n++] = x;
      } else if (c > 0x20 && c < 0x7F) {
        for (char x : character) t[n++] = x;
        t[n++] = static_cast<char>(c);
        t[n++] = '\'';
      } else {
        for (char x : byte) t[n++] = x;
        t[n++] = hex[c >> 4];
        t[n++] = hex[c & 0xF];
      }
    }
  }
};
constexpr UnexpectedTexts unexpectedText;

struct UnexpectedInfos {
  ErrorInfo info[256];
  constexpr UnexpectedInfos() : info{} {
    for (int c = 0; c < 256; c++) info[c].message = std::string_view(unexpectedText.text[c]);
  }
};
constinit const UnexpectedInfos unexpectedInfo;


// JSON whitespace: space, tab, line feed and carriage return, and nothing else.
bool isWhitespace(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

Error ErrUnexpected(uint8_t c) { return Error(&unexpectedInfo.info[c]); }

bool IsErrUnexpected(const Error& err) {
  for (const ErrorInfo& info : unexpectedInfo.info)
    if (err == Error(&info)) return true;
  return false;
}

std::string String(GrammarType t) {
  switch (t) {
    case GrammarType::Error: return "Error";
    case GrammarType::Whitespace: return "Whitespace";
    case GrammarType::Literal: return "Literal";
    case GrammarType::Number: return "Number";
    case GrammarType::String: return "String";
    case GrammarType::StartObject: return "StartObject";
    case GrammarType::EndObject: return "EndObject";
    case GrammarType::StartArray: return "StartArray";
    case GrammarType::EndArray: return "EndArray";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(t)) + ")";
}

std::string String(State s) {
  switch (s) {
    case State::Value: return "Value";
    case State::ObjectKey: return "ObjectKey";
    case State::ObjectValue: return "ObjectValue";
    case State::Array: return "Array";
  }
  return "Invalid(" + std::to_string(static_cast<uint32_t>(s)) + ")";
}

Parser::Parser(ByteReader& r) : r_(buffer::NewLexer(r)) {}

Error Parser::Err() const {
  if (Error e = r_.Err()) {
    if (e == ErrEOF && (err_ == ErrEOFInString || err_ == ErrEOFAfterKey)) return err_;
    return e;
  }
  return err_;
}

// Returns the byte after the whitespace. Most items follow their separator directly, so the
// common case is one Peek and one table load, inlined into Next. With drop, a run that reaches
// the end of the buffered bytes is dropped piece by piece (dropGap) before the refill, so white
// space of any length costs no memory; only the bytes between two items may be dropped. (The
// test for the end of the buffered bytes is the one Peek makes, so it costs nothing.)
inline uint8_t Parser::moveWhitespace(bool drop) {
  uint8_t c = r_.Peek(0);
  while (isWhitespace(c)) {
    r_.Move(1);
    if (drop && !r_.Buffered(0)) [[unlikely]]
      dropGap();
    c = r_.Peek(0);
  }
  return c;
}

void Parser::dropGap() {
  const std::span<uint8_t> gap = r_.Lexeme();
  if (!gap.empty() && std::memchr(gap.data(), '\n', gap.size()) != nullptr) gapLineFeed_ = true;
  r_.Drop();
}

namespace {

// The offset of the first quote, backslash or NUL in b[0, n), or n when there is none.
size_t findStringStop(const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (const unsigned mask = AnyOf16<'"', '\\', 0>(b + i)) return i + static_cast<size_t>(__builtin_ctz(mask));
  for (; i < n; i++)
    if (b[i] == '"' || b[i] == '\\' || b[i] == 0) return i;
  return n;
}

// How far ahead the string scan checks that bytes are buffered before it reads them directly.
constexpr ptrdiff_t stringChunk = 64;

}  // namespace

// Entered at the opening quote, which is where the current token starts. Strings are most of
// the bytes of a JSON text, so the scan reads the buffer directly, a chunk at a time: once Peek
// has shown a non-zero byte at the end of the chunk, every byte before it is buffered and the
// view of the current token reaches over them. The end of the data, a NUL byte and escapes go
// through Peek one byte at a time.
Parser::Scan Parser::consumeStringToken() {
  ptrdiff_t n = 1;
  for (;;) {
    if (r_.Peek(n + stringChunk - 1) != 0) {
      r_.Move(n + stringChunk);
      const uint8_t* b = r_.Lexeme().data();
      r_.Rewind(0);
      const size_t i = findStringStop(b + n, stringChunk);
      n += static_cast<ptrdiff_t>(i);
      if (i == stringChunk) continue;
    }
    const uint8_t c = r_.Peek(n);
    if (c == '"') {
      r_.Move(n + 1);
      return Scan::closed;
    }
    if (c == '\\') {
      if (r_.Peek(n + 1) != 0) {
        n += 2;
        continue;
      }
      // Whether the 0 after the backslash is a NUL byte (taken, like any escaped byte) or the
      // end of input can only be asked with the position on it.
      r_.Move(n + 1);
      if (r_.Err()) return Scan::end;
      r_.Rewind(0);
      n += 2;
      continue;
    }
    if (c == 0) {
      r_.Move(n);
      return r_.Err() ? Scan::end : Scan::nul;
    }
    n++;
  }
}

bool Parser::consumeNumberToken() {
  ptrdiff_t n = 0;
  if (r_.Peek(0) == '-') n = 1;
  const uint8_t c = r_.Peek(n);
  if (c == '0') {
    n++;
  } else if (c >= '1' && c <= '9') {
    n++;
    while (IsDigit(r_.Peek(n))) n++;
  } else {
    return false;
  }
  if (r_.Peek(n) == '.' && IsDigit(r_.Peek(n + 1))) {
    n += 2;
    while (IsDigit(r_.Peek(n))) n++;
  }
  if (const uint8_t e = r_.Peek(n); e == 'e' || e == 'E') {
    ptrdiff_t m = n + 1;
    if (r_.Peek(m) == '+' || r_.Peek(m) == '-') m++;
    if (IsDigit(r_.Peek(m))) {
      m++;
      while (IsDigit(r_.Peek(m))) m++;
      n = m;
    }
  }
  r_.Move(n);
  return true;
}

bool Parser::consumeLiteralToken() {
  auto is = [this](std::string_view lit) {
    for (size_t i = 0; i < lit.size(); i++)
      if (r_.Peek(static_cast<ptrdiff_t>(i)) != static_cast<uint8_t>(lit[i])) return false;
    r_.Move(static_cast<ptrdiff_t>(lit.size()));
    return true;
  };
  switch (r_.Peek(0)) {
    case 't': return is("true");
    case 'f': return is("false");
    case 'n': return is("null");
  }
  return false;
}

void Parser::pop() {
  top_ = static_cast<json::State>(state_.back());
  state_.pop_back();
  // A closed object or array that was a member's value completes that member.
  if (top_ == State::ObjectValue) top_ = State::ObjectKey;
}

Item Parser::Next() {
  r_.Free(r_.ShiftLen());
  gapLineFeed_ = false;
  bool bom = false;  // a byte order mark has been skipped for this item
again:
  uint8_t c = moveWhitespace(true);
  const json::State s = State();
  if (c == ',') {
    if (s != State::Array && s != State::ObjectKey) return fail(ErrBadComma);
    r_.Move(1);
    c = moveWhitespace(true);
    needComma_ = false;
  }
  // JSON texts one per line (JSON Lines, and how the tool joins JSON sources): after a complete
  // top-level value, another may start once a line feed has passed.
  if (needComma_ && s == State::Value && c != 0 && c != '}' && c != ']') {
    const std::span<uint8_t> gap = r_.Lexeme();
    if (gapLineFeed_ || (!gap.empty() && std::memchr(gap.data(), '\n', gap.size()) != nullptr))
      needComma_ = false;
  }
  r_.Skip();
  if (needComma_ && c != '}' && c != ']' && c != 0) return fail(ErrNoComma);

  switch (c) {
    case '{':
      push(State::ObjectKey);
      r_.Move(1);
      return {GrammarType::StartObject, r_.Shift()};
    case '}':
      if (s != State::ObjectKey) return fail(ErrBadObjectEnding);
      needComma_ = true;
      pop();
      r_.Move(1);
      return {GrammarType::EndObject, r_.Shift()};
    case '[':
      push(State::Array);
      r_.Move(1);
      return {GrammarType::StartArray, r_.Shift()};
    case ']':
      needComma_ = true;
      if (s != State::Array) return fail(ErrBadArrayEnding);
      pop();
      r_.Move(1);
      return {GrammarType::EndArray, r_.Shift()};
  }

  if (s == State::ObjectKey) {
    if (c != '"') return fail(ErrBadObjectKey);
    switch (consumeStringToken()) {
      case Scan::closed: break;
      case Scan::end: return fail(ErrEOFInString);
      case Scan::nul: return fail(ErrUnexpected(0));
    }
    const ptrdiff_t keyLen = r_.Pos();
    if (const uint8_t colon = moveWhitespace(false); colon != ':') {
      if (colon == 0 && r_.Err()) return fail(ErrEOFAfterKey);
      return fail(ErrBadObjectDeclaration);
    }
    r_.Move(1);
    setTop(State::ObjectValue);
    // The colon and the whitespace before it are taken with the key, so they are released with
    // it, but only the key's own bytes are returned.
    return {GrammarType::String, r_.Shift().first(static_cast<size_t>(keyLen))};
  }

  needComma_ = true;
  if (s == State::ObjectValue) setTop(State::ObjectKey);
  if (c == '"') {
    switch (consumeStringToken()) {
      case Scan::closed: return {GrammarType::String, r_.Shift()};
      case Scan::end: return fail(ErrEOFInString);
      case Scan::nul: return fail(ErrUnexpected(0));
    }
  }
  if (consumeNumberToken()) return {GrammarType::Number, r_.Shift()};
  if (consumeLiteralToken()) return {GrammarType::Literal, r_.Shift()};
  // End of input where a value could stand ends the stream normally (an unclosed array or
  // object after complete items); anything else that starts no value is reported.
  // After a key and its colon the value must follow: output without it would not be JSON.
  if (c == 0 && r_.Err()) return s == State::ObjectValue && r_.Err() == ErrEOF ? fail(ErrEOFAfterKey)
                                                                              : Item{GrammarType::Error, {}};
  // A text may begin with a UTF-8 byte order mark, which a parser may ignore (RFC 8259): one
  // before each top-level value is dropped. Looked for only here, where the value failed, so
  // that it costs the items nothing.
  if (c == 0xEF && s == State::Value && !bom && r_.Peek(1) == 0xBB && r_.Peek(2) == 0xBF) {
    r_.Move(3);
    bom = true;
    needComma_ = false;
    goto again;
  }
  return fail(ErrUnexpected(c));
}

}  // namespace dazuzed::parse::json
