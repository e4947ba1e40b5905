/*
 * Parses a revocation list once, keeps its bytes beside the parsed form, and checks whether a
 * given certificate issued it. FromDer is the way to an instance, since the constructor is
 * private.
 */
#include "CrlContext.h"

#include <openssl/err.h>

namespace kz4::certstore {

CrlContext::CrlContext(std::vector<uint8_t> der, kz4::openssl::X509CrlPtr crl)
    : m_der(std::move(der)), m_crl(std::move(crl)) {}

std::shared_ptr<const CrlContext> CrlContext::FromDer(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  kz4::openssl::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509_CRL moves p past what it read, so bytes left over after the list make the input
  // invalid.
  if (!crl || p != der.data() + der.size()) {
    return nullptr;
  }
  return std::shared_ptr<const CrlContext>(
      new CrlContext(std::vector<uint8_t>(der.begin(), der.end()), std::move(crl)));
}

bool CrlContext::SignedBy(const CertContext& issuer) const {
  // The cheap name comparison spares the signature check for other issuers.
  if (X509_NAME_cmp(X509_CRL_get_issuer(m_crl.get()),
                    X509_get_subject_name(issuer.Certificate())) != 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer.Certificate());
  const bool verified = key != nullptr && X509_CRL_verify(m_crl.get(), key) == 1;
  // A failed verification queues errors that would otherwise show up in a later, unrelated OpenSSL
  // call.
  ERR_clear_error();
  return verified;
}

}  // namespace kz4::certstore
