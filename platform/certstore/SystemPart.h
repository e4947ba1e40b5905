// The read-only part of a store: certificates and revocation lists the user cannot change, read
// from the places StoreLocations names.
#pragma once

#include <string>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"

namespace kz4::certstore {

struct SystemPart {
  std::vector<CertContextPtr> certificates;
  std::vector<CrlContextPtr> crls;

  // The part of the store with that canonical name; files that do not parse are skipped. Files
  // of a folder are read in file name order.
  static SystemPart Load(const std::string& canonicalName);
};

}  // namespace kz4::certstore
