#pragma once
// libcurl, opened on first use instead of linked. Linked, it made every run of the tool load
// some thirty shared libraries (HTTP/2, IDN, LDAP, Kerberos, SSH...), which took start-up from
// 3.5 ms to 13.4 ms: most of the time of a run over one small file. Only --update and a
// non-empty --url need it, so only they pay for it.

#include <curl/curl.h>

#include "error.h"

namespace dazuzed::cmd::curl {

struct API {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* h, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* h);
  CURLcode (*easy_getinfo)(CURL* h, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* h);
  const char* (*easy_strerror)(CURLcode code);
  void (*free)(void* p);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* h, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* h, CURLUPart part, char** content, unsigned int flags);
  void (*url_cleanup)(CURLU* h);
  const char* (*url_strerror)(CURLUcode code);
};

// Opens libcurl and runs its global initialisation, once per process (safe from any thread).
// Returns null when the library cannot be opened; err then says why.
const API* Load(Error* err);

}  // namespace dazuzed::cmd::curl
