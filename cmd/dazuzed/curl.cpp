/*
 * Loads libcurl at run time, fills a table with its functions and initialises it before anyone can
 * use that table. Load keeps the single outcome, good or bad, in a static for the life of the
 * process, so callers share one table and a failed attempt is not repeated.
 */
#include "cmd/dazuzed/curl.h"

#include "cmd/dazuzed/dynlib.h"

namespace dazuzed::cmd::curl {

namespace {

LoadedLibrary<API> load() {
  LoadedLibrary<API> l;
  void* lib = OpenLibrary("libcurl.so.4", "libcurl", l.err);
  if (!lib) return l;
  API& a = l.api;
  // Lookups stop at the first missing symbol, leaving the pointers after it null; the table is
  // handed out only once ok is set.
  const bool all = LibrarySymbol(lib, "curl_global_init", a.global_init) &&
                   LibrarySymbol(lib, "curl_easy_init", a.easy_init) &&
                   LibrarySymbol(lib, "curl_easy_setopt", a.easy_setopt) &&
                   LibrarySymbol(lib, "curl_easy_perform", a.easy_perform) &&
                   LibrarySymbol(lib, "curl_easy_getinfo", a.easy_getinfo) &&
                   LibrarySymbol(lib, "curl_easy_cleanup", a.easy_cleanup) &&
                   LibrarySymbol(lib, "curl_easy_strerror", a.easy_strerror) &&
                   LibrarySymbol(lib, "curl_free", a.free) &&
                   LibrarySymbol(lib, "curl_url", a.url) &&
                   LibrarySymbol(lib, "curl_url_set", a.url_set) &&
                   LibrarySymbol(lib, "curl_url_get", a.url_get) &&
                   LibrarySymbol(lib, "curl_url_cleanup", a.url_cleanup) &&
                   LibrarySymbol(lib, "curl_url_strerror", a.url_strerror);
  if (!all) {
    l.err = Error::New("libcurl is too old: it lacks the URL interface");
    return l;  // the library stays open; it is process-wide anyway
  }
  // This must come before any other libcurl call. Running it inside the static's initialisation
  // makes concurrent first callers wait for it.
  if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.err = Error::New("libcurl failed to initialise");
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const API* Load(Error* err) {
  static const LoadedLibrary<API> l = load();  // thread-safe once
  return Functions(l, err);
}

}  // namespace dazuzed::cmd::curl
