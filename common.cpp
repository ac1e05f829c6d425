#include "common.h"

#include "parse/util.h"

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
