#pragma once
// The registry of the tool: one minifier object per language, carrying the user's settings, and
// the M that dispatches to them. Built once before the first task and only read afterwards.

#include <string_view>

#include "cmd/dazuzed/settings.h"
#include "dazuzed.h"
#include "languages/languages.h"

namespace dazuzed::cmd {

using Registry = languages::Registry;

// Adds every language minifier that this build has, in lookup order, and sets the base URL from
// the --url value. The only error is an unparsable URL, with the URL parser's message.
Error BuildRegistry(const Settings& s, Registry& r);

// Parses a --url value. The empty value gives an empty URL (no scheme, host or path).
Error ParseSiteURL(std::string_view value, ParsedURL& url);

}  // namespace dazuzed::cmd
