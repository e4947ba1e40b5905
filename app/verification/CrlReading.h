// What the program reads from a CRL (DER): its issuer's name parts and its two update times.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct CrlFacts {
  // Label and value alternating, as AnalizeSign::GetNameFromCert gives them.
  std::vector<std::string> issuerParts;
  // Calendar times (UTC); none when the CRL lacks the time or it cannot be converted.
  std::optional<std::tm> thisUpdate;
  std::optional<std::tm> nextUpdate;
};

// None when the bytes are no CRL.
std::optional<CrlFacts> ReadCrlFacts(const std::vector<uint8_t>& der);

// The value of the last "CN" among name parts (label, value, ...); empty when there is none.
std::string LastCommonName(const std::vector<std::string>& nameParts);
