#include "TrustedListSettings.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "LibrarySettings.h"
#include "OpenSslOwned.h"

namespace kz4::core {
namespace {

std::string Setting(const char* name, const char* builtIn) {
  return kz4::settings::Lookup(name).value_or(builtIn);
}

std::vector<kz4::certstore::CertContextPtr> ReadPemCertificates(const char* path) {
  std::vector<kz4::certstore::CertContextPtr> certificates;
  const kz4::openssl::BioPtr bio(BIO_new_file(path, "r"));
  if (!bio) {
    ERR_clear_error();
    return certificates;
  }
  while (true) {
    const kz4::openssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length > 0) {
      auto context = kz4::certstore::CertContext::FromDer(
          std::span<const uint8_t>(der, static_cast<size_t>(length)));
      if (context) {
        certificates.push_back(std::move(context));
      }
    }
    OPENSSL_free(der);
  }
  ERR_clear_error();
  return certificates;
}

}  // namespace

TrustedListSettings CurrentTrustedListSettings() {
  TrustedListSettings settings;
  settings.listOfListsAddress = Setting("KZ4_TSL_LIST_OF_LISTS_URL", kListOfListsAddress);
  settings.nationalListAddress = Setting("KZ4_TSL_NATIONAL_URL", kNationalListAddress);
  if (auto signers = kz4::settings::Lookup("KZ4_TSL_SIGNER_CERTS")) {
    settings.signers = ReadPemCertificates(signers->c_str());
  }
  return settings;
}

}  // namespace kz4::core
