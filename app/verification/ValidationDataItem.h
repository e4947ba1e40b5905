// One certificate, CRL or OCSP response of a signature's validation data, with what the
// ordering and the screens read from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ValidationDataItem {
  // Position among the document's values of its sort.
  int32_t index = 0;
  // Certificate: its role (0 signer, 1 time-stamping authority, 2 issuing certificate, 3
  // self-signed root ending a chain, -1 other). CRL or OCSP response: the position of the
  // certificate it covers in the ordered certificates, or -1, -2, ... when it covers none.
  int32_t kind = 0;
  std::vector<uint8_t> der;
  // Certificates only: short display names of subject and issuer.
  std::u16string subjectName;
  std::u16string issuerName;
  // Certificate: subject's name parts. OCSP response: name parts of its responder's issuer.
  std::vector<std::string> subjectParts;
  // Certificate or CRL: issuer's name parts. OCSP response: issuer-name digest, issuer-key
  // digest and serial number (hexadecimal), then its produced-at time.
  std::vector<std::string> issuerParts;
};
