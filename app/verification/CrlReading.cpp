/*
 * Turns a CRL's bytes into its issuer and update times, and picks a common name out of such name
 * parts.
 */
#include "CrlReading.h"

#include "AnalizeSign.h"
#include "status/CarriedValueFacts.h"

std::optional<CrlFacts> ReadCrlFacts(const std::vector<uint8_t>& der) {
  const std::optional<kz4::xades::status::CrlTimes> crl = kz4::xades::status::ReadCrlTimes(der);
  if (!crl) {
    return std::nullopt;
  }
  CrlFacts facts;
  if (!crl->issuerName.empty()) {
    facts.issuerParts = AnalizeSign::GetNameFromCert(crl->issuerName);
  }
  facts.thisUpdate = crl->thisUpdate;
  facts.nextUpdate = crl->nextUpdate;
  return facts;
}

std::string LastCommonName(const std::vector<std::string>& nameParts) {
  std::string value;
  // Steps over label and value pairs; a trailing label without a value is ignored, so {"CN", "A",
  // "CN"} gives "A".
  for (size_t i = 0; i + 1 < nameParts.size(); i += 2) {
    if (nameParts[i] == "CN") {
      value = nameParts[i + 1];
    }
  }
  return value;
}
