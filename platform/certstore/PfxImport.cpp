#include "PfxImport.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "FolderStore.h"
#include "KeyStore.h"
#include "PfxIterations.h"
#include "SecretWiper.h"

namespace kz4::certstore {

namespace {

// The default provider must be loaded explicitly too: loading any provider by hand stops
// OpenSSL from loading it on its own. Both stay loaded until the process ends.
class Providers {
 public:
  Providers()
      : m_legacy(OSSL_PROVIDER_load(nullptr, "legacy")),
        m_default(OSSL_PROVIDER_load(nullptr, "default")) {
    ERR_clear_error();  // without the legacy module only old files fail, later
  }
  ~Providers() {
    if (m_legacy != nullptr) {
      OSSL_PROVIDER_unload(m_legacy);
    }
    if (m_default != nullptr) {
      OSSL_PROVIDER_unload(m_default);
    }
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

 private:
  OSSL_PROVIDER* m_legacy;
  OSSL_PROVIDER* m_default;
};

void LoadProviders() { static const Providers providers; }

}  // namespace

PfxResult PfxImport::Read(std::span<const uint8_t> pfx, std::string& password, PfxContents* out) {
  const kz4::openssl::SecretWiper wiper(password);
  LoadProviders();
  const unsigned char* p = pfx.data();
  kz4::openssl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  if (!p12 || p != pfx.data() + pfx.size()) {
    ERR_clear_error();
    return PfxResult::Malformed;
  }
  const uint64_t maxIterations = PfxMaxIterations();
  if (!PfxIterationsWithinLimit(p12.get(), maxIterations)) {
    return PfxResult::TooManyIterations;
  }
  const char* pass = password.c_str();
  if (PKCS12_mac_present(p12.get()) &&
      PKCS12_verify_mac(p12.get(), pass, static_cast<int>(password.size())) != 1) {
    // A file made without any password has its MAC under the absent password, not "".
    if (!password.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
      ERR_clear_error();
      return PfxResult::WrongPassword;
    }
    pass = nullptr;
  }
  if (!PfxEncryptedBagIterationsWithinLimit(p12.get(), pass,
                                            pass != nullptr ? static_cast<int>(password.size()) : 0,
                                            maxIterations)) {
    return PfxResult::TooManyIterations;
  }
  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawOthers = nullptr;
  if (PKCS12_parse(p12.get(), pass, &rawKey, &rawCert, &rawOthers) != 1) {
    ERR_clear_error();
    return PfxResult::WrongPassword;
  }
  kz4::openssl::EvpPkeyPtr key(rawKey);
  kz4::openssl::X509Ptr cert(rawCert);
  kz4::openssl::X509StackPtr others(rawOthers);
  if (!key || !cert) {
    return PfxResult::NoKey;
  }
  PfxContents contents;
  contents.certificate = CertContext::FromX509(cert.get());
  contents.key = std::move(key);
  if (!contents.certificate) {
    return PfxResult::Malformed;
  }
  for (int i = 0; others && i < sk_X509_num(others.get()); ++i) {
    if (auto other = CertContext::FromX509(sk_X509_value(others.get(), i))) {
      contents.others.push_back(std::move(other));
    }
  }
  if (out != nullptr) {
    *out = std::move(contents);
  }
  return PfxResult::Ok;
}

PfxResult PfxImport::ImportIntoMyStore(std::span<const uint8_t> pfx, std::string& password,
                                       PfxContents* out) {
  PfxContents contents;
  const PfxResult read = Read(pfx, password, &contents);
  if (read != PfxResult::Ok) {
    return read;
  }
  const auto my = FolderStore::Open("MY");
  const auto ca = FolderStore::Open("CA");
  contents.keyContainer = KeyStore::NewContainerName();
  if (!my || !ca || contents.keyContainer.empty() ||
      !KeyStore::Save(contents.keyContainer, contents.key.get())) {
    return PfxResult::StoreError;
  }
  const StoreResult added = my->AddCertificate(contents.certificate, nullptr);
  if ((added != StoreResult::Ok && added != StoreResult::AlreadyPresent) ||
      my->SetProperty(*contents.certificate, CertProperty::KeyContainer, contents.keyContainer) !=
          StoreResult::Ok) {
    KeyStore::Remove(contents.keyContainer);
    return PfxResult::StoreError;
  }
  for (const CertContextPtr& other : contents.others) {
    ca->AddCertificate(other, nullptr);
  }
  if (out != nullptr) {
    *out = std::move(contents);
  }
  return PfxResult::Ok;
}

}  // namespace kz4::certstore
