#include "cmd/dazuzed/curl.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace dazuzed::cmd::curl {

namespace {

struct loaded {
  API api{};
  Error err;
  bool ok = false;
};

template <class F>
bool sym(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

loaded load() {
  loaded l;
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.err = Error::New(std::string("libcurl is not available: ") + (why ? why : "dlopen failed"));
    return l;
  }
  API& a = l.api;
  const bool all = sym(lib, "curl_global_init", a.global_init) &&
                   sym(lib, "curl_easy_init", a.easy_init) &&
                   sym(lib, "curl_easy_setopt", a.easy_setopt) &&
                   sym(lib, "curl_easy_perform", a.easy_perform) &&
                   sym(lib, "curl_easy_getinfo", a.easy_getinfo) &&
                   sym(lib, "curl_easy_cleanup", a.easy_cleanup) &&
                   sym(lib, "curl_easy_strerror", a.easy_strerror) &&
                   sym(lib, "curl_free", a.free) && sym(lib, "curl_url", a.url) &&
                   sym(lib, "curl_url_set", a.url_set) && sym(lib, "curl_url_get", a.url_get) &&
                   sym(lib, "curl_url_cleanup", a.url_cleanup) &&
                   sym(lib, "curl_url_strerror", a.url_strerror);
  if (!all) {
    l.err = Error::New("libcurl is too old: it lacks the URL interface");
    return l;  // the library stays open; it is process-wide anyway
  }
  if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.err = Error::New("libcurl failed to initialise");
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const API* Load(Error* err) {
  static const loaded l = load();  // thread-safe once
  if (!l.ok) {
    if (err) *err = l.err;
    return nullptr;
  }
  return &l.api;
}

}  // namespace dazuzed::cmd::curl
