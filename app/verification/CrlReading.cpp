#include "CrlReading.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <memory>

#include "AnalizeSign.h"
#include "CertificateTimes.h"

namespace {

struct CrlFree {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};

}  // namespace

std::optional<CrlFacts> ReadCrlFacts(const std::vector<uint8_t>& der) {
  const unsigned char* at = der.data();
  std::unique_ptr<X509_CRL, CrlFree> crl(
      d2i_X509_CRL(nullptr, &at, static_cast<long>(der.size())));
  if (!crl) {
    return std::nullopt;
  }
  CrlFacts facts;
  unsigned char* name = nullptr;
  const int length = i2d_X509_NAME(X509_CRL_get_issuer(crl.get()), &name);
  if (length > 0) {
    facts.issuerParts = AnalizeSign::GetNameFromCert(std::vector<uint8_t>(name, name + length));
  }
  OPENSSL_free(name);
  facts.thisUpdate = CalendarTime(X509_CRL_get0_lastUpdate(crl.get()));
  facts.nextUpdate = CalendarTime(X509_CRL_get0_nextUpdate(crl.get()));
  return facts;
}

std::string LastCommonName(const std::vector<std::string>& nameParts) {
  std::string value;
  for (size_t i = 0; i + 1 < nameParts.size(); i += 2) {
    if (nameParts[i] == "CN") {
      value = nameParts[i + 1];
    }
  }
  return value;
}
