#pragma once
// Escaping for attribute values and character data, shared by the XML and SVG minifiers.
//
// Both write into buf, a scratch buffer owned by the caller and reused across calls: its size is
// its capacity, and a call that needs more replaces it with one of exactly the needed size.
// Results that point into buf are valid until the next call with the same buf.

#include <cstdint>
#include <span>
#include <vector>

namespace dazuzed::parse::xml {

// Quotes the attribute value b (given without quotes) with whichever quote needs fewer escapes,
// double on a tie. Literal quotes and quote entities ("&quot;", "&#39;", "&#x22;", ...) both
// count; the chosen quote is escaped as "&#34;" or "&#39;", and entities of the other quote
// become that quote itself. Other entities are left alone.
std::span<uint8_t> EscapeAttrVal(std::vector<uint8_t>& buf, std::span<const uint8_t> b);

struct EscapedCDATA {
  std::span<uint8_t> text;
  bool ok;
};

// Offers the content b of a CDATA section as character data: with "<" as "&lt;" and "&" as
// "&amp;" it is returned with ok set when that is no longer than the section
// ("<![CDATA[" + b + "]]>"), in buf, or as b itself when nothing needed escaping; otherwise b
// itself is returned and ok is false.
EscapedCDATA EscapeCDATAVal(std::vector<uint8_t>& buf, std::span<uint8_t> b);

}  // namespace dazuzed::parse::xml
