/*
 * Fills the settings from looked-up values, with the built-in addresses as fallback, and turns the
 * signers' PEM file into certificate contexts.
 */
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
  // Ends at the first null, which PEM_read_bio_X509 gives at the end of the file as well as for a
  // block it cannot read.
  while (true) {
    const kz4::openssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    if (auto context = kz4::certstore::CertContext::FromX509(cert.get())) {
      certificates.push_back(std::move(context));
    }
  }
  // Even a normal end of file leaves an error in this thread's OpenSSL queue, where a later check
  // could take it for its own.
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
