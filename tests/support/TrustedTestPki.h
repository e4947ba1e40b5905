// The test PKI trusted in the certificate stores as the certificate checks read them: its root
// in "ROOT", its intermediate in "CA" and its CRLs in "CA", so that the test signer and the test
// time-stamp authority come out valid without a fetch. Header only: the users link the stores.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "CertContext.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "StoreLocations.h"
#include "TempDir.h"

namespace kz4test {

// Adds the trust to the stores in force; without crls the CRLs stay out.
inline void TrustTestPki(const std::filesystem::path& pki, bool crls = true) {
  const auto bytes = [&](const std::string& name) {
    const std::string read = ReadFileBytes(pki / name);
    return std::vector<uint8_t>(read.begin(), read.end());
  };
  const auto root = kz4::certstore::FolderStore::Open("ROOT");
  const auto ca = kz4::certstore::FolderStore::Open("CA");
  ASSERT_TRUE(root != nullptr && ca != nullptr);
  EXPECT_EQ(root->AddCertificate(kz4::certstore::CertContext::FromDer(bytes("root.der")), nullptr),
            kz4::certstore::StoreResult::Ok);
  EXPECT_EQ(
      ca->AddCertificate(kz4::certstore::CertContext::FromDer(bytes("intermediate.der")), nullptr),
      kz4::certstore::StoreResult::Ok);
  if (!crls) {
    return;
  }
  for (const char* crl : {"crl-root.crl.der", "crl-intermediate.crl.der"}) {
    EXPECT_EQ(ca->AddCrl(kz4::certstore::CrlContext::FromDer(bytes(crl))),
              kz4::certstore::StoreResult::Ok);
  }
}

// Points the stores at a folder of their own that trusts the test PKI for the life of the
// object, and back at the stores before it afterwards: a call made meanwhile (a time stamp whose
// authority must be trusted) leaves the test's own stores, which may trust nothing, as they were.
class TestPkiTrustedWhile {
 public:
  explicit TestPkiTrustedWhile(const std::filesystem::path& pki)
      : m_before(kz4::certstore::StoreRoot()) {
    kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
    TrustTestPki(pki);
  }
  ~TestPkiTrustedWhile() { kz4::certstore::SetStoreRoot(m_before); }
  TestPkiTrustedWhile(const TestPkiTrustedWhile&) = delete;
  TestPkiTrustedWhile& operator=(const TestPkiTrustedWhile&) = delete;

 private:
  std::filesystem::path m_before;
  TempDir m_dir;
};

}  // namespace kz4test
