/*
 * Loads OpenSSL's libcrypto at run time and hands out its functions as a table of pointers. Load
 * runs load once and keeps the outcome in a static, so a failure is remembered too and later calls
 * repeat the same error without trying again.
 */
#include "cmd/dazuzed/crypto.h"

#include "cmd/dazuzed/dynlib.h"

namespace dazuzed::cmd::crypto {

namespace {

LoadedLibrary<API> load() {
  LoadedLibrary<API> l;
  void* lib = OpenLibrary("libcrypto.so.3", "libcrypto", l.err);
  if (!lib) return l;
  API& a = l.api;
// One name serves as both exported symbol and table member, so the two must match exactly.
#define DAZUZED_SYM(name) LibrarySymbol(lib, #name, a.name)
  const bool all = DAZUZED_SYM(BIO_new_mem_buf) && DAZUZED_SYM(BIO_free) &&
                   DAZUZED_SYM(PEM_read_bio_PUBKEY) && DAZUZED_SYM(EVP_PKEY_free) &&
                   DAZUZED_SYM(EVP_PKEY_get_base_id) && DAZUZED_SYM(EVP_PKEY_get_group_name) &&
                   DAZUZED_SYM(EVP_MD_CTX_new) && DAZUZED_SYM(EVP_MD_CTX_free) &&
                   DAZUZED_SYM(EVP_DigestInit_ex) && DAZUZED_SYM(EVP_DigestUpdate) &&
                   DAZUZED_SYM(EVP_DigestFinal_ex) && DAZUZED_SYM(EVP_DigestVerifyInit) &&
                   DAZUZED_SYM(EVP_DigestVerify) && DAZUZED_SYM(EVP_sha256) &&
                   DAZUZED_SYM(ERR_clear_error);
#undef DAZUZED_SYM
  // The chain stops at the first missing symbol and leaves later pointers null, so ok stays false.
  if (!all) {
    l.err = Error::New("libcrypto is too old: it lacks the OpenSSL 3 interface");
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

}  // namespace dazuzed::cmd::crypto
