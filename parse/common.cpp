/*
 * Recognises numbers with their units, base64, data URIs and quote references in byte spans, and
 * keeps no state between calls. The prefix recognisers answer with lengths, 0 meaning no match, so
 * a caller can slice its own input. A data URI takes two steps: the header reader finds the
 * mediatype, the base64 flag and the offset of the payload, then DataURI decodes from that offset.
 * The decoder and the canonical check look characters up in the same table, so they agree on the
 * alphabet.
 */
#include "parse/common.h"

#include "io.h"
#include "parse/simd.h"
#include "parse/util.h"

namespace dazuzed::parse {

namespace {
constexpr ErrorInfo errBadBase64{"illegal base64 data"};
constinit const Error ErrBadBase64{&errBadBase64};

// "=", line feed and carriage return are -1 here like any byte outside the alphabet, so
// DecodeBase64 has to deal with them before it looks a byte up.
constexpr std::array<int8_t, 256> base64Value = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; i++) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}();
}  // namespace

// The dot and the exponent are taken only with a digit after them, so a match always ends in a
// digit: "5." gives 1 and "+." gives 0.
size_t Number(std::span<const uint8_t> b) {
  const size_t n = b.size();
  size_t i = 0;
  if (i < n && (b[i] == '+' || b[i] == '-')) i++;
  const size_t digits = i;
  while (i < n && IsDigit(b[i])) i++;
  bool any = i > digits;
  if (i + 1 < n && b[i] == '.' && IsDigit(b[i + 1])) {
    i += 2;
    while (i < n && IsDigit(b[i])) i++;
    any = true;
  }
  if (!any) return 0;
  if (i < n && (b[i] == 'e' || b[i] == 'E')) {
    // j runs ahead and i follows only once an exponent digit is seen. In "1em" the result stays 1,
    // which leaves "em" for Dimension to read as the unit.
    size_t j = i + 1;
    if (j < n && (b[j] == '+' || b[j] == '-')) j++;
    if (j < n && IsDigit(b[j])) {
      while (j < n && IsDigit(b[j])) j++;
      i = j;
    }
  }
  return i;
}

DimensionResult Dimension(std::span<const uint8_t> b) {
  const size_t num = Number(b);
  // Without a number there is no unit, and a number that fills b leaves no byte at b[num] to test.
  if (num == 0 || num == b.size()) return {num, 0};
  if (b[num] == '%') return {num, 1};
  size_t i = num;
  while (i < b.size() && IsLetter(b[i])) i++;
  return {num, i - num};
}

bool CanonicalBase64(std::span<const uint8_t> in) {
  if (in.empty() || in.size() % 4 != 0) return false;
  // The length test leaves at least four bytes, so both reads are in range. At most two "=" count
  // as padding; a third stays in the body, where the table rejects it, as in "====".
  const size_t pad = in.back() != '=' ? 0 : in[in.size() - 2] == '=' ? 2 : 1;
  const size_t body = in.size() - pad;
  bool ok = true;
  size_t i = 0;
#ifdef __SSE2__
  // Fonts and images embedded this way run to megabytes: 16 characters at a time.
  auto range = [](__m128i v, char lo, uint8_t span) { return UpTo(_mm_sub_epi8(v, _mm_set1_epi8(lo)), span); };
  // Collects the verdict of each block by AND and is tested once, after the loop. With fewer than
  // 16 body characters it stays all ones and the loop after it decides alone.
  __m128i all = _mm_set1_epi8(-1);
  for (; i + 16 <= body; i += 16) {
    const __m128i v = Load16(in.data() + i);
    all = _mm_and_si128(all, _mm_or_si128(_mm_or_si128(range(v, 'A', 25), range(v, 'a', 25)),
                                          _mm_or_si128(range(v, '0', 9), EqualAny<'+', '/'>(v))));
  }
  ok = Mask(all) == 0xFFFF;
#endif
  for (; i < body; i++) ok &= base64Value[in[i]] >= 0;
  if (!ok) return false;
  // The last sextet holds bits past the data: "QR==" reads as "A" too, but is written "QQ==".
  if (pad == 1) return (base64Value[in[body - 1]] & 3) == 0;
  // With two "=" the last sextet has four spare bits: "Q" is 16 and 16 & 15 is 0, but "R" is 17
  // and leaves 1. With one "=" there are two, hence the mask 3 above.
  if (pad == 2) return (base64Value[in[body - 1]] & 15) == 0;
  return true;
}

std::string EncodeBase64(std::span<const uint8_t> data) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounding up to whole groups makes this the exact size: 5 bytes give (5 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == data.size()) {
    uint32_t v = data[i] << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    uint32_t v = data[i] << 16 | data[i + 1] << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The contents of out count only on success: an error may leave the groups decoded before it.
// Spare bits of the last sextet are dropped untested, so "QR==" and "QQ==" both decode to "A".
Error DecodeBase64(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(in.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int nacc = 0;   // sextets in acc
  int npad = 0;   // "=" seen
  for (uint8_t c : in) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      // Padding may only complete a group of two or three sextets.
      if (nacc + npad < 2) return ErrBadBase64;
      npad++;
      if (nacc + npad > 4) return ErrBadBase64;
      continue;
    }
    const int v = base64Value[c];
    // After a "=" only another "=" or a line break may follow, so "SGk=SGk=" fails at its second
    // "S".
    if (v < 0 || npad > 0) return ErrBadBase64;
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++nacc == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      nacc = 0;
    }
  }
  if (npad > 0) {
    if (nacc + npad != 4) return ErrBadBase64;
  } else if (nacc == 1) {
    return ErrBadBase64;
  } else if (nacc > 1) {
    // Unpadded tail is not standard padding.
    return ErrBadBase64;
  }
  // Three sextets are 18 bits, two of them spare: for "SGk=" acc is 74148, where >> 10 gives 72
  // ("H") and >> 2, cut to a byte, gives 105 ("i").
  if (nacc == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (nacc == 3) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return {};
}

// Splits at ";", "=" and "," and writes the trimmed pieces back with their separators, so "charset
// = utf-8" loses its spaces. The first comma ends the header, and the returned offset counts from
// the start of dataURI.
DataURIHeader ReadDataURIHeader(std::span<const uint8_t> dataURI) {
  if (dataURI.size() <= 5 || !Equal(dataURI.first(5), "data:")) return {{}, false, 0, ErrBadDataURI};
  std::span<const uint8_t> rest = dataURI.subspan(5);
  std::string mt;
  bool base64 = false;
  size_t segStart = 0;
  bool found = false;
  size_t dataStart = 0;
  for (size_t j = 0; j < rest.size(); j++) {
    const uint8_t c = rest[j];
    if (c != ';' && c != '=' && c != ',') continue;
    std::span<const uint8_t> seg = TrimWhitespace(rest.subspan(segStart, j - segStart));
    if ((c == ';' || c == ',') && Equal(seg, "base64")) {
      // In "data:text/plain;base64,SGk=" mt is "text/plain;" at this point, and its ";" has to go
      // along with the marker.
      if (!mt.empty()) mt.pop_back();
      base64 = true;
      // A parameter after it starts after its ";", trimmed as any other.
      if (c == ';') mt.push_back(';');
      segStart = j + 1;
    } else if (c == ';' || c == '=') {
      mt.append(AsString(seg));
      mt.push_back(static_cast<char>(c));
      segStart = j + 1;
    } else {
      mt.append(AsString(seg));
    }
    if (c == ',') {
      found = true;
      dataStart = j + 1;
      break;
    }
  }
  if (!found) return {{}, false, 0, ErrBadDataURI};
  // A URI that opens with a parameter leaves mt starting with ";", so the default goes in front:
  // ";charset=utf-8" becomes "text/plain;charset=utf-8".
  if (mt.empty()) mt = "text/plain";
  else if (mt[0] == ';') mt.insert(0, "text/plain");
  return {std::move(mt), base64, 5 + dataStart, {}};
}

DataURIResult DataURI(std::span<const uint8_t> dataURI) {
  DataURIHeader head = ReadDataURIHeader(dataURI);
  if (head.err) return {{}, {}, head.err};
  std::span<const uint8_t> data = dataURI.subspan(head.data);
  DataURIResult res;
  if (head.base64) {
    // A failed decode can leave bytes in res.data, so the error goes out with a fresh, empty
    // result.
    if (Error err = DecodeBase64(data, res.data)) return {{}, {}, err};
  } else {
    res.data.reserve(data.size());
    for (size_t i = 0; i < data.size(); i++) {
      const uint8_t c = data[i];
      // "+" is a plus sign: browsers percent-decode a data URI's payload and nothing more, so
      // reading it as a space (as query strings do) would corrupt the data.
      if (c == '%') {
        int hi = i + 2 < data.size() ? HexValue(data[i + 1]) : -1;
        int lo = i + 2 < data.size() ? HexValue(data[i + 2]) : -1;
        // Bytes decoded so far are thrown away too: "%41%" comes out as "%41%", not as "A%".
        if (hi < 0 || lo < 0) {
          // An undecodable escape: the data stays exactly as written.
          res.data.assign(data.begin(), data.end());
          break;
        }
        res.data.push_back(static_cast<uint8_t>(hi << 4 | lo));
        i += 2;
      } else {
        res.data.push_back(c);
      }
    }
  }
  res.mediatype = std::move(head.mediatype);
  return res;
}

QuoteEntityResult QuoteEntity(std::span<const uint8_t> b) {
  const size_t n = b.size();
  // The shortest match, "&#34;", has five bytes; the test also keeps b[2] in range below.
  if (n <= 4 || b[0] != '&') return {0, 0};
  if (b[1] == '#') {
    const bool hex = b[2] == 'x';
    size_t i = hex ? 3 : 2;
    while (i < n && b[i] == '0') i++;
    // Past the leading zeros exactly two digits and a ";" must follow. In "&#x0027;" i stops at 5,
    // so the length is 5 + 3 = 8.
    if (i + 3 > n || b[i + 2] != ';') return {0, 0};
    const uint8_t d0 = b[i], d1 = b[i + 1];
    if (hex) {
      if (d0 == '2' && d1 == '2') return {'"', i + 3};
      if (d0 == '2' && d1 == '7') return {'\'', i + 3};
    } else {
      if (d0 == '3' && d1 == '4') return {'"', i + 3};
      if (d0 == '3' && d1 == '9') return {'\'', i + 3};
    }
    return {0, 0};
  }
  if (n > 5 && b[5] == ';') {
    if (EqualFold(b.subspan(1, 4), "quot")) return {'"', 6};
    if (EqualFold(b.subspan(1, 4), "apos")) return {'\'', 6};
  }
  return {0, 0};
}

}  // namespace dazuzed::parse
