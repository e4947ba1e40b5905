// The test PKI's chain and CRLs in stores of the test's own, which the certificate checks read:
// the test signer's and the loopback authority's certificates come out valid without a fetch.
#pragma once

#include <filesystem>
#include <memory>

#include "ChainTestSupport.h"

namespace verifytest {

inline std::unique_ptr<kz4test::ChainStores> TrustedChain(const std::filesystem::path& pki) {
  auto stores = std::make_unique<kz4test::ChainStores>();
  stores->AddCertificate("ROOT", pki / "root.der");
  stores->AddCertificate("CA", pki / "intermediate.der");
  stores->AddCrl(pki / "crl-root.crl.der");
  stores->AddCrl(pki / "crl-intermediate.crl.der");
  return stores;
}

}  // namespace verifytest
