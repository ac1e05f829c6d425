#pragma once
// Recognisers shared by the lexers and minifiers: numbers, dimensions, data URIs and quote
// entities. All but DataURI allocate nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace dazuzed::parse {

inline constexpr ErrorInfo errBadDataURI{"not a data URI"};
inline constinit const Error ErrBadDataURI{&errBadDataURI};

// Length of the number at the start of b: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits].
size_t Number(std::span<const uint8_t> b);

struct DimensionResult {
  size_t num;
  size_t unit;
};
// The number at the start of b and the unit after it: "%" or a run of ASCII letters.
DimensionResult Dimension(std::span<const uint8_t> b);

struct DataURIResult {
  std::string mediatype;
  std::vector<uint8_t> data;
  Error err;
};
struct DataURIHeader {
  std::string mediatype;  // "text/plain" where the URI names none
  bool base64 = false;
  size_t data = 0;  // where the data starts
  Error err;
};
// Reads what comes before the data of "data:" [mediatype] [";base64"] "," data.
DataURIHeader ReadDataURIHeader(std::span<const uint8_t> dataURI);

// Decodes "data:" [mediatype] [";base64"] "," data. Escaped data is percent-decoded; an
// undecodable escape leaves it exactly as written.
DataURIResult DataURI(std::span<const uint8_t> dataURI);

struct QuoteEntityResult {
  uint8_t quote;  // '"' or '\'', 0 for none
  size_t n;       // the entity's length
};
// A character reference for a double or single quote at the start of b.
QuoteEntityResult QuoteEntity(std::span<const uint8_t> b);

// Standard base64 with "=" padding. Decoding skips line feeds and carriage returns.
std::string EncodeBase64(std::span<const uint8_t> data);
Error DecodeBase64(std::span<const uint8_t> in, std::vector<uint8_t>& out);
// Whether in is base64 exactly as EncodeBase64 writes it (no line breaks, padded to whole groups,
// zero bits after the last byte): decoding it and encoding it again gives it back.
bool CanonicalBase64(std::span<const uint8_t> in);

}  // namespace dazuzed::parse
