// What the validation-data screens read from a carried certificate or CRL (DER): the times they
// show, a CRL's issuer name, and whether a certificate's key signed a certificate or a CRL.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "KZ4XAdESExport.h"

namespace kz4::xades::status {

struct CertificateValidity {
  // UTC; none when the time cannot be converted.
  std::optional<std::tm> notBefore;
  std::optional<std::tm> notAfter;
};

// None when the bytes are no DER certificate (trailing bytes included).
KZ4XADES_API std::optional<CertificateValidity> ReadCertificateValidity(const std::vector<uint8_t>& der);

struct CrlTimes {
  std::vector<uint8_t> issuerName;  // the issuer's Name, DER
  // Calendar times (UTC); none when the CRL lacks the time or it cannot be converted.
  std::optional<std::tm> thisUpdate;
  std::optional<std::tm> nextUpdate;
};

// None when the bytes are no CRL.
KZ4XADES_API std::optional<CrlTimes> ReadCrlTimes(const std::vector<uint8_t>& der);

// Whether the certificate or CRL (DER) bears the signature of the certificate's key.
KZ4XADES_API bool SignedByCertificateKey(const std::vector<uint8_t>& signedDer,
                                         const std::vector<uint8_t>& certificateDer);

}  // namespace kz4::xades::status
