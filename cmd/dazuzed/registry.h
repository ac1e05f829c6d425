#pragma once
// The registry of the tool: one minifier object per language, carrying the user's settings, and
// the M that dispatches to them. Built once before the first task and only read afterwards.

#include <memory>
#include <string_view>
#include <vector>

#include "cmd/dazuzed/settings.h"
#include "dazuzed.h"

namespace dazuzed::cmd {

struct Registry {
  M m;
  std::vector<std::unique_ptr<Minifier>> minifiers;  // owned here, referenced by m

  template <class T>
  T* Own(std::unique_ptr<T> minifier) {
    T* p = minifier.get();
    minifiers.push_back(std::move(minifier));
    return p;
  }
};

// Adds every language minifier that this build has, in lookup order, and sets the base URL from
// the --url value. The only error is an unparsable URL, with the URL parser's message.
Error BuildRegistry(const Settings& s, Registry& r);

// Parses a --url value. The empty value gives an empty URL (no scheme, host or path).
Error ParseSiteURL(std::string_view value, ParsedURL& url);

}  // namespace dazuzed::cmd
