// Certificates made in the test process for cases the test PKI does not hold: validity ending a
// second ago, names of several hundred characters, an empty or one-part subject, an unknown
// critical extension. Each is self-signed with a fresh P-256 key; dates are relative to now.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "OpenSslOwned.h"

namespace frametest {

struct CertificateRecipe {
  // Name parts in encoded order as (short name, UTF-8 value); values are written as UTF8String
  // without the usual length bounds, so that long names can be made.
  std::vector<std::pair<std::string, std::string>> subject;
  long notBeforeSeconds = -3600;  // relative to now
  long notAfterSeconds = 3600;
  // Extensions as openssl's configuration lines give them: (name or dotted OID, value), for
  // example ("keyUsage", "critical,digitalSignature") or ("1.2.3.4", "critical,DER:05:00").
  std::vector<std::pair<std::string, std::string>> extensions;
};

struct MadeCertificate {
  std::vector<uint8_t> der;
  kz4::openssl::EvpPkeyPtr key;
};

// Fails the calling test (and returns no DER) when the certificate cannot be made.
MadeCertificate MakeCertificate(const CertificateRecipe& recipe);

// Adds the certificate to the store of that name under the current store root and, when `key`
// is given, saves it in the key folder as the certificate's key container. False on failure.
bool PlaceInStore(const std::string& store, const std::vector<uint8_t>& der, EVP_PKEY* key);

}  // namespace frametest
