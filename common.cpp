#include "common.h"

#include <charconv>
#include <cstring>
#include <string>

#include "parse/common.h"
#include "parse/util.h"
#include "strconv/int.h"

namespace dazuzed {

std::span<uint8_t> ContentType(std::span<uint8_t> b) {
  size_t j = 0;
  bool quoted = false;
  for (size_t i = 0; i < b.size(); i++) {
    const uint8_t c = b[i];
    if (!quoted && parse::IsWhitespace(c)) continue;
    if (c == '"') quoted = !quoted;
    b[j++] = c;
  }
  return parse::ToLower(b.first(j));
}

}  // namespace dazuzed

namespace dazuzed {

namespace {

// Writes v in decimal at p; returns the number of bytes written (at most 20).
size_t writeInt(uint8_t* p, int64_t v) {
  auto [end, ec] = std::to_chars(reinterpret_cast<char*>(p), reinterpret_cast<char*>(p) + 20, v);
  (void)ec;
  return static_cast<size_t>(end - reinterpret_cast<char*>(p));
}

// Rounds the decimal text body (digits with one dot, or a dot and digits) to prec decimals,
// half up, in place. Returns the new length; body has room for one more leading byte only in
// the sense that the result never outgrows the cut-off text.
size_t roundDecimal(uint8_t* body, size_t len, size_t dot, size_t prec) {
  if (len - dot - 1 <= prec) return len;
  const size_t cut = dot + 1 + prec;
  if (body[cut] >= '5') {
    size_t end = cut;
    ptrdiff_t i = static_cast<ptrdiff_t>(cut) - 1;
    for (; i >= 0; i--) {
      const size_t u = static_cast<size_t>(i);
      if (u == dot) {
        end = dot;  // the carry left no decimal: the dot goes too
        continue;
      }
      if (body[u] == '9') {
        if (u > dot) end = u;  // a trailing zero after the dot is dropped
        else body[u] = '0';
        continue;
      }
      body[u]++;
      break;
    }
    if (i < 0) {
      // The carry ran past the first digit: a "1" goes in front. end < cut + 1 ≤ len keeps it
      // within the text.
      std::memmove(body + 1, body, end);
      body[0] = '1';
      end++;
    }
    return end;
  }
  size_t end = cut;
  while (end > dot + 1 && body[end - 1] == '0') end--;
  if (end == dot + 1) end = dot;
  if (end == 0) {
    body[0] = '0';
    end = 1;
  }
  return end;
}

}  // namespace

std::span<uint8_t> Number(std::span<uint8_t> num, int prec) {
  const size_t len = num.size();
  uint8_t* p = num.data();
  size_t i = 0;
  bool neg = false;
  if (len > 0 && (p[0] == '+' || p[0] == '-')) {
    neg = p[0] == '-';
    i = 1;
  }
  const size_t mantStart = i;
  size_t mantEnd = mantStart;
  while (mantEnd < len && p[mantEnd] != 'e' && p[mantEnd] != 'E') mantEnd++;

  int64_t exp = 0;
  if (mantEnd < len) {
    size_t j = mantEnd + 1;
    if (j < len && p[j] == '+') j++;
    strconv::IntResult r = strconv::ParseInt(std::span<const uint8_t>(p + j, len - j));
    if (r.n == 0) return num;
    exp = r.value;
  }
  if (mantEnd == mantStart) return num;  // no mantissa: nothing to shorten
  size_t dots = 0;
  for (size_t k = mantStart; k < mantEnd; k++) dots += p[k] == '.';
  if (dots > 1) return num;  // not a number; the in-place moves below rely on one dot at most

  // Significant digits [a, b) and normExp.
  size_t a = mantStart;
  while (a < mantEnd && (p[a] == '0' || p[a] == '.')) a++;
  if (a == mantEnd) {
    p[0] = '0';
    return num.first(1);
  }
  size_t b = mantEnd;
  while (p[b - 1] == '0' || p[b - 1] == '.') b--;
  int64_t before = 0;  // mantissa digits before the dot
  size_t k = mantStart;
  for (; k < mantEnd && p[k] != '.'; k++) before++;
  int64_t leadingZeros = 0;
  for (k = mantStart; k < a; k++)
    if (p[k] == '0') leadingZeros++;
  int64_t n = 0;
  for (k = a; k < b; k++)
    if (p[k] != '.') n++;
  const int64_t norm0 = before - leadingZeros;

  const __int128 normWide = static_cast<__int128>(norm0) + exp;
  if (normWide > INT64_MAX || normWide - n < -static_cast<__int128>(INT64_MAX)) return num;
  const int64_t normExp = static_cast<int64_t>(normWide);
  const int64_t intExp = normExp - n;
  const int64_t lenIntExp = strconv::LenInt(intExp);

  enum class Form { Integer, Decimal, NegExp } form;
  if (normExp >= n) form = Form::Integer;
  else if (normExp >= -lenIntExp - 1) form = Form::Decimal;
  else form = Form::NegExp;

  const size_t sign = neg ? 1 : 0;
  size_t prefix = sign;  // bytes before the first significant digit
  size_t total = sign + static_cast<size_t>(n);
  if (form == Form::Integer) {
    total += intExp <= 2 ? static_cast<size_t>(intExp) : 1 + static_cast<size_t>(strconv::LenInt(intExp));
  } else if (form == Form::Decimal) {
    if (normExp <= 0) {
      prefix += 1 + static_cast<size_t>(-normExp);
      total += 1 + static_cast<size_t>(-normExp);
    } else {
      total += 1;
    }
  } else {
    total += 2 + static_cast<size_t>(strconv::LenInt(intExp));
  }
  if (total > len) return num;  // cannot happen for well-formed numbers; keep the input then

  // Gather the significant digits at prefix, without dots. Copying towards the front runs
  // forwards and towards the back runs backwards, so no digit is overwritten before it is read.
  if (prefix <= a) {
    size_t d = prefix;
    for (k = a; k < b; k++)
      if (p[k] != '.') p[d++] = p[k];
  } else {
    size_t d = prefix + static_cast<size_t>(n);
    for (k = b; k-- > a;)
      if (p[k] != '.') p[--d] = p[k];
  }
  if (neg) p[0] = '-';
  uint8_t* digits = p + prefix;
  const size_t nd = static_cast<size_t>(n);
  // At a precision, a number that rounds to zero is "0", without its sign. In exponent form
  // only that is looked for (a number that rounds to another one is kept as it is).
  if (prec >= 0 && form == Form::NegExp) {
    const int64_t first = normExp - 1;  // the place of the first significant digit
    if (first < -prec - 1 || (first == -prec - 1 && digits[0] < '5')) {
      p[0] = '0';
      return num.first(1);
    }
  }

  switch (form) {
    case Form::Integer:
      if (intExp <= 2) {
        for (int64_t z = 0; z < intExp; z++) digits[nd + static_cast<size_t>(z)] = '0';
      } else {
        digits[nd] = 'e';
        writeInt(digits + nd + 1, intExp);
      }
      return num.first(total);
    case Form::NegExp:
      digits[nd] = 'e';
      writeInt(digits + nd + 1, intExp);  // writes the "-"
      return num.first(total);
    case Form::Decimal:
      break;
  }

  uint8_t* body = p + sign;
  size_t bodyLen = total - sign;
  size_t dot;
  if (normExp <= 0) {
    body[0] = '.';
    for (int64_t z = 0; z < -normExp; z++) body[1 + z] = '0';
    dot = 0;
  } else {
    dot = static_cast<size_t>(normExp);
    std::memmove(body + dot + 1, body + dot, nd - dot);
    body[dot] = '.';
  }
  if (prec >= 0) {
    bodyLen = roundDecimal(body, bodyLen, dot, static_cast<size_t>(prec));
    if (bodyLen == 1 && body[0] == '0') {
      p[0] = '0';
      return num.first(1);
    }
    // Rounded, the number may have a shorter form of its own ("10000.004" at two decimals is
    // "10000", which is "1e4"; "0.00066" at four is ".0007", which is "7e-4"): the result must
    // be its own shortest form.
    return Number(num.first(sign + bodyLen), -1);
  }
  return num.first(sign + bodyLen);
}

namespace {

inline bool isUnreserved(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Whether the escaped form of a canonical base64 payload's n bytes is longer than limit,
// decoding only as much of it as it takes to tell: every byte costs at least one character, and
// one that is not unreserved three. Binary data tells within its first quarter.
bool escapedLonger(std::span<const uint8_t> payload, size_t n, size_t limit) {
  size_t escaped = n;
  if (escaped > limit) return true;
  std::vector<uint8_t> chunk;
  constexpr size_t step = 4096;  // whole groups of four, so each chunk decodes by itself
  for (size_t off = 0; off < payload.size(); off += step) {
    (void)parse::DecodeBase64(payload.subspan(off, std::min(step, payload.size() - off)), chunk);
    for (uint8_t c : chunk)
      if (!isUnreserved(c) && (escaped += 2) > limit) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> DataURI(const M& m, std::span<const uint8_t> dataURI) {
  parse::DataURIHeader head = parse::ReadDataURIHeader(dataURI);
  if (head.err) return std::vector<uint8_t>(dataURI.begin(), dataURI.end());
  std::string mt = std::move(head.mediatype);
  std::string encoded;

  // Base64 data of a type no minifier changes (images, fonts), already written as this function
  // would write it, stays as it is: decoding and encoding it again would give the same text.
  const std::span<const uint8_t> payload = dataURI.subspan(head.data);
  bool kept = false;
  if (head.base64 && parse::CanonicalBase64(payload) && !m.Has(mt)) {
    const size_t pad = payload.back() != '=' ? 0 : payload[payload.size() - 2] == '=' ? 2 : 1;
    const size_t n = payload.size() / 4 * 3 - pad;
    kept = escapedLonger(payload, n, payload.size() + 7);
  }
  if (kept) {
    mt += ";base64";
    encoded.assign(AsString(payload));
  } else {
    parse::DataURIResult parsed = parse::DataURI(dataURI);
    if (parsed.err) return std::vector<uint8_t>(dataURI.begin(), dataURI.end());
    mt = std::move(parsed.mediatype);

    // A minifier works on its input in place: on failure the data stays as it was decoded, not
    // as far as the minifier got (path data shortened halfway, say).
    std::vector<uint8_t> data = std::move(parsed.data);
    if (m.Has(mt)) {
      BytesResult res = m.Bytes(mt, data);
      if (!res.err) data = std::move(res.out);
    }

    const size_t base64Len = (data.size() + 2) / 3 * 4;
    const size_t limit = base64Len + 7;
    size_t escapedLen = 0;
    for (uint8_t c : data) {
      escapedLen += isUnreserved(c) ? 1 : 3;
      if (escapedLen > limit) break;
    }

    if (escapedLen > limit) {
      mt += ";base64";
      encoded = parse::EncodeBase64(data);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      encoded.reserve(escapedLen);
      for (uint8_t c : data) {
        // A space is "%20", never "+": browsers read "+" in a data URI as a plus sign.
        if (isUnreserved(c)) {
          encoded += static_cast<char>(c);
        } else {
          encoded += '%';
          encoded += hex[c >> 4];
          encoded += hex[c & 15];
        }
      }
    }
  }

  // The default mimetype goes, only where it stands whole ("text/plainx" is another one).
  if (mt.size() >= 10 && parse::EqualFold(AsBytes(std::string_view(mt).substr(0, 10)), "text/plain") &&
      (mt.size() == 10 || mt[10] == ';'))
    mt.erase(0, 10);
  constexpr std::string_view charset = ";charset=us-ascii";
  for (size_t i = 0; i + charset.size() <= mt.size(); i++) {
    if (mt[i] != ';') continue;
    const size_t after = i + charset.size();
    if (parse::EqualFold(AsBytes(std::string_view(mt).substr(i, charset.size())), charset) &&
        (after == mt.size() || mt[after] == ';')) {
      mt.erase(i, charset.size());
      break;
    }
  }

  // Escaping what the input left bare (a "%" not followed by two hexadecimal digits, which reads
  // as itself) can make the result longer: then the input stands, as it is already its shortest.
  if (5 + mt.size() + 1 + encoded.size() > dataURI.size())
    return std::vector<uint8_t>(dataURI.begin(), dataURI.end());
  std::vector<uint8_t> out;
  out.reserve(5 + mt.size() + 1 + encoded.size());
  auto append = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  append("data:");
  append(mt);
  append(",");
  append(encoded);
  return out;
}

}  // namespace dazuzed
