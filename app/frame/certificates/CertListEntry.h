// One certificate of a list the program offers: the names and end date shown in the list, and
// the certificate itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CertListEntry {
  std::u16string subject;  // simple display name of the subject, at most 254 units
  std::u16string issuer;   // simple display name of the issuer, at most 254 units
  std::u16string validTo;  // end of validity, "YYYY-MM-DD hh:mm:ss" in UTC
  std::vector<uint8_t> der;
};
