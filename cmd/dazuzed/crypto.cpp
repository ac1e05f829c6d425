#include "cmd/dazuzed/crypto.h"

#include <dlfcn.h>

#include <string>

namespace dazuzed::cmd::crypto {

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
  void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.err = Error::New(std::string("libcrypto is not available: ") + (why ? why : "dlopen failed"));
    return l;
  }
  API& a = l.api;
#define DAZUZED_SYM(name) sym(lib, #name, a.name)
  const bool all =
      DAZUZED_SYM(BIO_new_mem_buf) && DAZUZED_SYM(BIO_free) && DAZUZED_SYM(PEM_read_bio_PUBKEY) &&
      DAZUZED_SYM(EVP_PKEY_free) && DAZUZED_SYM(EVP_PKEY_get_base_id) &&
      DAZUZED_SYM(EVP_PKEY_get_group_name) && DAZUZED_SYM(EVP_MD_CTX_new) &&
      DAZUZED_SYM(EVP_MD_CTX_free) && DAZUZED_SYM(EVP_DigestInit_ex) &&
      DAZUZED_SYM(EVP_DigestUpdate) && DAZUZED_SYM(EVP_DigestFinal_ex) &&
      DAZUZED_SYM(EVP_DigestVerifyInit) && DAZUZED_SYM(EVP_DigestVerify) &&
      DAZUZED_SYM(EVP_sha256) && DAZUZED_SYM(ERR_clear_error);
#undef DAZUZED_SYM
  if (!all) {
    l.err = Error::New("libcrypto is too old: it lacks the OpenSSL 3 interface");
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

}  // namespace dazuzed::cmd::crypto
