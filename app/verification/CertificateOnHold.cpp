#include "CertificateOnHold.h"

#include "CertContext.h"
#include "CrlContext.h"
#include "KZ4Certificate.h"

bool IsCertificateOnHold(const X509* certificate, const X509_CRL* crl) {
  if (certificate == nullptr || crl == nullptr) {
    return false;
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(const_cast<X509_CRL*>(crl), &der);
  if (length <= 0) {
    return false;
  }
  const auto list = kz4::certstore::CrlContext::FromDer(std::span<const uint8_t>(der, static_cast<size_t>(length)));
  OPENSSL_free(der);
  const auto held = kz4::certstore::CertContext::FromX509(certificate);
  // The core library's rule: listed, with reason codes that are all certificateHold.
  KZ4Certificate checker;
  return held && list && checker.CertVerifyCRLOnHold(held.get(), list.get());
}
