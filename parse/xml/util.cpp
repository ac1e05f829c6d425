/*
 * Rewrites attribute values and CDATA content so that they can stand in markup, in two passes
 * each. The first pass counts what must grow, which settles both the form of the output and an
 * upper bound on its size; the second writes through a raw pointer without bounds checks, so the
 * two must agree on what they count. The input must not lie in the scratch buffer, which is
 * overwritten or replaced while the input is still being read.
 */
#include "parse/xml/util.h"

#include <array>
#include <cstring>

#include "parse/common.h"

namespace dazuzed::parse::xml {

namespace {

// Bytes EscapeAttrVal has to look at: both quotes and the start of an entity.
inline constexpr std::array<bool, 256> attrSpecialTable = [] {
  std::array<bool, 256> t{};
  t['"'] = t['\''] = t['&'] = true;
  return t;
}();

// Growing drops the old contents rather than copying them, since callers write from the start.
inline uint8_t* reserve(std::vector<uint8_t>& buf, size_t n) {
  if (buf.size() < n) buf = std::vector<uint8_t>(n);
  return buf.data();
}

}  // namespace

std::span<uint8_t> EscapeAttrVal(std::vector<uint8_t>& buf, std::span<const uint8_t> b) {
  size_t doubles = 0, singles = 0, entities = 0;
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (!attrSpecialTable[c]) continue;
    if (c == '"') {
      doubles++;
    } else if (c == '\'') {
      singles++;
    } else {
      const QuoteEntityResult e = QuoteEntity(b.subspan(i));
      if (e.quote == '"') doubles++;
      else if (e.quote == '\'') singles++;
      else continue;
      entities++;
      // The loop's own increment steps over the entity's last byte.
      i += e.n - 1;
    }
  }

  const uint8_t quote = singles < doubles ? '\'' : '"';
  const size_t chosen = quote == '"' ? doubles : singles;
  // A literal chosen quote grows from one byte to five, hence 4 each, plus the two delimiters:
  // "'"' needs 4 + 4 * 2 + 2 = 14.
  uint8_t* out = reserve(buf, b.size() + 4 * chosen + 2);
  out[0] = quote;
  if (doubles + singles == 0) {
    if (!b.empty()) std::memcpy(out + 1, b.data(), b.size());
    out[b.size() + 1] = quote;
    return {out, b.size() + 2};
  }

  const char* escape = quote == '"' ? "&#34;" : "&#39;";
  size_t j = 1;
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (c == quote) {
      std::memcpy(out + j, escape, 5);
      j += 5;
      continue;
    }
    // Without quote entities, the second lookup at each ampersand is spared.
    if (c == '&' && entities > 0) {
      const QuoteEntityResult e = QuoteEntity(b.subspan(i));
      if (e.quote == quote) {
        std::memcpy(out + j, escape, 5);
        j += 5;
        i += e.n - 1;
        continue;
      }
      if (e.quote != 0) {
        out[j++] = e.quote;
        i += e.n - 1;
        continue;
      }
    }
    out[j++] = c;
  }
  out[j++] = quote;
  return {out, j};
}

EscapedCDATA EscapeCDATAVal(std::vector<uint8_t>& buf, std::span<uint8_t> b) {
  // The section costs 12 bytes of markup ("<![CDATA[" and "]]>"); each "<" or "&" costs 3 or 4
  // bytes as an entity.
  size_t extra = 0;
  for (uint8_t c : b) {
    if (c == '<') extra += 3;
    else if (c == '&') extra += 4;
    else continue;
    // Four "<" add exactly 12 and pass; four "&" add 16 and leave buf untouched.
    if (extra > 12) return {b, false};
  }
  if (extra == 0) return {b, true};  // already valid character data: no copy
  uint8_t* out = reserve(buf, b.size() + extra);
  size_t j = 0;
  for (uint8_t c : b) {
    if (c == '<') {
      std::memcpy(out + j, "&lt;", 4);
      j += 4;
    } else if (c == '&') {
      std::memcpy(out + j, "&amp;", 5);
      j += 5;
    } else {
      out[j++] = c;
    }
  }
  return {{out, j}, true};
}

}  // namespace dazuzed::parse::xml
