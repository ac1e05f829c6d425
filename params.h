#pragma once
// Mediatype parameters, the one piece of the registry that lexers and helpers see too: a leaf
// header, so that parse/ never depends on the registry.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dazuzed {

// Lets a map keyed by std::string be searched with a string_view, without a copy.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Mediatype parameters, name to value; the key "inline" marks a CSS declaration list.
using Params = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

}  // namespace dazuzed
