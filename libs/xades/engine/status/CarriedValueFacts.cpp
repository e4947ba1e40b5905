/*
 * Reads display facts from one certificate or CRL and tests whether a certificate's key signed
 * another object. Decoding comes in two strengths: ReadCertificateValidity wants the whole buffer
 * to be one certificate, while the CRL reader and SignedByCertificateKey accept a leading
 * structure and ignore what follows. Each function that decodes empties the OpenSSL error queue
 * before it returns.
 */
#include "CarriedValueFacts.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "OpenSslOwned.h"

namespace kz4::xades::status {

namespace {

using kz4::openssl::X509CrlPtr;
using kz4::openssl::X509Ptr;

X509Ptr ParseCertificate(const std::vector<uint8_t>& der) {
  X509Ptr certificate = kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
  ERR_clear_error();
  return certificate;
}

// A CRL is read as the screens always read it: its first structure, whatever follows.
X509CrlPtr ParseCrlStart(const std::vector<uint8_t>& der) {
  const unsigned char* at = der.data();
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())));
  ERR_clear_error();
  return crl;
}

std::optional<std::tm> CalendarTime(const ASN1_TIME* time) {
  std::tm calendar{};
  // ASN1_TIME_to_tm fills in the current time when given null, so without the null test a CRL that
  // has no nextUpdate would show the present as its next update.
  if (time == nullptr || ASN1_TIME_to_tm(time, &calendar) != 1) {
    return std::nullopt;
  }
  return calendar;
}

}  // namespace

std::optional<CertificateValidity> ReadCertificateValidity(const std::vector<uint8_t>& der) {
  const X509Ptr certificate = ParseCertificate(der);
  if (!certificate) {
    return std::nullopt;
  }
  // Each time converts on its own: one that fails is left empty and the other is still reported.
  return CertificateValidity{CalendarTime(X509_get0_notBefore(certificate.get())),
                             CalendarTime(X509_get0_notAfter(certificate.get()))};
}

std::optional<CrlTimes> ReadCrlTimes(const std::vector<uint8_t>& der) {
  const X509CrlPtr crl = ParseCrlStart(der);
  if (!crl) {
    return std::nullopt;
  }
  CrlTimes facts;
  const X509_NAME* name = X509_CRL_get_issuer(crl.get());
  const int length = i2d_X509_NAME(name, nullptr);
  if (length > 0) {
    facts.issuerName.resize(static_cast<size_t>(length));
    unsigned char* out = facts.issuerName.data();
    if (i2d_X509_NAME(name, &out) != length) {
      // A name that fails to encode leaves issuerName empty, and the times are still read.
      facts.issuerName.clear();
    }
  }
  facts.thisUpdate = CalendarTime(X509_CRL_get0_lastUpdate(crl.get()));
  facts.nextUpdate = CalendarTime(X509_CRL_get0_nextUpdate(crl.get()));
  return facts;
}

bool SignedByCertificateKey(const std::vector<uint8_t>& signedDer, const std::vector<uint8_t>& certificateDer) {
  // Each is read from its first structure, as the ordering of the validation data reads them.
  const unsigned char* at = certificateDer.data();
  const X509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(certificateDer.size())));
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  bool signedByKey = false;
  if (key != nullptr) {
    // The decoder moved the pointer past the certificate, so it is set anew for the signed object.
    // That object is tried as a certificate first and as a CRL only when that fails.
    at = signedDer.data();
    if (const X509Ptr issued{d2i_X509(nullptr, &at, static_cast<long>(signedDer.size()))}) {
      signedByKey = X509_verify(issued.get(), key) == 1;
    } else {
      const X509CrlPtr crl = ParseCrlStart(signedDer);
      signedByKey = crl && X509_CRL_verify(crl.get(), key) == 1;
    }
  }
  ERR_clear_error();
  return signedByKey;
}

}  // namespace kz4::xades::status
