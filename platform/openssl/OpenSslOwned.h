// One owning pointer per OpenSSL type, each with its releasing function named once. Code outside
// platform/ holds OpenSSL objects only through these.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>

namespace kz4::openssl {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};

template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using X509Ptr = Owned<X509, X509_free>;
using X509CrlPtr = Owned<X509_CRL, X509_CRL_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using EvpPkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using EvpMdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Pkcs12Ptr = Owned<PKCS12, PKCS12_free>;
using Pkcs8InfoPtr = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// A stack of certificates that owns them: freeing it frees every certificate on it.
inline void FreeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = Owned<STACK_OF(X509), FreeX509Stack>;

// A second owner of a reference-counted certificate.
inline X509Ptr UpRef(X509* cert) {
  if (cert == nullptr || X509_up_ref(cert) != 1) {
    return nullptr;
  }
  return X509Ptr(cert);
}

// Decodes bytes that must hold exactly one DER structure of T with OpenSSL's d2i function:
// null when they do not decode or when anything follows the structure (bytes nobody would read).
template <typename T, void (*Free)(T*)>
Owned<T, Free> DecodeWholeDer(T* (*decode)(T**, const unsigned char**, long),
                              const unsigned char* data, size_t size) {
  const unsigned char* p = data;
  Owned<T, Free> decoded(decode(nullptr, &p, static_cast<long>(size)));
  return decoded && p == data + size ? std::move(decoded) : nullptr;
}

}  // namespace kz4::openssl
