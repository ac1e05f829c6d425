#pragma once
// Opening a shared library at run time, for the libraries only some modes of the tool need
// (libcurl, libcrypto): the others then never pay for loading them.

#include <dlfcn.h>

#include <string>

#include "error.h"

namespace dazuzed::cmd {

// Opens soname; on failure returns null and an error naming what ("libcurl is not available:
// ...").
inline void* OpenLibrary(const char* soname, const char* what, Error& err) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    err = Error::New(std::string(what) + " is not available: " + (why ? why : "dlopen failed"));
  }
  return lib;
}

// Looks up name in lib as a function of type F; false when lib lacks it.
template <class F>
bool LibrarySymbol(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// A library's table of functions as loaded once per process: api is valid when ok, else err
// says why not.
template <class API>
struct LoadedLibrary {
  API api{};
  Error err;
  bool ok = false;
};

// The functions of a loaded library, or null with err set to why it is not there.
template <class API>
const API* Functions(const LoadedLibrary<API>& l, Error* err) {
  if (!l.ok) {
    if (err) *err = l.err;
    return nullptr;
  }
  return &l.api;
}

}  // namespace dazuzed::cmd
