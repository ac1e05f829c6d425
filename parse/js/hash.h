#pragma once
// Placeholder keyword table until the shared generator is in; same interface.
#include <cstdint>
#include <span>
#include <string_view>

namespace dazuzed::parse::js {

using Hash = uint32_t;
Hash ToHash(std::span<const uint8_t> s);
std::string_view String(Hash h);

}  // namespace dazuzed::parse::js
