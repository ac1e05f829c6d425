#pragma once
// The one table of byte classes that every lexer and minifier tests bytes against: white space,
// digits, hex digits, letters and the bytes of CSS-style names. A test is one load and one bit
// test, whatever the class; a language with a class of its own (XML's name stops, JavaScript's
// first-byte kinds) keeps a table beside its lexer, but builds it from these where they agree.

#include <array>
#include <cstdint>

namespace dazuzed::parse {

enum ByteClassBit : uint8_t {
  // Tab, line feed, form feed, carriage return and space; not vertical tab, not NUL.
  WhitespaceBit = 1,
  DigitBit = 2,      // "0" to "9"
  HexDigitBit = 4,   // digits, "a" to "f", "A" to "F"
  LetterBit = 8,     // ASCII letters
  // Starts a name (CSS identifiers, and the identifier-like words of other languages): a
  // letter, "_" or any byte from 0x80, which is part of a multi-byte UTF-8 character.
  NameStartBit = 16,
  NameBit = 32,      // inside a name: a name start, a digit or "-"
};

inline constexpr std::array<uint8_t, 256> ByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    uint8_t k = 0;
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') k |= WhitespaceBit;
    if (digit) k |= DigitBit | HexDigitBit | NameBit;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= HexDigitBit;
    if (letter) k |= LetterBit;
    if (letter || c == '_' || c >= 0x80) k |= NameStartBit | NameBit;
    if (c == '-') k |= NameBit;
    t[c] = k;
  }
  return t;
}();

inline bool IsWhitespace(uint8_t c) { return ByteClass[c] & WhitespaceBit; }
inline bool IsNewline(uint8_t c) { return c == '\n' || c == '\r'; }
inline bool IsDigit(uint8_t c) { return ByteClass[c] & DigitBit; }
inline bool IsHexDigit(uint8_t c) { return ByteClass[c] & HexDigitBit; }
inline bool IsLetter(uint8_t c) { return ByteClass[c] & LetterBit; }
inline bool IsNameStart(uint8_t c) { return ByteClass[c] & NameStartBit; }
inline bool IsNameByte(uint8_t c) { return ByteClass[c] & NameBit; }

// The value of a hex digit, -1 for any other byte.
inline int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace dazuzed::parse
