#pragma once
// OpenSSL's libcrypto, opened on first use instead of linked, like libcurl (curl.h): only
// --update checks signatures and checksums, and a linked libcrypto cost every run of the tool
// its relocations at start-up (about 1 ms, most of what remained of it).

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "error.h"

namespace dazuzed::cmd::crypto {

struct API {
  BIO* (*BIO_new_mem_buf)(const void* buf, int len);
  int (*BIO_free)(BIO* a);
  EVP_PKEY* (*PEM_read_bio_PUBKEY)(BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u);
  void (*EVP_PKEY_free)(EVP_PKEY* key);
  int (*EVP_PKEY_get_base_id)(const EVP_PKEY* key);
  int (*EVP_PKEY_get_group_name)(const EVP_PKEY* key, char* name, size_t size, size_t* len);
  EVP_MD_CTX* (*EVP_MD_CTX_new)();
  void (*EVP_MD_CTX_free)(EVP_MD_CTX* ctx);
  int (*EVP_DigestInit_ex)(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl);
  int (*EVP_DigestUpdate)(EVP_MD_CTX* ctx, const void* d, size_t cnt);
  int (*EVP_DigestFinal_ex)(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s);
  int (*EVP_DigestVerifyInit)(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type,
                              ENGINE* e, EVP_PKEY* pkey);
  int (*EVP_DigestVerify)(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen,
                          const unsigned char* tbs, size_t tbslen);
  const EVP_MD* (*EVP_sha256)();
  void (*ERR_clear_error)();
};

// Opens libcrypto once per process (safe from any thread). Returns null when it cannot be
// opened; err then says why.
const API* Load(Error* err);

}  // namespace dazuzed::cmd::crypto
