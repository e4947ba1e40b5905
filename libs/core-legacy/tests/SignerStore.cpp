/*
 * Builds a "MY" store in a temporary folder from three test certificates and gives the signer
 * alone a private key. The constructor redirects the store root before it opens anything, and the
 * root stays redirected until the destructor resets it, so the object must outlive every use of
 * the store. Expected DER and hashes are read from the PKI files, not from the store.
 */
#include "SignerStore.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CertContext.h"
#include "FolderStore.h"
#include "HexText.h"
#include "KeyStore.h"
#include "StoreLocations.h"

namespace kz4test {

using kz4::certstore::CertContext;
using kz4::certstore::FolderStore;

SignerStore::SignerStore(const std::filesystem::path& pki) : m_pki(pki) {
  kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
  auto store = FolderStore::Open("MY");
  EXPECT_NE(store, nullptr);
  for (const char* name : {"signer.der", "intermediate.der", "root.der"}) {
    const auto cert = CertContext::FromDer(Der(name));
    EXPECT_NE(cert, nullptr) << name;
    EXPECT_EQ(store->AddCertificate(cert, nullptr), kz4::certstore::StoreResult::Ok) << name;
  }
  const std::string p8 = ReadFileBytes(pki / "signer.p8.der");
  // d2i_AutoPrivateKey moves the pointer it is given, hence a separate one.
  const auto* p = reinterpret_cast<const unsigned char*>(p8.data());
  kz4::openssl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(p8.size())));
  EXPECT_NE(key, nullptr);
  EXPECT_TRUE(kz4::certstore::KeyStore::Save("kz4-signer", key.get()));
  // The container name must equal the one the key was saved under; it ties key to certificate.
  EXPECT_EQ(store->SetProperty(*CertContext::FromDer(Der("signer.der")),
                               kz4::certstore::CertProperty::KeyContainer, "kz4-signer"),
            kz4::certstore::StoreResult::Ok);
}

SignerStore::~SignerStore() { kz4::certstore::SetStoreRoot(std::nullopt); }

std::vector<uint8_t> SignerStore::Der(const char* derName) const {
  const std::string bytes = ReadFileBytes(m_pki / derName);
  return {bytes.begin(), bytes.end()};
}

std::string SignerStore::Sha1(const char* derName) const {
  const auto cert = CertContext::FromDer(Der(derName));
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!cert || X509_digest(cert->Certificate(), EVP_sha1(), hash, &size) != 1) {
    ADD_FAILURE() << "no SHA-1 of " << derName;
    return {};
  }
  return kz4::text::HexText(std::span<const uint8_t>(hash, size), kz4::text::HexCase::kUpper);
}

}  // namespace kz4test
