// Settings of the trusted-list checks: where the list of trusted lists and the national list are
// fetched from, and whose XML signatures make a list believed.
#pragma once

#include <string>
#include <vector>

#include "CertContext.h"
#include "KZ4CoreExport.h"

namespace kz4::core {

// Built-in addresses; KZ4_TSL_LIST_OF_LISTS_URL and KZ4_TSL_NATIONAL_URL override them.
inline constexpr char kListOfListsAddress[] = "https://ec.europa.eu/tools/lotl/eu-lotl.xml";
inline constexpr char kNationalListAddress[] = "https://www.nccert.pl/tsl/pl_tsl.xml";

struct TrustedListSettings {
  std::string listOfListsAddress;
  std::string nationalListAddress;
  // The list operators' certificates, from the PEM file named by KZ4_TSL_SIGNER_CERTS; none
  // without it, and then no list is believed.
  std::vector<kz4::certstore::CertContextPtr> signers;
};

// Read afresh on every call, so that a changed setting takes effect at the next check.
KZ4CORE_API TrustedListSettings CurrentTrustedListSettings();

}  // namespace kz4::core
